// A tensor's values held or lent: writes into lent memory stay there while they fit, a
// copy or a growth past it holds its own values, and nothing read back is lost.
#include <gtest/gtest.h>

#include <vector>

#include "vartel/onnx/valeurs.h"

using vartel::onnx::Valeurs;

TEST(Valeurs, LaMemoirePreteeGardeCeQuOnYEcritTantQueCaTient) {
  std::vector<float> memoire(8, -1.0f);
  Valeurs v = Valeurs::vue(memoire.data(), 4);
  EXPECT_TRUE(v.est_vue());
  v.assign(4, 2.0f);
  v[1] = 3.0f;
  EXPECT_EQ(memoire, (std::vector<float>{2, 3, 2, 2, -1, -1, -1, -1}));
  const std::vector<float> trois{7, 8, 9};
  v.assign(trois.begin(), trois.end());  // fewer values: in place, the size follows
  EXPECT_TRUE(v.est_vue());
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(memoire[2], 9.0f);

  Valeurs deplacee = std::move(v);  // a move keeps the loan
  EXPECT_TRUE(deplacee.est_vue());
  EXPECT_EQ(deplacee.data(), memoire.data());
  EXPECT_TRUE(v.empty());
}

TEST(Valeurs, CopieEtCroissanceTiennentLeursPropresValeurs) {
  std::vector<float> memoire{1, 2, 3};
  Valeurs v = Valeurs::vue(memoire.data(), 3);
  Valeurs copie = v;
  EXPECT_FALSE(copie.est_vue());
  copie[0] = 10.0f;
  EXPECT_EQ(memoire[0], 1.0f);

  v.resize(5, 4.0f);  // past the loan: its values move out with it
  EXPECT_FALSE(v.est_vue());
  EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 4, 4}));
  EXPECT_EQ(memoire, (std::vector<float>{1, 2, 3}));

  Valeurs w = Valeurs::vue(memoire.data(), 3);
  w.push_back(5.0f);
  EXPECT_EQ(w, (std::vector<float>{1, 2, 3, 5}));
  EXPECT_EQ(std::move(Valeurs::vue(memoire.data(), 2)).en_vecteur(), (std::vector<float>{1, 2}));
}

TEST(Valeurs, DesValeursTenuesSeComportentCommeUnVecteur) {
  Valeurs v{1, 2, 3};
  v.resize(2);
  v.push_back(9.0f);
  EXPECT_EQ(v, (std::vector<float>{1, 2, 9}));
  v.assign(v.begin() + 1, v.end());  // from its own values
  EXPECT_EQ(v, (std::vector<float>{2, 9}));
  const float* avant = v.data();
  std::vector<float> sortie = std::move(v).en_vecteur();
  EXPECT_EQ(sortie.data(), avant);  // moved out, not copied
  EXPECT_TRUE(v.empty());
}
