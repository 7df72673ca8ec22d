// Sections: reading the file form · writing it · the store (loading, re-reading and saving
// under the file lock, the changes kept while the file is held) · the style examples.
#include "donnees/reglages.h"

#include <cstdio>
#include <utility>

#include "donnees/donnees.h"
#include "donnees/etat_processus.h"
#include "vartel/base/diagnostic.h"
#include "vartel/core/champs_json.h"
#include "vartel/core/json_strict.h"
#include "vartel/core/requete.h"
#include "vartel/core/unicode.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/fichiers_surs.h"
#include "vartel/plateforme/verrou_fichier.h"

namespace vartel::coquille {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kFichier = "reglages.json";
// The lock has its own file because each save replaces reglages.json, and a hold on a replaced
// file would not keep out a process that opens the new one.
constexpr const char* kVerrou = "reglages.verrou";
// A long personal dictionary and style examples fit many times over.
constexpr std::size_t kTailleMax = std::size_t{4} << 20;

// Reading: each helper refuses a value of the wrong type.
Resultat<std::string> texte_de(const json& v) { return core::lire_texte(v); }

Resultat<std::vector<std::string>> liste_de(const json& v) { return core::lire_liste(v, texte_de); }

// Fails as a whole at the first value `lire` refuses. The element type is whatever `lire` yields,
// so the same code builds the map of lists for exemples and the map of strings for raccourcis.
template <class Lire>
auto table_de(const json& v, Lire lire) -> Resultat<std::map<std::string, std::decay_t<decltype(*lire(v))>>> {
  if (!v.is_object()) return echec(std::string("table attendue"));
  std::map<std::string, std::decay_t<decltype(*lire(v))>> table;
  for (const auto& [cle, valeur] : v.items()) {
    VARTEL_PRENDRE(auto lu, lire(valeur));
    table.emplace(cle, std::move(lu));
  }
  return table;
}

// Null reads as no key set, the same as an absent member; any other value that is not text is an
// error.
Resultat<std::optional<std::string>> option_de(const json& v) {
  if (v.is_null()) return std::optional<std::string>();
  VARTEL_PRENDRE(auto texte, texte_de(v));
  return std::optional<std::string>(std::move(texte));
}

Resultat<bool> booleen_de(const json& v) { return core::lire_booleen(v); }

Resultat<Reglages> reglages_de(const json& objet) {
  if (!objet.is_object()) return echec(std::string("objet attendu"));
  // Starting from the defaults is what gives an absent member its value: a file without "ton"
  // yields "shorter".
  Reglages r = reglages_par_defaut();
  // An absent key succeeds and leaves `champ` alone, while a value of the wrong type ends the
  // reading of the whole record. A new field of Reglages needs its line here, in ecrire_reglages
  // and in pour_chaque_champ, and its key in lire_reglages.
  auto prendre = [&](const char* cle, auto lire, auto& champ) -> Resultat<void> {
    if (auto it = objet.find(cle); it != objet.end()) {
      VARTEL_PRENDRE(champ, lire(*it));
    }
    return {};
  };
  VARTEL_PROPAGER(prendre("cible_traduction", texte_de, r.cible_traduction));
  VARTEL_PROPAGER(prendre("langue_correction", texte_de, r.langue_correction));
  VARTEL_PROPAGER(prendre("ton", texte_de, r.ton));
  VARTEL_PROPAGER(prendre("exemples", [](const json& v) { return table_de(v, liste_de); }, r.exemples));
  VARTEL_PROPAGER(prendre("raccourcis", [](const json& v) { return table_de(v, texte_de); }, r.raccourcis));
  VARTEL_PROPAGER(prendre("touche_valider", option_de, r.touche_valider));
  VARTEL_PROPAGER(prendre("touche_fermer", option_de, r.touche_fermer));
  VARTEL_PROPAGER(prendre("partager_progression", booleen_de, r.partager_progression));
  VARTEL_PROPAGER(prendre("dictionnaire", liste_de, r.dictionnaire));
  VARTEL_PROPAGER(prendre("dernier_recap", texte_de, r.dernier_recap));
  return r;
}

// Writing: one member per line, `niveau` levels of two spaces deep.
void indenter(std::string& s, int niveau) { s.append(static_cast<size_t>(niveau) * 2, ' '); }

// `niveau` is the depth of the line that holds the opening bracket; items go one deeper and the
// closing bracket comes back to it. For dictionnaire, at level 1, words are indented by 4 spaces
// and the bracket by 2.
void ecrire_liste(std::string& s, const std::vector<std::string>& liste, int niveau) {
  if (liste.empty()) {
    s += "[]";
    return;
  }
  s += "[\n";
  for (size_t i = 0; i < liste.size(); ++i) {
    indenter(s, niveau + 1);
    core::serialize_json_string(liste[i], s);
    s += i + 1 < liste.size() ? ",\n" : "\n";
  }
  indenter(s, niveau);
  s += ']';
}

// Passing niveau + 1 to `ecrire_valeur` is what nests the lists: in exemples, at level 1, a
// channel key sits at 4 spaces and its examples at 6.
template <class V, class EcrireValeur>
void ecrire_table(std::string& s, const std::map<std::string, V>& table, int niveau, EcrireValeur ecrire_valeur) {
  if (table.empty()) {
    s += "{}";
    return;
  }
  s += "{\n";
  size_t i = 0;
  for (const auto& [cle, valeur] : table) {
    indenter(s, niveau + 1);
    core::serialize_json_string(cle, s);
    s += ": ";
    ecrire_valeur(s, valeur, niveau + 1);
    s += ++i < table.size() ? ",\n" : "\n";
  }
  indenter(s, niveau);
  s += '}';
}

std::string message(const std::string& detail) { return "réglages : " + detail; }

}  // namespace

Reglages reglages_par_defaut() { return Reglages{}; }

Resultat<Reglages> lire_reglages(std::string_view texte) {
  VARTEL_PRENDRE(const auto objet, core::lire_json_strict(texte, {"cible_traduction", "langue_correction", "ton", "exemples", "raccourcis",
                                             "touche_valider", "touche_fermer", "partager_progression",
                                             "dictionnaire", "dernier_recap"},
                                            {"exemples", "raccourcis"}));
  auto lus = reglages_de(objet);
  if (!lus.ok()) return echec(std::string("valeur d'un autre type que prévu"));
  return lus;
}

std::string ecrire_reglages(const Reglages& r) {
  std::string s = "{\n";
  bool premier = true;
  // Writing the comma before each member but the first lets the optional ones be skipped without
  // leaving a stray comma.
  auto membre = [&](const char* cle) {
    if (!premier) s += ",\n";
    premier = false;
    indenter(s, 1);
    core::serialize_json_string(cle, s);
    s += ": ";
  };
  auto texte = [&](const char* cle, const std::string& valeur) {
    membre(cle);
    core::serialize_json_string(valeur, s);
  };
  texte("cible_traduction", r.cible_traduction);
  texte("langue_correction", r.langue_correction);
  texte("ton", r.ton);
  membre("exemples");
  ecrire_table(s, r.exemples, 1, ecrire_liste);
  membre("raccourcis");
  ecrire_table(s, r.raccourcis, 1, [](std::string& t, const std::string& v, int) { core::serialize_json_string(v, t); });
  // An unset key is left out rather than written as null; reading the file back leaves the field
  // at its default, which is unset too.
  if (r.touche_valider) texte("touche_valider", *r.touche_valider);
  if (r.touche_fermer) texte("touche_fermer", *r.touche_fermer);
  membre("partager_progression");
  s += r.partager_progression ? "true" : "false";
  membre("dictionnaire");
  ecrire_liste(s, r.dictionnaire, 1);
  texte("dernier_recap", r.dernier_recap);
  s += "\n}";
  return s;
}

Resultat<void> enregistrer_reglages(const Reglages& reglages, const fs::path& dossier) {
  if (auto cree = plateforme::creer_dossier_prive(dossier); !cree.ok()) return echec(message(cree.erreur()));
  // The text is built whole first, so a record over 4,194,304 bytes is refused while the file in
  // place is still untouched.
  const std::string texte = ecrire_reglages(reglages);
  // A file the next start would refuse to read is not written.
  if (texte.size() > kTailleMax) return echec(message("plus de " + std::to_string(kTailleMax) + " octets"));
  if (auto ecrit = plateforme::remplacer_fichier(dossier / kFichier, texte); !ecrit.ok())
    return echec(message(ecrit.erreur()));
  return {};
}

MagasinReglages::MagasinReglages(std::optional<fs::path> dossier) : dossier_(std::move(dossier)) {
  charger_reglages();
}

void MagasinReglages::charger_reglages() {
  if (!dossier_) return;
  // Never through a link, never waiting: a FIFO here must not freeze the start. A file that
  // cannot be used is set aside by the first save, which reads it again.
  auto texte = plateforme::lire_fichier_regulier(*dossier_ / kFichier, kTailleMax);
  if (!texte.ok()) return;
  if (auto lu = lire_reglages(*texte); lu.ok()) reglages_ = std::move(*lu);
}

// Needs dossier_ to be set. A record means the file was read, an empty optional that the path was
// free to write, and an error that something still stands there and must not be replaced.
Resultat<std::optional<Reglages>> MagasinReglages::relire_verrouille() {
  const fs::path fichier = *dossier_ / kFichier;
  auto texte = plateforme::lire_fichier_regulier(fichier, kTailleMax);
  if (!texte.ok() && texte.erreur().absent) return std::optional<Reglages>();
  if (texte.ok()) {
    if (auto lu = lire_reglages(*texte); lu.ok()) return std::optional<Reglages>(std::move(*lu));
  }
  // The user's file is kept under another name rather than lost to the defaults; only the
  // file just read is moved.
  const std::string dit = message(plateforme::ecarter_illisible(fichier));
  if (plateforme::existe_sans_suivre(fichier)) return echec(dit);
  // Printed here because a success carries no message back; the error just above travels up to
  // modifier, which prints it.
  signaler(dit);
  return std::optional<Reglages>();
}

namespace {

// Calls `f` with each field of the record.
template <class F>
void pour_chaque_champ(F&& f) {
  f(&Reglages::cible_traduction);
  f(&Reglages::langue_correction);
  f(&Reglages::ton);
  f(&Reglages::exemples);
  f(&Reglages::raccourcis);
  f(&Reglages::touche_valider);
  f(&Reglages::touche_fermer);
  f(&Reglages::partager_progression);
  f(&Reglages::dictionnaire);
  f(&Reglages::dernier_recap);
}

// The fields changed from `avant` to `apres`, put into `cible`.
void reporter_changements(const Reglages& avant, const Reglages& apres, Reglages& cible) {
  pour_chaque_champ([&](auto champ) {
    // Fields are compared and carried whole. With ton "shorter" in `avant` and "formal" in
    // `apres`, and cible_traduction "fr" in `cible` alone, only ton is copied and `cible` keeps
    // "fr".
    if (!(avant.*champ == apres.*champ)) cible.*champ = apres.*champ;
  });
}

}  // namespace

Resultat<void> MagasinReglages::sauver_verrouille(const std::function<void(Reglages&)>& changement) {
  // Not written now: made in memory, and written with the next save that can.
  const auto garder = [&](std::string erreur) -> Resultat<void> {
    // Only the first waiting change takes the snapshot; later ones leave it, so the difference
    // from it to reglages_ covers them all.
    if (!avant_attente_) avant_attente_ = reglages_;
    changement(reglages_);
    return echec(std::move(erreur));
  };
  if (auto cree = plateforme::creer_dossier_prive(*dossier_); !cree.ok()) return garder(message(cree.erreur()));
  // The folder has to exist by now, since the lock file lives in it. `verrou` stays in scope until
  // the return, so the hold spans both the reading and the writing.
  auto verrou = plateforme::verrous_systeme().attendre_au_plus(*dossier_ / kVerrou, kAttenteReglages);
  if (verrou.genre == plateforme::IssueVerrou::Genre::Occupe) {
    avertissement_ = std::string(kReglagesOccupes);
    return garder(message(std::string(kVerrou) + " tenu par un autre Vartel : changement gardé pour le prochain enregistrement"));
  }
  // A lock that cannot be taken at all does not stop the save.
  if (verrou.genre != plateforme::IssueVerrou::Genre::Tenu) signaler(message(std::string(kVerrou) + " : " + verrou.detail));
  auto stocke = relire_verrouille();
  if (!stocke.ok()) return garder(stocke.erreur());
  // The file's record (another process may have changed it), with this process's changes
  // still to be written, then this one.
  const Reglages base = *stocke ? std::move(**stocke) : reglages_;
  Reglages nouveau = base;
  // Only fields changed since the snapshot are laid over the file's record, so what another
  // process saved in the others survives. `changement` comes after and wins on a field both touch.
  if (avant_attente_) reporter_changements(*avant_attente_, reglages_, nouveau);
  changement(nouveau);
  reglages_ = std::move(nouveau);
  auto ecrit = enregistrer_reglages(reglages_, *dossier_);
  // When a record was read but could not be written back, it becomes the new reference: the next
  // save finds by comparison both the changes that were waiting and this one.
  avant_attente_ = ecrit.ok() ? std::nullopt : std::optional<Reglages>(base);
  return ecrit;
}

Reglages MagasinReglages::copie() {
  std::lock_guard garde(mutex_);
  return reglages_;
}

std::optional<std::string> MagasinReglages::prendre_avertissement() {
  std::lock_guard garde(mutex_);
  return std::exchange(avertissement_, std::nullopt);
}

void MagasinReglages::sans_ecriture() {
  std::lock_guard garde(mutex_);
  ecriture_ = false;
}

// `changement` runs once whichever path is taken, so a callback may move from what it captured. It
// runs with mutex_ held and must not call back into the same store (copie, modifier,
// reglages_actuels), as std::mutex is not recursive.
void MagasinReglages::modifier(const std::function<void(Reglages&)>& changement) {
  std::lock_guard garde(mutex_);
  if (!dossier_ || !ecriture_) {
    changement(reglages_);
    return;
  }
  if (auto r = sauver_verrouille(changement); !r.ok()) signaler(r.erreur());
}

MagasinReglages& REGLAGES() { return processus::reglages(); }

// The lock lasts as long as the returned object; meanwhile the same thread must not call
// reglages_actuels or modifier, which take the same mutex.
MagasinReglages::Garde verrouiller_reglages() { return REGLAGES().verrouiller(); }

Reglages reglages_actuels() { return REGLAGES().copie(); }

std::vector<std::string> exemples_depuis_editeur(std::string_view editeur) {
  std::vector<std::string> liste;
  size_t debut = 0;
  // For "a\n\nb" (size 4) lines start at 0, 2 and 3; the empty one at 2 is dropped, then `debut`
  // becomes 5 and the loop ends. A start equal to the size is allowed: it is the empty line after
  // a final line feed.
  while (debut <= editeur.size()) {
    size_t fin = editeur.find('\n', debut);
    if (fin == std::string_view::npos) fin = editeur.size();
    auto ligne = core::rogner(editeur.substr(debut, fin - debut));
    if (!ligne.empty()) liste.emplace_back(ligne);
    debut = fin + 1;
  }
  return liste;
}

void enregistrer_exemples(std::string_view editeur, const std::string& cle_canal) {
  auto liste = exemples_depuis_editeur(editeur);
  // Replaces the channel's whole list; an editor with no text leaves an empty list under the key.
  REGLAGES().modifier([&](Reglages& r) { r.exemples[cle_canal] = std::move(liste); });
}

// Joins with line feeds between examples and none at the end, the reverse of
// exemples_depuis_editeur; a channel with no entry gives an empty text.
std::string charger_exemples(const std::string& cle_canal) {
  auto r = reglages_actuels();
  auto it = r.exemples.find(cle_canal);
  if (it == r.exemples.end()) return {};
  std::string texte;
  for (size_t i = 0; i < it->second.size(); ++i) texte += (i ? "\n" : "") + it->second[i];
  return texte;
}

}  // namespace vartel::coquille
