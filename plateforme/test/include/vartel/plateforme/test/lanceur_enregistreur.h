#pragma once
// Test double of the program starter: records what it was asked to start.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vartel/plateforme/processus.h"

namespace vartel::plateforme {

class LanceurEnregistreur final : public Lanceur {
 public:
  std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> lances;
  std::optional<std::string> erreur;  // when set, every start fails with it
  Resultat<void> lancer_detache(const std::filesystem::path& programme,
                                const std::vector<std::string>& arguments) override {
    if (erreur) return echec(*erreur);
    lances.emplace_back(programme, arguments);
    return {};
  }
};

}  // namespace vartel::plateforme
