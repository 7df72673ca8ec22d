#pragma once
// The views of the main window and the five gestures among them.
#include <cstdint>
#include <optional>
#include <string_view>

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

// The view's name: hand-off request texts and file names.
std::string_view nom_vue(Vue vue);

// Exact, case-sensitive match of the five gesture names.
std::optional<Geste> geste_depuis_nom(std::string_view nom);

}  // namespace vartel::coquille
