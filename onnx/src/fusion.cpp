// Fusion: a Conv, ConvTranspose or MatMul absorbs the affine nodes that follow it (batch
// normalisation, per-channel scale and shift folded into its weights) and then its
// activations and a residual Add, which run as oneDNN post-ops.
// A layer normalisation spelt out node by node runs as one step of our own.
// Sections: the graph's uses and constants · chains of fused nodes · the fuser · labels · layer
// normalisation · layouts · fusion and kernel choice.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "commun.h"
#include "preparation.h"

namespace vartel::onnx {

namespace {

struct Graphe {
  GrapheEnPreparation& graphe;
  std::vector<std::vector<std::size_t>> lecteurs;  // per slot: nodes that read it
  std::vector<bool> sortie_graphe;
  std::vector<bool> absorbe;

  explicit Graphe(GrapheEnPreparation& t) : graphe(t), lecteurs(t.infos.size()), sortie_graphe(t.infos.size()), absorbe(t.noeuds.size()) {
    for (std::size_t k = 0; k < t.noeuds.size(); ++k)
      for (const auto& e : t.noeuds[k].entrees)
        if (!e.empty()) lecteurs[static_cast<std::size_t>(t.trouver(e))].push_back(k);
    for (int s : t.sorties_graphe) sortie_graphe[static_cast<std::size_t>(s)] = true;
  }

  // Readers of an intermediate value that may disappear inside a fused step.
  std::vector<std::size_t> lecteurs_internes(const std::string& nom) const {
    const auto s = static_cast<std::size_t>(graphe.trouver(nom));
    if (sortie_graphe[s]) return {};
    return lecteurs[s];
  }
  std::optional<std::size_t> seul_lecteur(const std::string& nom) const {
    auto l = lecteurs_internes(nom);
    if (l.size() != 1) return std::nullopt;
    return l[0];
  }
  const Noeud& noeud(std::size_t k) const { return graphe.noeuds[k]; }
};

std::optional<float> scalaire(const GrapheEnPreparation& graphe, const std::string& nom) {
  const Tenseur* t = graphe.constante(nom);
  if (!t || t->type != TypeElement::F32 || t->f.size() != 1) return std::nullopt;
  return t->f[0];
}

// A constant that broadcasts along one axis only (`axe` of an output of rank `rang`).
std::optional<std::vector<float>> par_axe(const GrapheEnPreparation& graphe, const std::string& nom, std::size_t axe, std::size_t rang,
                                          std::int64_t taille) {
  const Tenseur* t = graphe.constante(nom);
  if (!t || t->type != TypeElement::F32 || t->forme.size() > rang) return std::nullopt;
  if (t->f.size() == 1) return std::vector<float>(static_cast<std::size_t>(taille), t->f[0]);
  const std::size_t decale = rang - t->forme.size();
  for (std::size_t k = 0; k < t->forme.size(); ++k) {
    const std::int64_t attendu = k + decale == axe ? taille : 1;
    if (t->forme[k] != attendu) return std::nullopt;
  }
  if (static_cast<std::int64_t>(t->f.size()) != taille) return std::nullopt;
  return std::vector<float>(t->f.begin(), t->f.end());
}

// A 1-D constant of `taille` values (batch normalisation parameters).
std::optional<std::vector<float>> vecteur(const GrapheEnPreparation& graphe, const std::string& nom, std::int64_t taille) {
  const Tenseur* t = graphe.constante(nom);
  if (!t || t->type != TypeElement::F32 || t->forme.size() != 1 || t->forme[0] != taille) return std::nullopt;
  return std::vector<float>(t->f.begin(), t->f.end());
}

// The other input of a two-input node, given one of them.
std::optional<std::string> autre(const Noeud& noeud, const std::string& cur) {
  if (noeud.entrees.size() != 2) return std::nullopt;
  if (noeud.entrees[0] == cur && noeud.entrees[1] != cur) return noeud.entrees[1];
  if (noeud.entrees[1] == cur && noeud.entrees[0] != cur) return noeud.entrees[0];
  return std::nullopt;
}

std::optional<std::pair<float, float>> bornes_clip(const GrapheEnPreparation& graphe, const Noeud& noeud) {
  constexpr float inf = std::numeric_limits<float>::max();
  if (graphe.opset < 11) return std::pair{ops::attr_reel(noeud, "min", -inf), ops::attr_reel(noeud, "max", inf)};
  float lo = -inf, hi = inf;
  if (noeud.entrees.size() > 1 && !noeud.entrees[1].empty()) {
    auto v = scalaire(graphe, noeud.entrees[1]);
    if (!v) return std::nullopt;
    lo = *v;
  }
  if (noeud.entrees.size() > 2 && !noeud.entrees[2].empty()) {
    auto v = scalaire(graphe, noeud.entrees[2]);
    if (!v) return std::nullopt;
    hi = *v;
  }
  return std::pair{lo, hi};
}

bool proche(float a, float b) { return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(b)); }

// The fused step being built.
struct Chaine {
  Noeud noeud;  // the leading node, inputs rewritten to fused weights
  std::string cur;
  std::vector<std::size_t> absorbes;
  std::vector<PostOp> post;
  int addend = -1;
  std::string signature;  // names the derived weights in the model's cache
  // Affine fold still open: y = x*echelle + decalage per output channel.
  std::vector<float> echelle, decalage;
  bool affine = false;
};

struct Fusionneur {
  Graphe& g;
  GrapheEnPreparation& graphe;

  std::size_t rang_sortie(const Chaine& c) const {
    return graphe.infos[static_cast<std::size_t>(graphe.trouver(c.cur))].forme.size();
  }
  std::int64_t canaux(const Chaine& c) const {
    const auto& f = graphe.infos[static_cast<std::size_t>(graphe.trouver(c.cur))].forme;
    if (c.noeud.op == "MatMul") return f.empty() ? 0 : f.back();
    return f.size() < 2 ? 0 : f[1];
  }
  std::size_t axe(const Chaine& c) const { return c.noeud.op == "MatMul" ? rang_sortie(c) - 1 : 1; }

  void absorber(Chaine& c, std::size_t j, const std::string& nouveau) {
    c.absorbes.push_back(j);
    g.absorbe[j] = true;
    c.cur = nouveau;
    c.signature += "|" + nouveau;
  }

  // Folds into the weights: BatchNormalization, per-channel Mul/Add/Sub/Div by a constant.
  bool plier_affine(Chaine& c, std::size_t j) {
    if (!c.affine) return false;
    const Noeud& n = g.noeud(j);
    const std::int64_t C = canaux(c);
    const std::size_t r = rang_sortie(c), a = axe(c);
    if (C <= 0) return false;
    const auto uC = static_cast<std::size_t>(C);
    if (n.op == "BatchNormalization" && n.entrees.size() == 5 && n.entrees[0] == c.cur &&
        (n.sorties.size() == 1 || std::all_of(n.sorties.begin() + 1, n.sorties.end(),
                                              [](const std::string& s) { return s.empty(); }))) {
      if (a != 1) return false;
      auto sc = vecteur(graphe, n.entrees[1], C), b = vecteur(graphe, n.entrees[2], C);
      auto mu = vecteur(graphe, n.entrees[3], C), var = vecteur(graphe, n.entrees[4], C);
      if (!sc || !b || !mu || !var) return false;
      const float eps = ops::attr_reel(n, "epsilon", 1e-5f);
      for (std::size_t k = 0; k < uC; ++k) {
        const float s = (*sc)[k] / std::sqrt((*var)[k] + eps);
        c.echelle[k] *= s;
        c.decalage[k] = (c.decalage[k] - (*mu)[k]) * s + (*b)[k];
      }
      absorber(c, j, n.sorties[0]);
      return true;
    }
    if (n.op != "Mul" && n.op != "Add" && n.op != "Sub" && n.op != "Div") return false;
    auto o = autre(n, c.cur);
    if (!o) return false;
    if ((n.op == "Sub" || n.op == "Div") && n.entrees[0] != c.cur) return false;
    auto v = par_axe(graphe, *o, a, r, C);
    if (!v) return false;
    // The result must keep the output's shape (no broadcast to a larger one).
    if (graphe.infos[static_cast<std::size_t>(graphe.trouver(n.sorties[0]))].forme !=
        graphe.infos[static_cast<std::size_t>(graphe.trouver(c.cur))].forme)
      return false;
    for (std::size_t k = 0; k < uC; ++k) {
      const float x = (*v)[k];
      if (n.op == "Mul") c.echelle[k] *= x, c.decalage[k] *= x;
      else if (n.op == "Div") c.echelle[k] /= x, c.decalage[k] /= x;
      else if (n.op == "Add") c.decalage[k] += x;
      else c.decalage[k] -= x;
    }
    absorber(c, j, n.sorties[0]);
    return true;
  }

  // An activation or scalar affine step read by one node.
  bool post_simple(Chaine& c, std::size_t j) {
    const Noeud& n = g.noeud(j);
    if (n.entrees.empty() || n.sorties.size() != 1) return false;
    if (n.op == "Relu") {
      c.post.push_back({PostOp::Genre::Relu});
    } else if (n.op == "Sigmoid") {
      c.post.push_back({PostOp::Genre::Logistique});
    } else if (n.op == "Clip") {
      if (n.entrees[0] != c.cur) return false;
      auto b = bornes_clip(graphe, n);
      if (!b) return false;
      c.post.push_back({PostOp::Genre::Clip, b->first, b->second});
    } else if (n.op == "HardSigmoid") {
      c.post.push_back({PostOp::Genre::Lineaire, ops::attr_reel(n, "alpha", 0.2f), ops::attr_reel(n, "beta", 0.5f)});
      c.post.push_back({PostOp::Genre::Clip, 0.0f, 1.0f});
    } else if (n.op == "Mul" || n.op == "Add" || n.op == "Sub" || n.op == "Div") {
      auto o = autre(n, c.cur);
      if (!o) return false;
      if (auto v = scalaire(graphe, *o)) {
        const bool premier = n.entrees[0] == c.cur;
        if (n.op == "Mul") c.post.push_back({PostOp::Genre::Lineaire, *v, 0.0f});
        else if (n.op == "Add") c.post.push_back({PostOp::Genre::Lineaire, 1.0f, *v});
        else if (n.op == "Sub") c.post.push_back({PostOp::Genre::Lineaire, premier ? 1.0f : -1.0f, premier ? -*v : *v});
        else if (premier) c.post.push_back({PostOp::Genre::Lineaire, 1.0f / *v, 0.0f});
        else return false;
      } else if (n.op == "Add" && c.addend < 0 && !graphe.constante(*o) &&
                 graphe.infos[static_cast<std::size_t>(graphe.trouver(*o))].forme ==
                     graphe.infos[static_cast<std::size_t>(graphe.trouver(c.cur))].forme &&
                 graphe.infos[static_cast<std::size_t>(graphe.trouver(*o))].type == TypeElement::F32) {
        c.post.push_back({PostOp::Genre::Somme});
        c.addend = graphe.trouver(*o);
      } else {
        return false;
      }
    } else {
      return false;
    }
    c.affine = false;
    absorber(c, j, n.sorties[0]);
    return true;
  }

  // x * sigmoid(a * x): Mul(x, a) -> Sigmoid -> Mul(x, .), as exporters write a swish.
  bool swish_avec_facteur(Chaine& c, std::size_t ja, std::size_t jm) {
    const Noeud& a = g.noeud(ja);
    const Noeud& m = g.noeud(jm);
    if (a.op != "Mul") return false;
    auto facteur = scalaire(graphe, autre(a, c.cur).value_or(""));
    auto js = g.seul_lecteur(a.sorties[0]);
    if (!facteur || !js || g.noeud(*js).op != "Sigmoid" || g.noeud(*js).sorties.size() != 1) return false;
    const std::string& sig = g.noeud(*js).sorties[0];
    if (autre(m, c.cur) != sig || g.seul_lecteur(sig) != jm) return false;
    c.post.push_back({PostOp::Genre::Swish, *facteur});
    c.affine = false;
    absorber(c, ja, c.cur);
    absorber(c, *js, c.cur);
    absorber(c, jm, m.sorties[0]);
    return true;
  }

  // x * sigmoid(x), x * sigmoid(a * x), x * hardsigmoid(x), and x * clip(x + 3, 0, 6) / 6.
  bool post_double(Chaine& c, const std::vector<std::size_t>& l) {
    for (std::size_t q = 0; q < 2; ++q) {
      const std::size_t ja = l[q], jm = l[1 - q];
      const Noeud& a = g.noeud(ja);
      const Noeud& m = g.noeud(jm);
      if (m.op != "Mul" || !autre(m, c.cur) || a.sorties.size() != 1) continue;
      if (swish_avec_facteur(c, ja, jm)) return true;
      // x * f(x) with f a single node
      if ((a.op == "Sigmoid" || a.op == "HardSigmoid") && *autre(m, c.cur) == a.sorties[0] &&
          g.seul_lecteur(a.sorties[0]) == jm) {
        if (a.op == "HardSigmoid" &&
            !(proche(ops::attr_reel(a, "alpha", 0.2f), 1.0f / 6.0f) && proche(ops::attr_reel(a, "beta", 0.5f), 0.5f)))
          continue;
        c.post.push_back({a.op == "Sigmoid" ? PostOp::Genre::Swish : PostOp::Genre::Hardswish, 1.0f});
        c.affine = false;
        absorber(c, ja, a.sorties[0]);
        absorber(c, jm, m.sorties[0]);
        return true;
      }
      // Add(x, 3) -> Clip(0, 6) -> [Div 6] -> Mul(x) -> [Div 6]
      if (a.op != "Add" || !autre(a, c.cur) || scalaire(graphe, *autre(a, c.cur)) != 3.0f) continue;
      auto jc = g.seul_lecteur(a.sorties[0]);
      if (!jc || g.noeud(*jc).op != "Clip") continue;
      auto b = bornes_clip(graphe, g.noeud(*jc));
      if (!b || b->first != 0.0f || b->second != 6.0f) continue;
      std::string v = g.noeud(*jc).sorties[0];
      std::vector<std::size_t> pris{ja, *jc};
      bool divise = false;
      auto lire_div = [&](const std::string& x) -> std::optional<std::size_t> {
        auto jd = g.seul_lecteur(x);
        if (!jd || g.noeud(*jd).op != "Div" || g.noeud(*jd).entrees[0] != x ||
            scalaire(graphe, g.noeud(*jd).entrees[1]) != 6.0f)
          return std::nullopt;
        return jd;
      };
      if (auto jd = lire_div(v)) {
        pris.push_back(*jd);
        v = g.noeud(*jd).sorties[0];
        divise = true;
      }
      if (*autre(m, c.cur) != v || g.seul_lecteur(v) != jm) continue;
      pris.push_back(jm);
      std::string fin = m.sorties[0];
      if (!divise) {
        auto jd = lire_div(fin);
        if (!jd) continue;
        pris.push_back(*jd);
        fin = g.noeud(*jd).sorties[0];
      }
      c.post.push_back({PostOp::Genre::Hardswish, 1.0f});
      c.affine = false;
      for (std::size_t k = 0; k + 1 < pris.size(); ++k) absorber(c, pris[k], c.cur);
      absorber(c, pris.back(), fin);
      return true;
    }
    return false;
  }

  void etendre(Chaine& c) {
    for (;;) {
      auto l = g.lecteurs_internes(c.cur);
      bool libres = !l.empty();
      for (auto j : l) libres = libres && !g.absorbe[j];
      if (!libres) return;
      if (l.size() == 1 && (plier_affine(c, l[0]) || post_simple(c, l[0]))) continue;
      if (l.size() == 2 && post_double(c, l)) continue;
      return;
    }
  }

  // The affine fold of the chain changes its weights.
  static bool change(const Chaine& c) {
    return std::any_of(c.echelle.begin(), c.echelle.end(), [](float s) { return s != 1.0f; }) ||
           std::any_of(c.decalage.begin(), c.decalage.end(), [](float b) { return b != 0.0f; });
  }

  // The leading node's weights and bias with the chain's scale and shift folded in.
  std::pair<Tenseur, Tenseur> poids_plies(const Chaine& c) const {
    const auto uC = c.echelle.size();
    Tenseur poids = *graphe.constante(c.noeud.entrees[1]);
    Tenseur biais{TypeElement::F32, {static_cast<std::int64_t>(uC)}, std::vector<float>(uC, 0.0f), {}};
    if (c.noeud.entrees.size() > 2 && !c.noeud.entrees[2].empty()) biais.f = graphe.constante(c.noeud.entrees[2])->f;
    for (std::size_t k = 0; k < uC; ++k) biais.f[k] = biais.f[k] * c.echelle[k] + c.decalage[k];
    // Channel o scales `pas` weights in a row, and the channels repeat to the end: no division
    // per weight, of which there are millions.
    auto echelonner = [&](std::size_t pas) {
      float* w = poids.f.data();
      const std::size_t tour = uC * pas;
      for (std::size_t debut = 0; debut + tour <= poids.f.size(); debut += tour)
        for (std::size_t o = 0; o < uC; ++o)
          for (std::size_t k = 0; k < pas; ++k) w[debut + o * pas + k] *= c.echelle[o];
    };
    if (c.noeud.op == "Conv") {  // [Cout, Cin/group, kh, kw]
      echelonner(poids.f.size() / uC);
    } else if (c.noeud.op == "MatMul") {  // [K, N]
      echelonner(1);
    } else {  // ConvTranspose, one group: [Cin, Cout, kh, kw]
      echelonner(poids.f.size() / (static_cast<std::size_t>(poids.forme[0]) * uC));
    }
    return {std::move(poids), std::move(biais)};
  }

  // Writes the folded scale and shift into new weight and bias constants.
  void ecrire_poids(Chaine& c) {
    if (!change(c)) return;
    const std::string cle = "fusion" + c.signature;
    auto wp = std::static_pointer_cast<const Tenseur>(graphe.modele->cache.trouver(cle + "#w"));
    auto bp = std::static_pointer_cast<const Tenseur>(graphe.modele->cache.trouver(cle + "#b"));
    if (!wp || !bp) {
      auto [poids, biais] = poids_plies(c);
      wp = std::static_pointer_cast<const Tenseur>(
          graphe.modele->cache.ranger_source(cle + "#w", std::make_shared<const Tenseur>(std::move(poids))));
      bp = std::static_pointer_cast<const Tenseur>(
          graphe.modele->cache.ranger_source(cle + "#b", std::make_shared<const Tenseur>(std::move(biais))));
    }
    c.noeud.entrees.resize(3);
    c.noeud.entrees[1] = cle + "#w";
    c.noeud.entrees[2] = cle + "#b";
    graphe.ajouter_constante(c.noeud.entrees[1], wp);
    graphe.ajouter_constante(c.noeud.entrees[2], bp);
  }

  // A chain on node i before anything is absorbed: an affine fold is open on constant f32
  // weights of a convolution, a one-group transposed one or a matrix product.
  Chaine debut(std::size_t i) const {
    const Noeud& n = g.noeud(i);
    Chaine c;
    c.noeud = n;
    c.cur = n.sorties[0];
    c.signature = n.sorties[0];
    const bool poids_fixes = n.entrees.size() >= 2 && graphe.constante(n.entrees[1]) &&
                             (n.entrees.size() < 3 || n.entrees[2].empty() || graphe.constante(n.entrees[2]));
    const auto* wt = poids_fixes ? graphe.constante(n.entrees[1]) : nullptr;
    const std::int64_t groupe = ops::attr_entier(n, "group", 1);
    c.affine = wt && wt->type == TypeElement::F32 &&
               (n.op == "Conv" || (n.op == "ConvTranspose" && groupe == 1) || (n.op == "MatMul" && wt->forme.size() == 2));
    if (c.affine) {
      const auto C = static_cast<std::size_t>(canaux(c));
      c.echelle.assign(C, 1.0f);
      c.decalage.assign(C, 0.0f);
    }
    return c;
  }

  std::optional<Chaine> chaine(std::size_t i) {
    Chaine c = debut(i);
    etendre(c);
    if (!c.echelle.empty()) ecrire_poids(c);
    return c;
  }
};

std::string libelle(const Chaine& c, const Graphe& g) {
  std::string s = c.noeud.op;
  for (auto j : c.absorbes) s += "+" + g.noeud(j).op;
  return s;
}

// The Add of x and x * s that alone reads a channels-last Mul by a per-channel s (a
// squeeze-and-excite block's residual): one pass writes its output.
std::optional<std::size_t> residu_du_produit(const Graphe& g, const GrapheEnPreparation& graphe, const Noeud& mul) {
  auto j = g.seul_lecteur(mul.sorties[0]);
  if (!j || g.absorbe[*j]) return std::nullopt;
  const Noeud& add = g.noeud(*j);
  if (add.op != "Add" || add.sorties.size() != 1 || autre(add, mul.sorties[0]) != mul.entrees[0]) return std::nullopt;
  const auto& x = graphe.infos[static_cast<std::size_t>(graphe.trouver(mul.entrees[0]))];
  const auto& y = graphe.infos[static_cast<std::size_t>(graphe.trouver(add.sorties[0]))];
  if (x.forme != y.forme || y.type != TypeElement::F32) return std::nullopt;
  return j;
}

// A layer normalisation over the last axis as the graph spells it, from its first ReduceMean:
// mean, x - mean, its square, their mean, + eps, sqrt, the division, then an optional
// per-value Mul and Add.
struct NormeCouche {
  std::vector<std::size_t> noeuds;  // in the graph's order, the first ReduceMean first
  std::string x, y;
  float epsilon = 0;
  std::vector<float> echelle, decalage;
};

// The mean over the last axis alone, kept as an axis of 1.
bool moyenne_derniere_axe(const GrapheEnPreparation& graphe, const Noeud& n, const std::string& x) {
  if (n.op != "ReduceMean" || n.entrees.size() != 1 || n.entrees[0] != x || n.sorties.size() != 1) return false;
  const auto rang = static_cast<std::int64_t>(graphe.infos[static_cast<std::size_t>(graphe.trouver(x))].forme.size());
  auto axes = ops::attr_entiers(n, "axes");
  return rang >= 1 && ops::attr_entier(n, "keepdims", 1) == 1 && axes && axes->size() == 1 &&
         ((*axes)[0] == -1 || (*axes)[0] == rang - 1);
}

std::optional<NormeCouche> norme_couche(const Graphe& g, const GrapheEnPreparation& graphe, std::size_t i) {
  NormeCouche nc;
  const Noeud& m1 = g.noeud(i);
  if (m1.entrees.size() != 1) return std::nullopt;
  nc.x = m1.entrees[0];
  const auto sx = static_cast<std::size_t>(graphe.trouver(nc.x));
  const auto& ix = graphe.infos[sx];
  if (ix.type != TypeElement::F32 || !moyenne_derniere_axe(graphe, m1, nc.x) || ix.forme.back() <= 0 ||
      (graphe.nhwc[sx] && !disposition_indifferente(ix.forme)))
    return std::nullopt;
  nc.noeuds.push_back(i);
  // The next node, the only reader of `v`, when it is `op` and passes `ok`.
  auto suivant = [&](const std::string& v, const char* op, auto ok) -> const Noeud* {
    auto j = g.seul_lecteur(v);
    if (!j || g.absorbe[*j] || g.noeud(*j).op != op || g.noeud(*j).sorties.size() != 1 || !ok(g.noeud(*j)))
      return nullptr;
    nc.noeuds.push_back(*j);
    return &g.noeud(*j);
  };
  const Noeud* sub = suivant(m1.sorties[0], "Sub", [&](const Noeud& n) {
    return n.entrees.size() == 2 && n.entrees[0] == nc.x && n.entrees[1] == m1.sorties[0];
  });
  if (!sub) return std::nullopt;
  const std::string& d = sub->sorties[0];
  auto l = g.lecteurs_internes(d);
  if (l.size() != 2) return std::nullopt;
  if (g.noeud(l[0]).op != "Pow") std::swap(l[0], l[1]);
  const Noeud& pow = g.noeud(l[0]);
  const Noeud& div = g.noeud(l[1]);
  if (g.absorbe[l[0]] || g.absorbe[l[1]] || pow.op != "Pow" || pow.entrees.size() != 2 || pow.entrees[0] != d ||
      scalaire(graphe, pow.entrees[1]) != 2.0f || div.op != "Div" || div.entrees.size() != 2 || div.entrees[0] != d)
    return std::nullopt;
  nc.noeuds.push_back(l[0]);
  const Noeud* m2 = suivant(pow.sorties[0], "ReduceMean",
                            [&](const Noeud& n) { return moyenne_derniere_axe(graphe, n, pow.sorties[0]); });
  if (!m2) return std::nullopt;
  const Noeud* add = suivant(m2->sorties[0], "Add", [&](const Noeud& n) {
    auto e = autre(n, m2->sorties[0]);
    auto v = e ? scalaire(graphe, *e) : std::nullopt;
    if (v) nc.epsilon = *v;
    return v.has_value();
  });
  if (!add) return std::nullopt;
  const Noeud* racine = suivant(add->sorties[0], "Sqrt", [](const Noeud&) { return true; });
  if (!racine || !suivant(racine->sorties[0], "Div", [&](const Noeud& n) { return &n == &div && n.entrees[1] == racine->sorties[0]; }))
    return std::nullopt;
  nc.y = div.sorties[0];
  const std::size_t rang = ix.forme.size();
  const std::int64_t C = ix.forme.back();
  // A Mul and an Add by constants along the last axis that keep the shape: scale and shift.
  auto par_valeur = [&](const char* op, std::vector<float>& v) {
    auto j = g.seul_lecteur(nc.y);
    if (!j || g.absorbe[*j] || g.noeud(*j).op != op || g.noeud(*j).sorties.size() != 1) return;
    const Noeud& n = g.noeud(*j);
    auto e = autre(n, nc.y);
    auto c = e ? par_axe(graphe, *e, rang - 1, rang, C) : std::nullopt;
    if (!c || graphe.infos[static_cast<std::size_t>(graphe.trouver(n.sorties[0]))].forme != ix.forme) return;
    v = std::move(*c);
    nc.noeuds.push_back(*j);
    nc.y = n.sorties[0];
  };
  par_valeur("Mul", nc.echelle);
  par_valeur("Add", nc.decalage);
  std::sort(nc.noeuds.begin(), nc.noeuds.end());
  return nc;
}

// The Add that alone reads that residual, and an integer nearest upsampling of a
// channels-last value that nothing else reads (out = in + up(coarser), a feature pyramid's
// step): the Add's node and the Resize's.
std::optional<std::pair<std::size_t, std::size_t>> somme_agrandie(const Graphe& g, const GrapheEnPreparation& graphe,
                                                                 const Noeud& residu) {
  const std::string& t = residu.sorties[0];
  auto k = g.seul_lecteur(t);
  if (!k || g.absorbe[*k]) return std::nullopt;
  const Noeud& add = g.noeud(*k);
  const auto r = autre(add, t);
  if (add.op != "Add" || add.sorties.size() != 1 || !r) return std::nullopt;
  const auto forme = [&](const std::string& nom) { return graphe.infos[static_cast<std::size_t>(graphe.trouver(nom))].forme; };
  if (forme(*r) != forme(t) || forme(add.sorties[0]) != forme(t) || g.seul_lecteur(*r) != k) return std::nullopt;
  for (std::size_t i = 0; i < graphe.noeuds.size(); ++i) {
    const Noeud& n = graphe.noeuds[i];
    if (n.sorties.empty() || n.sorties[0] != *r) continue;
    if (g.absorbe[i] || n.op != "Resize" || boucle_nhwc(graphe, n) != BoucleNhwc::ResizeEntier) return std::nullopt;
    return std::pair{*k, i};
  }
  return std::nullopt;
}

// The step among those placed that makes `nom` for node `lecteur` alone with one of our
// channels-last loops that can write 16-channel blocks instead (whole blocks only): a channel
// concatenation, a pyramid's sum. A Winograd convolution then reads them with no reorder.
Etape* producteur_en_blocs16(std::vector<std::optional<Etape>>& places, const Graphe& g,
                             const GrapheEnPreparation& graphe, const std::string& nom, std::size_t lecteur) {
  if (nom.empty() || g.seul_lecteur(nom) != lecteur) return nullptr;
  const int s = graphe.trouver(nom);
  const Forme& f = graphe.infos[static_cast<std::size_t>(s)].forme;
  if (f.size() != 4 || f[1] % 16 != 0) return nullptr;
  for (auto& p : places)
    if (p && !p->noyau && p->sorties.size() == 1 && p->sorties[0] == s &&
        (p->boucle == BoucleNhwc::ConcatCanaux || p->boucle == BoucleNhwc::MulParCanalPlusEntreeEtAgrandie))
      return &*p;
  return nullptr;
}

// The kernel reads its first input and writes its output in the layouts it chose.
void noter_dispositions(GrapheEnPreparation& graphe, Etape& etape, const Noyau& k) {
  etape.lit_nhwc[0] = k.lit_nhwc();
  const auto so = static_cast<std::size_t>(etape.sorties[0]);
  graphe.nhwc[so] = k.ecrit_nhwc() && !disposition_indifferente(graphe.infos[so].forme);
}

}  // namespace

Resultat<void> fusionner_et_choisir(GrapheEnPreparation& graphe, Plan& plan) {
  Graphe g(graphe);
  Fusionneur m{g, graphe};
  std::vector<std::optional<Etape>> places(graphe.noeuds.size());
  // A convolution's kernel, told whether the step before could write its input in blocks.
  auto noyau = [&](std::size_t i, const Noeud& noeud, int so, const std::vector<PostOp>& post) {
    Etape* avant = noeud.op == "Conv" ? producteur_en_blocs16(places, g, graphe, noeud.entrees[0], i) : nullptr;
    graphe.entree_en_blocs16 = avant ? graphe.trouver(noeud.entrees[0]) : -1;
    auto k = creer_noyau(graphe, noeud, so, post);
    graphe.entree_en_blocs16 = -1;
    if (k && avant && k->lit_blocs16()) {
      avant->ecrit_blocs16 = true;
      avant->libelle = avant->libelle.substr(0, avant->libelle.rfind(" (")) + " (16-channel blocks)";
    }
    return k;
  };
  for (std::size_t i = 0; i < graphe.noeuds.size(); ++i) {
    if (g.absorbe[i]) continue;
    const Noeud n = graphe.noeuds[i];
    if (n.op == "ReduceMean") {
      if (auto nc = norme_couche(g, graphe, i)) {
        Etape e = etape_reference(graphe, n);
        e.entrees = {graphe.trouver(nc->x)};
        e.lit_nhwc = {0};
        e.sorties = {graphe.slot(nc->y)};
        e.noeud.sorties = {nc->y};
        e.libelle.clear();
        for (auto j : nc->noeuds) {
          g.absorbe[j] = true;
          e.libelle += (e.libelle.empty() ? "" : "+") + g.noeud(j).op;
        }
        const auto C = graphe.infos[static_cast<std::size_t>(e.entrees[0])].forme.back();
        e.noyau = creer_noyau_norme_couche(C, nc->epsilon, std::move(nc->echelle), std::move(nc->decalage));
        graphe.nhwc[static_cast<std::size_t>(e.sorties[0])] = 0;
        places[nc->noeuds.back()] = std::move(e);
        continue;
      }
    }
    const NoyauRapide rapide = noyau_rapide(n.op, graphe.opset);
    if ((rapide != NoyauRapide::Dnnl && rapide != NoyauRapide::DnnlAvecFusion) || n.sorties.empty()) {
      Etape e = etape_reference(graphe, n);
      std::size_t place = i;
      if (rapide == NoyauRapide::CanauxDerniers) e.boucle = boucle_nhwc(graphe, n);
      if (e.boucle == BoucleNhwc::MulParCanal) {
        if (auto j = residu_du_produit(g, graphe, n)) {
          g.absorbe[*j] = true;
          e.boucle = BoucleNhwc::MulParCanalPlusEntree;
          e.sorties = {graphe.slot(graphe.noeuds[*j].sorties[0])};
          e.libelle = "Mul+Add";
          place = *j;
          if (auto s = somme_agrandie(g, graphe, graphe.noeuds[*j])) {
            const auto [k, i_resize] = *s;
            g.absorbe[k] = g.absorbe[i_resize] = true;
            places[i_resize].reset();  // made already, when it comes first: only this step reads it
            e.boucle = BoucleNhwc::MulParCanalPlusEntreeEtAgrandie;
            e.entrees.push_back(graphe.slot(graphe.noeuds[i_resize].entrees[0]));
            e.lit_nhwc.push_back(0);
            e.sorties = {graphe.slot(graphe.noeuds[k].sorties[0])};
            e.libelle = "Mul+Add+Resize+Add";
            place = k;
          }
        }
      }
      if (e.boucle != BoucleNhwc::Aucune) {
        for (std::size_t k = 0; k < e.entrees.size(); ++k)
          e.lit_nhwc[k] = e.entrees[k] >= 0 && graphe.nhwc[static_cast<std::size_t>(e.entrees[k])];
        graphe.nhwc[static_cast<std::size_t>(e.sorties[0])] = 1;
        e.libelle += " (channels-last)";
      }
      places[place] = std::move(e);
      continue;
    }
    if (rapide == NoyauRapide::DnnlAvecFusion) {
      auto c = m.chaine(i);
      if (c && !c->absorbes.empty()) {
        const int so = graphe.slot(c->cur);
        if (auto k = noyau(i, c->noeud, so, c->post)) {
          Etape e = etape_reference(graphe, c->noeud);
          e.sorties = {so};
          noter_dispositions(graphe, e, *k);
          e.addend = c->addend;
          e.noyau = std::move(k);
          e.libelle = libelle(*c, g);
          places[c->absorbes.back()] = std::move(e);
          continue;
        }
        for (auto j : c->absorbes) g.absorbe[j] = false;  // oneDNN refused: run them apart
      }
    }
    Etape e = etape_reference(graphe, n);
    if (auto k = noyau(i, n, e.sorties[0], {})) {
      noter_dispositions(graphe, e, *k);
      e.noyau = std::move(k);
    }
    places[i] = std::move(e);
  }
  for (auto& p : places)
    if (p) plan.etapes.push_back(std::move(*p));
  // Each kernel's code is made apart from the others, on the whole pool even for a plan
  // asked to run on fewer threads. A plan without generated code has a handful of small
  // kernels, not worth the threads.
  return generer_noyaux(graphe, graphe.sans_code_genere ? plan.fils : std::max(plan.fils, nombre_fils()));
}

// ---- folds made ahead

std::vector<PliAffine> plis_affines(GrapheEnPreparation& graphe) {
  Graphe g(graphe);
  Fusionneur m{g, graphe};
  std::vector<PliAffine> plis;
  for (std::size_t i = 0; i < graphe.noeuds.size(); ++i) {
    const Noeud& n = graphe.noeuds[i];
    // A matrix product's bias has no input in the format: its fold stays the plan's.
    if (g.absorbe[i] || n.sorties.empty() || (n.op != "Conv" && n.op != "ConvTranspose") ||
        noyau_rapide(n.op, graphe.opset) != NoyauRapide::DnnlAvecFusion)
      continue;
    Chaine c = m.debut(i);
    // The affine nodes a plan's chain would take first, and no further.
    while (c.affine) {
      const auto l = g.lecteurs_internes(c.cur);
      if (l.size() != 1 || g.absorbe[l[0]] || !m.plier_affine(c, l[0])) break;
    }
    if (c.absorbes.empty()) continue;
    PliAffine p;
    p.sortie = n.sorties[0];
    for (auto j : c.absorbes) p.absorbees.push_back(g.noeud(j).sorties[0]);
    if (Fusionneur::change(c)) {
      auto [poids, biais] = m.poids_plies(c);
      p.poids = std::move(poids);
      p.biais = std::move(biais);
    }
    plis.push_back(std::move(p));
  }
  return plis;
}

}  // namespace vartel::onnx
