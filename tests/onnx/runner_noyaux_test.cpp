// Each oneDNN kernel, with and without fused post-ops, against the plain loops on random
// inputs; then the same graphs through the kernels whose code is not generated for the shape.
// Tolerance: max abs difference at most 1e-4 of the output's scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>

#include "vartel/essais/aleatoire.h"
#include "vartel/essais/construire.h"
#include "vartel/onnx/modele.h"
#include "noyaux.h"

using namespace vartel::onnx;
using vartel::essais::attribut;
using vartel::essais::Construction;

namespace {

struct Cas {
  std::string nom;
  Forme entree;
  std::function<void(Construction&)> graphe;  // reads "x", writes "y"
  std::string etape;                          // the one fused step expected in the plan, "" to skip
  bool winograd = false;                      // its convolution on oneDNN's Winograd kernels where checked
};

void conv(Construction& c, const std::string& x, const std::string& y, std::int64_t cin, std::int64_t cout,
          std::int64_t k, std::int64_t groupe = 1, std::vector<std::int64_t> strides = {1, 1},
          std::vector<std::int64_t> pads = {0, 0, 0, 0}, std::vector<std::int64_t> dil = {1, 1}, bool biais = true) {
  c.poids(y + "_w", {cout, cin / groupe, k, k});
  std::vector<std::string> e{x, y + "_w"};
  if (biais) {
    c.poids(y + "_b", {cout});
    e.push_back(y + "_b");
  }
  auto& n = c.noeud("Conv", e, {y});
  attribut(n, "kernel_shape", std::vector<std::int64_t>{k, k});
  attribut(n, "group", groupe);
  attribut(n, "strides", strides);
  attribut(n, "pads", pads);
  attribut(n, "dilations", dil);
}

void pool_3x3_pas_2(Construction& c, const std::string& op) {
  auto& n = c.noeud(op, {"x"}, {"y"});
  attribut(n, "kernel_shape", std::vector<std::int64_t>{3, 3});
  attribut(n, "strides", std::vector<std::int64_t>{2, 2});
  attribut(n, "pads", std::vector<std::int64_t>{1, 1, 1, 1});
}

void scalaire(Construction& c, const std::string& nom, float v) { c.valeurs(nom, {}, {v}, true); }

// Nearest upsampling by integer factors, as a feature pyramid does it.
void agrandir(Construction& c, const std::string& x, const std::string& y, float fy, float fx) {
  c.valeurs(y + "_sc", {4}, {1.0f, 1.0f, fy, fx});
  auto& n = c.noeud("Resize", {x, "", y + "_sc"}, {y});
  for (auto [nom, valeur] : {std::pair{"mode", "nearest"}, std::pair{"coordinate_transformation_mode", "asymmetric"},
                             std::pair{"nearest_mode", "floor"}}) {
    auto* a = n.add_attribute();
    a->set_name(nom), a->set_type(::onnx::AttributeProto::STRING), a->set_s(valeur);
  }
}

// A feature pyramid's step on a squeeze-and-excite residual: x * s + x + up(p), the
// upsampling made before or after the residual.
void somme_de_pyramide(Construction& c, bool agrandir_d_abord, std::int64_t canaux = 24, const std::string& y = "y") {
  conv(c, "x", "c", 16, canaux, 1);
  conv(c, "c", "p", canaux, canaux, 3, 1, {2, 3}, {1, 1, 1, 1});
  if (agrandir_d_abord) agrandir(c, "p", "r", 2.0f, 3.0f);
  c.noeud("GlobalAveragePool", {"c"}, {"g"});
  conv(c, "g", "h", canaux, canaux, 1);
  c.noeud("HardSigmoid", {"h"}, {"s"});
  c.noeud("Mul", {"c", "s"}, {"m"});
  c.noeud("Add", {"m", "c"}, {"t"});
  if (!agrandir_d_abord) agrandir(c, "p", "r", 2.0f, 3.0f);
  c.noeud("Add", {"t", "r"}, {y});
}

void bn(Construction& c, const std::string& x, const std::string& y, std::int64_t ch) {
  c.poids(y + "_s", {ch}).poids(y + "_b", {ch}).poids(y + "_m", {ch}).poids(y + "_v", {ch}, false, 0.5f, 2.0f);
  c.noeud("BatchNormalization", {x, y + "_s", y + "_b", y + "_m", y + "_v"}, {y});
}

// (x - mean) / sqrt(var + eps) over the last axis, as exporters write it, then a scale and a
// shift when `affine`; "<x>_d" holds x - mean.
void norme_couche(Construction& c, const std::string& x, const std::string& y, std::int64_t n, bool affine) {
  auto moyenne = [&](const std::string& a, const std::string& b) {
    attribut(c.noeud("ReduceMean", {a}, {b}), "axes", std::vector<std::int64_t>{-1});
  };
  scalaire(c, x + "_deux", 2.0f);
  scalaire(c, x + "_eps", 0.25f);  // large enough that a step without it shows
  moyenne(x, x + "_m");
  c.noeud("Sub", {x, x + "_m"}, {x + "_d"});
  c.noeud("Pow", {x + "_d", x + "_deux"}, {x + "_p"});
  moyenne(x + "_p", x + "_v");
  c.noeud("Add", {x + "_v", x + "_eps"}, {x + "_ve"});
  c.noeud("Sqrt", {x + "_ve"}, {x + "_r"});
  c.noeud("Div", {x + "_d", x + "_r"}, {affine ? x + "_q" : y});
  if (!affine) return;
  c.poids(x + "_g", {n}).poids(x + "_b", {n});
  c.noeud("Mul", {x + "_q", x + "_g"}, {x + "_s"});
  c.noeud("Add", {x + "_b", x + "_s"}, {y});
}

const std::vector<Cas>& cas() {
  static const std::vector<Cas> t = {
      {"conv_3x3_biais", {1, 8, 13, 17}, [](Construction& c) { conv(c, "x", "y", 8, 16, 3, 1, {1, 1}, {1, 1, 1, 1}); },
       "Conv"},
      {"conv_groupes_pas_dilatation", {1, 8, 15, 12},
       [](Construction& c) { conv(c, "x", "y", 8, 12, 3, 2, {2, 1}, {0, 1, 2, 0}, {2, 1}); }, "Conv"},
      {"conv_en_profondeur", {1, 16, 20, 20},
       [](Construction& c) { conv(c, "x", "y", 16, 16, 3, 16, {2, 2}, {1, 1, 1, 1}, {1, 1}, false); }, "Conv"},
      {"conv_bn_relu", {1, 6, 9, 9},
       [](Construction& c) {
         conv(c, "x", "a", 6, 10, 1);
         bn(c, "a", "b", 10);
         c.noeud("Relu", {"b"}, {"y"});
       },
       "Conv+BatchNormalization+Relu"},
      {"conv_affine_hardswish_affine", {1, 4, 11, 7},
       [](Construction& c) {
         conv(c, "x", "a", 4, 8, 3, 1, {1, 1}, {1, 1, 1, 1});
         scalaire(c, "s1", 0.7f);
         scalaire(c, "b1", 0.2f);
         scalaire(c, "trois", 3.0f);
         scalaire(c, "zero", 0.0f);
         scalaire(c, "six", 6.0f);
         scalaire(c, "s2", 1.3f);
         scalaire(c, "b2", -0.4f);
         c.noeud("Mul", {"a", "s1"}, {"m"});
         c.noeud("Add", {"m", "b1"}, {"p"});
         c.noeud("Add", {"p", "trois"}, {"q"});
         c.noeud("Clip", {"q", "zero", "six"}, {"r"});
         c.noeud("Mul", {"p", "r"}, {"t"});
         c.noeud("Div", {"t", "six"}, {"h"});
         c.noeud("Mul", {"h", "s2"}, {"u"});
         c.noeud("Add", {"u", "b2"}, {"y"});
       },
       "Conv+Mul+Add+Add+Clip+Mul+Div+Mul+Add"},
      {"conv_hardsigmoid", {1, 4, 8, 8},
       [](Construction& c) {
         conv(c, "x", "a", 4, 4, 1);
         auto& n = c.noeud("HardSigmoid", {"a"}, {"y"});
         attribut(n, "alpha", 0.2f);
         attribut(n, "beta", 0.5f);
       },
       "Conv+HardSigmoid"},
      {"conv_hardswish_par_hardsigmoid", {1, 4, 8, 8},
       [](Construction& c) {
         conv(c, "x", "a", 4, 4, 3, 1, {1, 1}, {1, 1, 1, 1});
         auto& n = c.noeud("HardSigmoid", {"a"}, {"h"});
         attribut(n, "alpha", 1.0f / 6.0f);
         attribut(n, "beta", 0.5f);
         c.noeud("Mul", {"a", "h"}, {"y"});
       },
       "Conv+HardSigmoid+Mul"},
      {"conv_swish_clip", {1, 4, 8, 8},
       [](Construction& c) {
         conv(c, "x", "a", 4, 4, 3, 1, {1, 1}, {1, 1, 1, 1});
         c.noeud("Sigmoid", {"a"}, {"s"});
         c.noeud("Mul", {"s", "a"}, {"m"});
         scalaire(c, "zero", 0.0f);
         scalaire(c, "six", 0.5f);
         c.noeud("Clip", {"m", "zero", "six"}, {"y"});
       },
       "Conv+Sigmoid+Mul+Clip"},
      // x * sigmoid(a * x), as exporters write a swish, on a convolution and a matrix product.
      {"conv_swish_avec_facteur", {1, 6, 7, 9},
       [](Construction& c) {
         conv(c, "x", "a", 6, 10, 1);
         bn(c, "a", "b", 10);
         scalaire(c, "f", 1.7f);
         c.noeud("Mul", {"b", "f"}, {"bf"});
         c.noeud("Sigmoid", {"bf"}, {"s"});
         c.noeud("Mul", {"b", "s"}, {"y"});
       },
       "Conv+BatchNormalization+Mul+Sigmoid+Mul"},
      {"matmul_biais_swish_avec_facteur", {1, 12, 20},
       [](Construction& c) {
         c.poids("w", {20, 24}).poids("b", {24});
         c.noeud("MatMul", {"x", "w"}, {"a"});
         c.noeud("Add", {"a", "b"}, {"ab"});
         scalaire(c, "f", 0.6f);
         c.noeud("Mul", {"f", "ab"}, {"af"});
         c.noeud("Sigmoid", {"af"}, {"s"});
         c.noeud("Mul", {"s", "ab"}, {"y"});
       },
       "MatMul+Add+Mul+Sigmoid+Mul"},
      // The scaled value is read again: the chain stops before it.
      {"swish_avec_facteur_lu_ailleurs", {1, 4, 6, 6},
       [](Construction& c) {
         conv(c, "x", "a", 4, 4, 1);
         scalaire(c, "f", 2.0f);
         c.noeud("Mul", {"a", "f"}, {"af"});
         c.noeud("Sigmoid", {"af"}, {"s"});
         c.noeud("Mul", {"a", "s"}, {"m"});
         c.noeud("Add", {"m", "af"}, {"y"});
       },
       ""},
      // The sigmoid is read twice: x * sigmoid(x) cannot swallow it.
      {"conv_sigmoide_partagee", {1, 4, 8, 8},
       [](Construction& c) {
         conv(c, "x", "a", 4, 4, 3, 1, {1, 1}, {1, 1, 1, 1});
         c.noeud("Sigmoid", {"a"}, {"s"});
         c.noeud("Mul", {"a", "s"}, {"m"});
         c.noeud("Add", {"m", "s"}, {"y"});
       },
       ""},
      {"conv_residu_relu", {1, 8, 10, 10},
       [](Construction& c) {
         c.noeud("Relu", {"x"}, {"r"});
         conv(c, "r", "a", 8, 8, 3, 1, {1, 1}, {1, 1, 1, 1});
         c.noeud("Add", {"r", "a"}, {"s"});
         c.noeud("Sigmoid", {"s"}, {"y"});
       },
       "Conv+Add+Sigmoid"},
      {"deconv_bn_relu", {1, 8, 7, 9},
       [](Construction& c) {
         c.poids("w", {8, 6, 2, 2});
         auto& n = c.noeud("ConvTranspose", {"x", "w"}, {"a"});
         attribut(n, "kernel_shape", std::vector<std::int64_t>{2, 2});
         attribut(n, "strides", std::vector<std::int64_t>{2, 2});
         bn(c, "a", "b", 6);
         c.noeud("Relu", {"b"}, {"y"});
       },
       "ConvTranspose+BatchNormalization+Relu"},
      // From 8 output channels the product writes the output rows itself: here read
      // channels-first, with a 3x3 kernel, then channels-last after a convolution.
      {"deconv_3x3_ecrit_ses_lignes", {1, 8, 5, 6},
       [](Construction& c) {
         c.poids("w", {8, 12, 3, 3}).poids("b", {12});
         auto& n = c.noeud("ConvTranspose", {"x", "w", "b"}, {"y"});
         attribut(n, "kernel_shape", std::vector<std::int64_t>{3, 3});
         attribut(n, "strides", std::vector<std::int64_t>{3, 3});
       },
       "ConvTranspose"},
      {"deconv_canaux_en_dernier_ecrit_ses_lignes", {1, 16, 7, 9},
       [](Construction& c) {
         conv(c, "x", "a", 16, 16, 1);
         c.poids("w", {16, 24, 2, 2});
         auto& n = c.noeud("ConvTranspose", {"a", "w"}, {"d"});
         attribut(n, "kernel_shape", std::vector<std::int64_t>{2, 2});
         attribut(n, "strides", std::vector<std::int64_t>{2, 2});
         bn(c, "d", "e", 24);
         c.noeud("Sigmoid", {"e"}, {"y"});
       },
       "ConvTranspose+BatchNormalization+Sigmoid"},
      {"deconv_groupes_pads", {1, 6, 5, 6},
       [](Construction& c) {
         c.poids("w", {6, 2, 3, 3}).poids("b", {6});
         auto& n = c.noeud("ConvTranspose", {"x", "w", "b"}, {"y"});
         attribut(n, "kernel_shape", std::vector<std::int64_t>{3, 3});
         attribut(n, "group", std::int64_t{3});
         attribut(n, "strides", std::vector<std::int64_t>{2, 2});
         attribut(n, "pads", std::vector<std::int64_t>{1, 0, 1, 1});
       },
       "ConvTranspose"},
      {"matmul_poids_echelle", {1, 2, 5, 7},
       [](Construction& c) {
         c.poids("w", {7, 9});
         c.noeud("MatMul", {"x", "w"}, {"a"});
         scalaire(c, "s", 0.125f);
         c.noeud("Mul", {"a", "s"}, {"y"});
       },
       "MatMul+Mul"},
      {"matmul_deux_activations", {1, 3, 4, 6},
       [](Construction& c) {
         auto& t = c.noeud("Transpose", {"x"}, {"xt"});
         attribut(t, "perm", std::vector<std::int64_t>{0, 1, 3, 2});
         c.noeud("MatMul", {"x", "xt"}, {"y"});
       },
       "MatMul"},
      // Weights of rank 2 serve every batch; a batch dimension of 1 repeats along the other.
      {"matmul_poids_pour_chaque_lot", {1, 3, 4, 6},
       [](Construction& c) {
         c.poids("w", {6, 5});
         c.noeud("MatMul", {"x", "w"}, {"y"});
       },
       "MatMul"},
      {"matmul_lot_diffuse", {2, 3, 4, 6},
       [](Construction& c) {
         c.poids("w", {1, 3, 6, 5});
         c.noeud("MatMul", {"x", "w"}, {"y"});
       },
       "MatMul"},
      // Products of odd sizes: rows and columns that fill no whole block, a depth taken in
      // more than one slice, and a residual sum read into the accumulators.
      {"produit_conv_tailles_impaires", {1, 35, 7, 11},
       [](Construction& c) {
         conv(c, "x", "a", 35, 37, 3, 1, {1, 1}, {1, 1, 1, 1});
         c.noeud("Relu", {"a"}, {"y"});
       },
       "Conv+Relu"},
      {"produit_conv_profonde_et_residu", {1, 33, 5, 13},
       [](Construction& c) {
         conv(c, "x", "r", 33, 33, 1);
         conv(c, "r", "a", 33, 33, 3, 1, {1, 1}, {1, 1, 1, 1});
         c.noeud("Add", {"a", "r"}, {"y"});
       },
       "Conv+Add"},
      {"produit_matmul_profond_tailles_impaires", {1, 2, 13, 300},
       [](Construction& c) {
         c.poids("w", {300, 37});
         c.noeud("MatMul", {"x", "w"}, {"y"});
       },
       "MatMul"},
      {"produit_matmul_profond_et_residu", {1, 9, 300},
       [](Construction& c) {
         c.poids("w", {300, 300});
         c.noeud("MatMul", {"x", "w"}, {"m"});
         c.noeud("Add", {"m", "x"}, {"y"});
       },
       "MatMul+Add"},
      {"produit_matmul_une_ligne_une_colonne", {1, 1, 1, 7},
       [](Construction& c) {
         c.poids("w", {7, 1});
         c.noeud("MatMul", {"x", "w"}, {"y"});
       },
       "MatMul"},
      {"average_pool_pads", {1, 3, 11, 10}, [](Construction& c) { pool_3x3_pas_2(c, "AveragePool"); }, "AveragePool"},
      {"average_pool_pas_inegaux", {1, 4, 9, 13},
       [](Construction& c) {
         auto& n = c.noeud("AveragePool", {"x"}, {"y"});
         attribut(n, "kernel_shape", std::vector<std::int64_t>{3, 2});
         attribut(n, "strides", std::vector<std::int64_t>{3, 2});
       },
       "AveragePool"},
      // An integer attribute written as a float reads the same in every part of the runner.
      {"conv_groupe_ecrit_en_reel", {1, 8, 9, 9},
       [](Construction& c) {
         c.poids("w", {8, 4, 3, 3});
         auto& n = c.noeud("Conv", {"x", "w"}, {"y"});
         attribut(n, "kernel_shape", std::vector<std::int64_t>{3, 3});
         attribut(n, "group", 2.0f);
       },
       "Conv"},
      {"max_pool_pads", {1, 3, 11, 10}, [](Construction& c) { pool_3x3_pas_2(c, "MaxPool"); }, "MaxPool"},
      // Channels-last data from oneDNN through our own Add, per-channel Mul, Resize, Concat.
      {"chaine_canaux_en_dernier", {1, 32, 12, 10},
       [](Construction& c) {
         conv(c, "x", "a", 32, 32, 1);
         conv(c, "x", "b", 32, 32, 3, 1, {1, 1}, {1, 1, 1, 1});
         c.noeud("Add", {"a", "b"}, {"s"});
         c.noeud("GlobalAveragePool", {"s"}, {"g"});
         conv(c, "g", "h", 32, 32, 1);
         c.noeud("Sigmoid", {"h"}, {"hs"});
         c.noeud("Mul", {"s", "hs"}, {"m"});
         c.valeurs("sc", {4}, {1.0f, 1.0f, 2.0f, 3.0f});
         for (auto [x, y] : {std::pair{"m", "r"}, std::pair{"a", "r2"}}) {
           auto& n = c.noeud("Resize", {x, "", "sc"}, {y});
           auto* a = n.add_attribute();
           a->set_name("mode"), a->set_type(::onnx::AttributeProto::STRING), a->set_s("nearest");
           a = n.add_attribute();
           a->set_name("coordinate_transformation_mode"), a->set_type(::onnx::AttributeProto::STRING);
           a->set_s("asymmetric");
           a = n.add_attribute();
           a->set_name("nearest_mode"), a->set_type(::onnx::AttributeProto::STRING), a->set_s("floor");
         }
         attribut(c.noeud("Concat", {"r", "r2"}, {"y"}), "axis", std::int64_t{1});
       },
       "Concat (channels-last)"},
      // A layer normalisation spelt out node by node runs as one step.
      {"norme_couche_echelle_decalage", {1, 7, 24},
       [](Construction& c) { norme_couche(c, "x", "y", 24, true); },
       "ReduceMean+Sub+Pow+ReduceMean+Add+Sqrt+Div+Mul+Add"},
      {"norme_couche_seule_apres_matmul", {5, 33},
       [](Construction& c) {
         c.poids("w", {33, 40});
         c.noeud("MatMul", {"x", "w"}, {"m"});
         norme_couche(c, "m", "y", 40, false);
       },
       "ReduceMean+Sub+Pow+ReduceMean+Add+Sqrt+Div"},
      // The centred values are read again: the nodes run apart.
      {"norme_couche_ecart_lu_ailleurs", {1, 6, 16},
       [](Construction& c) {
         norme_couche(c, "x", "n", 16, true);
         c.noeud("Add", {"n", "x_d"}, {"y"});
       },
       ""},
      // Receptive fields of 576 values: four groups of pixels gathered apart, the last short.
      {"conv_3x3_champs_par_groupes", {1, 64, 20, 30},
       [](Construction& c) {
         conv(c, "x", "a", 64, 24, 3, 1, {1, 1}, {1, 1, 1, 1});
         c.noeud("Relu", {"a"}, {"y"});
       },
       "Conv+Relu"},
      {"softmax_dernier_axe", {1, 3, 5, 40},
       [](Construction& c) { attribut(c.noeud("Softmax", {"x"}, {"y"}), "axis", std::int64_t{-1}); }, "Softmax"},
      // Exponents from -120 to 0: the ends of the exponential's range, where it underflows.
      {"softmax_ecarts_extremes", {1, 2, 3, 32},
       [](Construction& c) {
         scalaire(c, "f", 60.0f);
         c.noeud("Mul", {"x", "f"}, {"e"});
         attribut(c.noeud("Softmax", {"e"}, {"y"}), "axis", std::int64_t{3});
       },
       "Softmax"},
      {"global_average_pool", {1, 5, 7, 9}, [](Construction& c) { c.noeud("GlobalAveragePool", {"x"}, {"y"}); },
       "GlobalAveragePool"},
      // Channel counts across the register blocks of the depthwise loop: 64 + 16 + 6 with
      // sixteen-wide registers, 80 + 6 with eight-wide ones.
      {"conv_en_profondeur_5x5_86_canaux", {1, 86, 9, 13},
       [](Construction& c) { conv(c, "x", "y", 86, 86, 5, 86, {1, 2}, {2, 1, 2, 3}); }, "Conv"},
      // Rows wide enough for groups of eight and four pixels between the edges, for the
      // kernel widths and horizontal strides of separable blocks.
      {"conv_en_profondeur_5x5_groupes", {1, 48, 7, 41},
       [](Construction& c) { conv(c, "x", "y", 48, 48, 5, 48, {2, 1}, {2, 2, 2, 2}); }, "Conv"},
      {"conv_en_profondeur_5x5_pas_2_groupes", {1, 32, 6, 53},
       [](Construction& c) { conv(c, "x", "y", 32, 32, 5, 32, {1, 2}, {2, 2, 2, 2}); }, "Conv"},
      {"conv_en_profondeur_3x3_groupes", {1, 32, 5, 37},
       [](Construction& c) { conv(c, "x", "y", 32, 32, 3, 32, {1, 1}, {1, 1, 1, 1}); }, "Conv"},
      // 16 + 8 + 5 with eight-wide registers, 16 + 13 with sixteen-wide ones.
      {"conv_en_profondeur_3x3_29_canaux", {1, 29, 7, 19},
       [](Construction& c) { conv(c, "x", "y", 29, 29, 3, 29, {1, 1}, {1, 1, 1, 1}); }, "Conv"},
      {"conv_en_profondeur_dilatee_residu", {1, 24, 10, 11},
       [](Construction& c) {
         c.noeud("Relu", {"x"}, {"r"});
         conv(c, "r", "a", 24, 24, 3, 24, {1, 1}, {2, 2, 2, 2}, {2, 2});
         c.noeud("Add", {"a", "r"}, {"s"});
         c.noeud("Relu", {"s"}, {"y"});
       },
       "Conv+Add+Relu"},
      // Past 1e8 products: made and run on every core, whatever the plan's own count.
      {"grande_conv_3x3_sur_tous_les_coeurs", {1, 32, 64, 128},
       [](Construction& c) { conv(c, "x", "y", 32, 64, 3, 1, {1, 1}, {1, 1, 1, 1}); }, "Conv"},
      // A squeeze-and-excite block's residual, x * s + x, in one channels-last pass.
      {"residu_d_excitation", {1, 16, 9, 12},
       [](Construction& c) {
         conv(c, "x", "c", 16, 16, 3, 1, {1, 1}, {1, 1, 1, 1});
         c.noeud("GlobalAveragePool", {"c"}, {"g"});
         conv(c, "g", "h", 16, 16, 1);
         c.noeud("HardSigmoid", {"h"}, {"s"});
         c.noeud("Mul", {"c", "s"}, {"m"});
         c.noeud("Add", {"m", "c"}, {"y"});
       },
       "Mul+Add (channels-last)"},
      // Dense 3x3 at stride 1: Winograd's kernels, around their blocked layout; 24 output
      // channels fill one block and a half, the residual sum is reordered in.
      {"conv_3x3_winograd_bn_relu", {1, 32, 19, 26},
       [](Construction& c) {
         conv(c, "x", "a", 32, 24, 3, 1, {1, 1}, {1, 1, 1, 1});
         bn(c, "a", "b", 24);
         c.noeud("Relu", {"b"}, {"y"});
       },
       "Conv+BatchNormalization+Relu", true},
      // Large enough for oneDNN's larger tiles, as at the detection model's 240 x 240.
      {"conv_3x3_winograd_grands_carreaux", {1, 96, 80, 80},
       [](Construction& c) {
         conv(c, "x", "a", 96, 24, 3, 1, {1, 1}, {1, 1, 1, 1});
         c.noeud("Relu", {"a"}, {"y"});
       },
       "Conv+Relu", true},
      {"conv_3x3_winograd_residu", {1, 16, 30, 21},
       [](Construction& c) {
         conv(c, "x", "r", 16, 40, 1);
         conv(c, "r", "a", 40, 40, 3, 1, {1, 1}, {1, 1, 1, 1});
         c.noeud("Add", {"a", "r"}, {"y"});
       },
       "Conv+Add", true},
      {"somme_de_pyramide_agrandie_apres", {1, 16, 10, 12}, [](Construction& c) { somme_de_pyramide(c, false); },
       "Mul+Add+Resize+Add (channels-last)"},
      {"somme_de_pyramide_agrandie_avant", {1, 16, 10, 12}, [](Construction& c) { somme_de_pyramide(c, true); },
       "Mul+Add+Resize+Add (channels-last)"},
      // Read by a Winograd convolution alone, the loop writes its 16-channel blocks: a
      // pyramid's sum of 32 channels, a concatenation whose blocks straddle its inputs (24 + 24).
      {"pyramide_en_blocs_vers_winograd", {1, 16, 10, 12},
       [](Construction& c) {
         somme_de_pyramide(c, false, 32, "z");
         conv(c, "z", "a", 32, 16, 3, 1, {1, 1}, {1, 1, 1, 1});
         c.noeud("Relu", {"a"}, {"y"});
       },
       "Mul+Add+Resize+Add (16-channel blocks)", true},
      {"concatenation_en_blocs_vers_winograd", {1, 16, 11, 13},
       [](Construction& c) {
         conv(c, "x", "a", 16, 24, 1);
         conv(c, "x", "b", 16, 24, 3, 1, {1, 1}, {1, 1, 1, 1});
         attribut(c.noeud("Concat", {"a", "b"}, {"k"}), "axis", std::int64_t{1});
         conv(c, "k", "d", 48, 24, 3, 1, {1, 1}, {1, 1, 1, 1});
         c.noeud("Relu", {"d"}, {"y"});
       },
       "Concat (16-channel blocks)", true},
      {"conv_1x1_pas_2", {1, 12, 9, 10}, [](Construction& c) { conv(c, "x", "y", 12, 20, 1, 1, {2, 2}); }, "Conv"},
      {"conv_1x3_sans_biais", {1, 40, 1, 17},
       [](Construction& c) {
         c.poids("w", {8, 40, 1, 3});
         auto& n = c.noeud("Conv", {"x", "w"}, {"y"});
         attribut(n, "kernel_shape", std::vector<std::int64_t>{1, 3});
         attribut(n, "pads", std::vector<std::int64_t>{0, 1, 0, 1});
       },
       "Conv"},
  };
  return t;
}

void PrintTo(const std::tuple<Cas, bool>& c, std::ostream* os) {
  *os << std::get<0>(c).nom << (std::get<1>(c) ? " without generated code" : "");
}

// Each case once with oneDNN's kernels, once without code generated for the shape.
class Noyaux : public ::testing::TestWithParam<std::tuple<Cas, bool>> {};

Tenseur aleatoire(const Forme& f) { return vartel::essais::tenseur_aleatoire(f, 11u, -2.0f, 2.0f); }

}  // namespace

// The fast plan of a case against its plain loops, on the runner's current thread count.
// The first output of both plans on `x`, of the same shape.
static void executer_les_deux(const Plan& rapide, const Plan& simple, const Tenseur& x, Tenseur& ya, Tenseur& yr) {
  auto a = executer(rapide, x);
  auto r = executer(simple, x);
  ASSERT_TRUE(a.ok()) << a.erreur();
  ASSERT_TRUE(r.ok()) << r.erreur();
  ya = a->front();
  yr = r->front();
  ASSERT_EQ(ya.forme, yr.forme);
}

static void comparer_aux_boucles_simples(const Cas& c, const OptionsPlan& options) {
  Construction b;
  b.entree("x", c.entree).sortie("y");
  c.graphe(b);
  auto m = charger_modele(b.octets());
  ASSERT_TRUE(m.ok()) << m.erreur();
  auto rapide = preparer_plan(*m, c.entree, options);
  auto simple = preparer_plan(*m, c.entree, OptionsPlan{true});
  ASSERT_TRUE(rapide.ok()) << rapide.erreur();
  ASSERT_TRUE(simple.ok()) << simple.erreur();
  const BilanPlan bp = bilan(**rapide);
  const bool winograd_attendu = c.winograd && !options.sans_code_genere && winograd_verifie();
  // Blocks are written only for a Winograd convolution.
  const bool en_blocs = c.etape.find("16-channel blocks") != std::string::npos;
  if (!c.etape.empty() && (!en_blocs || winograd_attendu)) {
    EXPECT_NE(std::find(bp.ops.begin(), bp.ops.end(), c.etape), bp.ops.end())
        << "steps: " << ::testing::PrintToString(bp.ops);
    EXPECT_GE(bp.etapes_dnnl, 1u);
  }
  const bool winograd = std::any_of(bp.implementations.begin(), bp.implementations.end(),
                                    [](const std::string& i) { return i.find("wino") != std::string::npos; });
  if (winograd_attendu) EXPECT_TRUE(winograd) << "implementations: " << ::testing::PrintToString(bp.implementations);
  Tenseur ya, yr;
  executer_les_deux(**rapide, **simple, aleatoire(c.entree), ya, yr);
  if (::testing::Test::HasFatalFailure()) return;
  double ecart = 0, echelle = 1;
  for (std::size_t k = 0; k < yr.f.size(); ++k) {
    ecart = std::max(ecart, static_cast<double>(std::fabs(ya.f[k] - yr.f[k])));
    echelle = std::max(echelle, static_cast<double>(std::fabs(yr.f[k])));
  }
  EXPECT_LE(ecart / echelle, 1e-4);
}

TEST_P(Noyaux, OneDnnSuitLesBouclesSimples) {
  OptionsPlan options;
  options.sans_code_genere = std::get<1>(GetParam());
  comparer_aux_boucles_simples(std::get<0>(GetParam()), options);
}

// Plans on one thread take another depthwise kernel than plans on several.
TEST(NoyauxSurUnFil, LesConvolutionsEnProfondeurSuiventLesBouclesSimples) {
  const int avant = nombre_fils();
  definir_nombre_fils(1);
  for (const auto& c : cas()) {
    if (c.nom.find("profondeur") == std::string::npos) continue;
    SCOPED_TRACE(c.nom);
    comparer_aux_boucles_simples(c, OptionsPlan{});
  }
  definir_nombre_fils(avant);
}

INSTANTIATE_TEST_SUITE_P(Cas, Noyaux, ::testing::Combine(::testing::ValuesIn(cas()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Cas, bool>>& i) {
                           return std::get<0>(i.param).nom + (std::get<1>(i.param) ? "_sans_code_genere" : "");
                         });

// The hardswish after a convolution gives t / 6 bit for bit as the division does, at the
// values where its shortcut is taken apart: zeros of either sign, the tiniest products,
// overflow to infinity.
TEST(NoyauxSansCodeGenere, LeHardswishDonneLaDivisionAuBitPres) {
  constexpr std::int64_t kCanaux = 16;
  Construction b;
  b.entree("x", {1, kCanaux, 1, 8}).sortie("y");
  std::vector<float> identite(kCanaux * kCanaux, 0.0f);
  for (std::int64_t k = 0; k < kCanaux; ++k) identite[static_cast<std::size_t>(k * kCanaux + k)] = 1.0f;
  b.valeurs("w", {kCanaux, kCanaux, 1, 1}, identite);
  b.noeud("Conv", {"x", "w"}, {"a"});
  scalaire(b, "trois", 3.0f);
  scalaire(b, "zero", 0.0f);
  scalaire(b, "six", 6.0f);
  b.noeud("Add", {"a", "trois"}, {"p"});
  b.noeud("Clip", {"p", "zero", "six"}, {"q"});
  b.noeud("Mul", {"a", "q"}, {"t"});
  b.noeud("Div", {"t", "six"}, {"y"});
  auto m = charger_modele(b.octets());
  ASSERT_TRUE(m.ok()) << m.erreur();
  OptionsPlan sans_code;
  sans_code.sans_code_genere = true;
  auto rapide = preparer_plan(*m, {1, kCanaux, 1, 8}, sans_code);
  auto simple = preparer_plan(*m, {1, kCanaux, 1, 8}, OptionsPlan{true});
  ASSERT_TRUE(rapide.ok()) << rapide.erreur();
  ASSERT_TRUE(simple.ok()) << simple.erreur();
  const float valeurs[] = {0.0f, -3.5f, -3.0f, 1e-35f, -1e-36f, 3e-31f, 1e-20f, 1e38f, -1e38f, 2.9999f, -2.9999f,
                           0.1f, 1.0f / 3.0f, 7.0f, -0.5f, 123.456f};
  Tenseur x;
  x.forme = {1, kCanaux, 1, 8};
  for (std::int64_t k = 0; k < kCanaux * 8; ++k)
    x.f.push_back(valeurs[k % std::size(valeurs)] * (1.0f + static_cast<float>(k / std::size(valeurs)) / 7.0f));
  Tenseur ya, yr;
  executer_les_deux(**rapide, **simple, x, ya, yr);
  if (::testing::Test::HasFatalFailure()) return;
  for (std::size_t k = 0; k < yr.f.size(); ++k) {
    std::uint32_t ba, br;
    std::memcpy(&ba, &ya.f[k], 4);
    std::memcpy(&br, &yr.f[k], 4);
    EXPECT_EQ(ba, br) << "value " << k << ": " << x.f[k] << " gives " << ya.f[k] << " instead of " << yr.f[k];
  }
}
