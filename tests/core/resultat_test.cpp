/*
 * Checks a result type that holds either a value or an error, using a small division helper and
 * directly built results, including one without a value.
 */
#include "vartel/resultat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

vartel::Resultat<int> diviser(int a, int b) {
  // Tested before dividing, because integer division by zero is undefined in C++.
  if (b == 0) return vartel::echec("division par zéro");
  return a / b;
}

TEST(Resultat, PorteLaValeurOuLErreur) {
  auto bon = diviser(6, 3);
  ASSERT_TRUE(bon.ok());
  EXPECT_EQ(*bon, 2);
  auto mauvais = diviser(1, 0);
  ASSERT_FALSE(mauvais);
  EXPECT_EQ(mauvais.erreur(), "division par zéro");
  EXPECT_EQ(mauvais.valeur_ou(-1), -1);
}

TEST(Resultat, ValeurEtErreurDeMemeType) {
  vartel::Resultat<std::string> texte = std::string("valeur");
  // Both types are std::string here, so echec is what marks this text as an error.
  vartel::Resultat<std::string> faute = vartel::echec(std::string("erreur"));
  EXPECT_TRUE(texte.ok());
  EXPECT_EQ(*texte, "valeur");
  EXPECT_FALSE(faute.ok());
  EXPECT_EQ(faute.erreur(), "erreur");
  vartel::Resultat<void> rien;
  EXPECT_TRUE(rien.ok());
  vartel::Resultat<void> rate = vartel::echec("non");
  EXPECT_EQ(rate.erreur(), "non");
}

}  // namespace
