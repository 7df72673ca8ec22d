// Sections: Exec lines quoted by the Desktop Entry rules · our lines of mimeapps.list, merged,
// never overwritten · writing and removing the entries.
#include <optional>
#include <sstream>

#include "vartel/base/erreur_systeme.h"
#include "vartel/plateforme/entrees_bureau.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/fichiers_surs.h"
#include "vartel/plateforme/processus.h"

namespace vartel::plateforme {

namespace fs = std::filesystem;

namespace xdg {

namespace {

constexpr std::string_view kReserves = " \t\n\"'\\><~|&;$*?#()`";

// One argument as the Exec key wants it: quoted only when it holds a reserved character
// (xdg-open without a desktop environment takes a quoted program for a file named with its
// quotes), '%' doubled, and backslashes doubled again by the string-value rule.
Resultat<std::string> argument_exec(std::string_view texte) {
  std::string sortie;
  const bool guillemets = texte.empty() || texte.find_first_of(kReserves) != std::string_view::npos;
  if (guillemets) sortie += '"';
  for (const char c : texte) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return echec(std::string("caractère de contrôle dans une ligne de commande"));
    if (c == '%') {
      sortie += "%%";
      continue;
    }
    if (guillemets && (c == '"' || c == '`' || c == '$' || c == '\\')) sortie += "\\\\";
    if (c == '\\') {
      sortie += "\\\\";
      continue;
    }
    if (guillemets && c == '"') {
      sortie += '"';
      continue;
    }
    sortie += c;
  }
  if (guillemets) sortie += '"';
  return sortie;
}

bool est_section(std::string_view ligne) { return !ligne.empty() && ligne.front() == '['; }

std::string_view sans_espaces(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.remove_suffix(1);
  return t;
}

bool est_notre_cle(std::string_view ligne) {
  const auto egal = ligne.find('=');
  return egal != std::string_view::npos && sans_espaces(ligne.substr(0, egal)) == kTypeLiens;
}

// The value of a line of ours with our entry removed (other handlers of the type stay).
std::string sans_notre_entree(std::string_view ligne) {
  const std::string_view valeur = ligne.substr(ligne.find('=') + 1);
  std::string reste;
  std::size_t debut = 0;
  while (debut < valeur.size()) {
    auto fin = valeur.find(';', debut);
    if (fin == std::string_view::npos) fin = valeur.size();
    const std::string_view nom = sans_espaces(valeur.substr(debut, fin - debut));
    if (!nom.empty() && nom != kEntreeLiens) reste += std::string(nom) + ";";
    debut = fin + 1;
  }
  return reste;
}

}  // namespace

Resultat<std::string> ligne_exec(const fs::path& programme, const std::vector<std::string>& arguments, bool avec_lien) {
  VARTEL_PRENDRE(std::string ligne, argument_exec(programme.string()));
  for (const auto& a : arguments) {
    VARTEL_PRENDRE(std::string texte, argument_exec(a));
    ligne += " " + texte;
  }
  if (avec_lien) ligne += " %u";
  return ligne;
}

namespace {

// Our key where the section has none: after its last non-blank line, or in a new section.
void ajouter_notre_cle(std::vector<std::string>& lignes, std::string_view section,
                       std::optional<std::size_t> fin_section, std::string notre) {
  if (fin_section) {
    std::size_t position = *fin_section;
    while (position > 0 && sans_espaces(lignes[position - 1]).empty()) --position;
    lignes.insert(lignes.begin() + static_cast<std::ptrdiff_t>(position), std::move(notre));
    return;
  }
  if (!lignes.empty() && !sans_espaces(lignes.back()).empty()) lignes.emplace_back();
  lignes.emplace_back(section);
  lignes.push_back(std::move(notre));
}

// A section that our removal left with nothing in it goes too, with the blank line before
// it, so that an uninstall gives back the file as it was.
void retirer_si_vide(std::vector<std::string>& lignes, std::size_t debut, std::size_t fin) {
  for (std::size_t i = debut + 1; i < fin; ++i) {
    if (!sans_espaces(lignes[i]).empty()) return;
  }
  if (debut > 0 && sans_espaces(lignes[debut - 1]).empty()) --debut;
  lignes.erase(lignes.begin() + static_cast<std::ptrdiff_t>(debut), lignes.begin() + static_cast<std::ptrdiff_t>(fin));
}

// One section's pass: our key set in place (ours first, the other handlers after it) or
// removed (the others left).
std::vector<std::string> fusionner_section(const std::vector<std::string>& lignes, std::string_view section,
                                           bool poser) {
  const std::string notre = std::string(kTypeLiens) + "=" + std::string(kEntreeLiens) + ";";
  std::vector<std::string> sortie;
  std::optional<std::size_t> debut_section, fin_section, notre_ligne;
  bool dans = false, retire = false;
  for (const auto& ligne : lignes) {
    if (est_section(ligne)) {
      if (dans) fin_section = sortie.size();
      dans = sans_espaces(ligne) == section;
      if (dans) debut_section = sortie.size();
    }
    if (!dans || !est_notre_cle(ligne)) {
      sortie.push_back(ligne);
      continue;
    }
    const std::string autres = sans_notre_entree(ligne);
    if (poser && notre_ligne) {
      sortie[*notre_ligne] += autres;
    } else if (poser) {
      notre_ligne = sortie.size();
      sortie.push_back(notre + autres);
    } else {
      retire = true;
      if (!autres.empty()) sortie.push_back(std::string(kTypeLiens) + "=" + autres);
    }
  }
  if (dans) fin_section = sortie.size();
  if (poser && !notre_ligne) ajouter_notre_cle(sortie, section, fin_section, notre);
  if (retire && debut_section && fin_section) retirer_si_vide(sortie, *debut_section, *fin_section);
  return sortie;
}

}  // namespace

std::string fusionner_mimeapps(std::string_view existant, bool poser) {
  std::vector<std::string> lignes;
  std::istringstream flux{std::string(existant)};
  for (std::string l; std::getline(flux, l);) lignes.push_back(l);
  for (const std::string_view section : {"[Default Applications]", "[Added Associations]"})
    lignes = fusionner_section(lignes, section, poser);
  std::string texte;
  for (const auto& l : lignes) texte += l + "\n";
  return texte;
}

}  // namespace xdg

namespace {

class EntreesXdg final : public EntreesBureau {
 public:
  explicit EntreesXdg(const Dossiers& dossiers) : dossiers_(dossiers) {}

  Resultat<void> poser_entree_menu(const fs::path& lanceur, const fs::path& icone) override {
    VARTEL_PRENDRE(const fs::path dossier, applications());
    VARTEL_PRENDRE(const std::string exec, xdg::ligne_exec(lanceur, {}, false));
    VARTEL_PRENDRE(const std::string desinstaller, xdg::ligne_exec(lanceur, {"--desinstaller"}, false));
    const std::string texte =
        "[Desktop Entry]\nType=Application\nVersion=1.1\nName=Vartel\n"
        "Comment=Corrige, traduit et reformule le texte sélectionné\n"
        "Exec=" + exec + "\nIcon=" + icone.string() + "\nTerminal=false\nCategories=Office;Utility;\n"
        "Actions=desinstaller;\n\n[Desktop Action desinstaller]\nName=Désinstaller Vartel\nExec=" +
        desinstaller + "\n";
    return ecrire(dossier, xdg::kEntreeMenu, texte);
  }

  Resultat<void> poser_gestionnaire_liens(const fs::path& programme, const std::vector<std::string>& arguments) override {
    VARTEL_PRENDRE(const fs::path dossier, applications());
    VARTEL_PRENDRE(const std::string exec, xdg::ligne_exec(programme, arguments, true));
    const std::string texte =
        "[Desktop Entry]\nType=Application\nVersion=1.1\nName=Vartel (liens)\nExec=" + exec +
        "\nTerminal=false\nNoDisplay=true\nMimeType=" + std::string(xdg::kTypeLiens) + ";\n";
    const bool neuf = !deja_ecrit(dossier / xdg::kEntreeLiens, texte);
    VARTEL_PROPAGER(ecrire(dossier, xdg::kEntreeLiens, texte));
    VARTEL_PROPAGER(modifier_mimeapps(true));
    if (neuf) rafraichir_cache(dossier);
    return {};
  }

  Resultat<void> poser_demarrage_auto(const fs::path& programme) override {
    VARTEL_PRENDRE(const fs::path dossier, autostart());
    VARTEL_PRENDRE(const std::string exec, xdg::ligne_exec(programme, {}, false));
    const std::string texte = "[Desktop Entry]\nType=Application\nVersion=1.1\nName=Vartel\nExec=" + exec +
                              "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return ecrire(dossier, xdg::kEntreeMenu, texte);
  }

  bool demarrage_auto_present() const override {
    auto dossier = autostart();
    return dossier.ok() && existe_sans_suivre(*dossier / xdg::kEntreeMenu);
  }

  Resultat<void> retirer_demarrage_auto() override {
    VARTEL_PRENDRE(const fs::path dossier, autostart());
    return retirer_sans_suivre(dossier / xdg::kEntreeMenu);
  }

  Resultat<void> retirer_gestionnaire_liens() override {
    VARTEL_PRENDRE(const fs::path dossier, applications());
    VARTEL_PROPAGER(modifier_mimeapps(false));
    VARTEL_PROPAGER(retirer_sans_suivre(dossier / xdg::kEntreeLiens));
    rafraichir_cache(dossier);
    return {};
  }

  Resultat<void> retirer_entree_menu() override {
    VARTEL_PRENDRE(const fs::path dossier, applications());
    return retirer_sans_suivre(dossier / xdg::kEntreeMenu);
  }

 private:
  Resultat<fs::path> applications() const {
    const auto d = dossiers_.donnees_locales();
    if (!d) return echec(std::string("dossier XDG_DATA_HOME introuvable"));
    return *d / "applications";
  }
  Resultat<fs::path> configuration() const {
    const auto d = dossiers_.donnees_itinerantes();
    if (!d) return echec(std::string("dossier XDG_CONFIG_HOME introuvable"));
    return *d;
  }
  Resultat<fs::path> autostart() const {
    VARTEL_PRENDRE(const fs::path d, configuration());
    return d / "autostart";
  }

  static Resultat<void> ecrire(const fs::path& dossier, std::string_view nom, const std::string& texte,
                               unsigned mode = 0644) {
    // An entry already as it should be is left alone: a second start rewrites nothing.
    if (deja_ecrit(dossier / nom, texte)) return {};
    std::error_code ec;
    fs::create_directories(dossier, ec);
    if (ec) return echec(texte_erreur(ec));
    return remplacer_fichier_exclusif(dossier / nom, texte, mode);
  }

  static bool deja_ecrit(const fs::path& fichier, const std::string& texte) {
    auto lu = lire_fichier_regulier(fichier, texte.size());
    return lu.ok() && *lu == texte;
  }

  // A mimeapps.list that is a link (a dotfiles setup) stays one: the file it leads to is
  // the one read and rewritten, atomically in its own folder.
  static fs::path fichier_reel(const fs::path& fichier) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(fichier, ec))) return fichier;
    const fs::path cible = fs::weakly_canonical(fichier, ec);
    return ec ? fichier : cible;
  }

  // The rewritten list keeps the mode the user gave it.
  static unsigned mode_de(const fs::path& fichier) {
    std::error_code ec;
    const auto etat = fs::status(fichier, ec);
    if (ec || !fs::exists(etat)) return 0644;
    return static_cast<unsigned>(etat.permissions() & fs::perms::mask) & 0777u;
  }

  Resultat<void> modifier_mimeapps(bool poser) {
    VARTEL_PRENDRE(const fs::path dossier, configuration());
    const fs::path fichier = fichier_reel(dossier / "mimeapps.list");
    std::string existant;
    // A dotfiles setup links it: the link is followed, but only to a regular file.
    if (auto lu = lire_fichier_regulier(fichier, std::size_t{1} << 20, Lien::suivi); lu.ok()) {
      existant = std::move(*lu);
    } else if (!lu.erreur().absent) {
      return echec("mimeapps.list illisible : " + lu.erreur().detail);
    } else if (!poser) {
      return {};
    }
    const std::string nouveau = xdg::fusionner_mimeapps(existant, poser);
    if (nouveau == existant) return {};
    return ecrire(fichier.parent_path(), fichier.filename().string(), nouveau, mode_de(fichier));
  }

  // The desktop's cache of handlers, when its tool is installed; a failure changes nothing
  // that mimeapps.list does not already say.
  static void rafraichir_cache(const fs::path& dossier) {
    if (const auto outil = trouver_programme("update-desktop-database"))
      (void)executer(*outil, {"-q", dossier.string()});
  }

  const Dossiers& dossiers_;
};

}  // namespace

std::unique_ptr<EntreesBureau> entrees_bureau_xdg(const Dossiers& dossiers) { return std::make_unique<EntreesXdg>(dossiers); }

}  // namespace vartel::plateforme
