/*
 * Answers the four folder queries shown here with whatever a test stored in the matching public
 * field, without looking at the real system.
 */
#pragma once
// Test double of the known folders: fixed answers.
#include <filesystem>
#include <optional>

#include "vartel/plateforme/dossiers.h"

namespace vartel::plateforme {

class DossiersFixes final : public Dossiers {
 public:
  // Empty until a test sets them, which reads as a folder that is unknown.
  std::optional<std::filesystem::path> locales, itinerants, maison, cache_utilisateur;
  std::optional<std::filesystem::path> donnees_locales() const override { return locales; }
  std::optional<std::filesystem::path> donnees_itinerantes() const override { return itinerants; }
  std::optional<std::filesystem::path> profil() const override { return maison; }
  std::optional<std::filesystem::path> cache() const override { return cache_utilisateur; }
};

}  // namespace vartel::plateforme
