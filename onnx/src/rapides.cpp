// Channels-last loops: element-wise binaries, per-channel scaling (with a residual, and an
// upsampled addend), integer nearest upsampling and channel concatenation, so that data
// oneDNN left channels-last can stay so.
#include <algorithm>
#include <cstring>
#include <vector>

#include "commun.h"
#include "preparation.h"

namespace vartel::onnx {

// True when channels-first and channels-last hold the same float sequence, so no conversion is
// needed. With shape {2, 8, 1, 1}, value (n, c) sits at n * 8 + c in both.
bool disposition_indifferente(const Forme& f) { return f.size() != 4 || f[1] == 1 || f[2] * f[3] == 1; }

namespace {

// An omitted optional input has an empty name and counts as not channels-last; that test must
// precede the lookup, whose result is used as an index.
bool nhwc(const GrapheEnPreparation& graphe, const std::string& nom) {
  return !nom.empty() && graphe.nhwc[static_cast<std::size_t>(graphe.trouver(nom))];
}
// Unlike nhwc, this does not test for an empty name, hence the e.empty() check before it in the
// Concat case.
const InfoSortie& info(const GrapheEnPreparation& graphe, const std::string& nom) {
  return graphe.infos[static_cast<std::size_t>(graphe.trouver(nom))];
}
bool f32_4d(const InfoSortie& i) { return i.type == TypeElement::F32 && i.forme.size() == 4; }

// Accepts only a Resize whose output row y reads input row y / factor in integer division. Going
// from 2 rows to 6, the factor is 3 and row 5 reads row 1.
bool resize_entier(const GrapheEnPreparation& graphe, const Noeud& noeud) {
  if (graphe.opset < 11 || noeud.entrees.empty() || !nhwc(graphe, noeud.entrees[0])) return false;
  // The fallbacks are ONNX's defaults, so a node that leaves out either coordinate attribute is
  // refused.
  if (ops::attr_texte(noeud, "mode", "nearest") != "nearest" || ops::attr_texte(noeud, "coordinate_transformation_mode", "half_pixel") != "asymmetric" ||
      ops::attr_texte(noeud, "nearest_mode", "round_prefer_floor") != "floor")
    return false;
  const auto& in = info(graphe, noeud.entrees[0]).forme;
  const auto& out = info(graphe, noeud.sorties[0]).forme;
  // The zero tests come before the remainders, which would otherwise divide by zero. Shrinking
  // fails here too: 2 % 4 is not 0.
  if (in.size() != 4 || out.size() != 4 || in[0] != out[0] || in[1] != out[1] || in[2] == 0 || in[3] == 0 ||
      out[2] % in[2] || out[3] % in[3])
    return false;
  if (noeud.entrees.size() > 2 && !noeud.entrees[2].empty()) {  // scales must be the exact integer factors
    const Tenseur* sc = graphe.constante(noeud.entrees[2]);
    // Scales unknown before the run refuse the node. An empty constant is accepted, the factors
    // then following from the shapes alone.
    if (!sc || sc->f.size() != 4) return sc && sc->f.empty();
    // Whole shape ratios are not enough: 3 rows scaled by 2.1 give 6, a ratio of 2, yet row 4
    // reads floor(4 / 2.1) = 1, not 4 / 2 = 2.
    const float attendu[4] = {1.0f, 1.0f, static_cast<float>(out[2] / in[2]), static_cast<float>(out[3] / in[3])};
    for (int k = 0; k < 4; ++k)
      if (sc->f[static_cast<std::size_t>(k)] != attendu[k]) return false;
  }
  return true;
}

// Where block b of a pixel's channels starts: channels-last (one block, all C), or 16-channel
// blocks (nChw16c: block b of image n is an H*W plane of 16-value pixels).
inline std::int64_t place_bloc(bool blocs16, std::int64_t n, std::int64_t pixel, std::int64_t b, std::int64_t C,
                               std::int64_t hw) {
  // With C = 32 and hw = 6, pixel 2 of image 0 has its block 1 at (6 + 2) * 16 = 128.
  // Channels-last ignores b and gives 2 * 32 = 64.
  return blocs16 ? n * C * hw + (b * hw + pixel) * 16 : (n * hw + pixel) * C;
}

// Channels-last inputs concatenated along channels into 16-channel blocks (whole blocks):
// pixel by pixel, its channels gathered in one buffer, then its blocks copied out whole
// (a block may straddle two inputs).
void concatener_en_blocs16(std::span<const Tenseur* const> entrees, Tenseur& y) {
  // C must be a multiple of 16, since C / 16 drops a remainder, and must equal the sum of the
  // inputs' channels, or the gathering buffer is overrun or left partly stale.
  const auto& f = y.forme;
  const std::int64_t N = f[0], C = f[1], hw = f[2] * f[3];
  float* d = y.f.data();
#pragma omp parallel
  {
    // Declared inside the parallel region but outside the loop: one buffer per thread, reused for
    // its pixels.
    std::vector<float> canaux(static_cast<std::size_t>(C));
#pragma omp for collapse(2) schedule(static)
    for (std::int64_t n = 0; n < N; ++n)
      for (std::int64_t p = 0; p < hw; ++p) {
        float* z = canaux.data();
        for (const Tenseur* t : entrees) {
          const std::int64_t c = t->forme[1];
          std::memcpy(z, t->f.data() + (n * hw + p) * c, static_cast<std::size_t>(c) * sizeof(float));
          z += c;
        }
        for (std::int64_t b = 0; b < C / 16; ++b)
          std::memcpy(d + place_bloc(true, n, p, b, C, hw), canaux.data() + b * 16, 16 * sizeof(float));
      }
  }
}

}  // namespace

// Chooses the loop from types, shapes and layouts known at preparation; Aucune leaves the node to
// another path. The two MulParCanalPlus variants that executer_boucle_nhwc also runs are not
// chosen here.
BoucleNhwc boucle_nhwc(const GrapheEnPreparation& graphe, const Noeud& noeud) {
  if (noeud.sorties.size() != 1 || noeud.entrees.empty()) return BoucleNhwc::Aucune;
  const auto& out = info(graphe, noeud.sorties[0]);
  if (!f32_4d(out) || disposition_indifferente(out.forme)) return BoucleNhwc::Aucune;
  if ((noeud.op == "Add" || noeud.op == "Mul" || noeud.op == "Sub" || noeud.op == "Div") && noeud.entrees.size() == 2) {
    const auto& a = info(graphe, noeud.entrees[0]);
    const auto& b = info(graphe, noeud.entrees[1]);
    if (!f32_4d(a) || !f32_4d(b)) return BoucleNhwc::Aucune;
    // Equal shapes and equal layouts let one flat index address both operands and the result.
    if (a.forme == out.forme && b.forme == out.forme && nhwc(graphe, noeud.entrees[0]) && nhwc(graphe, noeud.entrees[1]))
      return BoucleNhwc::Binaire;
    const Forme canal{out.forme[0], out.forme[1], 1, 1};
    // The scales need no layout test, being one pixel per image. They must be the second operand,
    // as the loop reads them from entrees[1].
    if (noeud.op == "Mul" && a.forme == out.forme && b.forme == canal && nhwc(graphe, noeud.entrees[0])) return BoucleNhwc::MulParCanal;
    return BoucleNhwc::Aucune;
  }
  if (noeud.op == "Resize" && resize_entier(graphe, noeud)) return BoucleNhwc::ResizeEntier;
  if (noeud.op == "Concat") {
    const auto axe = ops::attr_entier(noeud, "axis");
    // At rank 4, axis -3 is the channel axis 1.
    if (!axe || (*axe != 1 && *axe != -3)) return BoucleNhwc::Aucune;
    for (const auto& e : noeud.entrees)
      if (e.empty() || !f32_4d(info(graphe, e)) || !(nhwc(graphe, e) || disposition_indifferente(info(graphe, e).forme)))
        return BoucleNhwc::Aucune;
    return BoucleNhwc::ConcatCanaux;
  }
  return BoucleNhwc::Aucune;
}

// Trusts the choice made by boucle_nhwc: shapes are not checked again, and y must already have its
// shape and storage.
void executer_boucle_nhwc(const Etape& etape, std::span<const Tenseur* const> entrees, Tenseur& y) {
  const auto& f = y.forme;
  const std::int64_t N = f[0], C = f[1], H = f[2], W = f[3];
  float* d = y.f.data();
  switch (etape.boucle) {
    case BoucleNhwc::Binaire: {
      const float* a = entrees[0]->f.data();
      const float* b = entrees[1]->f.data();
      const auto n = static_cast<std::int64_t>(y.f.size());
      // The first letter is enough to tell Add, Mul, Sub and Div apart.
      const char op = etape.noeud.op[0] == 'A' ? '+' : etape.noeud.op[0] == 'M' ? '*' : etape.noeud.op[0] == 'S' ? '-' : '/';
#pragma omp parallel for schedule(static)
      for (std::int64_t k = 0; k < n; ++k)
        d[k] = op == '+' ? a[k] + b[k] : op == '*' ? a[k] * b[k] : op == '-' ? a[k] - b[k] : a[k] / b[k];
      break;
    }
    case BoucleNhwc::MulParCanal:
    case BoucleNhwc::MulParCanalPlusEntree: {
      const float* a = entrees[0]->f.data();
      const float* s = entrees[1]->f.data();
      const bool plus = etape.boucle == BoucleNhwc::MulParCanalPlusEntree;
#pragma omp parallel for collapse(2) schedule(static)
      for (std::int64_t n = 0; n < N; ++n)
        for (std::int64_t p = 0; p < H * W; ++p) {
          const float* x = a + (n * H * W + p) * C;
          float* z = d + (n * H * W + p) * C;
          // One row of C scales per image, shared by all its pixels.
          const float* sc = s + n * C;
          // z may be x itself, never the scales: each element is read before it is written,
          // which the compiler cannot see on its own (it left these loops scalar).
          if (plus) {
#pragma omp simd
            for (std::int64_t c = 0; c < C; ++c) z[c] = x[c] * sc[c] + x[c];
          } else {
#pragma omp simd
            for (std::int64_t c = 0; c < C; ++c) z[c] = x[c] * sc[c];
          }
        }
      break;
    }
    case BoucleNhwc::MulParCanalPlusEntreeEtAgrandie: {
      // Evaluated as the three steps it stands for: (x * s + x) + up(p).
      const float* a = entrees[0]->f.data();
      const float* s = entrees[1]->f.data();
      const float* p = entrees[2]->f.data();
      // The factors must be whole: with H = 8 and h = 4, fy is 2 and row 5 reads row 2.
      const std::int64_t h = entrees[2]->forme[2], w = entrees[2]->forme[3], fy = H / h, fx = W / w;
      // Pixel by pixel, its blocks one after the other: as fast as channels-last here, where
      // each block's plane written along a row took twice as long.
      const std::int64_t blocs = etape.ecrit_blocs16 ? C / 16 : 1, par_bloc = C / blocs;
#pragma omp parallel for collapse(2) schedule(static)
      for (std::int64_t n = 0; n < N; ++n)
        for (std::int64_t yy = 0; yy < H; ++yy)
          for (std::int64_t xx = 0; xx < W; ++xx) {
            const float* x = a + ((n * H + yy) * W + xx) * C;
            const float* q = p + ((n * h + yy / fy) * w + xx / fx) * C;
            const float* sc = s + n * C;
            for (std::int64_t b = 0; b < blocs; ++b) {
              // Here the output must not overlap any input, unlike the in-place use allowed above.
              // The inputs stay channels-last even when the output is in blocks.
              float* __restrict z = d + place_bloc(etape.ecrit_blocs16, n, yy * W + xx, b, C, H * W);
              const std::int64_t c0 = b * par_bloc;
              if (etape.ecrit_blocs16)
                for (std::int64_t c = 0; c < 16; ++c) z[c] = (x[c0 + c] * sc[c0 + c] + x[c0 + c]) + q[c0 + c];
              else
                for (std::int64_t c = 0; c < par_bloc; ++c) z[c] = (x[c] * sc[c] + x[c]) + q[c];
            }
          }
      break;
    }
    case BoucleNhwc::ResizeEntier: {
      const auto& fi = entrees[0]->forme;
      // The local graphe is the input's width. With 3 columns enlarged to 6, fx is 2 and columns 0
      // to 5 read 0, 0, 1, 1, 2, 2.
      const std::int64_t h = fi[2], graphe = fi[3], fy = H / h, fx = W / graphe;
      const float* a = entrees[0]->f.data();
#pragma omp parallel for collapse(2) schedule(static)
      for (std::int64_t n = 0; n < N; ++n)
        for (std::int64_t yy = 0; yy < H; ++yy)
          for (std::int64_t xx = 0; xx < W; ++xx)
            std::memcpy(d + ((n * H + yy) * W + xx) * C, a + ((n * h + yy / fy) * graphe + xx / fx) * C,
                        static_cast<std::size_t>(C) * sizeof(float));
      break;
    }
    case BoucleNhwc::ConcatCanaux: {
      if (etape.ecrit_blocs16) {
        concatener_en_blocs16(entrees, y);
        break;
      }
#pragma omp parallel for collapse(2) schedule(static)
      for (std::int64_t n = 0; n < N; ++n)
        for (std::int64_t p = 0; p < H * W; ++p) {
          float* z = d + (n * H * W + p) * C;
          for (const Tenseur* t : entrees) {
            // Each input is stepped by its own channel count, the output by C.
            const std::int64_t c = t->forme[1];
            std::memcpy(z, t->f.data() + (n * H * W + p) * c, static_cast<std::size_t>(c) * sizeof(float));
            z += c;
          }
        }
      break;
    }
    case BoucleNhwc::Aucune: break;
  }
}

// The shape stays in N, C, H, W order either way, so the caller must remember which layout t
// holds. s and t must be distinct, or values would be overwritten before being read.
void convertir_disposition(const Tenseur& s, Tenseur& t, bool vers_nhwc) {
  const auto& f = s.forme;
  const std::int64_t N = f[0], C = f[1], HW = f[2] * f[3];
  t.type = s.type;
  t.forme = s.forme;
  t.f.resize(s.f.size());
  const float* a = s.f.data();
  float* b = t.f.data();
#pragma omp parallel for collapse(2) schedule(static)
  for (std::int64_t n = 0; n < N; ++n)
    for (std::int64_t c = 0; c < C; ++c) {
      // An image starts at the same offset in both layouts; only the order within it changes. With
      // C = 3 and HW = 4, channel 1 of pixel 2 moves from 6 to 7.
      const std::int64_t base = n * C * HW;
      if (vers_nhwc)
        for (std::int64_t p = 0; p < HW; ++p) b[base + p * C + c] = a[base + c * HW + p];
      else
        for (std::int64_t p = 0; p < HW; ++p) b[base + c * HW + p] = a[base + p * C + c];
    }
}

}  // namespace vartel::onnx
