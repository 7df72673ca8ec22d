/*
 * Sets HOME, XDG_DATA_HOME and XDG_CONFIG_HOME from each table row, then compares the folders
 * dossiers_systeme() reports with the paths that row expects.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "vartel/essais/essais.h"
#include "vartel/plateforme/dossiers.h"

namespace {

using vartel::essais::Environnement;
using vartel::plateforme::dossiers_systeme;

// The first three optionals are inputs, the last three expected results, where nullopt means no
// folder is reported.
struct CasXdg {
  const char* nom;
  std::optional<std::string> home, data, config;
  std::optional<std::string> locales, itinerants, profil;
};

class DossiersXdgTest : public testing::TestWithParam<CasXdg> {};

TEST_P(DossiersXdgTest, SuitLesReglesXdg) {
  const auto& c = GetParam();
  Environnement env;
  env.poser("HOME", c.home);
  env.poser("XDG_DATA_HOME", c.data);
  env.poser("XDG_CONFIG_HOME", c.config);
  const auto& dossiers = dossiers_systeme();
  // Keeps an absent path distinct from an empty one when compared.
  auto texte = [](const std::optional<std::filesystem::path>& p) {
    return p ? std::optional<std::string>(p->string()) : std::nullopt;
  };
  EXPECT_EQ(texte(dossiers.donnees_locales()), c.locales);
  EXPECT_EQ(texte(dossiers.donnees_itinerantes()), c.itinerants);
  EXPECT_EQ(texte(dossiers.profil()), c.profil);
}

// A relative or empty XDG value falls back under HOME: with /home/a, "rel/data" gives
// /home/a/.local/share. A relative HOME counts as none, while an absolute XDG_DATA_HOME is enough
// without HOME.
INSTANTIATE_TEST_SUITE_P(
    Cas, DossiersXdgTest,
    testing::Values(
        CasXdg{"maison_seule", "/home/a", std::nullopt, std::nullopt, "/home/a/.local/share", "/home/a/.config", "/home/a"},
        CasXdg{"xdg_donne", "/home/a", "/x/data", "/x/conf", "/x/data", "/x/conf", "/home/a"},
        CasXdg{"xdg_relatif_ignore", "/home/a", "rel/data", "", "/home/a/.local/share", "/home/a/.config", "/home/a"},
        CasXdg{"sans_maison", std::nullopt, "/x/data", std::nullopt, "/x/data", std::nullopt, std::nullopt},
        CasXdg{"maison_relative", "maison", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.nom); });

}  // namespace
