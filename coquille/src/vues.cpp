/*
 * Turns views into names and gesture names back into gestures through one table, whose order must
 * follow the values of Vue.
 */
#include "vues.h"

#include <array>

namespace vartel::coquille {

namespace {

constexpr std::array<std::string_view, 11> kNoms = {
    "corriger", "traduire", "reformuler", "image",   "question", "journal",
    "reviser",  "reglages", "compte",     "accueil", "visite",
};

}  // namespace

std::string_view nom_vue(Vue vue) { return kNoms.at(static_cast<size_t>(vue)); }

std::optional<Geste> geste_depuis_nom(std::string_view nom) {
  // Stops after the gestures, so "journal" gives none.
  for (uint8_t g = 0; g < 5; ++g)
    if (kNoms[g] == nom) return static_cast<Geste>(g);
  return std::nullopt;
}

}  // namespace vartel::coquille
