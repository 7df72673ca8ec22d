// Sections: loads and sign-out · actions · applying the messages · input rules · result
// lines · the display-name cache file.
#include "vartel/base/erreur_systeme.h"
#include "vartel/compte/etat_compte.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "vartel/base/diagnostic.h"
#include "vartel/base/fils.h"
#include "vartel/compte/services.h"
#include "vartel/core/unicode.h"
#include "vartel/plateforme/fichiers.h"

namespace vartel::compte {

// ---- Loads and sign-out ----

void EtatCompte::suivre_jeton(const PoigneeRepeindre& repeindre) {
  // Compares the token with the one this state was built for. When they differ, the whole state is
  // replaced, and the receivers of running threads go with it, so a late answer for the former
  // session is not applied to the new one.
  auto t = services().jeton_acces();
  if (t == jeton) return;
  *this = EtatCompte{};
  // Stored after the reset, which would wipe it. It is kept even when charger finds no session to
  // load, so the next call sees no change and does not reset again.
  jeton = std::move(t);
  charger(repeindre);
}

void EtatCompte::charger(const PoigneeRepeindre& repeindre) {
  auto client = ClientCompte::depuis_session();
  if (!client) return;
  auto [emetteur, recepteur] = canal<ChargementCompte>();
  lancer_fil("chargement du compte", [client = std::move(*client), emetteur = std::move(emetteur), repeindre]() mutable {
    charger_compte(std::move(client), std::move(emetteur), repeindre);
  });
  // Replaces the receiver of any load still running: only the answer of the latest one is read.
  chargement = std::move(recepteur);
}

void EtatCompte::deconnecter() {
  const ServicesCompte s = services();
  s.fermer_session();
  s.ecrire_nom_affiche(std::nullopt, std::nullopt);
  *this = EtatCompte{};
}

// ---- Actions ----

void EtatCompte::lancer_action(SectionCompte section, Action action, const PoigneeRepeindre& repeindre) {
  // Cleared first, so that the line of an earlier attempt does not stand beside the new action.
  resultats.erase(section);
  auto client = ClientCompte::depuis_session();
  if (!client) {
    // Without a session no thread starts; the failure is filed at once, in the form a server
    // refusal would take.
    resultats[section] = {texte_erreur_api(erreur::SessionExpiree{}), true};
    return;
  }
  auto [emetteur, recepteur] = canal<MessageCompte>();
  lancer_fil("action du compte", [action = std::move(action), client = std::move(*client),
                                  emetteur = std::move(emetteur), repeindre]() mutable {
    executer_action(std::move(action), std::move(client), std::move(emetteur), repeindre);
  });
  // The messages carry no section, so it is remembered here for appliquer_reponse to file the
  // result under.
  action_en_cours = section;
  reponse_action = std::move(recepteur);
}

// ---- Applying the messages ----

void EtatCompte::appliquer_chargement(ChargementCompte message) {
  moi = std::move(message.moi);
  // On a failed load the account already held stays as it was, while moi has been replaced above.
  if (auto* e = std::get_if<ErreurApi>(&message.compte)) {
    erreur_chargement = texte_erreur_api(*e);
    return;
  }
  Compte& c = std::get<Compte>(message.compte);
  // Filled only while empty, so a reload does not overwrite a name being typed.
  if (nom_saisi.empty()) nom_saisi = c.nom.value_or("");
  // Done before the move below, which would leave c.nom without a dependable value.
  services().ecrire_nom_affiche(c.nom, services().email_session());
  compte = std::move(c);
  erreur_chargement.reset();
}

void EtatCompte::appliquer_reponse(MessageCompte message, const PoigneeRepeindre& repeindre) {
  const SectionCompte k = action_en_cours;
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, message::Echec>) {
          resultats[k] = {texte_erreur_api(m.erreur), true};
        } else if constexpr (std::is_same_v<M, message::Fait>) {
          resultats[k] = {m.texte, false};
        } else if constexpr (std::is_same_v<M, message::Recharger>) {
          // This only starts the load: the result line shows at once, and the fresh account
          // arrives through a later appliquer_messages.
          charger(repeindre);
          resultats[k] = {m.texte, false};
        } else if constexpr (std::is_same_v<M, message::NouveauNom>) {
          services().ecrire_nom_affiche(m.nom, services().email_session());
          if (compte) compte->nom = m.nom;
          // With field and account now holding the same name, nom_enregistrable turns false until
          // the text changes.
          nom_saisi = m.nom;
          resultats[k] = {"Nom enregistré.", false};
        } else if constexpr (std::is_same_v<M, message::LienEnvoye>) {
          edition_email = false;
          email_saisi.clear();
          resultats[k] = {m.texte, false};
        } else if constexpr (std::is_same_v<M, message::MotDePasseChange>) {
          edition_mot_de_passe = false;
          // Emptied on success only; a failure keeps both fields for another try. The reload then
          // brings a_un_mot_de_passe up to date, as the account may just have gained its first
          // password.
          mot_de_passe_actuel.clear();
          nouveau_mot_de_passe.clear();
          charger(repeindre);
          resultats[k] = {m.texte, false};
        } else {
          // Signing out wipes every result, so the line has to be written afterwards, under the
          // sign-out section instead of the one that started the action.
          deconnecter();
          resultats[SectionCompte::Deconnexion] = {m.texte, false};
        }
      },
      message);
}

// The token is checked before either channel is read, so that messages meant for a former session
// are dropped with their receivers. Nothing here blocks: an empty channel is looked at again on
// the next call.
void EtatCompte::appliquer_messages(const PoigneeRepeindre& repeindre) {
  suivre_jeton(repeindre);
  if (chargement) {
    auto recu = chargement->essayer_recevoir();
    if (recu) {
      chargement.reset();
      appliquer_chargement(std::move(*recu));
    } else if (recu.erreur() == ErreurReception::Deconnecte) {
      // The thread ended without a message; dropping the receiver ends the wait and leaves account
      // and error text alone.
      chargement.reset();
    }
  }
  if (reponse_action) {
    auto recu = reponse_action->essayer_recevoir();
    if (!recu && recu.erreur() == ErreurReception::Vide) return;
    reponse_action.reset();
    // A thread gone without a word counts as no answer.
    appliquer_reponse(recu ? std::move(*recu) : MessageCompte(message::Echec{erreur::Reseau{}}), repeindre);
  }
}

// ---- Input rules ----

std::size_t nombre_caracteres(std::string_view texte) {
  // Counts code points, not bytes: "é" in its single-point form takes two bytes and counts as one.
  // The loop ends because decoder_point moves pos forward.
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < texte.size(); ++n) core::decoder_point(texte, pos);
  return n;
}

bool nom_trop_long(const EtatCompte& etat) { return nombre_caracteres(core::rogner(etat.nom_saisi)) > kNomMax; }

bool nom_enregistrable(const EtatCompte& etat) {
  const std::string_view nom = core::rogner(etat.nom_saisi);
  if (nom.empty() || nombre_caracteres(nom) > kNomMax) return false;
  // Saving the name already on record is refused: with "Léa" loaded, " Léa " trims to the same
  // text and gives false. An account not loaded, or without a name, does not stand in the way.
  return !(etat.compte && etat.compte->nom && *etat.compte->nom == nom);
}

bool email_envoyable(const EtatCompte& etat) {
  return core::rogner(etat.email_saisi).find('@') != std::string_view::npos;
}

bool a_un_mot_de_passe(const EtatCompte& etat) { return etat.compte && etat.compte->motDePasse; }

bool mot_de_passe_enregistrable(const EtatCompte& etat) {
  // Unlike the name, the password is not trimmed, so spaces at its ends count towards the minimum.
  if (nombre_caracteres(etat.nouveau_mot_de_passe) < kMotDePasseMin) return false;
  return !a_un_mot_de_passe(etat) || !etat.mot_de_passe_actuel.empty();
}

bool suppression_confirmee(const EtatCompte& etat) {
  // " SUPPRIMER " confirms too, since the ends are trimmed and the case is folded.
  return core::minuscules(core::rogner(etat.confirmation)) == "supprimer";
}

// A password counts as another way in only with a verified address. Failing that, a connection
// with a different provider is needed: with A and B linked, neither is the only way; with two
// connections of A, both are.
bool seul_moyen_de_connexion(const Compte& compte, const Connexion& connexion) {
  if (compte.motDePasse && compte.emailVerifie) return false;
  for (const auto& c : compte.connexions) {
    if (c.fournisseur != connexion.fournisseur) return false;
  }
  return true;
}

bool peut_delier(const EtatCompte& etat, const Connexion& connexion) {
  return !etat.action_en_attente() && etat.compte && !seul_moyen_de_connexion(*etat.compte, connexion);
}

bool peut_revoquer(const EtatCompte& etat, const Appareil& appareil) {
  return !etat.action_en_attente() && appareil.label.has_value();
}

// ---- Result lines ----

Couleur couleur_succes(bool sombre) { return sombre ? Couleur{76, 189, 139} : Couleur{31, 122, 77}; }
Couleur couleur_echec(bool sombre) { return sombre ? Couleur{240, 138, 128} : Couleur{184, 50, 42}; }

std::optional<LigneResultat> ligne_resultat(const EtatCompte& etat, SectionCompte section, bool sombre) {
  const auto it = etat.resultats.find(section);
  if (it == etat.resultats.end()) return std::nullopt;
  const ResultatAction& r = it->second;
  return LigneResultat{std::string(r.echec ? "\u2716" : "\u2714") + " " + r.texte,
                       r.echec ? couleur_echec(sombre) : couleur_succes(sombre)};
}

// ---- The display-name cache file ----

std::optional<NomAffiche> nom_a_garder(const std::optional<std::string>& nom, const std::optional<std::string>& email) {
  // The name is kept only with its address, so that both are stored as a pair.
  if (!nom || nom->empty() || !email) return std::nullopt;
  NomAffiche garde{*email, *nom};
  // The limit applies to the serialized text, escapes included: a quotation mark in the name takes
  // two bytes.
  if (texte_nom_affiche(garde).size() > kTailleMaxNomAffiche) return std::nullopt;
  return garde;
}

std::string texte_nom_affiche(const NomAffiche& n) {
  const auto chaine = [](const std::string& t) {
    // Invalid UTF-8 becomes the replacement character; the default handler would throw instead.
    return nlohmann::json(t).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  return "{\"email\":" + chaine(n.email) + ",\"nom\":" + chaine(n.nom) + "}";
}

std::optional<NomAffiche> ecrire_fichier_nom_affiche(const std::optional<std::filesystem::path>& dossier,
                                                     const std::optional<std::string>& nom,
                                                     const std::optional<std::string>& email) {
  auto garde = nom_a_garder(nom, email);
  // The returned name does not depend on the disk: without a folder, or after a failed write, the
  // caller still gets it.
  if (!dossier) return garde;
  const auto fichier = *dossier / "nom-affiche.json";
  std::string erreur;
  if (garde) {
    auto cree = plateforme::creer_dossier_prive(*dossier);
    if (!cree) erreur = cree.erreur();
    else if (auto ecrit = plateforme::remplacer_fichier(fichier, texte_nom_affiche(*garde)); !ecrit)
      erreur = ecrit.erreur();
  } else {
    std::error_code ec;
    // A file that is already absent sets no error, so clearing twice reports nothing.
    std::filesystem::remove(fichier, ec);
    if (ec) erreur = texte_erreur(ec);
  }
  if (!erreur.empty()) signaler("nom affiche non garde", erreur);
  return garde;
}

}  // namespace vartel::compte
