// Normalisations folded into the convolutions when the program is built: the folded model's
// plans compute bit for bit what the model's own compute, the folds a plan would not make are
// left alone, and the weights nothing reads any longer are gone. The convolutions' weights
// laid out then for the matrix product: read as they lie, and only for the weights they were
// made from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "graphe.h"
#include "onnx.pb.h"
#include "plis.h"
#include "produit_matrices.h"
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
  EXPECT_FALSE(ranger_poids_des_convolutions(octets).ok());
}

// ---- weights laid out when the program is built

std::span<const std::uint8_t> vue_de(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Plan1 {
  std::shared_ptr<const Modele> modele;
  std::vector<float> y;
};

// A plan of our own kernels on `octets`: its output, and the model, whose cache tells whether
// the plan laid out weights itself.
Plan1 sans_code(std::span<const std::uint8_t> octets, const Forme& forme, const Tenseur& x) {
  auto m = charger_modele(octets);
  if (!m.ok()) return {};
  OptionsPlan options;
  options.sans_code_genere = true;
  auto p = preparer_plan(*m, forme, options);
  if (!p.ok()) return {};
  auto r = executer(**p, x);
  if (!r.ok()) return {};
  return {*m, std::vector<float>(r->front().f.begin(), r->front().f.end())};
}

bool memes_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return !a.empty() && a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(PoidsRanges, LesPlansLesLisentEtCalculentLaMemeChose) {
  const Forme entree{1, 6, 9, 11};
  Construction b;
  b.entree("x", entree).sortie("y");
  noeud_conv(b, "Conv", "x", "a", {10, 6, 3, 3}, 1, true);     // a Constant node's weights
  b.poids("p_w", {12, 10, 1, 1});                               // an initializer's
  b.noeud("Conv", {"a", "p_w"}, {"p"});
  noeud_conv(b, "Conv", "p", "y", {12, 1, 3, 3}, 12, false);    // depthwise: left as it is
  const auto octets = b.octets();
  const auto range = ranger_poids_des_convolutions(octets);
  ASSERT_TRUE(range.ok()) << range.erreur();
  ::onnx::ModelProto proto;
  ASSERT_TRUE(proto.ParseFromString(*range));
  std::vector<std::string> ajoutes;
  for (const auto& t : proto.graph().initializer())
    if (t.name().find('#') != std::string::npos) ajoutes.push_back(t.name());
  std::sort(ajoutes.begin(), ajoutes.end());
  EXPECT_EQ(ajoutes, (std::vector<std::string>{nom_poids_ranges("a_w"), nom_poids_ranges("p_w")}));

  const Tenseur x = vartel::essais::tenseur_aleatoire(entree, 5);
  const Plan1 avant = sans_code(octets, entree, x), apres = sans_code(vue_de(*range), entree, x);
  EXPECT_TRUE(memes_bits(avant.y, apres.y));
  ASSERT_TRUE(apres.modele);
  EXPECT_TRUE(avant.modele->cache.trouver("produit-blocs|p_w"));
  EXPECT_FALSE(apres.modele->cache.trouver("produit-blocs|p_w"));  // read where it lies
  EXPECT_FALSE(apres.modele->cache.trouver("produit-blocs|a_w"));
}

// Laid out before the plan folds its normalisation into the convolution: the layout is of
// the weights before folding, and the plan lays out the folded ones itself. A layout of
// another size is never read either.
TEST(PoidsRanges, UnPlanNeLitQueLaDispositionDesPoidsQuIlCalcule) {
  const Forme entree{1, 6, 9, 11};
  Construction b;
  b.entree("x", entree).sortie("y");
  b.poids("a_w", {10, 6, 3, 3});
  auto& n = b.noeud("Conv", {"x", "a_w"}, {"a"});
  attribut(n, "pads", std::vector<std::int64_t>{1, 1, 1, 1});
  normalisation(b, "a", "y", 10);
  const auto octets = b.octets();
  const auto range = ranger_poids_des_convolutions(octets);
  ASSERT_TRUE(range.ok()) << range.erreur();
  const Tenseur x = vartel::essais::tenseur_aleatoire(entree, 6);
  const Plan1 avant = sans_code(octets, entree, x), apres = sans_code(vue_de(*range), entree, x);
  EXPECT_TRUE(memes_bits(avant.y, apres.y));

  // The same model with a layout one value short under the name the plan looks for.
  Construction c;
  c.entree("x", entree).sortie("y");
  c.poids("a_w", {10, 6, 1, 1});
  c.poids(nom_poids_ranges("a_w"), {valeurs_rangees(6, 10) - 1});
  c.noeud("Conv", {"x", "a_w"}, {"y"});
  const auto court = c.octets();
  Construction d;
  d.entree("x", entree).sortie("y");
  d.poids("a_w", {10, 6, 1, 1});
  d.noeud("Conv", {"x", "a_w"}, {"y"});
  const Plan1 sans = sans_code(d.octets(), entree, x), faux = sans_code(court, entree, x);
  EXPECT_TRUE(memes_bits(sans.y, faux.y));
}

}  // namespace
