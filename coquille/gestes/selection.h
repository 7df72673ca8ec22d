#pragma once
// Reading the text selected in the window in front, before our own window shows: the
// PRIMARY selection of that window's program first, else a synthetic Ctrl+C with the
// user's clipboard put back. Never a key into a terminal, nothing read from a window of
// a more privileged program.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "gestes/horloge.h"
#include "vartel/plateforme/clavier.h"
#include "vartel/plateforme/fenetres.h"
#include "vartel/plateforme/presse_papiers.h"
#include "vartel/plateforme/selection_primaire.h"
#include "vues/vues.h"

namespace vartel::coquille {

// The desktop facilities the gestures use; any may be absent (its facility failed).
struct Bureau {
  plateforme::Fenetres* fenetres = nullptr;
  plateforme::Clavier* clavier = nullptr;
  plateforme::PressePapiers* presse_papiers = nullptr;
  plateforme::SelectionPrimaire* primaire = nullptr;
  Horloge* horloge = &horloge_systeme();
};

enum class GenreFenetre : std::uint8_t {
  MotDePasse = 0,     // the copied text was marked secret
  Administrateur = 1, // its program has more rights than ours
  Lisible = 2,        // the only kind the paste-back types into
  Terminal = 3,       // a terminal: no synthetic Ctrl+C or Ctrl+V
};

struct FenetreCapturee {
  std::optional<std::string> titre;
  std::optional<std::string> exe;
  GenreFenetre genre = GenreFenetre::Lisible;
  // The text read from it: a paste that left it in place can still be told from one
  // that replaced it.
  std::string selection;
  bool operator==(const FenetreCapturee&) const = default;
};

// The window in front at the last text-gesture capture (0 for none); read by the
// paste-back.
extern std::atomic<plateforme::IdFenetre> FENETRE_CIBLE;

struct SelectionLue {
  FenetreCapturee fenetre;
  std::string texte;
  std::optional<std::string> statut;  // for the status line, when the text was refused
};

inline constexpr const char* STATUT_MOT_DE_PASSE = "Vartel ne lit pas les champs de mot de passe.";
inline constexpr const char* STATUT_ADMINISTRATEUR =
    "Cette fenêtre tourne en administrateur : Vartel ne peut pas y lire. Colle ton texte ici.";
inline constexpr const char* STATUT_TERMINAL =
    "Terminal : Vartel n'y tape pas Ctrl+C. Sélectionne le texte à la souris ou colle-le ici.";

// The selection reader. Blocks for up to about 600 ms (the copy wait).
SelectionLue lire_selection(Bureau& bureau);

// Ctrl+C into the window in front: what it copied (an empty text when the clipboard cannot
// be read), or none when the clipboard did not change within 600 ms (nothing selected, or
// a program that does not copy). The user's clipboard is not put back here.
struct CopieTouches {
  plateforme::TextePressePapiers lu;
  std::uint64_t numero = 0;  // the clipboard's number once the copy had taken it
};
std::optional<CopieTouches> copier_par_touches(Bureau& bureau);

// What App::lancer does with a view: for corriger, traduire and reformuler with
// `capture`, the selection reader; otherwise no window and an empty text.
struct Capture {
  std::optional<FenetreCapturee> capturee;
  std::string texte;
  std::optional<std::string> statut;
  bool notre_fenetre = false;  // our own window was in front: nothing was read
};
Capture capturer_pour_vue(Bureau& bureau, Vue vue, bool capture);

}  // namespace vartel::coquille
