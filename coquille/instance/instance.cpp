#include "instance.h"

#include <cstdio>
#include <thread>

#include "donnees.h"
#include "vartel/core/unicode.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/processus.h"

namespace vartel::coquille {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDemande = "demande-entrante";

void dire(const std::string& ligne) { std::fprintf(stderr, "%s\n", ligne.c_str()); }

}  // namespace

VerrouInstance prendre_verrou_instance(plateforme::VerrouFichier& verrous, const fs::path& dossier) {
  using G = plateforme::IssueVerrou::Genre;
  auto issue = verrous.essayer(dossier / "instance.verrou");
  VerrouInstance resultat;
  switch (issue.genre) {
    case G::Tenu:
      resultat.genre = VerrouInstance::Genre::Tenu;
      resultat.verrou = std::move(issue.verrou);
      break;
    case G::Occupe:
      resultat.genre = VerrouInstance::Genre::Occupe;
      break;
    case G::Illisible:
      dire("verrou d'instance illisible : " + issue.detail);
      break;
    case G::Refuse:
      dire("verrou d'instance refuse : " + issue.detail);
      break;
  }
  return resultat;
}

Resultat<void> deposer_demande(const fs::path& dossier, std::string_view texte) {
  if (auto r = plateforme::remplacer_fichier(dossier / kDemande, texte); !r.ok())
    return echec("demande non deposee : " + r.erreur());
  return {};
}

int deposer_lien(std::string_view lien, const std::function<bool(std::string_view)>& reconnu,
                 const plateforme::Dossiers& dossiers) {
  if (!reconnu(lien)) {
    dire("ce lien n'est pas un retour ni une invitation Vartel : " + std::string(lien));
    return 2;
  }
  auto dossier = dossier_donnees(dossiers);
  if (!dossier.ok()) {
    dire(dossier.erreur());
    return 2;
  }
  if (auto cree = creer_dossier_donnees(*dossier); !cree.ok()) {
    dire("dossier de données non créé : " + cree.erreur());
    return 2;
  }
  if (auto ecrit = plateforme::remplacer_fichier(*dossier / "lien-entrant", core::rogner(lien)); !ecrit.ok()) {
    dire("lien non déposé : " + ecrit.erreur());
    return 2;
  }
  return 0;
}

std::optional<std::string> prendre_demande(const fs::path& dossier) {
  fs::path fichier = dossier / kDemande;
  fs::path pris = dossier / (std::string(kDemande) + "." + std::to_string(plateforme::identifiant_processus()) + ".lue");
  // Claiming by rename: a later request lands on a fresh "demande-entrante", never on the
  // file being read and deleted here.
  if (!plateforme::renommer(fichier, pris).ok()) return std::nullopt;
  auto texte = plateforme::lire_fichier(pris);
  if (!texte.ok() || core::utf8_valide(*texte) != *texte) {
    if (!plateforme::mettre_de_cote(pris, kDemande).ok()) {
      std::error_code ec;
      fs::remove(pris, ec);
    }
    return std::nullopt;
  }
  std::error_code ec;
  fs::remove(pris, ec);
  auto demande = core::rogner(*texte);
  if (demande.empty()) return std::nullopt;
  return std::string(demande);
}

void surveiller_demandes(fs::path dossier, Emetteur<std::string> envoi, std::chrono::milliseconds intervalle) {
  while (envoi.recepteur_present()) {
    if (auto demande = prendre_demande(dossier)) {
      if (!envoi.envoyer(std::move(*demande))) return;
    }
    std::this_thread::sleep_for(intervalle);
  }
}

}  // namespace vartel::coquille
