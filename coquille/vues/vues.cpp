/*
 * Keeps the name, title and size of the views in one constant table, indexed by the numeric value
 * of the view. The search by name goes the other way and covers the gestures alone.
 */
#include "vues/vues.h"

#include <array>

namespace vartel::coquille {

namespace {

struct Fiche {
  std::string_view nom, titre;
  plateforme::Point taille;
};

// Rows must stand in the order of Vue: Vue::journal is 5, so its row is at index 5.
constexpr std::array<Fiche, 11> kVues = {{
    {"corriger", "Correction", {440, 360}},
    {"traduire", "Traduction", {460, 440}},
    {"reformuler", "Reformulation", {480, 500}},
    {"image", "Image vers texte", {460, 440}},
    {"question", "Pose ta question", {460, 500}},
    {"journal", "Journal d'apprentissage", {520, 540}},
    {"reviser", "Réviser", {520, 460}},
    {"reglages", "Réglages", {540, 640}},
    {"compte", "Compte", {540, 640}},
    {"accueil", "Bienvenue", {580, 520}},
    {"visite", "Visite", {560, 660}},
}};

}  // namespace

std::string_view nom_vue(Vue vue) { return kVues.at(static_cast<size_t>(vue)).nom; }
std::string_view titre_vue(Vue vue) { return kVues.at(static_cast<size_t>(vue)).titre; }
plateforme::Point taille_vue(Vue vue) { return kVues.at(static_cast<size_t>(vue)).taille; }

std::optional<Geste> geste_depuis_nom(std::string_view nom) {
  // Stops before row 5, so "journal" gives nullopt while "image" gives 3, Geste::image.
  for (uint8_t g = 0; g < 5; ++g)
    if (kVues[g].nom == nom) return static_cast<Geste>(g);
  return std::nullopt;
}

}  // namespace vartel::coquille
