// Normalisations folded into the convolutions when the program is built: the folded model's
// plans compute bit for bit what the model's own compute, the folds a plan would not make are
// left alone, and the weights nothing reads any longer are gone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "onnx.pb.h"
#include "plis.h"
#include "vartel/essais/aleatoire.h"
#include "vartel/essais/construire.h"
#include "vartel/onnx/modele.h"

using namespace vartel::onnx;
using vartel::essais::attribut;
using vartel::essais::Construction;

namespace {

struct CasPli {
  std::string nom;
  Forme entree;
  std::function<void(Construction&)> graphe;  // reads "x", writes "y"
  int absorbes = 1;  // nodes folded into a convolution
};

void noeud_conv(Construction& c, const std::string& op, const std::string& x, const std::string& y,
                std::vector<std::int64_t> forme_poids, std::int64_t groupe, bool biais) {
  c.poids(y + "_w", forme_poids, true);
  std::vector<std::string> e{x, y + "_w"};
  if (biais) {
    c.poids(y + "_b", {op == "Conv" ? forme_poids[0] : forme_poids[1]});
    e.push_back(y + "_b");
  }
  auto& n = c.noeud(op, e, {y});
  attribut(n, "kernel_shape", std::vector<std::int64_t>{forme_poids[2], forme_poids[3]});
  attribut(n, "group", groupe);
  attribut(n, "pads", std::vector<std::int64_t>{1, 1, 1, 1});
}

void normalisation(Construction& c, const std::string& x, const std::string& y, std::int64_t canaux) {
  c.poids(y + "_s", {canaux}).poids(y + "_b", {canaux}).poids(y + "_m", {canaux});
  c.poids(y + "_v", {canaux}, false, 0.5f, 2.0f);
  c.noeud("BatchNormalization", {x, y + "_s", y + "_b", y + "_m", y + "_v"}, {y});
}

void hardswish(Construction& c, const std::string& x, const std::string& y) {
  c.valeurs("trois", {}, {3.0f}).valeurs("zero", {}, {0.0f}).valeurs("six", {}, {6.0f});
  c.noeud("Add", {x, "trois"}, {x + "_p"});
  c.noeud("Clip", {x + "_p", "zero", "six"}, {x + "_c"});
  c.noeud("Mul", {x, x + "_c"}, {x + "_t"});
  c.noeud("Div", {x + "_t", "six"}, {y});
}

const std::vector<CasPli>& cas() {
  static const std::vector<CasPli> t = {
      {"conv_normalisation_relu", {1, 6, 9, 11},
       [](Construction& c) {
         noeud_conv(c, "Conv", "x", "a", {10, 6, 3, 3}, 1, true);
         normalisation(c, "a", "b", 10);
         c.noeud("Relu", {"b"}, {"y"});
       }},
      // Scale and shift per channel, as exporters write a normalisation, then a hardswish.
      {"conv_sans_biais_echelle_decalage_hardswish", {1, 16, 7, 40},
       [](Construction& c) {
         noeud_conv(c, "Conv", "x", "a", {32, 16, 1, 1}, 1, false);
         c.poids("e", {1, 32, 1, 1}).poids("d", {1, 32, 1, 1});
         c.noeud("Mul", {"a", "e"}, {"m"});
         c.noeud("Add", {"m", "d"}, {"p"});
         hardswish(c, "p", "y");
       },
       2},
      {"conv_en_profondeur_normalisation", {1, 32, 6, 41},
       [](Construction& c) {
         noeud_conv(c, "Conv", "x", "a", {32, 1, 3, 3}, 32, false);
         normalisation(c, "a", "y", 32);
       }},
      {"conv_transposee_normalisation", {1, 8, 5, 6},
       [](Construction& c) {
         noeud_conv(c, "ConvTranspose", "x", "a", {8, 12, 2, 2}, 1, true);
         normalisation(c, "a", "b", 12);
         c.noeud("Relu", {"b"}, {"y"});
       }},
      // The convolution's output is read twice: no plan folds the normalisation.
      {"sortie_lue_deux_fois", {1, 6, 8, 8},
       [](Construction& c) {
         noeud_conv(c, "Conv", "x", "a", {6, 6, 3, 3}, 1, true);
         normalisation(c, "a", "b", 6);
         c.noeud("Add", {"a", "b"}, {"y"});
       },
       0},
  };
  return t;
}

std::vector<float> sortie(std::span<const std::uint8_t> octets, const Forme& forme, const OptionsPlan& options,
                          const Tenseur& x) {
  auto m = charger_modele(octets);
  if (!m.ok()) return {};
  auto p = preparer_plan(*m, forme, options);
  if (!p.ok()) return {};
  auto r = executer(**p, x);
  if (!r.ok()) return {};
  return std::vector<float>(r->front().f.begin(), r->front().f.end());
}

class Plis : public ::testing::TestWithParam<CasPli> {};

TEST_P(Plis, LeModelePlieCalculeCeQueCalculaitLeModele) {
  const CasPli& c = GetParam();
  Construction b;
  b.entree("x", c.entree).sortie("y");
  c.graphe(b);
  const auto octets = b.octets();
  const auto plie = plier_normalisations(octets, c.entree);
  ASSERT_TRUE(plie.ok()) << plie.erreur();
  const std::span<const std::uint8_t> vue(reinterpret_cast<const std::uint8_t*>(plie->data()), plie->size());

  auto calculs = [](const void* donnees, std::size_t taille) {
    ::onnx::ModelProto proto;
    EXPECT_TRUE(proto.ParseFromArray(donnees, static_cast<int>(taille)));
    int n = 0;
    for (const auto& noeud : proto.graph().node()) n += noeud.op_type() != "Constant";
    return n;
  };
  EXPECT_EQ(calculs(plie->data(), plie->size()), calculs(octets.data(), octets.size()) - c.absorbes);
  if (c.absorbes > 0) {
    EXPECT_LT(plie->size(), octets.size());  // the weights before folding are gone
  }

  const Tenseur x = vartel::essais::tenseur_aleatoire(c.entree, 3);
  for (bool sans_code : {false, true}) {
    SCOPED_TRACE(sans_code ? "kernels without generated code" : "oneDNN");
    OptionsPlan options;
    options.sans_code_genere = sans_code;
    const auto avant = sortie(octets, c.entree, options, x), apres = sortie(vue, c.entree, options, x);
    ASSERT_FALSE(avant.empty());
    ASSERT_EQ(avant.size(), apres.size());
    EXPECT_EQ(std::memcmp(avant.data(), apres.data(), avant.size() * sizeof(float)), 0);
  }
  // The plain loops run the folded weights: the same values, rounded apart.
  const auto avant = sortie(octets, c.entree, OptionsPlan{true}, x), apres = sortie(vue, c.entree, OptionsPlan{true}, x);
  ASSERT_EQ(avant.size(), apres.size());
  for (std::size_t k = 0; k < avant.size(); ++k) EXPECT_NEAR(apres[k], avant[k], 1e-4 * std::max(1.0f, std::fabs(avant[k])));
}

INSTANTIATE_TEST_SUITE_P(Cas, Plis, ::testing::ValuesIn(cas()),
                         [](const ::testing::TestParamInfo<CasPli>& i) { return i.param.nom; });

TEST(Plis, DesOctetsQuiNeSontPasUnModeleSontRefuses) {
  const std::vector<std::uint8_t> octets{1, 2, 3, 4, 5};
  EXPECT_FALSE(plier_normalisations(octets, {1, 3, 8, 8}).ok());
}

}  // namespace
