#pragma once
// The views of the main window and the five gestures among them.
#include <cstdint>
#include <optional>
#include <string_view>

#include "vartel/plateforme/fenetre.h"

namespace vartel::coquille {

enum class Vue : uint8_t {
  corriger,
  traduire,
  reformuler,
  image,
  question,
  journal,
  reviser,
  reglages,
  compte,
  accueil,
  visite,
};

// The first five views, by the same values.
enum class Geste : uint8_t { corriger, traduire, reformuler, image, question };

inline Vue vue_du_geste(Geste g) { return static_cast<Vue>(g); }
inline bool est_geste(Vue v) { return static_cast<uint8_t>(v) < 5; }

// The view's name: hand-off request texts and file names.
std::string_view nom_vue(Vue vue);

// The title part shown behind the product name.
std::string_view titre_vue(Vue vue);

// The window's inner size for the view, in points.
plateforme::Point taille_vue(Vue vue);

// Exact, case-sensitive match of the five gesture names.
std::optional<Geste> geste_depuis_nom(std::string_view nom);

}  // namespace vartel::coquille
