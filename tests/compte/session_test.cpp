/*
 * Checks how the access token is picked between the VARTEL_ACCESS_CODE variable and the shared
 * session state, and how the sign-in status follows that state alone. The single test depends on
 * its order: each block rewrites the state that the following expectations read.
 */
#include <gtest/gtest.h>

#include "essais.h"
#include "vartel/compte/session.h"

namespace {

using namespace vartel::compte;
using vartel::essais::Environnement;

TEST(JetonAcces, CodeDAccesRogneSinonLaSession) {
  Environnement env;
  {
    auto s = verrou_session();
    s.etat.jeton = "jeton-session";
    s.etat.gardee = true;
    s.etat.email = "a@b.fr";
  }
  struct Cas {
    std::optional<std::string> code;
    std::optional<std::string> attendu;
  };
  // Unicode spaces such as U+3000 and U+00A0 are trimmed too; a blank, absent or invalid UTF-8
  // value falls back to the session token.
  for (const auto& c : {Cas{" \t code-env \n", "code-env"}, Cas{"\u3000code\u00a0", "code"},
                        Cas{"   ", "jeton-session"}, Cas{"", "jeton-session"}, Cas{std::nullopt, "jeton-session"},
                        Cas{"\xff", "jeton-session"}}) {
    env.poser("VARTEL_ACCESS_CODE", c.code);
    EXPECT_EQ(jeton_acces(), c.attendu) << c.code.value_or("(absent)");
  }
  // The access code does not sign in; the status looks at the session only.
  env.poser("VARTEL_ACCESS_CODE", "code");
  EXPECT_EQ(statut_session(), StatutSession(statut::Connecte{"a@b.fr"}));
  {
    auto s = verrou_session();
    s.etat.gardee = false;
  }
  EXPECT_EQ(statut_session(), StatutSession(statut::ConnecteNonGarde{"a@b.fr"}));
  {
    auto s = verrou_session();
    s.etat = EtatSession{};
  }
  EXPECT_EQ(statut_session(), StatutSession(statut::Deconnecte{}));
  env.poser("VARTEL_ACCESS_CODE", std::nullopt);
  EXPECT_EQ(jeton_acces(), std::nullopt);
}

}  // namespace
