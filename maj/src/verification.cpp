/*
 * Drives updates from the start of the program to the installed version. fil_maj cleans up what an
 * interrupted run left, starts the thread that confirms the current start, then loops over checks
 * until an exception ends it. verifier_maj does one check: it asks the feed, downloads and
 * verifies the artefact, installs it and prunes old versions. The verification lock is taken
 * before the pointer lock that those last steps need; the opposite order could leave two processes
 * waiting for each other. Results are noted as a state, followed by a repaint request.
 */
#include "vartel/maj/verification.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "config_maj.h"
#include "vartel/base/diagnostic.h"
#include "vartel/base/environnement.h"
#include "vartel/base/fils.h"
#include "vartel/base/transport.h"
#include "vartel/core/unicode.h"
#include "vartel/maj/chemins.h"
#include "vartel/maj/copie_installee.h"
#include "vartel/maj/flux.h"
#include "vartel/maj/pointeur.h"
#include "vartel/plateforme/dossier_sur.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/fichiers_surs.h"
#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/verrou_fichier.h"

namespace vartel::maj {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// "téléchargement refusé : {}" around the download's error; a refusal of the transfer itself
// says its cause once, not "telechargement refuse" a second time.
std::string texte_telechargement_refuse(const ErreurMaj& erreur) {
  const bool transfert = erreur.genre == ErreurMaj::Genre::TelechargementRefuse;
  return "téléchargement refusé : " + (transfert ? erreur.detail : erreur.texte());
}

constexpr std::size_t kPlafondFlux = 1'048'576;

// 24 characters is what nouvel_identifiant makes, 16 for the mixed time and 8 for the process.
// Capitals are refused.
bool identifiant_valide(std::string_view t) {
  return t.size() == 24 && std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Fills from the right and drops the digits that do not fit: hex(10, 4) gives `000a`, hex(0x1ab,
// 2) gives `ab`.
std::string hex(uint64_t v, int chiffres) {
  std::string s(static_cast<std::size_t>(chiffres), '0');
  for (int i = chiffres - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = "0123456789abcdef"[v & 15];
  return s;
}

// Derived from the clock and the process number, not from a random source. A clock before the
// epoch counts as zero.
std::string nouvel_identifiant() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto pid = static_cast<uint64_t>(plateforme::identifiant_processus());
  const uint64_t valeur = (ns < 0 ? 0 : static_cast<uint64_t>(ns)) ^ (pid << 32);
  return hex(valeur, 16) + hex(pid & 0xFFFFFFFF, 8);
}

// A missing or unreadable pointer falls back to what app_version() gives.
std::string version_courante(const fs::path& racine) {
  auto p = lire_pointeur(racine);
  if (p.ok() && *p) return (*p)->courante;
  return app_version();
}

constexpr std::string_view kTexteDesinstalle = "Vartel a été désinstallé : rien n'est installé";

// The launcher is what starts an installed version: without it, the program was uninstalled.
bool installation_presente(const fs::path& racine) { return plateforme::existe_sans_suivre(chemin_lanceur(racine)); }

// An unreadable pointer answers no here; installer_version reads it again under its lock and then
// returns an error.
bool est_bloquee(const fs::path& racine, const std::string& version) {
  auto p = lire_pointeur(racine);
  if (!p.ok() || !*p) return false;
  const auto& b = (*p)->bloquees;
  return std::find(b.begin(), b.end(), version) != b.end();
}

// Held by a check from its first request to its end, so that the start's clean-up never
// removes what a check of another process is downloading or installing.
Resultat<std::unique_ptr<plateforme::VerrouTenu>> verrouiller_verification(const fs::path& racine, bool attendre) {
  // The root is not created: without it there is nothing to lock, and the call fails.
  auto dossier = plateforme::ouvrir_dossier_sous(racine, {}, false);
  if (!dossier.ok()) return echec(dossier.erreur().detail);
  const fs::path fichier = dossier->chemin() / kNomVerrouVerification;
  auto issue = attendre ? plateforme::verrous_systeme().attendre(fichier) : plateforme::verrous_systeme().essayer(fichier);
  if (issue.genre != plateforme::IssueVerrou::Genre::Tenu) return echec(issue.detail.empty() ? std::string("verrou occupe") : issue.detail);
  return std::move(issue.verrou);
}

}  // namespace

// Does not wait: if a check holds the lock, the clean-up is skipped, since its download must stay.
// Failures to remove are ignored.
void nettoyer_au_demarrage(const fs::path& racine) {
  auto verrou = verrouiller_verification(racine, false);
  if (!verrou.ok()) return;
  // A download cut short, or a version folder written before a kill kept it from the pointer.
  if (auto telechargements = plateforme::ouvrir_dossier_sous(racine, "telechargements", false); telechargements.ok()) {
    std::vector<std::string> noms;
    std::error_code ec;
    for (fs::directory_iterator it(telechargements->chemin(), ec), fin; !ec && it != fin; it.increment(ec))
      noms.push_back(it->path().filename().string());
    for (const auto& nom : noms) (void)plateforme::retirer_sans_suivre(telechargements->chemin() / nom);
  }
  (void)elaguer_versions(racine);
}

ConfigurationMaj configuration_integree() {
  return {VARTEL_RACINE_FLUX_INTEGREE, {VARTEL_CLE_PUBLIQUE_1_INTEGREE, VARTEL_CLE_PUBLIQUE_2_INTEGREE},
          VARTEL_PLATEFORME_MAJ};
}

std::string canal_maj() {
  const auto v = lire_environnement("VARTEL_CANAL");
  if (!v) return "stable";
  const std::string& texte = *v;
  // An unset, malformed or unknown channel gives `stable` and not an error. The match is
  // case-sensitive, so `ANTICIPE` gives `stable` too.
  if (core::utf8_valide(texte) != texte) return "stable";
  const std::string_view nom = core::rogner(texte);
  if (nom == "stable" || nom == "anticipe") return std::string(nom);
  return "stable";
}

// 64 hexadecimal digits make the 32 bytes of an Ed25519 key. Just the form is checked here;
// lire_cles_publiques checks that the bytes are a valid point.
Resultat<ClePublique> decoder_cle_publique(std::string_view texte) {
  texte = core::rogner(texte);
  if (texte.size() != 64) return echec("cle publique de " + std::to_string(texte.size()) + " octets, 64 attendus");
  ClePublique cle{};
  if (!decoder_hex(texte, cle.data(), cle.size())) return echec(std::string("cle publique non hexadecimale"));
  return cle;
}

Resultat<std::vector<ClePublique>> cles_publiques_maj(const ConfigurationMaj& configuration) {
  std::vector<ClePublique> cles;
  for (const auto& t : configuration.cles) {
    VARTEL_PRENDRE(auto cle, decoder_cle_publique(t));
    cles.push_back(cle);
  }
  return cles;
}

std::string texte_a_jour() { return "Vartel est à jour."; }

// Returns the identifier kept in `donnees`, or makes one when the file is absent, unreadable or
// not in our form.
Resultat<std::string> identifiant_appareil(const fs::path& racine) {
  // Never through a link at "donnees": the identifier stays in our own folder.
  auto dossier = plateforme::ouvrir_dossier_sous(racine, "donnees", true);
  if (!dossier.ok()) return echec(dossier.erreur().detail);
  const fs::path fichier = dossier->chemin() / "appareil.txt";
  if (auto lu = plateforme::lire_fichier_regulier(fichier, 4096); lu.ok()) {
    const std::string_view id = core::rogner(*lu);
    // Only our own form ever travels in a header.
    if (identifiant_valide(id)) return std::string(id);
  }
  const std::string id = nouvel_identifiant();
  // A failed write is an error: sending an identifier that was not kept would give another at the
  // next check.
  VARTEL_PROPAGER(plateforme::remplacer_fichier(fichier, id + "\n"));
  return id;
}

// Occupee, AJour and Installee are results, the rest is an error text. `verrou` must live to the
// end of the function. Installing changes the pointer, not the running program.
Resultat<IssueMaj> verifier_maj(const fs::path& racine, std::string_view canal, const ContexteMaj& contexte) {
  if (contexte.requete_en_cours && contexte.requete_en_cours()) return IssueMaj(issue_maj::Occupee{});
  // Uninstalled under a running instance: nothing may be put back into the root.
  if (!installation_presente(racine)) return echec(std::string(kTexteDesinstalle));
  const auto& config = contexte.configuration;
  auto url = url_flux(config.racine_flux, config.plateforme, canal);
  if (!url.ok()) return echec(url.erreur().texte());
  VARTEL_PRENDRE(const auto verrou, verrouiller_verification(racine, true));
  VARTEL_PRENDRE(const std::string appareil, identifiant_appareil(racine));
  // Read once the lock is held: another process may have installed a version during the wait, and
  // the old value would fetch it again.
  const std::string courante = version_courante(racine);

  const EnTetes entetes = {{"X-Vartel-Appareil", appareil}, {"X-Vartel-Plateforme", config.plateforme},
                           {"X-Vartel-Version", courante}};
  auto reponse = contexte.client->obtenir(*url, entetes, contexte.limite_flux, kPlafondFlux);
  if (!reponse.ok()) return echec("flux injoignable : " + reponse.erreur());
  if (reponse->statut == 204) return IssueMaj(issue_maj::AJour{});
  if (core::utf8_valide(reponse->corps) != reponse->corps) return echec(std::string("flux illisible : UTF-8 invalide"));
  auto flux = lire_flux(reponse->corps);
  if (!flux.ok()) return echec(flux.erreur().texte());
  const auto offert = flux_plus_recent(courante, *flux);
  // A version given up by a rollback is never taken again.
  if (!offert || est_bloquee(racine, offert->version)) return IssueMaj(issue_maj::AJour{});
  VARTEL_PRENDRE(const auto cles, cles_publiques_maj(config));
  auto artefact = telecharger_artefact(*contexte.client, offert->url, offert->sha256, offert->signature, cles,
                                       offert->taille, racine / "telechargements", contexte.limite_telechargement);
  if (!artefact.ok()) return echec(texte_telechargement_refuse(artefact.erreur()));
  // Asked again because the download may have lasted: installer_version creates missing folders
  // and would bring back an uninstalled root.
  if (!installation_presente(racine)) return echec(std::string(kTexteDesinstalle));
  auto installe = installer_version(racine, offert->version, artefact->contenu, true);
  // The downloaded file goes whether the installation succeeded or not, since the bytes installed
  // come from memory. That is why `installe` is examined after.
  if (auto telechargements = plateforme::ouvrir_dossier_sous(racine, "telechargements", false); telechargements.ok())
    (void)telechargements->retirer(artefact->chemin.filename().string());
  if (!installe.ok()) return echec("installation refusee : " + installe.erreur().texte());
  (void)elaguer_versions(racine);
  return IssueMaj(issue_maj::Installee{offert->version});
}

// Waits without limit while a request is under way, asking again after `attente`; an error returns
// at once.
Resultat<IssueMaj> verifier_quand_libre(const fs::path& racine, std::string_view canal, const ContexteMaj& contexte,
                                        std::chrono::milliseconds attente) {
  for (;;) {
    auto resultat = verifier_maj(racine, canal, contexte);
    if (!resultat.ok() || !std::holds_alternative<issue_maj::Occupee>(*resultat)) return resultat;
    std::this_thread::sleep_for(attente);
  }
}

// A version that dies during the delay is not confirmed, and its start stays counted. The
// arguments are copies, as the thread may outlive the caller's. An exception must not leave a
// thread, which would end the process.
void fil_accuse(fs::path racine, fs::path executable, std::chrono::milliseconds delai) {
  try {
    std::this_thread::sleep_for(delai);
    // Only the current version's own copy confirms: the launcher running on after a failed
    // relaunch, or any other copy, would confirm a version that never ran.
    if (est_version_courante(racine, executable)) (void)accuser_demarrage(racine);
  } catch (...) {
  }
}

void fil_maj(PoigneeRepeindre repeindre, OptionsFilMaj options) {
  try {
    const plateforme::Dossiers& dossiers = options.dossiers ? *options.dossiers : plateforme::dossiers_systeme();
    auto racine_trouvee = racine_installation(dossiers);
    if (!racine_trouvee.ok()) return;
    const fs::path racine = *racine_trouvee;
    nettoyer_au_demarrage(racine);
    // The start was counted by the launcher before it started this copy.
    if (options.executable)
      lancer_fil("accusé de démarrage", [racine, executable = *options.executable, delai = options.delai_accuse] {
        fil_accuse(racine, executable, delai);
      });
    const std::string canal = canal_maj();
    // The first check was not asked for: its error goes to signaler alone, and being up to date is
    // not noted.
    bool demande = false;
    for (;;) {
      // The check runs once the request under way has ended, a requested one included.
      auto resultat = verifier_quand_libre(racine, canal, options.contexte, options.attente_requete);
      if (!resultat.ok()) {
        signaler("mise a jour", resultat.erreur());
        if (demande) noter_etat_maj("Mise à jour impossible : " + resultat.erreur());
      } else if (const auto* installee = std::get_if<issue_maj::Installee>(&*resultat)) {
        noter_etat_maj("Vartel " + installee->version + " est pret : redemarrer pour mettre a jour.");
      } else if (demande) {
        noter_etat_maj(texte_a_jour());
      }
      if (repeindre) repeindre->demander();
      // The result tells whether the next check was requested; if so, its error or the lack of
      // news is noted too.
      demande = attendre_maj(options.periode);
    }
  } catch (...) {
    // An exception ends the loop: no more checks run on this thread.
    noter_etat_maj("Mise à jour impossible : erreur interne");
    if (repeindre) repeindre->demander();
  }
}

}  // namespace vartel::maj
