/*
 * Turns shortcut texts into key and modifier records and back, registers the gestures' shortcuts
 * with the desktop, and matches the key presses of a frame against the panel keys. Two
 * process-wide stores, each behind its own mutex, pass data between callers: posted changes wait
 * in a list that is emptied whole, and refusals stay in a map until replaced or cleared. The
 * registry has no lock of its own.
 */
#include "raccourcis.h"

#include <array>
#include <cctype>
#include <mutex>

#include "reglages.h"
#include "vartel/core/unicode.h"

namespace vartel::coquille {

namespace {

// Indexed by the value of Geste, like kLettres below: a gesture added or moved must change both
// arrays.
constexpr std::array<std::string_view, 5> kLibelles = {"Corriger la sélection", "Traduire", "Reformuler",
                                                       "Image vers texte", "Poser une question"};
constexpr std::array<char, 5> kLettres = {'C', 'T', 'R', 'I', 'E'};

std::string majuscules(std::string_view t) {
  std::string s(t);
  // The cast matters for accented text: toupper is undefined for a negative char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Expects an upper-case word. The "or" forms give Ctrl, while CMD alone gives Super.
std::optional<uint8_t> modificateur(const std::string& mot) {
  if (mot == "SHIFT") return plateforme::MOD_SHIFT;
  for (const char* m : {"CTRL", "CONTROL", "CMDORCTRL", "CMDORCONTROL", "COMMANDORCTRL", "COMMANDORCONTROL"})
    if (mot == m) return plateforme::MOD_CTRL;
  if (mot == "ALT" || mot == "OPTION") return plateforme::MOD_ALT;
  for (const char* m : {"SUPER", "META", "CMD", "COMMAND"})
    if (mot == m) return plateforme::MOD_SUPER;
  return std::nullopt;
}

// Expects an upper-case word and returns the code in its own spelling. Full codes are tried first,
// then short forms: "C" gives "KeyC" and "5" gives "Digit5".
std::optional<std::string> touche(const std::string& mot) {
  for (auto code : plateforme::CODES_TOUCHES)
    if (majuscules(code) == mot) return std::string(code);
  if (mot.size() == 1 && std::isupper(static_cast<unsigned char>(mot[0]))) return "Key" + mot;
  if (mot.size() == 1 && std::isdigit(static_cast<unsigned char>(mot[0]))) return "Digit" + mot;
  if (mot == "ESC") return std::string("Escape");
  if (mot == "RETURN") return std::string("Enter");
  return std::nullopt;
}

struct EnAttente {
  std::mutex mutex;
  std::vector<std::pair<Geste, Raccourci>> liste;
};
EnAttente& en_attente() {
  static EnAttente e;
  return e;
}

struct Erreurs {
  std::mutex mutex;
  std::map<Geste, std::string> carte;
};
Erreurs& erreurs() {
  static Erreurs e;
  return e;
}

// Packs the flags into the same bits as Raccourci::modificateurs, so the two can be compared
// directly.
uint8_t mods_de(const plateforme::Touche& t) {
  return static_cast<uint8_t>((t.shift ? plateforme::MOD_SHIFT : 0) | (t.ctrl ? plateforme::MOD_CTRL : 0) |
                              (t.alt ? plateforme::MOD_ALT : 0) | (t.super ? plateforme::MOD_SUPER : 0));
}

}  // namespace

std::string_view libelle_geste(Geste geste) { return kLibelles.at(static_cast<size_t>(geste)); }

// Splits at each '+': the last part is the key and those before it must be modifiers. "Ctrl +
// Alt+c" gives Ctrl, Alt and KeyC. An empty part, as in "Ctrl++" or an empty text, makes the whole
// text unreadable.
std::optional<Raccourci> lire_raccourci(std::string_view texte) {
  std::vector<std::string> parties;
  size_t debut = 0;
  for (;;) {
    size_t fin = texte.find('+', debut);
    parties.emplace_back(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) break;
    debut = fin + 1;
  }
  Raccourci r;
  for (size_t i = 0; i < parties.size(); ++i) {
    // A text of one part is not trimmed: " A" alone does not read, while "Ctrl+ A" does.
    std::string mot = majuscules(parties.size() > 1 ? core::rogner(parties[i]) : std::string_view(parties[i]));
    if (mot.empty()) return std::nullopt;
    if (i + 1 < parties.size()) {
      auto m = modificateur(mot);
      if (!m) return std::nullopt;
      r.modificateurs |= *m;
    } else {
      auto t = touche(mot);
      if (!t) return std::nullopt;
      r.touche = *t;
    }
  }
  return r;
}

// The modifiers come out in a fixed order, whatever order was typed: "shift+ctrl+c", once read, is
// shown as "Ctrl+Shift+C".
std::string texte_raccourci(const Raccourci& r) {
  std::string t;
  auto ajouter = [&](std::string_view mot) {
    if (!t.empty()) t += '+';
    t += mot;
  };
  if (r.modificateurs & plateforme::MOD_CTRL) ajouter("Ctrl");
  if (r.modificateurs & plateforme::MOD_ALT) ajouter("Alt");
  if (r.modificateurs & plateforme::MOD_SHIFT) ajouter("Shift");
  if (r.modificateurs & plateforme::MOD_SUPER) ajouter("Super");
  std::string_view cle = r.touche;
  if (cle.starts_with("Key")) cle.remove_prefix(3);
  else if (cle.starts_with("Digit")) cle.remove_prefix(5);
  ajouter(cle);
  return t;
}

// The map is keyed by view name. A missing entry and an unreadable one both lead to the default,
// so callers need no error path.
Raccourci raccourci_geste(Geste geste, const std::map<std::string, std::string>& raccourcis) {
  if (auto it = raccourcis.find(std::string(nom_vue(vue_du_geste(geste)))); it != raccourcis.end())
    if (auto r = lire_raccourci(it->second)) return *r;
  return Raccourci{static_cast<uint8_t>(plateforme::MOD_CTRL | plateforme::MOD_ALT | plateforme::MOD_SHIFT),
                   std::string("Key") + kLettres.at(static_cast<size_t>(geste))};
}

std::string texte_raccourci_corriger() {
  return texte_raccourci(raccourci_geste(Geste::corriger, reglages_actuels().raccourcis));
}

Resultat<void> RegistreRaccourcis::enregistrer_raccourci(Geste geste, const Raccourci& nouveau) {
  // Clashes between our own gestures are found first, so the error can name the gesture that holds
  // the shortcut.
  for (const auto& [autre, r] : carte_)
    if (autre != geste && r == nouveau)
      return echec(texte_raccourci(nouveau) + " est déjà pris par " + std::string(libelle_geste(autre)));
  auto refus = [&](const std::string& e) {
    return texte_raccourci(nouveau) + " refusé : " + e + " (déjà pris par une autre app ?)";
  };
  auto it = carte_.find(geste);
  if (it != carte_.end()) {
    // An unchanged shortcut is left registered, with no moment in which it is released.
    if (it->second == nouveau) return {};
    (void)facilite_->desenregistrer(it->second);
    // The old shortcut is released before the new one is tried; on a refusal the old one is
    // requested again and carte_ keeps it.
    if (auto r = facilite_->enregistrer(nouveau); !r.ok()) {
      (void)facilite_->enregistrer(it->second);
      return echec(refus(r.erreur()));
    }
  } else if (auto r = facilite_->enregistrer(nouveau); !r.ok()) {
    return echec(refus(r.erreur()));
  }
  // The map changes only after the desktop has accepted the shortcut.
  carte_[geste] = nouveau;
  return {};
}

std::optional<Geste> RegistreRaccourcis::geste_de(uint32_t identifiant) const {
  for (const auto& [geste, r] : carte_)
    if (r.identifiant() == identifiant) return geste;
  return std::nullopt;
}

std::string libelle_geste_menu(Geste geste, const RegistreRaccourcis* registre) {
  std::string l(libelle_geste(geste));
  if (registre) {
    if (auto it = registre->carte().find(geste); it != registre->carte().end()) l += "    " + texte_raccourci(it->second);
  }
  return l;
}

void poster_raccourci(Geste geste, Raccourci raccourci) {
  std::lock_guard garde(en_attente().mutex);
  en_attente().liste.emplace_back(geste, std::move(raccourci));
}

std::optional<std::vector<std::pair<Geste, Raccourci>>> prendre_raccourcis_en_attente() {
  std::lock_guard garde(en_attente().mutex);
  // The exchange leaves an empty list behind, so a change is handed out once. With nothing
  // waiting, the result is an empty list.
  return std::exchange(en_attente().liste, {});
}

void noter_erreur_raccourci(Geste geste, std::optional<std::string> erreur) {
  std::lock_guard garde(erreurs().mutex);
  if (erreur) {
    erreurs().carte[geste] = std::move(*erreur);
  } else {
    erreurs().carte.erase(geste);
  }
}

std::map<Geste, std::string> erreurs_raccourcis() {
  std::lock_guard garde(erreurs().mutex);
  // Returns a copy made under the lock, so the caller can read it without holding the mutex.
  return erreurs().carte;
}

// A stored text that does not read leaves the field empty, which brings the default key back.
TouchesPanneau lire_touches_panneau(const std::optional<std::string>& valider, const std::optional<std::string>& fermer) {
  TouchesPanneau t;
  if (valider) t.valider = lire_raccourci(*valider);
  if (fermer) t.fermer = lire_raccourci(*fermer);
  return t;
}

TouchesPanneau touches_panneau_actuelles() {
  // The lock is held over both reads, so the two keys come from the same state of the settings.
  auto garde = verrouiller_reglages();
  return lire_touches_panneau(garde.reglages.touche_valider, garde.reglages.touche_fermer);
}

bool raccourci_presse(const ecrans::FileTouches& touches, const Raccourci& raccourci) {
  std::string voulue = raccourci.touche == "NumpadEnter" ? "Enter" : raccourci.touche;
  for (const auto& t : touches.cadre()) {
    // A key held down does not trigger the action again.
    if (t.repetition) continue;
    std::string code = t.code == "NumpadEnter" ? "Enter" : t.code;
    // The modifiers must match exactly: Ctrl+Shift+Enter does not trigger Ctrl+Enter.
    if (code == voulue && mods_de(t) == (raccourci.modificateurs & 0x0f)) return true;
  }
  return false;
}

bool touche_fermer_pressee(const ecrans::FileTouches& touches, const TouchesPanneau& panneau) {
  // A configured key replaces Escape instead of adding to it.
  if (panneau.fermer) return raccourci_presse(touches, *panneau.fermer);
  return touches.pressee("Escape");
}

bool touche_valider_pressee(const ecrans::FileTouches& touches, const TouchesPanneau& panneau) {
  if (panneau.valider) return raccourci_presse(touches, *panneau.valider);
  // Enter alone does not validate. Alt is not looked at, so Ctrl+Alt+Enter counts too.
  for (const auto& t : touches.cadre())
    if (!t.repetition && (t.code == "Enter" || t.code == "NumpadEnter") && (t.ctrl || t.shift)) return true;
  return false;
}

}  // namespace vartel::coquille
