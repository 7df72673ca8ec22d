/*
 * Converts shortcuts between text and a key with modifier flags, and registers them per gesture
 * with the desktop's facility. Start-up and the per-frame pass both go through
 * enregistrer_raccourci, which looks for a conflict inside the registry's map before it asks the
 * facility. Changes from the settings wait in a FileRaccourcis until
 * appliquer_changements_en_attente drains it. Refusals met on these paths, or when suspended grabs
 * are taken back, end in the registry's `erreurs`.
 */
#include "gestes/raccourcis.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "vartel/base/diagnostic.h"

namespace vartel::coquille {

using namespace plateforme;

namespace {

// Indexed by the numeric value of Geste, as is LETTRES_DEFAUT, so both must keep the enum's order;
// at() throws for a value of 5 or more.
constexpr std::array<std::string_view, 5> LIBELLES = {"Corriger la sélection", "Traduire", "Reformuler",
                                                      "Image vers texte", "Poser une question"};
constexpr std::array<std::string_view, 5> LETTRES_DEFAUT = {"KeyC", "KeyT", "KeyR", "KeyI", "KeyE"};
// The order matters: when two settings entries hold the same shortcut, start-up gives it to the
// gesture that comes first here and refuses the later one.
constexpr Geste GESTES[] = {Geste::corriger, Geste::traduire, Geste::reformuler, Geste::image, Geste::question};

std::string majuscules(std::string_view s) {
  std::string r(s);
  // The lambda takes unsigned char because toupper is undefined for negative values, which the
  // bytes of an accented letter can be as plain char.
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::toupper(c); });
  return r;
}

std::string_view rogner(std::string_view s) {
  auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blanc(s.front())) s.remove_prefix(1);
  while (!s.empty() && blanc(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::uint8_t> modificateur(const std::string& mot) {
  if (mot == "SHIFT") return MOD_SHIFT;
  // "CMDORCTRL" and its variants mean Ctrl here, while "CMD" alone means Super.
  if (mot == "CTRL" || mot == "CONTROL" || mot == "CMDORCTRL" || mot == "CMDORCONTROL" || mot == "COMMANDORCTRL" ||
      mot == "COMMANDORCONTROL")
    return MOD_CTRL;
  if (mot == "ALT" || mot == "OPTION") return MOD_ALT;
  if (mot == "SUPER" || mot == "META" || mot == "CMD" || mot == "COMMAND") return MOD_SUPER;
  return std::nullopt;
}

// A key name in upper case: a code name, a bare letter or digit, or a usual short name.
std::optional<std::string> touche(const std::string& mot) {
  // The comparison is in upper case but the table's own spelling is returned, so a shortcut read
  // from any case compares equal to one built from the code name.
  for (auto code : CODES_TOUCHES)
    if (majuscules(code) == mot) return std::string(code);
  if (mot.size() == 1 && mot[0] >= 'A' && mot[0] <= 'Z') return "Key" + mot;
  if (mot.size() == 1 && mot[0] >= '0' && mot[0] <= '9') return "Digit" + mot;
  static const std::pair<std::string_view, std::string_view> AUTRES[] = {
      {"ESC", "Escape"},      {"RETURN", "Enter"},     {"DEL", "Delete"},       {"INS", "Insert"},
      {"UP", "ArrowUp"},      {"DOWN", "ArrowDown"},   {"LEFT", "ArrowLeft"},   {"RIGHT", "ArrowRight"},
      {"PGUP", "PageUp"},     {"PGDN", "PageDown"},    {"PRINT", "PrintScreen"}, {"SPACEBAR", "Space"},
  };
  for (auto [nom, code] : AUTRES)
    if (nom == mot) return std::string(code);
  return std::nullopt;
}

std::string message_refus(const Raccourci& r, const std::string& erreur) {
  return texte_raccourci(r) + " refusé : " + erreur + " (déjà pris par une autre app ?)";
}

}  // namespace

std::string_view libelle_geste(Geste g) { return LIBELLES.at(static_cast<std::size_t>(g)); }

Raccourci raccourci_defaut(Geste g) {
  return {MOD_CTRL | MOD_ALT | MOD_SHIFT, std::string(LETTRES_DEFAUT.at(static_cast<std::size_t>(g)))};
}

// For example "ctrl + shift+k" splits into "ctrl ", " shift" and "k", and gives MOD_CTRL |
// MOD_SHIFT with "KeyK". An empty part makes the whole text unreadable, as in "ctrl+" or
// "ctrl++k".
std::optional<Raccourci> lire_raccourci(std::string_view texte) {
  std::vector<std::string_view> parties;
  for (std::size_t debut = 0;;) {
    auto fin = texte.find('+', debut);
    // The last part is pushed before the loop ends, so even an empty text yields one part and
    // parties[0] below exists.
    parties.push_back(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) break;
    debut = fin + 1;
  }
  Raccourci r;
  if (parties.size() == 1) {  // a single part is taken as it is, blanks included
    auto t = touche(majuscules(parties[0]));
    if (!t) return std::nullopt;
    r.touche = *t;
    return r;
  }
  for (std::size_t i = 0; i < parties.size(); ++i) {
    std::string mot = majuscules(rogner(parties[i]));
    if (mot.empty()) return std::nullopt;
    if (i + 1 < parties.size()) {
      auto m = modificateur(mot);
      if (!m) return std::nullopt;
      // Or-ing the flags makes a repeated modifier harmless: "ctrl+control+k" reads as Ctrl+K.
      r.modificateurs |= *m;
    } else {
      auto t = touche(mot);
      if (!t) return std::nullopt;
      r.touche = *t;
    }
  }
  return r;
}

std::string ecrire_raccourci(const Raccourci& r) { return texte_stocke(r); }

std::string texte_raccourci(const Raccourci& r) {
  std::string t;
  if (r.modificateurs & MOD_CTRL) t += "Ctrl+";
  if (r.modificateurs & MOD_ALT) t += "Alt+";
  if (r.modificateurs & MOD_SHIFT) t += "Shift+";
  if (r.modificateurs & MOD_SUPER) t += "Super+";
  std::string_view touche = r.touche;
  // "KeyK" shows as "K" and "Digit7" as "7"; the size tests keep a bare "Key" or "Digit" from
  // becoming empty, and other names such as "ArrowUp" stay whole.
  if (touche.rfind("Key", 0) == 0 && touche.size() > 3) touche.remove_prefix(3);
  else if (touche.rfind("Digit", 0) == 0 && touche.size() > 5) touche.remove_prefix(5);
  return t + std::string(touche);
}

// An entry that does not read is treated like a missing one: the gesture gets its default.
Raccourci raccourci_geste(Geste g, const std::map<std::string, std::string>& raccourcis) {
  auto it = raccourcis.find(std::string(nom_vue(vue_du_geste(g))));
  if (it != raccourcis.end())
    if (auto r = lire_raccourci(it->second)) return *r;
  return raccourci_defaut(g);
}

Resultat<void> enregistrer_raccourci(RegistreRaccourcis& registre, Geste geste, const Raccourci& nouveau) {
  // Checked against our own map first, so the message can name the gesture that holds the
  // shortcut.
  for (const auto& [g, r] : registre.carte)
    if (g != geste && r == nouveau)
      return echec(texte_raccourci(nouveau) + " est déjà pris par " + std::string(libelle_geste(g)));
  auto actuel = registre.carte.find(geste);
  // Nothing to do when the gesture already holds this shortcut; this returns success before the
  // facility is needed.
  if (actuel != registre.carte.end() && actuel->second == nouveau) return {};
  if (!registre.gestionnaire) return echec(message_refus(nouveau, "raccourcis globaux indisponibles"));
  auto& g = *registre.gestionnaire;
  // The old shortcut is released before the new one is tried. On a refusal the old one is asked
  // for again and the map keeps its entry.
  if (actuel != registre.carte.end()) {
    (void)g.desenregistrer(actuel->second);
    auto r = g.enregistrer(nouveau);
    if (!r.ok()) {
      (void)g.enregistrer(actuel->second);
      return echec(message_refus(nouveau, r.erreur()));
    }
  } else {
    auto r = g.enregistrer(nouveau);
    if (!r.ok()) return echec(message_refus(nouveau, r.erreur()));
  }
  // Written only once the facility has accepted, so a refused shortcut never enters the map here.
  registre.carte[geste] = nouveau;
  return {};
}

std::optional<Geste> geste_de_pression(const RegistreRaccourcis& registre, PressionRaccourci p) {
  for (Geste g : GESTES) {
    auto it = registre.carte.find(g);
    if (it != registre.carte.end() && it->second.identifiant() == p.identifiant) return g;
  }
  return std::nullopt;
}

void suspendre_raccourcis(RegistreRaccourcis& registre, bool suspendre) {
  if (!registre.gestionnaire) return;
  auto& g = *registre.gestionnaire;
  // The iterator is advanced by hand because a refused grab erases its entry, and erase gives the
  // next one.
  for (auto it = registre.carte.begin(); it != registre.carte.end();) {
    if (suspendre) {
      (void)g.desenregistrer(it->second);
      ++it;
      continue;
    }
    auto fait = g.enregistrer(it->second);
    if (fait.ok()) {
      ++it;
      continue;
    }
    // The refusal is recorded before the erase, since its text is built from the entry about to
    // go.
    registre.erreurs.fixer(it->first, message_refus(it->second, fait.erreur()));
    it = registre.carte.erase(it);
  }
}

void enregistrer_raccourcis_depart(RegistreRaccourcis& registre, const std::map<std::string, std::string>& raccourcis) {
  for (Geste g : GESTES) {
    auto r = enregistrer_raccourci(registre, g, raccourci_geste(g, raccourcis));
    if (r.ok()) continue;
    signaler(r.erreur());
    registre.erreurs.fixer(g, r.erreur());
  }
}

void FileRaccourcis::poster(ChangementRaccourci c) { file_.push_back(std::move(c)); }

void FileRaccourcis::poster_defauts() {
  // Only the first change carries the release flag; on a later one it would drop the defaults just
  // registered.
  for (Geste g : GESTES) file_.push_back({g, raccourci_defaut(g), g == GESTES[0]});
}

// Leaves the queue empty, so each change is handed out once.
std::vector<ChangementRaccourci> FileRaccourcis::prendre_tout() { return std::exchange(file_, {}); }

// The setting is stored without waiting for the registration, which comes later from the queue; a
// refusal there does not undo the stored text.
void poser_raccourci_geste(MagasinReglages& reglages, FileRaccourcis& file, Geste geste, const Raccourci& raccourci) {
  file.poster({geste, raccourci});
  reglages.modifier([&](Reglages& r) { r.raccourcis[std::string(nom_vue(vue_du_geste(geste)))] = ecrire_raccourci(raccourci); });
}

void retablir_raccourcis_par_defaut(MagasinReglages& reglages, FileRaccourcis& file) {
  reglages.modifier([](Reglages& r) {
    // With no entries left, raccourci_geste falls back to the defaults at the next start; the
    // batch posted below brings them to the running registry.
    r.raccourcis.clear();
    r.touche_valider.reset();
    r.touche_fermer.reset();
  });
  file.poster_defauts();
}

bool appliquer_changements_en_attente(RegistreRaccourcis* registre, FileRaccourcis& file) {
  auto changements = file.prendre_tout();
  if (!registre || changements.empty()) return false;
  for (const auto& c : changements) {
    // Without this release, a default could meet a conflict: if traduire held Ctrl+Alt+Shift+C,
    // corriger's default would be refused. Clearing the map as well makes enregistrer_raccourci
    // see no previous shortcut to release or restore.
    if (c.liberer_tout_avant) {
      if (registre->gestionnaire)
        for (const auto& [g, raccourci] : registre->carte) (void)registre->gestionnaire->desenregistrer(raccourci);
      registre->carte.clear();
    }
    auto r = enregistrer_raccourci(*registre, c.geste, c.raccourci);
    if (r.ok())
      registre->erreurs.effacer(c.geste);
    else
      registre->erreurs.fixer(c.geste, r.erreur());
  }
  // True even if some or all of the changes were refused; the outcomes are in `erreurs`.
  return true;
}

}  // namespace vartel::coquille
