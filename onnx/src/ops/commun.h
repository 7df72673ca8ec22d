#pragma once
// Helpers shared by the operators: node errors, attribute reading, axes, broadcasting and a
// strided walk that the element loops are built on.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "operateurs.h"

namespace vartel::onnx::ops {

using Infos = std::span<const InfoEntree* const>;
using Tenseurs = std::span<const Tenseur* const>;
using Sorties = std::vector<InfoSortie>;

// "Conv node 'conv_3'" (or "Conv node" when the node has no name).
std::string decrire(const Noeud& noeud);
Echec<std::string> erreur(const Noeud& noeud, const std::string& message);

// Attributes: the one reader of the runner. Integers and floats convert into each other
// (floats saturate toward zero), a single integer reads as a list of one; a missing attribute,
// or one of another type, gives the default.
bool a_attribut(const Noeud& noeud, const char* nom);
std::optional<std::int64_t> attr_entier(const Noeud& noeud, const char* nom);
std::int64_t attr_entier(const Noeud& noeud, const char* nom, std::int64_t defaut);
float attr_reel(const Noeud& noeud, const char* nom, float defaut);
std::string attr_texte(const Noeud& noeud, const char* nom, const std::string& defaut);
std::optional<std::vector<std::int64_t>> attr_entiers(const Noeud& noeud, const char* nom);
std::vector<std::int64_t> attr_entiers(const Noeud& noeud, const char* nom, std::vector<std::int64_t> defaut);
std::optional<std::vector<float>> attr_reels(const Noeud& noeud, const char* nom);
const Tenseur* attr_tenseur(const Noeud& noeud, const char* nom);

// Input k when present (nullptr otherwise: absent, or beyond the given inputs).
inline const InfoEntree* entree(Infos entrees, std::size_t k) { return k < entrees.size() ? entrees[k] : nullptr; }

// The values of a tensor as integers (f32 values are truncated).
std::vector<std::int64_t> entiers_de(const Tenseur& t);
std::vector<float> reels_de(const Tenseur& t);

// The constant integer values of an optional input, or an error naming what it holds.
Resultat<std::optional<std::vector<std::int64_t>>> valeurs_constantes(const Noeud& noeud, Infos entrees, std::size_t k,
                                                                      const char* role);

// Axis in [-rang, rang) made non-negative.
Resultat<std::int64_t> normaliser_axe(const Noeud& noeud, std::int64_t axe, std::int64_t rang);
// Several axes, each once.
Resultat<std::vector<std::int64_t>> normaliser_axes(const Noeud& noeud, const std::vector<std::int64_t>& axes,
                                                    std::int64_t rang);

// Numpy multidirectional broadcasting of two shapes.
Resultat<Forme> diffuser(const Noeud& noeud, const Forme& a, const Forme& b);

std::string texte_forme(const Forme& forme);
std::vector<std::int64_t> pas_contigus(const Forme& forme);
// Strides of an input read through broadcasting into `sortie` (0 on broadcast axes).
std::vector<std::int64_t> pas_diffuses(const Forme& entree, const Forme& sortie);

// Walks `forme` in row-major order; for every innermost run calls
// f(debuts, longueur, pas_internes) with one start offset and one inner stride per operand.
// Axes of extent 1 are dropped and contiguous axes merged first, so runs are as long as possible.
template <std::size_t K, class F>
void parcourir(const Forme& forme, const std::array<std::vector<std::int64_t>, K>& pas,
               const std::array<std::int64_t, K>& bases, F&& f) {
  for (auto d : forme)
    if (d == 0) return;
  std::vector<std::int64_t> dims;
  std::array<std::vector<std::int64_t>, K> p;
  for (std::size_t a = 0; a < forme.size(); ++a) {
    if (forme[a] == 1) continue;
    bool fusion = !dims.empty();
    for (std::size_t k = 0; k < K && fusion; ++k) fusion = p[k].back() == pas[k][a] * forme[a];
    if (fusion) {
      dims.back() *= forme[a];
      for (std::size_t k = 0; k < K; ++k) p[k].back() = pas[k][a];
    } else {
      dims.push_back(forme[a]);
      for (std::size_t k = 0; k < K; ++k) p[k].push_back(pas[k][a]);
    }
  }
  std::array<std::int64_t, K> internes{};
  if (dims.empty()) {
    f(bases, std::int64_t{1}, internes);
    return;
  }
  const std::size_t r = dims.size();
  for (std::size_t k = 0; k < K; ++k) internes[k] = p[k][r - 1];
  const std::int64_t longueur = dims[r - 1];
  std::vector<std::int64_t> compteur(r - 1, 0);
  std::array<std::int64_t, K> debuts = bases;
  while (true) {
    f(debuts, longueur, internes);
    std::size_t a = r - 1;
    while (a > 0) {
      --a;
      ++compteur[a];
      for (std::size_t k = 0; k < K; ++k) debuts[k] += p[k][a];
      if (compteur[a] < dims[a]) break;
      for (std::size_t k = 0; k < K; ++k) debuts[k] -= p[k][a] * dims[a];
      compteur[a] = 0;
      if (a == 0) return;
    }
    if (r == 1) return;
  }
}

// What the shape rules know of tensors at hand: every value.
struct InfosConnues {
  explicit InfosConnues(Tenseurs tenseurs);
  InfosConnues(const InfosConnues&) = delete;
  InfosConnues& operator=(const InfosConnues&) = delete;
  std::vector<InfoEntree> infos;
  std::vector<const InfoEntree*> pointeurs;
};

// Gives `t` the type and shape, its values zero, reusing its storage.
void preparer(Tenseur& t, TypeElement type, const Forme& forme);

// Operators. Each shape rule is also what the reference loop uses to size its outputs, so the
// loops receive outputs already shaped, and only fill them.
#define VARTEL_OPERATEUR(nom)                                                    \
  Resultat<Sorties> inferer_##nom(const Noeud& noeud, Infos entrees, int opset); \
  Resultat<void> executer_##nom(const Noeud& noeud, Tenseurs entrees, int opset, std::vector<Tenseur>& sorties);

VARTEL_OPERATEUR(binaire)  // Add Sub Mul Div Pow
VARTEL_OPERATEUR(unaire)   // Relu Sigmoid HardSigmoid Sqrt Identity
VARTEL_OPERATEUR(clip)
VARTEL_OPERATEUR(cast)
VARTEL_OPERATEUR(constant)
VARTEL_OPERATEUR(shape)
VARTEL_OPERATEUR(reshape)  // Reshape Flatten Squeeze Unsqueeze
VARTEL_OPERATEUR(concat)
VARTEL_OPERATEUR(slice)
VARTEL_OPERATEUR(gather)
VARTEL_OPERATEUR(transpose)
VARTEL_OPERATEUR(conv)
VARTEL_OPERATEUR(conv_transpose)
VARTEL_OPERATEUR(matmul)
VARTEL_OPERATEUR(average_pool)
VARTEL_OPERATEUR(max_pool)
VARTEL_OPERATEUR(global_average_pool)
VARTEL_OPERATEUR(batch_normalization)
VARTEL_OPERATEUR(softmax)
VARTEL_OPERATEUR(reduce_mean)
VARTEL_OPERATEUR(resize)  // Resize Upsample

#undef VARTEL_OPERATEUR

}  // namespace vartel::onnx::ops
