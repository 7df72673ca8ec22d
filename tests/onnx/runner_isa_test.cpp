// oneDNN's widest kernels and the check that holds them: on a machine with AVX-512 they give
// the plain loops' results, and when the check fails a kernel's choice falls back to an
// implementation without them that oneDNN still offers.
#include <gtest/gtest.h>

#include <string>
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

// Each test runs in a process of its own (ctest): the verdict is made once per process.
TEST(Isa, UnVerdictGardeEstPrisSansRefaireLaVerification) {
  if (!avx512_present()) GTEST_SKIP() << "no AVX-512 on this machine";
  std::vector<std::string> cles;
  int gardes = 0;
  definir_memoire_verdict_isa({[&](const std::string& cle) -> std::optional<bool> {
                                 cles.push_back(cle);
                                 return false;  // kept by an earlier process: the kernels differed
                               },
                               [&](const std::string&, bool) { ++gardes; }});
  EXPECT_FALSE(avx512_verifie());
  ASSERT_EQ(cles.size(), 1u);
  EXPECT_EQ(gardes, 0);
  // The key names this build and this processor.
  EXPECT_NE(cles[0].find(vartel::plateforme::identite_programme()), std::string::npos);
  EXPECT_NE(cles[0].find(vartel::plateforme::identite_processeur()), std::string::npos);
  EXPECT_FALSE(implementation(16, 32, 1, 3, avx512_verifie()).find("avx512") != std::string::npos);
}

TEST(Isa, SansVerdictGardeLaVerificationEstFaiteEtGardee) {
  if (!avx512_present()) GTEST_SKIP() << "no AVX-512 on this machine";
  std::vector<std::pair<std::string, bool>> gardes;
  std::string lue;
  definir_memoire_verdict_isa({[&](const std::string& cle) -> std::optional<bool> {
                                 lue = cle;
                                 return std::nullopt;
                               },
                               [&](const std::string& cle, bool v) { gardes.emplace_back(cle, v); }});
  EXPECT_TRUE(avx512_verifie());
  ASSERT_EQ(gardes.size(), 1u);
  EXPECT_EQ(gardes[0].first, lue);
  EXPECT_TRUE(gardes[0].second);
  EXPECT_FALSE(vartel::plateforme::identite_programme().empty()) << "the build carries no build ID";
}
