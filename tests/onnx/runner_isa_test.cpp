// oneDNN's widest kernels and the check that holds them: on a machine with AVX-512 they give
// the plain loops' results, and when the check fails a kernel's choice falls back to an
// implementation without them that oneDNN still offers.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "noyaux.h"
#include "vartel/onnx/modele.h"
#include "vartel/plateforme/coeurs.h"
#include "vartel/plateforme/processus.h"

using namespace vartel::onnx;
using dnnl::memory;

namespace {

bool avx512_present() { return dnnl::get_effective_cpu_isa() >= dnnl::cpu_isa::avx512_core; }

// The implementation chosen for a kind of convolution the OCR models hold, channels-last as
// the runner asks for them. oneDNN's choices read the descriptor: it lives until the choice.
std::string implementation(std::int64_t c, std::int64_t m, std::int64_t groupes, std::int64_t k, bool avx512_sur) {
  const std::int64_t p = k / 2;
  const memory::dims w = groupes == 1 ? memory::dims{m, c, k, k} : memory::dims{groupes, m / groupes, c / groupes, k, k};
  const memory::desc src({1, c, 12, 40}, memory::data_type::f32, memory::format_tag::acdb);
  const memory::desc dst({1, m, 12, 40}, memory::data_type::f32, memory::format_tag::acdb);
  const memory::desc poids(w, memory::data_type::f32, memory::format_tag::any);
  const memory::desc biais({m}, memory::data_type::f32, memory::format_tag::x);
  const dnnl::convolution_forward::desc d(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, src,
                                          poids, biais, dst, {1, 1}, {0, 0}, {p, p}, {p, p});
  return verifiee(dnnl::convolution_forward::primitive_desc(d, moteur_dnnl()), avx512_sur).impl_info_str();
}

}  // namespace

TEST(Isa, LesNoyauxAvx512SuiventLesBouclesSimples) {
  if (!avx512_present()) GTEST_SKIP() << "no AVX-512 on this machine";
  EXPECT_TRUE(sonder_avx512());
  EXPECT_TRUE(avx512_verifie());
}

TEST(Isa, SansAvx512VerifieLeChoixPasseAuNoyauSuivant) {
  struct Cas {
    const char* nom;
    std::int64_t c, m, groupes, k;
  };
  for (const Cas& c : {Cas{"dense 3x3", 16, 32, 1, 3}, Cas{"pointwise", 64, 96, 1, 1},
                       Cas{"depthwise 5x5", 48, 48, 48, 5}}) {
    SCOPED_TRACE(c.nom);
    const std::string premier = implementation(c.c, c.m, c.groupes, c.k, true);
    const std::string repli = implementation(c.c, c.m, c.groupes, c.k, false);
    if (avx512_present()) EXPECT_NE(premier.find("avx512"), std::string::npos) << premier;
    EXPECT_FALSE(implementation_ecartee(repli, false)) << repli;
    EXPECT_NE(repli.substr(0, 3), "ref") << "a generated kernel is left: " << repli;
  }
}

// Winograd's kernels round otherwise than a direct sum: within the runner's tolerance they pass,
// and held to the bit they do not, which is the case where every convolution stays direct.
TEST(Isa, LesNoyauxWinogradSuiventLesBouclesSimplesASaToleranceNonAuBitPres) {
  if (!avx512_present()) GTEST_SKIP() << "no AVX-512 on this machine";
  EXPECT_TRUE(sonder_winograd());
  EXPECT_TRUE(winograd_verifie());
  EXPECT_FALSE(sonder_winograd(0.0));
}

namespace {
int verifications = 0;
bool verification_reussie() { return ++verifications > 0; }
bool verification_echouee() { return false; }
}  // namespace

// The check runs only for a convolution that suits: a model without one is spared it.
TEST(Isa, WinogradSeulementPourLesConvolutions3x3DensesAuPas1QueLaVerificationAdmet) {
  struct Cas {
    const char* nom;
    std::int64_t m, c, k, groupes, pas, dilatation;
    bool (*verifie)();
    bool attendu;
  };
  const auto oui = verification_reussie, non = verification_echouee;
  for (const Cas& c : {Cas{"dense 3x3, 96 to 24", 24, 96, 3, 1, 1, 0, oui, true},
                       Cas{"check failed", 24, 96, 3, 1, 1, 0, non, false},
                       Cas{"first layer, 3 channels", 16, 3, 3, 1, 1, 0, oui, false},
                       Cas{"stride 2", 48, 48, 3, 1, 2, 0, oui, false},
                       Cas{"dilated", 48, 48, 3, 1, 1, 1, oui, false},
                       Cas{"depthwise", 1, 48, 3, 48, 1, 0, oui, false},
                       Cas{"pointwise", 96, 96, 1, 1, 1, 0, oui, false}}) {
    SCOPED_TRACE(c.nom);
    Tenseur poids;
    poids.forme = {c.m, c.c / c.groupes, c.k, c.k};
    const Geometrie geo{{c.pas, c.pas}, {c.dilatation, c.dilatation}, {1, 1}, {1, 1}};
    EXPECT_EQ(winograd_choisi(poids, c.groupes, geo, c.verifie), c.attendu);
  }
  EXPECT_EQ(verifications, 1);
}

// Each test runs in a process of its own (ctest): the verdict is made once per process.
TEST(Isa, UnVerdictGardeEstPrisSansRefaireLaVerification) {
  if (!avx512_present()) GTEST_SKIP() << "no AVX-512 on this machine";
  std::vector<std::string> cles, sujets;
  int gardes = 0;
  definir_memoire_verdict_isa({[&](std::string_view sujet, const std::string& cle) -> std::optional<bool> {
                                 sujets.emplace_back(sujet);
                                 cles.push_back(cle);
                                 return false;  // kept by an earlier process: the kernels differed
                               },
                               [&](std::string_view, const std::string&, bool) { ++gardes; }});
  EXPECT_FALSE(avx512_verifie());
  ASSERT_EQ(cles.size(), 1u);
  EXPECT_EQ(sujets[0], "avx512");
  EXPECT_EQ(gardes, 0);
  // Winograd's kernels are AVX-512 ones: refused with them, and not asked for.
  EXPECT_FALSE(winograd_verifie());
  EXPECT_EQ(cles.size(), 1u);
  // The key names this build and this processor.
  EXPECT_NE(cles[0].find(vartel::plateforme::identite_programme()), std::string::npos);
  EXPECT_NE(cles[0].find(vartel::plateforme::identite_processeur()), std::string::npos);
  EXPECT_FALSE(implementation(16, 32, 1, 3, avx512_verifie()).find("avx512") != std::string::npos);
}

TEST(Isa, SansVerdictGardeLaVerificationEstFaiteEtGardee) {
  if (!avx512_present()) GTEST_SKIP() << "no AVX-512 on this machine";
  std::vector<std::tuple<std::string, std::string, bool>> gardes;
  std::vector<std::string> lues;
  definir_memoire_verdict_isa({[&](std::string_view, const std::string& cle) -> std::optional<bool> {
                                 lues.push_back(cle);
                                 return std::nullopt;
                               },
                               [&](std::string_view sujet, const std::string& cle, bool v) {
                                 gardes.emplace_back(sujet, cle, v);
                               }});
  EXPECT_TRUE(avx512_verifie());
  ASSERT_EQ(gardes.size(), 1u);
  EXPECT_EQ(gardes[0], std::make_tuple(std::string("avx512"), lues[0], true));
  // The Winograd check's verdict is kept apart, under a key of its own.
  EXPECT_TRUE(winograd_verifie());
  ASSERT_EQ(gardes.size(), 2u);
  EXPECT_EQ(gardes[1], std::make_tuple(std::string("winograd"), lues[1], true));
  EXPECT_NE(lues[0], lues[1]);
  EXPECT_FALSE(vartel::plateforme::identite_programme().empty()) << "the build carries no build ID";
}
