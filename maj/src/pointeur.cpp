// Sections: the pointer's lock and its reading and writing · the file form · installing a
// version (the same bytes left alone) · pruning · counting, confirming and giving back starts.
#include "vartel/maj/pointeur.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "etat_processus.h"
#include "vartel/base/erreur_systeme.h"
#include "vartel/core/json_strict.h"
#include "vartel/maj/semver.h"
#include "vartel/maj/telechargement.h"
#include "vartel/plateforme/dossier_sur.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/fichiers_surs.h"
#include "vartel/plateforme/verrou_fichier.h"

namespace vartel::maj {

namespace fs = std::filesystem;
using json = nlohmann::json;
using G = ErreurMaj::Genre;

namespace {

// Highest size accepted for the pointer file: 65,536 bytes pass, 65,537 do not. The read and
// jamais_un_pointeur share this bound, so a larger file is classed as unreadable and not as an I/O
// failure.
constexpr std::size_t kPlafondPointeur = 64 * 1024;
constexpr std::size_t kPlafondExecutable = std::size_t{1} << 30;

// Two locks held as one: the mutex keeps out the other threads of this process, the file lock the
// other processes. Members are destroyed in reverse order, so the file is released before the
// mutex. The mutex is not recursive: code that holds this must call lire_sans_verrou and
// ecrire_sans_verrou, since ecrire_pointeur would lock again.
class VerrouPointeur {
 public:
  std::unique_lock<std::mutex> garde{processus::verrou_pointeur()};
  std::unique_ptr<plateforme::VerrouTenu> fichier;
};

// The root or one of its folders, opened without following a link.
Resultat<plateforme::DossierSur, ErreurMaj> ouvrir(const fs::path& racine, const fs::path& relatif, bool creer) {
  auto d = plateforme::ouvrir_dossier_sous(racine, relatif, creer);
  if (!d.ok()) return echec(erreur_maj(G::Io, d.erreur().detail));
  return std::move(*d);
}

// A root that does not exist holds no pointer to protect: only the mutex is taken then,
// unless `creer` asks for the folder.
Resultat<VerrouPointeur, ErreurMaj> verrouiller(const fs::path& racine, bool creer) {
  VerrouPointeur v;
  auto dossier = plateforme::ouvrir_dossier_sous(racine, {}, creer);
  if (!dossier.ok() && dossier.erreur().absent) return v;
  if (!dossier.ok()) return echec(erreur_maj(G::Io, dossier.erreur().detail));
  auto issue = plateforme::verrous_systeme().attendre(dossier->chemin() / kNomVerrouPointeur);
  if (issue.genre != plateforme::IssueVerrou::Genre::Tenu) return echec(erreur_maj(G::Io, issue.detail));
  // The file may have been removed while this process waited for it (an uninstall): the lock
  // that excludes others is the one on the file now at the name.
  if (!issue.verrou->maintenir()) return echec(erreur_maj(G::Io, "verrou du pointeur perdu"));
  v.fichier = std::move(issue.verrou);
  return v;
}

Resultat<std::string> texte_optionnel(const json& objet, const char* cle) {
  const auto& v = objet.at(cle);
  if (!v.is_string()) return echec(std::string("invalid type for field `") + cle + "`, expected a string");
  return v.get<std::string>();
}

// Versions name folders: anything else in the file is tampering.
Resultat<void> verifier_versions(const Pointeur& p) {
  std::vector<const std::string*> textes{&p.courante};
  if (p.precedente) textes.push_back(&*p.precedente);
  for (const auto& b : p.bloquees) textes.push_back(&b);
  for (const auto* t : textes) {
    if (!est_version(*t)) return echec("version « " + *t + " » illisible");
  }
  return {};
}

// What stands at the pointer's name but can never be one (a link, a FIFO, a folder, a file
// too large) is as unreadable as a damaged one.
bool jamais_un_pointeur(const fs::path& chemin) {
  std::error_code ec;
  const auto etat = fs::symlink_status(chemin, ec);
  if (ec || !fs::exists(etat)) return false;
  return !fs::is_regular_file(etat) || fs::file_size(chemin, ec) > kPlafondPointeur;
}

// Keeps three outcomes apart: an empty optional when the root or the file is absent, FluxIllisible
// when what is there cannot be a pointer, Io when the system failed to give it. Takes no lock: a
// caller that will write back what it read must hold VerrouPointeur across both steps, or a change
// made in between is lost.
Resultat<std::optional<Pointeur>, ErreurMaj> lire_sans_verrou(const fs::path& racine) {
  auto dossier = plateforme::ouvrir_dossier_sous(racine, {}, false);
  if (!dossier.ok() && dossier.erreur().absent) return std::optional<Pointeur>();
  if (!dossier.ok()) return echec(erreur_maj(G::Io, dossier.erreur().detail));
  const fs::path chemin = dossier->chemin() / kNomPointeur;
  auto lu = plateforme::lire_fichier_regulier(chemin, kPlafondPointeur);
  if (!lu.ok()) {
    if (lu.erreur().absent) return std::optional<Pointeur>();
    if (jamais_un_pointeur(chemin)) return echec(erreur_maj(G::FluxIllisible, lu.erreur().detail));
    return echec(erreur_maj(G::Io, lu.erreur().detail));
  }
  auto p = Pointeur::depuis_json(*lu);
  if (!p.ok()) return echec(erreur_maj(G::FluxIllisible, p.erreur()));
  if (auto ok = verifier_versions(*p); !ok.ok()) return echec(erreur_maj(G::FluxIllisible, ok.erreur()));
  return std::optional<Pointeur>(std::move(*p));
}

// The caller holds the lock and answers for the versions being well formed: they are not checked
// here, and lire_sans_verrou refuses the whole file for one bad text.
Resultat<void, ErreurMaj> ecrire_sans_verrou(const fs::path& racine, const Pointeur& p) {
  VARTEL_PRENDRE(const auto dossier, ouvrir(racine, {}, true));
  std::string tampon;
  tampon.reserve(128);
  tampon = Pointeur::serialiser(p) + "\n";
  auto ecrit = plateforme::remplacer_fichier(dossier.chemin() / kNomPointeur, tampon);
  if (!ecrit.ok()) return echec(erreur_maj(G::Io, ecrit.erreur()));
  return {};
}

}  // namespace

// `courante` alone is required; a missing field keeps the default of Pointeur. Other keys are
// ignored, and are gone after the next write because serialiser emits just these four.
Resultat<Pointeur> Pointeur::depuis_json(std::string_view octets) {
  VARTEL_PRENDRE(const json doc, core::lire_json_strict(octets));
  if (!doc.is_object()) return echec(std::string("invalid type, expected struct Pointeur"));
  if (!doc.contains("courante")) return echec(std::string("missing field `courante`"));
  Pointeur p;
  VARTEL_PRENDRE(p.courante, texte_optionnel(doc, "courante"));
  if (doc.contains("precedente") && !doc.at("precedente").is_null()) {
    VARTEL_PRENDRE(p.precedente, texte_optionnel(doc, "precedente"));
  }
  if (doc.contains("essais_sans_accuse")) {
    const auto& n = doc.at("essais_sans_accuse");
    // Checked before the conversion, which would narrow a larger number silently. 4294967295
    // passes; 4294967296, -1 and 1.0 are refused.
    if (!n.is_number_unsigned() || n.get<uint64_t>() > std::numeric_limits<uint32_t>::max())
      return echec(std::string("invalid value for field `essais_sans_accuse`, expected u32"));
    p.essais_sans_accuse = n.get<uint32_t>();
  }
  if (doc.contains("bloquees")) {
    const auto& liste = doc.at("bloquees");
    if (!liste.is_array()) return echec(std::string("invalid type for field `bloquees`, expected a sequence"));
    for (const auto& b : liste) {
      if (!b.is_string()) return echec(std::string("invalid type in field `bloquees`, expected a string"));
      p.bloquees.push_back(b.get<std::string>());
    }
  }
  return p;
}

// Inverse of depuis_json. Writing by hand keeps the keys in this order; a json object would sort
// them by name and put `bloquees` first. ecrire_sans_verrou adds the final newline.
std::string Pointeur::serialiser(const Pointeur& p) {
  const auto chaine = [](const std::string& t) { return json(t).dump(-1, ' ', false, json::error_handler_t::replace); };
  std::string s = "{\n  \"courante\": " + chaine(p.courante) + ",\n  \"precedente\": " +
                  (p.precedente ? chaine(*p.precedente) : "null") +
                  ",\n  \"essais_sans_accuse\": " + std::to_string(p.essais_sans_accuse) + ",\n  \"bloquees\": ";
  if (p.bloquees.empty()) {
    s += "[]";
  } else {
    s += "[";
    for (std::size_t i = 0; i < p.bloquees.size(); ++i) s += (i ? ",\n    " : "\n    ") + chaine(p.bloquees[i]);
    s += "\n  ]";
  }
  return s + "\n}";
}

Resultat<std::optional<Pointeur>, ErreurMaj> lire_pointeur(const fs::path& racine) { return lire_sans_verrou(racine); }

// Replaces the pointer without reading the old one, creating the root if needed. `verrou` looks
// unused, but it must live until the return for the write to be covered.
Resultat<void, ErreurMaj> ecrire_pointeur(const fs::path& racine, const Pointeur& p) {
  VARTEL_PRENDRE(auto verrou, verrouiller(racine, true));
  return ecrire_sans_verrou(racine, p);
}

// Joins without checking: an absolute text or `..` would lead out of the folder, so the version
// must have passed est_version.
fs::path dossier_version(const fs::path& racine, std::string_view version) { return racine / "versions" / version; }

namespace {

// The bytes of a version to install: whether a file holds them already, and their writing.
struct SourceVersion {
  std::function<bool(const fs::path&)> deja_la;
  std::function<Resultat<void, ErreurMaj>(const fs::path&)> ecrire;
};

// Writes the executable before the pointer: a stop between the two leaves the old pointer valid
// and a folder it does not name, which elaguer_versions removes. With `courante` 1.2.0 and
// `precedente` 1.1.0, installing 1.3.0 gives 1.3.0 and 1.2.0 and a count of zero; 1.1.0 is no
// longer kept. The lock is held from the read to the last write.
Resultat<Pointeur, ErreurMaj> installer_source(const fs::path& racine, std::string_view version,
                                               const SourceVersion& source, bool refuser_bloquee) {
  if (!est_version(version)) return echec(erreur_maj(G::VersionIllisible, std::string(version)));
  VARTEL_PRENDRE(auto verrou, verrouiller(racine, true));
  // A pointer that cannot be read stops here: written anew, it would lose the version to
  // roll back to.
  VARTEL_PRENDRE(const std::optional<Pointeur> ancien, lire_sans_verrou(racine));
  // Refused before the version is written. installer_version_fichier passes false: it can install
  // a blocked version again, and the entry stays in `bloquees`.
  if (refuser_bloquee && ancien &&
      std::find(ancien->bloquees.begin(), ancien->bloquees.end(), version) != ancien->bloquees.end())
    return echec(erreur_maj(G::ChampInvalide, "version"));

  VARTEL_PRENDRE(const auto dossier, ouvrir(racine, fs::path("versions") / version, true));
  const fs::path installe = dossier.chemin() / kNomLanceur;
  // The same bytes already there are left alone: a running copy keeps its file, and the
  // launcher's hard link to it stays one. A pointer with nothing to change is not rewritten.
  const bool deja_la = source.deja_la(installe);
  // The count must be zero too: reinstalling the current version after two unconfirmed starts has
  // to reset it, which takes a write.
  if (deja_la && ancien && ancien->courante == version && ancien->essais_sans_accuse == 0) return *ancien;
  if (!deja_la) VARTEL_PROPAGER(source.ecrire(installe));

  Pointeur p;
  if (!ancien) {
    p.courante = std::string(version);
  } else {
    p = *ancien;
    // Reinstalling the current version keeps `precedente`. Moving it as well would make both
    // fields equal, and a rollback would go back to the version it abandons.
    if (p.courante != version) {
      p.precedente = p.courante;
      p.courante = std::string(version);
    }
  }
  p.essais_sans_accuse = 0;
  VARTEL_PROPAGER(ecrire_sans_verrou(racine, p));
  return p;
}

Resultat<void, ErreurMaj> ecrire_executable(const fs::path& cible, std::string_view contenu) {
  if (auto ecrit = plateforme::remplacer_fichier_exclusif(cible, contenu, 0700); !ecrit.ok())
    return echec(erreur_maj(G::Io, ecrit.erreur()));
  return {};
}

}  // namespace

Resultat<Pointeur, ErreurMaj> installer_version(const fs::path& racine, std::string_view version, std::string_view contenu,
                                                bool refuser_bloquee) {
  const SourceVersion source{[&](const fs::path& installe) { return memes_octets(installe, contenu); },
                             [&](const fs::path& installe) { return ecrire_executable(installe, contenu); }};
  return installer_source(racine, version, source, refuser_bloquee);
}

Resultat<Pointeur, ErreurMaj> installer_version_fichier(const fs::path& racine, std::string_view version,
                                                        const fs::path& executable) {
  if (!est_version(version)) return echec(erreur_maj(G::VersionIllisible, std::string(version)));
  if (executable.filename().empty()) return echec(erreur_maj(G::ChampInvalide, "artefact"));
  // Read only when it has to be copied: a start that finds it installed reads no more.
  const SourceVersion source{[&](const fs::path& installe) { return memes_fichiers(installe, executable); },
                             [&](const fs::path& installe) -> Resultat<void, ErreurMaj> {
                               auto lu = plateforme::lire_fichier_regulier(executable, kPlafondExecutable);
                               if (!lu.ok()) return echec(erreur_maj(G::Io, lu.erreur().detail));
                               return ecrire_executable(installe, *lu);
                             }};
  return installer_source(racine, version, source, false);
}

// Removes whatever `versions` holds apart from the current and previous versions, stray files
// included, and returns the removed names. The lock keeps out an installation whose folder is
// written but not yet in the pointer. Without a pointer nothing is removed, as nothing tells what
// to keep; an unreadable one is an error before any removal.
Resultat<std::vector<std::string>, ErreurMaj> elaguer_versions(const fs::path& racine) {
  VARTEL_PRENDRE(auto verrou, verrouiller(racine, false));
  VARTEL_PRENDRE(const auto p, lire_sans_verrou(racine));
  std::vector<std::string> retires;
  if (!p) return retires;
  auto ouvert = plateforme::ouvrir_dossier_sous(racine, "versions", false);
  if (!ouvert.ok()) return retires;
  const fs::path versions = ouvert->chemin();
  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  if (ec) return echec(erreur_maj(G::Io, texte_erreur(ec)));
  // The names are gathered first, since removing entries during the walk leaves what the iterator
  // returns next unspecified.
  std::vector<fs::path> a_retirer;
  for (const auto& entree : it) {
    const std::string nom = entree.path().filename().string();
    if (nom == p->courante || (p->precedente && nom == *p->precedente)) continue;
    a_retirer.push_back(entree.path());
  }
  for (const auto& chemin : a_retirer) {
    if (auto ok = plateforme::retirer_sans_suivre(chemin); !ok.ok()) return echec(erreur_maj(G::Io, ok.erreur()));
    retires.push_back(chemin.filename().string());
  }
  std::sort(retires.begin(), retires.end());
  return retires;
}

// Counts a start before the version runs, and gives up after two that were not confirmed. From
// zero, two calls return Normale with 1 then 2; the third returns Repli if the previous version's
// folder exists, otherwise SansRepli with 3. accuser_demarrage brings the count back to zero, and
// rendre_demarrage takes one start back.
Resultat<IssueDemarrage, ErreurMaj> demarrer_avec_repli(const fs::path& racine) {
  VARTEL_PRENDRE(auto verrou, verrouiller(racine, false));
  VARTEL_PRENDRE(auto lu, lire_sans_verrou(racine));
  if (!lu) return IssueDemarrage(issue::AucunPointeur{});
  Pointeur p = std::move(*lu);
  // Stops at the maximum: wrapping to zero would make a failing version look new.
  const uint32_t n = p.essais_sans_accuse == std::numeric_limits<uint32_t>::max() ? p.essais_sans_accuse
                                                                                  : p.essais_sans_accuse + 1;
  if (p.essais_sans_accuse < 2) {
    p.essais_sans_accuse = n;
    // Written before the return, so a version that dies at once has still been counted.
    VARTEL_PROPAGER(ecrire_sans_verrou(racine, p));
    return IssueDemarrage(issue::Normale{p.courante, n});
  }
  std::error_code ec;
  // The folder must really be there, and a link in its place does not count. An error while
  // reading the status counts as no folder.
  if (p.precedente && fs::is_directory(fs::symlink_status(dossier_version(racine, *p.precedente), ec))) {
    const std::string abandonnee = p.courante;
    if (std::find(p.bloquees.begin(), p.bloquees.end(), abandonnee) == p.bloquees.end()) p.bloquees.push_back(abandonnee);
    // Copied before the reset below. With `precedente` empty, the restored version has nothing to
    // fall back to until another one is installed.
    p.courante = *p.precedente;
    p.precedente.reset();
    p.essais_sans_accuse = 0;
    VARTEL_PROPAGER(ecrire_sans_verrou(racine, p));
    return IssueDemarrage(issue::Repli{p.courante, abandonnee});
  }
  p.essais_sans_accuse = n;
  VARTEL_PROPAGER(ecrire_sans_verrou(racine, p));
  return IssueDemarrage(issue::SansRepli{p.courante, n});
}

Resultat<std::optional<Pointeur>, ErreurMaj> accuser_demarrage(const fs::path& racine) {
  VARTEL_PRENDRE(auto verrou, verrouiller(racine, false));
  VARTEL_PRENDRE(auto p, lire_sans_verrou(racine));
  if (p && p->essais_sans_accuse != 0) {
    p->essais_sans_accuse = 0;
    VARTEL_PROPAGER(ecrire_sans_verrou(racine, *p));
  }
  return p;
}

// Takes back one counted start, for example from 2 to 1, if `version` is still the current one:
// after a rollback or an installation the count belongs to another version.
Resultat<void, ErreurMaj> rendre_demarrage(const fs::path& racine, std::string_view version) {
  VARTEL_PRENDRE(auto verrou, verrouiller(racine, false));
  VARTEL_PRENDRE(auto p, lire_sans_verrou(racine));
  // The test for zero also protects the decrement, which would wrap to 4294967295.
  if (!p || p->courante != version || p->essais_sans_accuse == 0) return {};
  --p->essais_sans_accuse;
  return ecrire_sans_verrou(racine, *p);
}

}  // namespace vartel::maj
