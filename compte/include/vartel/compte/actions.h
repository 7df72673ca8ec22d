#pragma once
// The account load and the seven account actions. Each computes its one message; the
// thread bodies send it on their channel and ask the window to repaint.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vartel/base/canal.h"
#include "vartel/base/repeindre.h"
#include "vartel/compte/client.h"
#include "vartel/compte/enregistrements.h"

namespace vartel::compte {

// GET "v1/compte" then, whatever the first gave, GET "v1/moi".
ChargementCompte charger(const ClientCompte& client);
// Thread body: the load, one message, one repaint.
void charger_compte(ClientCompte client, Emetteur<ChargementCompte> emetteur, PoigneeRepeindre repeindre);

MessageCompte supprimer_compte(const ClientCompte& client);
MessageCompte changer_nom(const ClientCompte& client, std::string nom);
MessageCompte changer_email(const ClientCompte& client, std::string email);
MessageCompte revoquer_appareil(const ClientCompte& client, Appareil appareil);
MessageCompte changer_mot_de_passe(const ClientCompte& client, std::string actuel, std::string nouveau,
                                   bool a_un_mot_de_passe);
MessageCompte delier_connexion(const ClientCompte& client, Connexion connexion);
// GET "v1/moi/export", written to a new file of `dossier` (the Downloads folder from the
// services when not given).
MessageCompte exporter_donnees(const ClientCompte& client);
MessageCompte exporter_donnees(const ClientCompte& client, const std::optional<std::filesystem::path>& dossier);

// The provider's name reduced to ASCII letters, digits, "_" and "-" for the unlink path.
std::string segment_fournisseur(std::string_view fournisseur);

// Writes `octets` under the first free name of "vartel-export.json", "vartel-export-2.json"
// ... "-999": the bytes go to a private file aside, which is linked into place only when whole
// and only when the name is still free. Returns the path, or the failure sentence.
Resultat<std::filesystem::path> ecrire_export(const std::filesystem::path& dossier, std::string_view octets);

// An action as the screen starts it: everything but the client is bound already.
using Action = std::function<MessageCompte(const ClientCompte&)>;
// Thread body of an action: runs it, sends its message (a refused send is ignored), repaints.
void executer_action(Action action, ClientCompte client, Emetteur<MessageCompte> emetteur,
                     PoigneeRepeindre repeindre);

}  // namespace vartel::compte
