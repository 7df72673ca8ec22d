// Channels-last loops: element-wise binaries, per-channel scaling, integer nearest
// upsampling and channel concatenation, so that data oneDNN left channels-last can stay so.
#include <cstring>

#include "travail.h"

namespace vartel::onnx {

bool disposition_indifferente(const Forme& f) { return f.size() != 4 || f[1] == 1 || f[2] * f[3] == 1; }

namespace {

bool nhwc(const Travail& w, const std::string& nom) {
  return !nom.empty() && w.nhwc[static_cast<std::size_t>(w.trouver(nom))];
}
const InfoSortie& info(const Travail& w, const std::string& nom) {
  return w.infos[static_cast<std::size_t>(w.trouver(nom))];
}
bool f32_4d(const InfoSortie& i) { return i.type == TypeElement::F32 && i.forme.size() == 4; }

std::string texte(const Noeud& n, const char* nom, const char* defaut) {
  auto it = n.attributs.find(nom);
  if (it == n.attributs.end() || !std::holds_alternative<std::string>(it->second)) return defaut;
  return std::get<std::string>(it->second);
}

bool resize_entier(const Travail& w, const Noeud& n) {
  if (w.opset < 11 || n.entrees.empty() || !nhwc(w, n.entrees[0])) return false;
  if (texte(n, "mode", "nearest") != "nearest" || texte(n, "coordinate_transformation_mode", "half_pixel") != "asymmetric" ||
      texte(n, "nearest_mode", "round_prefer_floor") != "floor")
    return false;
  const auto& in = info(w, n.entrees[0]).forme;
  const auto& out = info(w, n.sorties[0]).forme;
  if (in.size() != 4 || out.size() != 4 || in[0] != out[0] || in[1] != out[1] || in[2] == 0 || in[3] == 0 ||
      out[2] % in[2] || out[3] % in[3])
    return false;
  if (n.entrees.size() > 2 && !n.entrees[2].empty()) {  // scales must be the exact integer factors
    const Tenseur* sc = w.constante(n.entrees[2]);
    if (!sc || sc->f.size() != 4) return sc && sc->f.empty();
    const float attendu[4] = {1.0f, 1.0f, static_cast<float>(out[2] / in[2]), static_cast<float>(out[3] / in[3])};
    for (int k = 0; k < 4; ++k)
      if (sc->f[static_cast<std::size_t>(k)] != attendu[k]) return false;
  }
  return true;
}

}  // namespace

Rapide chemin_rapide(const Travail& w, const Noeud& n) {
  if (n.sorties.size() != 1 || n.entrees.empty()) return Rapide::Non;
  const auto& out = info(w, n.sorties[0]);
  if (!f32_4d(out) || disposition_indifferente(out.forme)) return Rapide::Non;
  if ((n.op == "Add" || n.op == "Mul" || n.op == "Sub" || n.op == "Div") && n.entrees.size() == 2) {
    const auto& a = info(w, n.entrees[0]);
    const auto& b = info(w, n.entrees[1]);
    if (!f32_4d(a) || !f32_4d(b)) return Rapide::Non;
    if (a.forme == out.forme && b.forme == out.forme && nhwc(w, n.entrees[0]) && nhwc(w, n.entrees[1]))
      return Rapide::BinaireNhwc;
    const Forme canal{out.forme[0], out.forme[1], 1, 1};
    if (n.op == "Mul" && a.forme == out.forme && b.forme == canal && nhwc(w, n.entrees[0])) return Rapide::MulCanalNhwc;
    return Rapide::Non;
  }
  if (n.op == "Resize" && resize_entier(w, n)) return Rapide::ResizeNhwc;
  if (n.op == "Concat") {
    auto it = n.attributs.find("axis");
    if (it == n.attributs.end() || !std::holds_alternative<std::int64_t>(it->second)) return Rapide::Non;
    const auto axe = std::get<std::int64_t>(it->second);
    if (axe != 1 && axe != -3) return Rapide::Non;
    for (const auto& e : n.entrees)
      if (e.empty() || !f32_4d(info(w, e)) || !(nhwc(w, e) || disposition_indifferente(info(w, e).forme)))
        return Rapide::Non;
    return Rapide::ConcatCanalNhwc;
  }
  return Rapide::Non;
}

void executer_rapide(const Etape& e, std::span<const Tenseur* const> entrees, Tenseur& y) {
  const auto& f = y.forme;
  const std::int64_t N = f[0], C = f[1], H = f[2], W = f[3];
  float* d = y.f.data();
  switch (e.rapide) {
    case Rapide::BinaireNhwc: {
      const float* a = entrees[0]->f.data();
      const float* b = entrees[1]->f.data();
      const auto n = static_cast<std::int64_t>(y.f.size());
      const char op = e.noeud.op[0] == 'A' ? '+' : e.noeud.op[0] == 'M' ? '*' : e.noeud.op[0] == 'S' ? '-' : '/';
#pragma omp parallel for schedule(static)
      for (std::int64_t k = 0; k < n; ++k)
        d[k] = op == '+' ? a[k] + b[k] : op == '*' ? a[k] * b[k] : op == '-' ? a[k] - b[k] : a[k] / b[k];
      break;
    }
    case Rapide::MulCanalNhwc: {
      const float* a = entrees[0]->f.data();
      const float* s = entrees[1]->f.data();
#pragma omp parallel for collapse(2) schedule(static)
      for (std::int64_t n = 0; n < N; ++n)
        for (std::int64_t p = 0; p < H * W; ++p) {
          const float* x = a + (n * H * W + p) * C;
          float* z = d + (n * H * W + p) * C;
          const float* sc = s + n * C;
          for (std::int64_t c = 0; c < C; ++c) z[c] = x[c] * sc[c];
        }
      break;
    }
    case Rapide::ResizeNhwc: {
      const auto& fi = entrees[0]->forme;
      const std::int64_t h = fi[2], w = fi[3], fy = H / h, fx = W / w;
      const float* a = entrees[0]->f.data();
#pragma omp parallel for collapse(2) schedule(static)
      for (std::int64_t n = 0; n < N; ++n)
        for (std::int64_t yy = 0; yy < H; ++yy)
          for (std::int64_t xx = 0; xx < W; ++xx)
            std::memcpy(d + ((n * H + yy) * W + xx) * C, a + ((n * h + yy / fy) * w + xx / fx) * C,
                        static_cast<std::size_t>(C) * sizeof(float));
      break;
    }
    case Rapide::ConcatCanalNhwc: {
#pragma omp parallel for collapse(2) schedule(static)
      for (std::int64_t n = 0; n < N; ++n)
        for (std::int64_t p = 0; p < H * W; ++p) {
          float* z = d + (n * H * W + p) * C;
          for (const Tenseur* t : entrees) {
            const std::int64_t c = t->forme[1];
            std::memcpy(z, t->f.data() + (n * H * W + p) * c, static_cast<std::size_t>(c) * sizeof(float));
            z += c;
          }
        }
      break;
    }
    case Rapide::Non: break;
  }
}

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
      const std::int64_t base = n * C * HW;
      if (vers_nhwc)
        for (std::int64_t p = 0; p < HW; ++p) b[base + p * C + c] = a[base + c * HW + p];
      else
        for (std::int64_t p = 0; p < HW; ++p) b[base + c * HW + p] = a[base + p * C + c];
    }
}

}  // namespace vartel::onnx
