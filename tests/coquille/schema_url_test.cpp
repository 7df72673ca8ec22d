// The vartel:// handler: the Exec line's quoting and the merge into mimeapps.list.
#include <gtest/gtest.h>

#include "schema_url.h"

namespace {

using namespace vartel::coquille;

struct CasFusion {
  const char* nom;
  const char* avant;
  const char* apres;
};

class Fusion : public testing::TestWithParam<CasFusion> {};

TEST_P(Fusion, GardeToutLeResteEtPoseLaCle) {
  EXPECT_EQ(fusionner_mimeapps(GetParam().avant, "vartel-lien.desktop"), GetParam().apres);
}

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

}  // namespace
