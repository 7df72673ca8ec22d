// The vartel:// handler: the Exec line's quoting and the merge into mimeapps.list.
#include <gtest/gtest.h>

#include <filesystem>

#include "schema_url.h"
#include "vartel/essais/essais.h"
#include "vartel/essais/fichiers_hostiles.h"
#include "vartel/plateforme/test/dossiers_fixes.h"

namespace {

using namespace vartel::coquille;

// `avant` and `apres` are whole file contents, compared byte for byte, blank lines included; `nom`
// ends up in the test's name.
struct CasFusion {
  const char* nom;
  const char* avant;
  const char* apres;
};

class Fusion : public testing::TestWithParam<CasFusion> {};

TEST_P(Fusion, GardeToutLeResteEtPoseLaCle) {
  EXPECT_EQ(fusionner_mimeapps(GetParam().avant, "vartel-lien.desktop"), GetParam().apres);
}

// The key goes at the end of its section's entries, before the blank line that separates the next
// section. It is matched whole: x-scheme-handler/vartelx begins the same way and must survive. The
// last case shows that a second run changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cas, Fusion,
    testing::Values(
        CasFusion{"vide", "", "[Default Applications]\nx-scheme-handler/vartel=vartel-lien.desktop\n"},
        CasFusion{"autres_sections_gardees",
                  "[Added Associations]\ntext/plain=gedit.desktop;\n",
                  "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                  "x-scheme-handler/vartel=vartel-lien.desktop\n"},
        CasFusion{"ajout_dans_la_section",
                  "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\na=b\n",
                  "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/vartel=vartel-lien.desktop\n\n"
                  "[Added Associations]\na=b\n"},
        CasFusion{"ancienne_valeur_remplacee",
                  "[Default Applications]\nx-scheme-handler/vartel=autre.desktop\nx-scheme-handler/vartelx=y\n",
                  "[Default Applications]\nx-scheme-handler/vartel=vartel-lien.desktop\nx-scheme-handler/vartelx=y\n"},
        CasFusion{"deja_pose_inchange",
                  "# mine\n[Default Applications]\nx-scheme-handler/vartel=vartel-lien.desktop\n",
                  "# mine\n[Default Applications]\nx-scheme-handler/vartel=vartel-lien.desktop\n"}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(LigneExec, CheminCiteSelonLesReglesDesEntreesDeBureau) {
  EXPECT_EQ(*ligne_exec_lien("/opt/Var tel/vartel"), "\"/opt/Var tel/vartel\" --lien %u");
  EXPECT_EQ(*ligne_exec_lien("/a\"b$c`d\\e%f"), "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\" --lien %u");
  EXPECT_FALSE(ligne_exec_lien("/a\nb").ok());
}

// The user's mimeapps.list may be a link (dotfiles): it is read through it, but what is not a
// regular file of a list's size is refused at once and left as it is.
TEST(PoserSchema, MimeappsLuASaCibleRefuseSilNEstPasUnFichier) {
  namespace fs = std::filesystem;
  vartel::essais::DossierTemporaire d, dehors;
  // Both folders point into the temporary one, so the handler is never installed in the real
  // user's configuration.
  vartel::plateforme::DossiersFixes dossiers;
  dossiers.locales = d.chemin() / "local";
  dossiers.itinerants = d.chemin() / "config";
  fs::create_directories(*dossiers.itinerants);
  const fs::path liste = *dossiers.itinerants / "mimeapps.list";
  const std::string valide = "[Default Applications]\ntext/html=navigateur.desktop\n";
  for (const auto& cas : vartel::essais::cas_fichiers_hostiles(valide, std::size_t{1} << 20, dehors.chemin())) {
    // Clears what the previous case left, directories included. A link is removed without touching
    // its target.
    fs::remove_all(liste);
    cas.poser(liste);
    auto pose = poser_schema_url("/opt/vartel/vartel", dossiers);
    // The link to a good file is the one case accepted: its existing text/html line must still be
    // found after the merge. The other cases must fail with the same prefix.
    if (std::string_view(cas.nom) == "lien_hors_du_dossier") {
      ASSERT_TRUE(pose.ok()) << pose.erreur();
      EXPECT_NE(vartel::essais::contenu(liste).find("text/html=navigateur.desktop"), std::string::npos);
      continue;
    }
    ASSERT_FALSE(pose.ok()) << cas.nom;
    EXPECT_EQ(pose.erreur().rfind("mimeapps.list illisible : ", 0), 0u) << cas.nom << " : " << pose.erreur();
    // The entry itself is looked at, without following it: refusing must not delete or move what
    // the user had there.
    EXPECT_TRUE(fs::exists(fs::symlink_status(liste))) << cas.nom;
  }
}

}  // namespace
