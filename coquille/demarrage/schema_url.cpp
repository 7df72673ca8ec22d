#include "schema_url.h"

#include <vector>

#include "vartel/plateforme/fichiers.h"

namespace vartel::coquille {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCle = "x-scheme-handler/vartel";
constexpr std::string_view kSectionDefauts = "[Default Applications]";

std::string_view rogner_ligne(std::string_view l) {
  while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.remove_suffix(1);
  while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
  return l;
}

// True for the key followed by "=", with blanks allowed around it. What follows the key is checked
// so that a longer key does not match: "x-scheme-handler/vartel-b=x" leaves "-b=x", which does not
// start with "=".
bool ligne_de_la_cle(std::string_view ligne) {
  ligne = rogner_ligne(ligne);
  if (ligne.substr(0, kCle.size()) != kCle) return false;
  auto reste = rogner_ligne(ligne.substr(kCle.size()));
  return !reste.empty() && reste.front() == '=';
}

}  // namespace

Resultat<std::string> ligne_exec_lien(const fs::path& programme) {
  std::string chemin = programme.string();
  std::string exec = "\"";
  // Read as unsigned, so that the bytes of accented letters (0x80 and up) are not negative and
  // taken for control characters.
  for (unsigned char c : chemin) {
    // A line break in the path would end the Exec line and start another one in the entry.
    if (c < 0x20 || c == 0x7f) return echec(std::string("caractère de contrôle dans le chemin"));
    // Quoted-argument escapes, then the string-value escape of the backslashes they add.
    if (c == '"' || c == '`' || c == '$') exec += "\\\\";
    // With the character itself added below, one backslash is written as four: the string rule
    // reads them as two, the quoting rule as one. A dollar sign likewise gets two backslashes in
    // front and is read back as itself.
    if (c == '\\') exec += "\\\\\\";
    if (c == '%') exec += '%';  // a literal percent is doubled in Exec
    exec += static_cast<char>(c);
  }
  exec += "\" --lien %u";
  return exec;
}

// exec goes in as it is, so it must already be escaped by ligne_exec_lien.
std::string entree_bureau_schema(std::string_view exec) {
  std::string e;
  e += "[Desktop Entry]\n";
  e += "Type=Application\n";
  e += "Name=Vartel\n";
  e += "Exec=";
  e += exec;
  e += "\nMimeType=x-scheme-handler/vartel;\n";
  e += "NoDisplay=true\n";
  e += "Terminal=false\n";
  return e;
}

// Splits the text into lines, copies them to sortie with the key replaced where it is met in the
// section, and adds it afterwards if it was not. Lines keep a trailing carriage return; a last
// line without a line break gains one.
std::string fusionner_mimeapps(std::string_view existant, std::string_view entree) {
  std::vector<std::string> lignes;
  std::string courante;
  for (char c : existant) {
    if (c == '\n') {
      lignes.push_back(std::move(courante));
      courante.clear();
    } else {
      courante += c;
    }
  }
  if (!courante.empty()) lignes.push_back(std::move(courante));

  const std::string valeur = std::string(kCle) + "=" + std::string(entree);
  bool dans_defauts = false, pose = false;
  std::vector<std::string> sortie;
  std::optional<size_t> fin_defauts;  // where to add the key inside its section
  for (auto& l : lignes) {
    auto r = rogner_ligne(l);
    if (!r.empty() && r.front() == '[') {
      // The section closes without the key. With "[Default Applications]", "a=b", a blank line,
      // then "[Added Associations]", sortie holds 3 lines here; stepping back over the blank gives
      // index 2, so the key lands just after "a=b".
      if (dans_defauts && !pose) fin_defauts = sortie.size();
      dans_defauts = r == kSectionDefauts;
    } else if (dans_defauts && ligne_de_la_cle(l)) {
      // The first line with the key takes the new value in place; later ones in the section are
      // dropped, leaving one.
      if (!pose) sortie.push_back(valeur);
      pose = true;
      continue;
    }
    // r is a view into l, so it must not be used after this move.
    sortie.push_back(std::move(l));
  }
  // The section was the last one, so no header came to mark its end.
  if (dans_defauts && !pose && !fin_defauts) fin_defauts = sortie.size();
  if (!pose) {
    if (fin_defauts) {
      // Before the blank lines that end the section.
      size_t ou = *fin_defauts;
      while (ou > 0 && rogner_ligne(sortie[ou - 1]).empty()) --ou;
      sortie.insert(sortie.begin() + static_cast<std::ptrdiff_t>(ou), valeur);
    } else {
      // A new section is set apart by a blank line, except in an empty list or after a line that
      // is already blank.
      if (!sortie.empty() && !rogner_ligne(sortie.back()).empty()) sortie.emplace_back();
      sortie.emplace_back(kSectionDefauts);
      sortie.push_back(valeur);
    }
  }
  std::string texte;
  for (const auto& l : sortie) texte += l + "\n";
  return texte;
}

Resultat<void> poser_schema_url(const fs::path& programme, const plateforme::Dossiers& dossiers) {
  auto donnees = dossiers.donnees_locales();
  auto config = dossiers.donnees_itinerantes();
  if (!donnees || !config) return echec(std::string("dossiers XDG inconnus"));
  auto exec = ligne_exec_lien(programme);
  if (!exec.ok()) return echec("chemin de l'app inconnu : " + exec.erreur());

  fs::path applications = *donnees / "applications";
  std::error_code ec;
  fs::create_directories(applications, ec);
  if (ec) return echec("dossier des applications non créé : " + ec.message());
  // The entry is written before the list, so that the list does not come to name an entry that
  // could not be written.
  if (auto r = plateforme::remplacer_fichier(applications / kEntreeSchema, entree_bureau_schema(*exec)); !r.ok())
    return echec("entrée de bureau non écrite : " + r.erreur());

  fs::create_directories(*config, ec);
  fs::path liste = *config / "mimeapps.list";
  std::string existant;
  // The user's own file, maybe a link into a dotfiles folder: followed, but never a FIFO or
  // a device, and never more than a list could be.
  if (auto lu = plateforme::lire_fichier_regulier(liste, std::size_t{1} << 20, plateforme::Lien::suivi); lu.ok()) {
    existant = std::move(*lu);
  } else if (!lu.erreur().absent) {
    // Never replace a list we could not read.
    return echec("mimeapps.list illisible : " + lu.erreur().detail);
  }
  // A missing list is merged as empty text, which gives just the section and the key.
  auto fusion = fusionner_mimeapps(existant, kEntreeSchema);
  // Once the key is set, a second run yields the same text and leaves the user's list untouched.
  if (fusion == existant) return {};
  if (auto r = plateforme::remplacer_fichier(liste, fusion); !r.ok())
    return echec("mimeapps.list non écrit : " + r.erreur());
  return {};
}

}  // namespace vartel::coquille
