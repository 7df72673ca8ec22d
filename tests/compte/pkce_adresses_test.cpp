/*
 * Checks small helpers that can be tested without a server: URL-safe Base64 and the PKCE pair
 * built on it, the joining and encoding of address parts, the filter on addresses received from
 * the service, and the launcher that turns an exception in a thread into a report.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

#include "vartel/base/fils.h"
#include "vartel/compte/adresses.h"
#include "vartel/compte/pkce.h"
#include "vartel/test/serveur_compte.h"

namespace {

using namespace vartel::compte;

// "f" gives two characters and "fo" three, where standard Base64 would pad both to four with "=".
TEST(Base64Url, VecteursSansRemplissage) {
  auto b = [](std::string_view t) { return base64url(reinterpret_cast<const uint8_t*>(t.data()), t.size()); };
  EXPECT_EQ(b(""), "");
  EXPECT_EQ(b("f"), "Zg");
  EXPECT_EQ(b("fo"), "Zm8");
  EXPECT_EQ(b("foobar"), "Zm9vYmFy");
  // The bits 111110 111111 1111(00) are 62, 63 and 60: the first two are "-" and "_" here, where
  // standard Base64 has "+" and "/".
  EXPECT_EQ(b("\xfb\xff"), "-_8");
}

TEST(PairePkce, VerificateurAleatoireEtDefiS256) {
  std::set<std::string> vus;
  for (int i = 0; i < 50; ++i) {
    auto tiree = paire_pkce();
    ASSERT_TRUE(tiree.ok()) << tiree.erreur();
    const PairePkce& p = *tiree;
    ASSERT_EQ(p.verificateur.size(), 43u);
    // A SHA-256 digest has 256 bits; at six bits a character that takes 43 characters without
    // padding.
    ASSERT_EQ(p.defi.size(), 43u);
    EXPECT_EQ(p.verificateur.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // Checked against the stand-in service's own SHA-256 and encoding.
    EXPECT_EQ(p.defi, vartel::test::defi_pkce(p.verificateur));
    vus.insert(p.verificateur);
  }
  EXPECT_EQ(vus.size(), 50u);
}

struct CasJointure {
  const char* adresse;
  const char* attendu;
};

// The parameter goes before the fragment, and a "?" inside the fragment doesn't count as a query.
// An empty query gets no "&".
TEST(Adresses, ParametreJointParLesReglesDeLaRequete) {
  for (const auto& c : {CasJointure{"https://s.fr/p", "https://s.fr/p?invite=X"},
                        CasJointure{"https://s.fr/p?a=1", "https://s.fr/p?a=1&invite=X"},
                        CasJointure{"https://s.fr/p?", "https://s.fr/p?invite=X"},
                        CasJointure{"https://s.fr/p?a=1#frag", "https://s.fr/p?a=1&invite=X#frag"},
                        CasJointure{"https://s.fr/p#frag?x", "https://s.fr/p?invite=X#frag?x"}})
    EXPECT_EQ(avec_parametre(c.adresse, "invite", "X"), c.attendu) << c.adresse;
}

// The fragment stays last; "&" is put in only when there is already something after the "#".
TEST(Adresses, FragmentJointParSesRegles) {
  for (const auto& c : {CasJointure{"https://s.fr/e?l=1", "https://s.fr/e?l=1#v=V"},
                        CasJointure{"https://s.fr/e#a=1", "https://s.fr/e#a=1&v=V"},
                        CasJointure{"https://s.fr/e#", "https://s.fr/e#v=V"}})
    EXPECT_EQ(avec_fragment(c.adresse, "v", "V"), c.attendu) << c.adresse;
}

TEST(Adresses, CodeEnUnSeulSegment) {
  EXPECT_EQ(segment_encode("AB-12_x.~"), "AB-12_x.~");
  EXPECT_EQ(segment_encode("a/b c?d#e%"), "a%2Fb%20c%3Fd%23e%25");
  // Dots pass unchanged in the first case, but ".." alone is encoded, because in a path it means
  // the parent folder.
  EXPECT_EQ(segment_encode(".."), "%2E%2E");
  EXPECT_EQ(segment_encode("é"), "%C3%A9");
}

TEST(Adresses, AdressesDuServiceOuvertesSeulementSures) {
  struct Cas {
    const char* adresse;
    bool sure;
  };
  // Plain http passes for the loopback address and is refused for a public host. A space or a line
  // break refuses an otherwise good address.
  for (const auto& c : {Cas{"https://vartel.fr/appareil", true}, Cas{"http://127.0.0.1:8080/x", true},
                        Cas{"http://vartel.fr/appareil", false}, Cas{"javascript:alert(1)", false},
                        Cas{"file:///etc/passwd", false}, Cas{"/appareil", false},
                        Cas{"https://vartel.fr/a\nb", false}, Cas{"https://vartel.fr/a b", false},
                        Cas{"--help", false}})
    EXPECT_EQ(adresse_service_sure(c.adresse), c.sure) << c.adresse;
}

TEST(Fils, UneExceptionFinitLeFilEtLeRapporte) {
  std::promise<std::string> rapport;
  testing::internal::CaptureStderr();
  vartel::lancer_fil("essai", [] { throw std::runtime_error("boum"); },
             [&](const std::string& texte) { rapport.set_value(texte); });
  // Taking the future after the launch is fine: a value set earlier by the thread is kept in the
  // promise. The timed wait makes a missing report fail instead of hanging.
  auto f = rapport.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get(), "boum");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("essai : erreur inattendue : boum"), std::string::npos);
}

}  // namespace
