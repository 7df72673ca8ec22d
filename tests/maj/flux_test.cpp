/*
 * Pins down the rules a feed document passes before its contents are used: version syntax and
 * order, field checks, address building and decoding. No network is involved; each test hands text
 * straight to the parsing functions and compares the value or the French error that comes back.
 * The helper at the top builds a valid document, which the cases extend or replace.
 */
#include <gtest/gtest.h>

#include "vartel/maj/flux.h"
#include "vartel/maj/semver.h"
#include "vartel/maj/telechargement.h"

using namespace vartel::maj;

namespace {

const std::string kSha(64, 'a');
const std::string kSig = std::string(86, 'A') + "==";  // 64 zero bytes

// The extra fields land just before the closing brace, so the argument must start with a comma. A
// name already present, such as taille, then appears twice in the document.
std::string flux(const std::string& champs) {
  return R"({"version": "0.12.0", "url": "https://h/v/vartel", "taille": 3, "sha256": ")" + kSha +
         R"(", "signature": ")" + kSig + R"(", "publie_le": "2026-01-01")" + champs + "}";
}

}  // namespace

TEST(Version, SyntaxeStricte) {
  // 0a.1 passes because only purely numeric prerelease identifiers may not start with zero, and
  // 007 passes because build metadata has no such rule.
  for (const char* bon : {"0.11.1", "1.0.0-rc.1", "1.0.0-0a.1", "1.0.0+007.x-y", "10.20.30-alpha-b.1+m"})
    EXPECT_TRUE(est_version(bon)) << bon;
  for (const char* mauvais : {"1.2", "01.0.0", "1.0.0-01", "1.0.0-", "1.0.0+", "1.0.0-a..b", "v1.0.0", "1.0.0 ", "../1.0.0",
                              "1.0.0/x", ""})
    EXPECT_FALSE(est_version(mauvais)) << mauvais;
}

TEST(Version, PlusRecentCompteLesMetadonnees) {
  // The running version is 0.11.1. Metadata counts here, so 0.11.1+7 is offered as newer, unlike
  // in plain semver precedence. The twenty-digit major exceeds 64 bits and must still compare as
  // larger.
  const struct {
    const char* offerte;
    bool offert;
  } cas[] = {{"0.11.2", true},  {"0.11.1", false},      {"0.11.1-rc.1", false}, {"0.11.1+7", true},
             {"0.12.0-beta", true}, {"0.11.0", false}, {"99999999999999999999.0.0", true}};
  Flux f;
  for (const auto& c : cas) {
    f.version = c.offerte;
    EXPECT_EQ(flux_plus_recent("0.11.1", f).has_value(), c.offert) << c.offerte;
  }
  const auto v = [](const char* t) { return *lire_version(t); };
  EXPECT_LT(comparer_versions(v("1.0.0-alpha"), v("1.0.0-alpha.1")), 0);
  EXPECT_LT(comparer_versions(v("1.0.0-alpha.beta"), v("1.0.0-beta")), 0);
  // Numeric identifiers compare as numbers: as text, 11 would sort before 2.
  EXPECT_LT(comparer_versions(v("1.0.0-beta.2"), v("1.0.0-beta.11")), 0);
  EXPECT_LT(comparer_versions(v("1.0.0-rc.1"), v("1.0.0")), 0);
  EXPECT_LT(comparer_versions(v("1.0.0+2"), v("1.0.0+10")), 0);
  EXPECT_LT(comparer_versions(v("1.0.0+10"), v("1.0.0+a")), 0);
  EXPECT_LT(comparer_versions(v("1.0.0+a"), v("1.0.0+a.1")), 0);
}

TEST(Flux, VerificationsDansLOrdre) {
  ASSERT_TRUE(lire_flux(flux("")).ok());
  EXPECT_TRUE(lire_flux(flux(R"(, "minimum": null)")).ok());
  // Most rows hold several bad fields, and the one reported shows the order: JSON shape first,
  // then version, taille, url, publie_le, sha256 and signature. The fourth row has both an http
  // address and a zero taille, and taille is named.
  const struct {
    std::string texte;
    std::string erreur;
  } cas[] = {
      {R"({"version": "1.2"})", "flux JSON illisible : missing field `url`"},
      {R"({"version": "1.2", "url": "https://x", "taille": 1, "sha256": "", "signature": ""})", "version « 1.2 » illisible"},
      {flux(R"(, "minimum": "1.0")"), "version « 1.0 » illisible"},
      {R"({"version": "1.0.0", "url": "http://x", "taille": 0, "sha256": "", "signature": ""})", "champ « taille » invalide"},
      {R"({"version": "1.0.0", "url": "HTTPS://x", "taille": 1, "sha256": "", "signature": ""})", "champ « url » invalide"},
      {R"({"version": "1.0.0", "url": "https://", "taille": 1, "sha256": "", "signature": "", "publie_le": "  "})",
       "champ « publie_le » invalide"},
      {R"({"version": "1.0.0", "url": "https://", "taille": 1, "sha256": "g", "signature": "", "publie_le": "x"})",
       "champ « sha256 » invalide"},
      {R"({"version": "1.0.0", "url": "https://", "taille": 1, "sha256": ")" + kSha +
           R"(", "signature": "AAAA", "publie_le": "x"})",
       "champ « signature » invalide"},
      {flux(R"(, "taille": 4)"), "flux JSON illisible : " + std::string("")},
  };
  for (const auto& c : cas) {
    auto r = lire_flux(c.texte);
    ASSERT_FALSE(r.ok()) << c.texte;
    EXPECT_EQ(r.erreur().texte().substr(0, c.erreur.size()), c.erreur) << c.texte;
  }
}

TEST(Flux, AdresseEtDecodages) {
  EXPECT_EQ(*url_flux("https://r/download/flux", "linux-x64", "stable"), "https://r/download/flux/linux-x64/stable.json");
  EXPECT_EQ(url_flux("r", "linux-x64", "Stable").erreur().texte(), "adresse de flux inconnue : canal Stable");
  // Platform and channel are both wrong here; the platform is the one reported.
  EXPECT_EQ(url_flux("r", "amiga", "Stable").erreur().texte(), "adresse de flux inconnue : plateforme amiga");
  EXPECT_TRUE(decoder_sha256("  " + std::string(64, 'F') + " ").ok());
  EXPECT_FALSE(decoder_sha256(std::string(63, 'a')).ok());
  EXPECT_FALSE(decoder_sha256(std::string(65, 'a')).ok());
  EXPECT_TRUE(decoder_signature(kSig).ok());
  // The padding may be left out: 86 characters carry 516 bits, enough for 64 bytes and four spare
  // zero bits.
  EXPECT_TRUE(decoder_signature(std::string(86, 'A')).ok());
  EXPECT_FALSE(decoder_signature(std::string(84, 'A')).ok());          // 63 bytes
  EXPECT_FALSE(decoder_signature(std::string(86, 'A') + "B=").ok());   // stray bits
  EXPECT_EQ(nom_artefact("https://h/v/0.12.0/vartel.exe?x=1#top"), "vartel.exe");
  for (const char* url : {"https://h/", "https://h/..", "https://h/%%%"}) EXPECT_EQ(nom_artefact(url), "vartel-artefact");
}
