// MatMul with numpy semantics: batched, broadcast batch axes, 1-D operands promoted then dropped.
#include "commun.h"

namespace vartel::onnx::ops {

namespace {

// Multiplies f32 tensors as stacks of matrices. geometrie turns the two operand shapes into batch
// shapes, matrix extents and an output shape; inference publishes that shape, and the run derives
// the same geometry again from the actual tensors. The run then walks the broadcast batch and
// hands each pair of matrices to produit. It dereferences the geometry untested, so the shapes
// must already have passed inference and sorties[0] must be sized.
struct ProduitMatrices {
  Forme lots;            // broadcast batch shape
  Forme lots_a, lots_b;  // each operand's batch shape
  std::int64_t m = 1, k = 1, n = 1;
  Forme sortie;
};

// Shapes [2, 1, 3, 4] and [5, 4, 6] give batches [2, 1] and [5], broadcast to [2, 5], with m = 3,
// k = 4, n = 6 and output [2, 5, 3, 6].
Resultat<ProduitMatrices> geometrie(const Noeud& noeud, const Forme& a, const Forme& b) {
  if (a.empty() || b.empty()) return erreur(noeud, "the inputs must have rank 1 or more");
  ProduitMatrices p;
  const bool a_vecteur = a.size() == 1, b_vecteur = b.size() == 1;
  p.m = a_vecteur ? 1 : a[a.size() - 2];
  p.k = a.back();
  const std::int64_t kb = b_vecteur ? b[0] : b[b.size() - 2];
  p.n = b_vecteur ? 1 : b.back();
  if (p.k != kb) return erreur(noeud, "shapes " + texte_forme(a) + " and " + texte_forme(b) + " cannot be multiplied");
  p.lots_a = a_vecteur ? Forme{} : Forme(a.begin(), a.end() - 2);
  p.lots_b = b_vecteur ? Forme{} : Forme(b.begin(), b.end() - 2);
  auto lots = diffuser(noeud, p.lots_a, p.lots_b);
  VARTEL_PROPAGER(lots);
  p.lots = *lots;
  p.sortie = p.lots;
  // The 1 standing in for a vector's missing axis serves the arithmetic only: [4] by [4] leaves an
  // empty shape, yet m = n = 1 still yields one value.
  if (!a_vecteur) p.sortie.push_back(p.m);
  if (!b_vecteur) p.sortie.push_back(p.n);
  return p;
}

// c[m, n] = a[m, k] b[k, n], rows of b streamed so the inner loop is contiguous.
void produit(const float* a, const float* b, float* c, std::int64_t m, std::int64_t k, std::int64_t n) {
  for (std::int64_t i = 0; i < m; ++i) {
    float* ligne = c + i * n;
    // Cleared first because the loop below accumulates; with k = 0 the row stays zero.
    for (std::int64_t j = 0; j < n; ++j) ligne[j] = 0.0f;
    for (std::int64_t t = 0; t < k; ++t) {
      const float v = a[i * k + t];
      const float* lb = b + t * n;
      for (std::int64_t j = 0; j < n; ++j) ligne[j] += v * lb[j];
    }
  }
}

}  // namespace

Resultat<Sorties> inferer_matmul(const Noeud& noeud, Infos entrees, int) {
  if (entrees[0]->type != TypeElement::F32 || entrees[1]->type != TypeElement::F32)
    return erreur(noeud, "the inputs must be f32");
  auto p = geometrie(noeud, entrees[0]->forme, entrees[1]->forme);
  VARTEL_PROPAGER(p);
  return Sorties{{TypeElement::F32, p->sortie}};
}

Resultat<void> executer_matmul(const Noeud& noeud, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  const Tenseur& a = *entrees[0];
  const Tenseur& b = *entrees[1];
  const auto p = *geometrie(noeud, a.forme, b.forme);
  const std::int64_t ta = p.m * p.k, tb = p.k * p.n, tc = p.m * p.n;
  const float* pa = a.f.data();
  const float* pb = b.f.data();
  float* pc = sorties[0].f.data();
  if (tc == 0) return {};
  // These steps count whole matrices, so the callback scales them by ta, tb and tc.
  const std::array<std::vector<std::int64_t>, 3> pas{pas_diffuses(p.lots_a, p.lots), pas_diffuses(p.lots_b, p.lots),
                                                     pas_contigus(p.lots)};
  parcourir<3>(p.lots, pas, {0, 0, 0},
               [&](const std::array<std::int64_t, 3>& d, std::int64_t l, const std::array<std::int64_t, 3>& i) {
                 for (std::int64_t t = 0; t < l; ++t)
                   produit(pa + (d[0] + t * i[0]) * ta, pb + (d[1] + t * i[1]) * tb, pc + (d[2] + t * i[2]) * tc, p.m,
                           p.k, p.n);
               });
  return {};
}

}  // namespace vartel::onnx::ops
