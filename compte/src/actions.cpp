/*
 * Makes the account screen's calls to the service and turns each outcome into one message the
 * screen can apply. The action functions take a ClientCompte and return a MessageCompte:
 * message::Echec for a refused or failed call, otherwise the alternative that tells the screen how
 * to follow up. charger_compte and executer_action wrap this work for a thread: they send one
 * value through their emitter, then ask for a repaint, in that order, so the redraw finds the
 * message waiting. No state is kept here between calls.
 */
#include "vartel/base/erreur_systeme.h"
#include "vartel/compte/actions.h"

#include <system_error>

#include "vartel/compte/services.h"
#include "vartel/core/transport.h"  // new_action_id
#include "vartel/plateforme/fichiers.h"

namespace vartel::compte {

namespace {

using nlohmann::json;

ErreurApi refus(std::string texte) { return erreur::Refus{std::move(texte)}; }

// An empty handle is accepted and simply asks for no repaint.
void repeindre_si(const PoigneeRepeindre& repeindre) {
  if (repeindre) repeindre->demander();
}

std::string echec_fichier(std::string_view detail) {
  return "la sauvegarde n’a pas pu être écrite : " + std::string(detail);
}

// A call whose success body is read as a reply record; an unreadable reply is Reseau.
template <class T, class Lecteur, class Succes>
MessageCompte appel_avec_reponse(const ClientCompte& client, std::string_view methode, std::string_view chemin,
                                 const json& corps, Lecteur lire, Succes succes) {
  auto reponse = client.appel(methode, chemin, corps);
  if (!reponse) return message::Echec{reponse.erreur()};
  Resultat<T> record = lire(reponse->corps);
  if (!record) return message::Echec{erreur::Reseau{}};
  return succes(*record);
}

}  // namespace

ChargementCompte charger(const ClientCompte& client) {
  // Starting from Reseau covers the answer that arrives but cannot be read: only a parsed record
  // or a failed call replaces it.
  ChargementCompte chargement{erreur::Reseau{}, std::nullopt};
  if (auto r = client.appel("GET", "v1/compte")) {
    if (auto compte = lire_compte(r->corps)) chargement.compte = std::move(*compte);
  } else {
    chargement.compte = r.erreur();
  }
  // This second record is optional: when it fails, `moi` stays none and the account is still
  // delivered. Each call has its own limit, so with the default 15 s a load can take up to 30 s.
  if (auto r = client.appel("GET", "v1/moi")) {
    if (auto moi = lire_moi(r->corps)) chargement.moi = std::move(*moi);
  }
  return chargement;
}

void charger_compte(ClientCompte client, Emetteur<ChargementCompte> emetteur, PoigneeRepeindre repeindre) {
  try {
    emetteur.envoyer(charger(client));
  } catch (...) {
    // The receiver then sees a closed channel: nothing is shown, as for any lost load.
  }
  repeindre_si(repeindre);
}

MessageCompte supprimer_compte(const ClientCompte& client) {
  auto r = client.appel("POST", "auth/delete", json{{"confirmation", "supprimer"}});
  if (r) return message::CompteSupprime{"Ton compte est supprimé."};
  // An expired session travels as CompteSupprime too, so that alternative alone does not prove the
  // account is gone; only the text tells the two apart.
  if (std::holds_alternative<erreur::SessionExpiree>(r.erreur()))
    return message::CompteSupprime{"Ta session a expiré : reconnecte-toi, puis supprime ton compte."};
  // The error is flattened into a Refus to carry the extra sentence, so a Reseau failure no longer
  // arrives as Reseau.
  return message::Echec{refus(texte_erreur_api(r.erreur()) + " Ton compte n’est pas supprimé.")};
}

MessageCompte changer_nom(const ClientCompte& client, std::string nom) {
  // The name passed on is the one in the service's reply, not the one typed.
  return appel_avec_reponse<Nom>(client, "PUT", "v1/compte/nom", json{{"nom", nom}}, lire_nom,
                                 [](const Nom& n) -> MessageCompte { return message::NouveauNom{n.nom}; });
}

MessageCompte changer_email(const ClientCompte& client, std::string email) {
  return appel_avec_reponse<EnvoyeA>(
      client, "POST", "v1/compte/email", json{{"email", email}}, lire_envoye_a, [](const EnvoyeA& e) -> MessageCompte {
        return message::LienEnvoye{"Un lien de confirmation part vers " + e.envoyeA +
                                   ". Ton adresse change quand tu l’ouvres."};
      });
}

MessageCompte revoquer_appareil(const ClientCompte& client, Appareil appareil) {
  // The device is designated by its creation date and label together; a missing label is sent as
  // "", so both keys are always present.
  const json corps{{"cree_le", appareil.cree_le}, {"label", appareil.label.value_or("")}};
  auto r = client.appel("POST", "v1/moi/appareils/revoquer", corps);
  if (!r) return message::Echec{r.erreur()};
  return message::Recharger{nom_appareil(appareil) + " révoqué. Il devra se reconnecter."};
}

MessageCompte changer_mot_de_passe(const ClientCompte& client, std::string actuel, std::string nouveau,
                                   bool a_un_mot_de_passe) {
  // Changing a password needs the current one and ignores the reply's body. Adding a first one
  // leaves `actuel` unused and must read the reply, since emailVerifie selects the text.
  if (a_un_mot_de_passe) {
    auto r = client.appel("POST", "auth/password", json{{"current", actuel}, {"next", nouveau}});
    if (!r) return message::Echec{r.erreur()};
    return message::MotDePasseChange{"Mot de passe changé. Tes autres appareils sont déconnectés."};
  }
  return appel_avec_reponse<MotDePasseAjoute>(
      client, "POST", "v1/compte/mot-de-passe", json{{"nouveau", nouveau}}, lire_mot_de_passe_ajoute,
      [](const MotDePasseAjoute& m) -> MessageCompte {
        return message::MotDePasseChange{
            m.emailVerifie ? "Mot de passe ajouté. Tu peux aussi te connecter avec ton adresse et ce mot de passe."
                           : "Mot de passe ajouté. Il servira dès que ton adresse sera vérifiée."};
      });
}

// Drops other bytes instead of encoding them: "a/b?c" gives "abc" and "../" gives "". The result
// therefore never holds a separator or a dot, but it can be empty, which the caller has to check.
std::string segment_fournisseur(std::string_view fournisseur) {
  std::string segment;
  for (char c : fournisseur) {
    const bool garde = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-';
    if (garde) segment.push_back(c);
  }
  return segment;
}

MessageCompte delier_connexion(const ClientCompte& client, Connexion connexion) {
  const std::string segment = segment_fournisseur(connexion.fournisseur);
  // An empty segment would address the whole collection of links.
  if (segment.empty()) return message::Echec{refus("ce moyen de connexion a un nom invalide : rien n’a été envoyé")};
  auto r = client.appel("DELETE", "v1/compte/connexions/" + segment);
  if (!r) return message::Echec{r.erreur()};
  return message::Recharger{nom_fournisseur(connexion.fournisseur) + " n’est plus lié à ton compte."};
}

// The content is first written whole under a temporary name, then linked to the first free final
// name, so an export never appears half written nor replaces an earlier one. With
// "vartel-export.json" and "vartel-export-2.json" present, n = 1 and 2 fail and n = 3 yields
// "vartel-export-3.json".
Resultat<std::filesystem::path> ecrire_export(const std::filesystem::path& dossier, std::string_view octets) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) return echec(echec_fichier(texte_erreur(ec)));
  // Kept in the destination folder because a hard link cannot cross file systems.
  const fs::path a_cote = dossier / (".vartel-export-" + core::new_action_id() + ".partiel");
  if (auto ecrit = plateforme::remplacer_fichier(a_cote, octets); !ecrit) return echec(echec_fichier(ecrit.erreur()));
  const auto nettoyer = [&] { fs::remove(a_cote, ec); };
  for (int n = 1; n <= 999; ++n) {
    const fs::path cible =
        dossier / (n == 1 ? std::string("vartel-export.json") : "vartel-export-" + std::to_string(n) + ".json");
    // A hard link never replaces a file: an existing name fails, and the next one is tried.
    fs::create_hard_link(a_cote, cible, ec);
    if (!ec) {
      // Removes only the temporary name; the data stays reachable through `cible`.
      nettoyer();
      return cible;
    }
    // Any other error, such as a file system without hard links, would recur for each number, so
    // the search stops.
    if (ec != std::errc::file_exists) {
      // Copied before the cleanup, which reuses `ec` and would overwrite the cause.
      const std::string detail = texte_erreur(ec);
      nettoyer();
      return echec(echec_fichier(detail));
    }
  }
  nettoyer();
  return echec(echec_fichier("trop d'exports dans ce dossier"));
}

MessageCompte exporter_donnees(const ClientCompte& client, const std::optional<std::filesystem::path>& dossier) {
  auto r = client.appel("GET", "v1/moi/export");
  if (!r) return message::Echec{r.erreur()};
  // Checked after the call, so a service error is reported ahead of a missing folder.
  if (!dossier) return message::Echec{refus("ton dossier Téléchargements est introuvable")};
  auto chemin = ecrire_export(*dossier, r->corps);
  if (!chemin) return message::Echec{refus(chemin.erreur())};
  return message::Fait{"Sauvegarde enregistrée dans " + chemin->string() + "."};
}

MessageCompte exporter_donnees(const ClientCompte& client) {
  return exporter_donnees(client, services().dossier_telechargements());
}

void executer_action(Action action, ClientCompte client, Emetteur<MessageCompte> emetteur,
                     PoigneeRepeindre repeindre) {
  try {
    emetteur.envoyer(action(client));
  } catch (...) {
    // The screen counts a channel closed without a message as a network failure.
  }
  // Outside the try, so the repaint is requested even when the action threw.
  repeindre_si(repeindre);
}

}  // namespace vartel::compte
