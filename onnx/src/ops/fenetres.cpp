// Sliding-window operators: Conv, ConvTranspose, AveragePool. Spatial ranks 1 to 3 run
// through one 3-D loop nest, missing leading axes taken as extent 1.
// Sections: window attributes and shapes · Conv · ConvTranspose · AveragePool · inference and runs
// of each · MaxPool.
#include <algorithm>
#include <limits>

#include "commun.h"

namespace vartel::onnx::ops {

namespace {

// This limit feeds both the rank check in verifier_rang and the axis shift in geometrie3.
// Geometrie3 and parcourir_noyau are written for exactly three axes, so raising the value alone
// would index past their arrays.
constexpr std::size_t kRangSpatialMax = 3;

// Window geometry of one node along its spatial axes.
struct Fenetre {
  // One value per spatial axis, and the vectors keep the same length. debut and fin are the
  // padding before and after the input. The output-extent functions may overwrite what
  // lire_fenetre stored there, and in a transposed convolution the result can be negative.
  std::vector<std::int64_t> noyau, pas, dilatations, debut, fin;
  Forme sortie;  // spatial output extents

  // Distance covered by the dilated kernel, from first to last tap inclusive: 3 taps with dilation
  // 2 cover (3 - 1) * 2 + 1 = 5 places.
  std::int64_t etendue(std::size_t a) const { return (noyau[a] - 1) * dilatations[a] + 1; }
};

Resultat<std::vector<std::int64_t>> par_axe(const Noeud& noeud, const char* nom, std::size_t n, std::int64_t defaut,
                                            bool positif) {
  // An absent attribute gives n copies of defaut. With positif the smallest accepted value is 1,
  // which strides need because plage and sorties_directes divide by them; pads and output_padding
  // may be 0 but not negative.
  std::vector<std::int64_t> v(n, defaut);
  if (auto a = attr_entiers(noeud, nom)) {
    if (a->size() != n)
      return erreur(noeud, std::string("'") + nom + "' has " + std::to_string(a->size()) + " values for " +
                               std::to_string(n) + " spatial axes");
    v = *a;
  }
  for (auto x : v)
    if ((positif ? x < 1 : x < 0) || x > kValeursMax)
      return erreur(noeud, std::string("'") + nom + "' holds " + std::to_string(x));
  return v;
}

// Kernel, strides, dilations, pads as attributes give them; the output extents are filled later.
Resultat<Fenetre> lire_fenetre(const Noeud& noeud, const Forme& noyau_poids, std::size_t n, bool avec_dilatations) {
  Fenetre f;
  // The kernel extents can come from the attribute, from the weights, or from both, in which case
  // they must agree: the weight buffer is later indexed with these extents. Pooling passes an
  // empty noyau_poids, so there the attribute is mandatory.
  if (auto k = attr_entiers(noeud, "kernel_shape")) {
    if (k->size() != n) return erreur(noeud, "'kernel_shape' has " + std::to_string(k->size()) + " values");
    if (!noyau_poids.empty() && *k != noyau_poids)
      return erreur(noeud,
                    "'kernel_shape' " + texte_forme(*k) + " differs from the weights' " + texte_forme(noyau_poids));
    f.noyau = *k;
  } else if (!noyau_poids.empty()) {
    f.noyau = noyau_poids;
  } else {
    return erreur(noeud, "the attribute 'kernel_shape' is missing");
  }
  // Kernel extents taken from the weights' shape pass through this check too, so a zero extent in
  // the weights is refused here.
  for (auto k : f.noyau)
    if (k < 1 || k > kValeursMax) return erreur(noeud, "'kernel_shape' holds " + std::to_string(k));
  auto pas = par_axe(noeud, "strides", n, 1, true);
  VARTEL_PROPAGER(pas);
  f.pas = *pas;
  // When the caller does not ask for dilations they stay at 1, which makes etendue equal to the
  // kernel extent.
  f.dilatations.assign(n, 1);
  if (avec_dilatations) {
    auto d = par_axe(noeud, "dilations", n, 1, true);
    VARTEL_PROPAGER(d);
    f.dilatations = *d;
  }
  auto pads = par_axe(noeud, "pads", 2 * n, 0, false);
  VARTEL_PROPAGER(pads);
  // ONNX lists the begin pads of the axes first, then the end pads. With two axes, pads [1, 2, 3,
  // 4] gives debut {1, 2} and fin {3, 4}.
  f.debut.assign(pads->begin(), pads->begin() + static_cast<std::ptrdiff_t>(n));
  f.fin.assign(pads->begin() + static_cast<std::ptrdiff_t>(n), pads->end());
  return f;
}

enum class AutoPad { Explicite, Valide, SameUpper, SameLower };

Resultat<AutoPad> lire_auto_pad(const Noeud& noeud) {
  // An absent attribute means the explicit pads apply. An unknown value is an error and does not
  // fall back to them, because the output shape depends on this choice.
  const std::string v = attr_texte(noeud, "auto_pad", "NOTSET");
  if (v == "NOTSET") return AutoPad::Explicite;
  if (v == "VALID") return AutoPad::Valide;
  if (v == "SAME_UPPER") return AutoPad::SameUpper;
  if (v == "SAME_LOWER") return AutoPad::SameLower;
  return erreur(noeud, "unknown auto_pad value '" + v + "'");
}

// Output extents of a forward window (Conv, AveragePool); auto_pad rewrites the pads.
Resultat<void> sorties_directes(const Noeud& noeud, Fenetre& f, const Forme& entree, bool arrondi_haut) {
  auto mode = lire_auto_pad(noeud);
  VARTEL_PROPAGER(mode);
  // Extents start at 0 so that an axis skipped below, because its window does not fit, is left
  // empty.
  f.sortie.assign(entree.size(), 0);
  for (std::size_t a = 0; a < entree.size(); ++a) {
    const std::int64_t in = entree[a], s = f.pas[a], ek = f.etendue(a);
    if (*mode == AutoPad::SameUpper || *mode == AutoPad::SameLower) {
      // SAME fixes the output at the input extent divided by the stride, rounded up, then derives
      // the padding from it. For extent 5, stride 2 and window 2, the output is 3 and the total
      // padding is (3 - 1) * 2 + 2 - 5 = 1. SAME_UPPER puts that odd unit at the end, SAME_LOWER
      // at the beginning.
      const std::int64_t out = (in + s - 1) / s;
      const std::int64_t total = std::max<std::int64_t>(0, (out - 1) * s + ek - in);
      f.debut[a] = *mode == AutoPad::SameUpper ? total / 2 : total - total / 2;
      f.fin[a] = total - f.debut[a];
      f.sortie[a] = out;
      continue;
    }
    // VALID discards any pads the node also declares. They are cleared in the Fenetre itself
    // because the run functions read the padding from there.
    if (*mode == AutoPad::Valide) f.debut[a] = f.fin[a] = 0;
    const std::int64_t utile = in + f.debut[a] + f.fin[a] - ek;
    // A window wider than the padded input fits nowhere: the output is empty along this axis
    // (a text line too narrow for the recognition model's pooling, say).
    if (utile < 0) continue;
    // Rounding up admits a last window that is only partly inside. Extent 5, window 2, stride 2
    // and no pads leaves utile = 3, hence 3 outputs instead of 2. With extent 2, window 1 and
    // stride 2 it also gives 2, but that second window would start at 2, past the input, so the
    // next test brings it back to 1.
    std::int64_t out = (arrondi_haut ? (utile + s - 1) / s : utile / s) + 1;
    // With ceil_mode a last window starting in the end padding is dropped.
    if (arrondi_haut && (out - 1) * s >= in + f.debut[a]) --out;
    f.sortie[a] = out;
  }
  return {};
}

// Indices j in [0, nombre) whose j * pas + decalage falls in [0, taille).
std::pair<std::int64_t, std::int64_t> plage(std::int64_t decalage, std::int64_t pas, std::int64_t taille,
                                            std::int64_t nombre) {
  // Rounded-up division finds the first index that is not negative. With decalage -1, pas 2,
  // taille 5 and nombre 3, lo is 1, hi is min(3, 5 / 2 + 1) = 3, and indices 1 and 2 reach
  // positions 1 and 3.
  const std::int64_t lo = decalage >= 0 ? 0 : (-decalage + pas - 1) / pas;
  const std::int64_t reste = taille - 1 - decalage;
  // The negative case is handled apart because integer division truncates toward zero: -1 / 2 + 1
  // would give 1 and admit an index outside the plane. The max on the return line turns a reversed
  // range into an empty one.
  const std::int64_t hi = reste < 0 ? 0 : std::min(nombre, reste / pas + 1);
  return {lo, std::max(lo, hi)};
}

// Spatial values brought to three axes, leading axes of extent 1.
struct Geometrie3 {
  // The defaults describe an axis that changes nothing: one input place, one output place, one
  // tap, no padding. Only the begin padding is kept here; pooling fetches the end padding from the
  // Fenetre.
  std::array<std::int64_t, 3> in{1, 1, 1}, out{1, 1, 1}, k{1, 1, 1}, s{1, 1, 1}, d{1, 1, 1}, p{0, 0, 0};
};

Geometrie3 geometrie3(const Fenetre& f, const Forme& entree) {
  Geometrie3 g;
  // Real axes are aligned to the right, so the last spatial axis is always index 2, the one the
  // inner loops run along. A 1-D input fills index 2 only, a 2-D input indices 1 and 2.
  const std::size_t decalage = kRangSpatialMax - entree.size();
  for (std::size_t a = 0; a < entree.size(); ++a) {
    g.in[a + decalage] = entree[a];
    g.out[a + decalage] = f.sortie[a];
    g.k[a + decalage] = f.noyau[a];
    g.s[a + decalage] = f.pas[a];
    g.d[a + decalage] = f.dilatations[a];
    g.p[a + decalage] = f.debut[a];
  }
  return g;
}

// Drops the batch and channel dimensions. The shape must have at least two dimensions, so callers
// check the rank first.
Forme spatiale(const Forme& forme) { return Forme(forme.begin() + 2, forme.end()); }

// N, C, then the window's output extents.
Forme forme_fenetree(std::int64_t lots, std::int64_t canaux, const Fenetre& f) {
  Forme forme{lots, canaux};
  forme.insert(forme.end(), f.sortie.begin(), f.sortie.end());
  return forme;
}

Resultat<void> verifier_rang(const Noeud& noeud, const Forme& x, const char* quoi) {
  if (x.size() < 3 || x.size() > 2 + kRangSpatialMax)
    return erreur(noeud, std::string(quoi) + " must have rank 3 to 5, got shape " + texte_forme(x));
  return {};
}

Resultat<void> verifier_poids(const Noeud& noeud, const InfoEntree& x, const InfoEntree& w) {
  if (x.type != TypeElement::F32 || w.type != TypeElement::F32) return erreur(noeud, "the inputs must be f32");
  VARTEL_PROPAGER(verifier_rang(noeud, x.forme, "the input"));
  // Equal ranks guarantee that the weights' spatial extents match the input's axes one for one,
  // which lire_fenetre assumes when it takes the kernel from the weights.
  if (w.forme.size() != x.forme.size())
    return erreur(noeud, "the weights " + texte_forme(w.forme) + " do not match the input " + texte_forme(x.forme));
  return {};
}

// Walks the taps of one kernel between a plane read or written densely (index j) and a plane
// reached at j * stride + tap * dilation - pad, keeping only pairs inside both planes. For each
// tap and row pair calls f(weight, dense row, strided row, first j, end j, strided offset).
template <class F>
void parcourir_noyau(const Geometrie3& g, const std::array<std::int64_t, 3>& dense,
                     const std::array<std::int64_t, 3>& etire, const float* noyau, F&& f) {
  for (std::int64_t kd = 0; kd < g.k[0]; ++kd) {
    // Offset of this tap on the strided plane for dense index 0; it is negative while the tap
    // still lies in the begin padding. plage turns it into the dense indices that stay inside, so
    // the loops below need no bounds test per element.
    const std::int64_t od = kd * g.d[0] - g.p[0];
    const auto [d0, d1] = plage(od, g.s[0], etire[0], dense[0]);
    for (std::int64_t kh = 0; kh < g.k[1]; ++kh) {
      const std::int64_t oh = kh * g.d[1] - g.p[1];
      const auto [h0, h1] = plage(oh, g.s[1], etire[1], dense[1]);
      for (std::int64_t kw = 0; kw < g.k[2]; ++kw) {
        const std::int64_t ow = kw * g.d[2] - g.p[2];
        const auto [w0, w1] = plage(ow, g.s[2], etire[2], dense[2]);
        // Kernel values are stored row by row, depth outermost. The weight is read once per tap
        // and then applied to whole rows.
        const float poids = noyau[(kd * g.k[1] + kh) * g.k[2] + kw];
        // The strided row offset passed to f leaves out the last axis. The callback must add j *
        // stride + ow itself, and ow may be negative: only j within [w0, w1) gives a valid
        // position.
        for (std::int64_t a = d0; a < d1; ++a)
          for (std::int64_t b = h0; b < h1; ++b)
            f(poids, (a * dense[1] + b) * dense[2], ((a * g.s[0] + od) * etire[1] + b * g.s[1] + oh) * etire[2], w0, w1,
              ow);
      }
    }
  }
}

// ---- Conv

struct ParametresConv {
  Fenetre fenetre;
  std::int64_t groupes = 1;
};

Resultat<ParametresConv> parametres_conv(const Noeud& noeud, Infos entrees) {
  const InfoEntree& x = *entrees[0];
  const InfoEntree& w = *entrees[1];
  VARTEL_PROPAGER(verifier_poids(noeud, x, w));
  ParametresConv p;
  p.groupes = attr_entier(noeud, "group", 1);
  const std::int64_t m = w.forme[0];
  // Weights are laid out as [outputs, inputs per group, kernel...]. With 4 input channels and
  // group 2, weights [6, 2, 3, 3] pass, since 2 * 2 = 4 and 6 is divisible by 2. The run function
  // relies on both conditions to index channels.
  if (p.groupes < 1 || p.groupes > kValeursMax || x.forme[1] != w.forme[1] * p.groupes || m % p.groupes != 0)
    return erreur(noeud, "input channels " + std::to_string(x.forme[1]) + ", weights " + texte_forme(w.forme) +
                             " and group " + std::to_string(p.groupes) + " do not agree");
  if (const InfoEntree* b = entree(entrees, 2); b && b->forme != Forme{m})
    return erreur(noeud, "the bias " + texte_forme(b->forme) + " should be [" + std::to_string(m) + "]");
  const Forme xs = spatiale(x.forme);
  auto f = lire_fenetre(noeud, spatiale(w.forme), xs.size(), true);
  VARTEL_PROPAGER(f);
  p.fenetre = std::move(*f);
  VARTEL_PROPAGER(sorties_directes(noeud, p.fenetre, xs, false));
  return p;
}

// Fills every output plane with its bias, or zero.
void remplir_biais(float* y, const Tenseur* biais, std::int64_t lots, std::int64_t canaux, std::int64_t plan) {
  // The convolution loops only add to the output, so each plane needs its starting value written
  // first. y must already have room for lots * canaux * plan values.
  for (std::int64_t n = 0; n < lots; ++n)
    for (std::int64_t c = 0; c < canaux; ++c)
      std::fill_n(y + (n * canaux + c) * plan, plan, biais ? biais->f[static_cast<std::size_t>(c)] : 0.0f);
}

// ---- ConvTranspose

struct ParametresConvT {
  Fenetre fenetre;
  std::int64_t groupes = 1;
  std::int64_t sorties = 0;  // output channels
};

Resultat<void> sorties_transposees(const Noeud& noeud, Fenetre& f, const Forme& entree) {
  const std::size_t n = entree.size();
  auto mode = lire_auto_pad(noeud);
  VARTEL_PROPAGER(mode);
  auto complement = par_axe(noeud, "output_padding", n, 0, false);
  VARTEL_PROPAGER(complement);
  std::optional<std::vector<std::int64_t>> voulue = attr_entiers(noeud, "output_shape");
  // output_shape is accepted with or without the batch and channel dimensions. When they are
  // present they are dropped without being compared with the real ones.
  if (voulue && voulue->size() == n + 2) voulue->erase(voulue->begin(), voulue->begin() + 2);
  if (voulue && voulue->size() != n)
    return erreur(noeud, "'output_shape' has " + std::to_string(voulue->size()) + " values");
  if (voulue && !produit_borne(*voulue)) return erreur(noeud, "'output_shape' holds " + texte_forme(*voulue));
  f.sortie.assign(n, 0);
  for (std::size_t a = 0; a < n; ++a) {
    const std::int64_t in = entree[a], s = f.pas[a], ek = f.etendue(a), op = (*complement)[a];
    // The complement is refused only when it reaches both the stride and the dilation. Stride 1
    // with dilation 2 therefore still accepts 1.
    if (op >= s && op >= f.dilatations[a])
      return erreur(noeud,
                    "'output_padding' " + std::to_string(op) + " must be smaller than the stride or the dilation");
    // Extent before any padding is removed. Input 3, stride 2, window 3 and complement 1 give 2 *
    // 2 + 1 + 3 = 8; pads of 1 on each side then leave 6.
    const std::int64_t naturelle = s * (in - 1) + op + ek;
    std::optional<std::int64_t> cible;
    if (voulue)
      cible = (*voulue)[a];
    else if (*mode == AutoPad::SameUpper || *mode == AutoPad::SameLower)
      cible = in * s;
    // When the output extent is imposed, the pads are computed backwards from it and the declared
    // ones are replaced. A target larger than the natural extent makes the total negative, which
    // shifts the result instead of cropping it; places no tap reaches keep the bias.
    if (cible) {
      const std::int64_t total = naturelle - *cible;
      // Only SAME_UPPER gives the odd unit to the end. A total of 3 splits into 1 and 2 there, and
      // into 2 and 1 in the other modes, including an explicit output_shape without auto_pad.
      const bool upper = *mode == AutoPad::SameUpper;
      f.debut[a] = upper ? total / 2 : total - total / 2;
      f.fin[a] = total - f.debut[a];
      f.sortie[a] = *cible;
    } else {
      if (*mode == AutoPad::Valide) f.debut[a] = f.fin[a] = 0;
      f.sortie[a] = naturelle - f.debut[a] - f.fin[a];
    }
    // An empty input makes the natural extent start from -stride, so the result can drop below
    // zero without the node being wrong. It becomes an empty output, whereas a non-empty input
    // must produce at least one place.
    if (in == 0) f.sortie[a] = std::max<std::int64_t>(f.sortie[a], 0);
    if (f.sortie[a] < 0 || (in > 0 && f.sortie[a] == 0))
      return erreur(noeud, "the output extent along spatial axis " + std::to_string(a) + " would be " +
                               std::to_string(f.sortie[a]));
  }
  return {};
}

Resultat<ParametresConvT> parametres_conv_transpose(const Noeud& noeud, Infos entrees) {
  const InfoEntree& x = *entrees[0];
  const InfoEntree& w = *entrees[1];
  VARTEL_PROPAGER(verifier_poids(noeud, x, w));
  ParametresConvT p;
  p.groupes = attr_entier(noeud, "group", 1);
  // The first two weight dimensions swap roles compared with Conv: [inputs, outputs per group,
  // kernel...]. The output channel count is therefore the second dimension times the groups.
  if (p.groupes < 1 || p.groupes > kValeursMax || x.forme[1] != w.forme[0] || w.forme[0] % p.groupes != 0)
    return erreur(noeud, "input channels " + std::to_string(x.forme[1]) + ", weights " + texte_forme(w.forme) +
                             " and group " + std::to_string(p.groupes) + " do not agree");
  p.sorties = w.forme[1] * p.groupes;
  if (const InfoEntree* b = entree(entrees, 2); b && b->forme != Forme{p.sorties})
    return erreur(noeud, "the bias " + texte_forme(b->forme) + " should be [" + std::to_string(p.sorties) + "]");
  const Forme xs = spatiale(x.forme);
  auto f = lire_fenetre(noeud, spatiale(w.forme), xs.size(), true);
  VARTEL_PROPAGER(f);
  p.fenetre = std::move(*f);
  VARTEL_PROPAGER(sorties_transposees(noeud, p.fenetre, xs));
  return p;
}

// ---- AveragePool

struct ParametresPool {
  Fenetre fenetre;
  bool compter_bords = false;
};

Resultat<ParametresPool> parametres_pool(const Noeud& noeud, Infos entrees, int opset) {
  const InfoEntree& x = *entrees[0];
  if (x.type != TypeElement::F32) return erreur(noeud, "the input must be f32");
  VARTEL_PROPAGER(verifier_rang(noeud, x.forme, "the input"));
  // Dilated pooling only exists from opset 19: refuse it rather than ignore it.
  if (auto d = attr_entiers(noeud, "dilations"); d && std::any_of(d->begin(), d->end(), [](auto v) { return v != 1; }))
    return erreur(noeud, "dilations are not supported");
  const Forme xs = spatiale(x.forme);
  // The empty shape tells lire_fenetre that no weights exist, and false leaves the dilations at 1,
  // in line with the refusal above.
  auto f = lire_fenetre(noeud, {}, xs.size(), false);
  VARTEL_PROPAGER(f);
  ParametresPool p;
  p.fenetre = std::move(*f);
  p.compter_bords = attr_entier(noeud, "count_include_pad", 0) != 0;
  // ceil_mode is ignored below opset 10, so the extents are then rounded down.
  const bool plafond = opset >= 10 && attr_entier(noeud, "ceil_mode", 0) != 0;
  VARTEL_PROPAGER(sorties_directes(noeud, p.fenetre, xs, plafond));
  return p;
}

}  // namespace

Resultat<Sorties> inferer_conv(const Noeud& noeud, Infos entrees, int) {
  auto p = parametres_conv(noeud, entrees);
  VARTEL_PROPAGER(p);
  return Sorties{{TypeElement::F32, forme_fenetree(entrees[0]->forme[0], entrees[1]->forme[0], p->fenetre)}};
}

Resultat<void> executer_conv(const Noeud& noeud, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  const InfosConnues infos(entrees);
  // Dereferenced without a check: the node and shapes must already have been accepted by
  // inferer_conv, which goes through the same parametres_conv and so obtains the same output
  // extents.
  const auto p = *parametres_conv(noeud, infos.pointeurs);
  const Tenseur& x = *entrees[0];
  const Tenseur& w = *entrees[1];
  Tenseur& y = sorties[0];
  const Geometrie3 g = geometrie3(p.fenetre, spatiale(x.forme));
  const std::int64_t lots = x.forme[0], ci = x.forme[1], co = w.forme[0];
  // Channels per group on each side. With 4 inputs, 6 outputs and 2 groups, cig is 2 and cog is 3,
  // so output channel 4 belongs to group 1 and reads input channels 2 and 3.
  const std::int64_t cig = ci / p.groupes, cog = co / p.groupes;
  const std::int64_t plan_in = g.in[0] * g.in[1] * g.in[2], plan_out = g.out[0] * g.out[1] * g.out[2];
  const std::int64_t taille_noyau = g.k[0] * g.k[1] * g.k[2];
  remplir_biais(y.f.data(), entrees.size() > 2 ? entrees[2] : nullptr, lots, co, plan_out);

  for (std::int64_t n = 0; n < lots; ++n)
    for (std::int64_t oc = 0; oc < co; ++oc) {
      float* plan_y = y.f.data() + (n * co + oc) * plan_out;
      const std::int64_t groupe = oc / cog;
      for (std::int64_t c = 0; c < cig; ++c) {
        const float* plan_x = x.f.data() + (n * ci + groupe * cig + c) * plan_in;
        const float* noyau = w.f.data() + (oc * cig + c) * taille_noyau;
        const std::int64_t pas = g.s[2];
        // The output is the dense plane and the input the strided one, so ry is an output row and
        // rx an input row.
        parcourir_noyau(
            g, g.out, g.in, noyau,
            [&](float poids, std::int64_t ry, std::int64_t rx, std::int64_t j0, std::int64_t j1, std::int64_t dw) {
              float* ligne_y = plan_y + ry;
              const float* ligne_x = plan_x + rx;
              // Both branches compute the same sum; with stride 1 the input values are consecutive
              // and the index needs no multiplication.
              if (pas == 1) {
                for (std::int64_t j = j0; j < j1; ++j) ligne_y[j] += poids * ligne_x[j + dw];
              } else {
                for (std::int64_t j = j0; j < j1; ++j) ligne_y[j] += poids * ligne_x[j * pas + dw];
              }
            });
      }
    }
  return {};
}

Resultat<Sorties> inferer_conv_transpose(const Noeud& noeud, Infos entrees, int) {
  auto p = parametres_conv_transpose(noeud, entrees);
  VARTEL_PROPAGER(p);
  return Sorties{{TypeElement::F32, forme_fenetree(entrees[0]->forme[0], p->sorties, p->fenetre)}};
}

Resultat<void> executer_conv_transpose(const Noeud& noeud, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  const InfosConnues infos(entrees);
  const auto p = *parametres_conv_transpose(noeud, infos.pointeurs);
  const Tenseur& x = *entrees[0];
  const Tenseur& w = *entrees[1];
  Tenseur& y = sorties[0];
  const Geometrie3 g = geometrie3(p.fenetre, spatiale(x.forme));
  const std::int64_t lots = x.forme[0], ci = x.forme[1], co = p.sorties;
  const std::int64_t cig = ci / p.groupes, cog = co / p.groupes;
  const std::int64_t plan_in = g.in[0] * g.in[1] * g.in[2], plan_out = g.out[0] * g.out[1] * g.out[2];
  const std::int64_t taille_noyau = g.k[0] * g.k[1] * g.k[2];
  remplir_biais(y.f.data(), entrees.size() > 2 ? entrees[2] : nullptr, lots, co, plan_out);

  // Every input value spreads over the output through the kernel: o = i * stride + k * dilation - pad.
  for (std::int64_t n = 0; n < lots; ++n)
    for (std::int64_t ic = 0; ic < ci; ++ic) {
      const float* plan_x = x.f.data() + (n * ci + ic) * plan_in;
      const std::int64_t groupe = ic / cig;
      for (std::int64_t m = 0; m < cog; ++m) {
        float* plan_y = y.f.data() + (n * co + groupe * cog + m) * plan_out;
        // Kernels are ordered by input channel, then by output within the group, following the
        // weights' layout. plan_y adds groupe * cog to reach that group's outputs.
        const float* noyau = w.f.data() + (ic * cog + m) * taille_noyau;
        const std::int64_t pas = g.s[2];
        // The planes are exchanged compared with Conv: the input is walked densely and the output
        // is reached by stride. The callback therefore receives the input row first, and plage
        // keeps the writes inside the output.
        parcourir_noyau(
            g, g.in, g.out, noyau,
            [&](float poids, std::int64_t rx, std::int64_t ry, std::int64_t j0, std::int64_t j1, std::int64_t dw) {
              float* ligne_y = plan_y + ry;
              const float* ligne_x = plan_x + rx;
              for (std::int64_t j = j0; j < j1; ++j) ligne_y[j * pas + dw] += poids * ligne_x[j];
            });
      }
    }
  return {};
}

Resultat<Sorties> inferer_average_pool(const Noeud& noeud, Infos entrees, int opset) {
  auto p = parametres_pool(noeud, entrees, opset);
  VARTEL_PROPAGER(p);
  return Sorties{{TypeElement::F32, forme_fenetree(entrees[0]->forme[0], entrees[0]->forme[1], p->fenetre)}};
}

namespace {

// One axis of a pooling window: the input indices [debut, fin) it covers, and how many places
// it counts when padding counts (the declared pads, not what ceil_mode adds past them).
struct Portee {
  std::int64_t debut = 0, fin = 0, avec_bords = 0;
};

std::vector<Portee> portees(std::int64_t sorties, std::int64_t pas, std::int64_t pad_debut, std::int64_t noyau,
                            std::int64_t in, std::int64_t pad_fin) {
  std::vector<Portee> v(static_cast<std::size_t>(sorties));
  for (std::int64_t o = 0; o < sorties; ++o) {
    // Start of the window in input coordinates, negative inside the begin padding. For extent 4,
    // window 3, stride 1 and pads 1 and 1, output 0 starts at -1: it covers [0, 2), while
    // avec_bords is min(2, 5) + 1 = 3.
    const std::int64_t d0 = o * pas - pad_debut;
    const std::int64_t debut = std::max<std::int64_t>(d0, 0);
    v[static_cast<std::size_t>(o)] = {debut, std::max(debut, std::min(d0 + noyau, in)),
                                      std::min(d0 + noyau, in + pad_fin) - d0};
  }
  return v;
}

}  // namespace

namespace {

// Both poolings walk the same windows; `moyenne` chooses what a window gives.
Resultat<void> executer_pool(const Noeud& noeud, Tenseurs entrees, int opset, std::vector<Tenseur>& sorties,
                             bool moyenne) {
  const InfosConnues infos(entrees);
  const auto p = *parametres_pool(noeud, infos.pointeurs, opset);
  const Tenseur& x = *entrees[0];
  Tenseur& y = sorties[0];
  const Geometrie3 g = geometrie3(p.fenetre, spatiale(x.forme));
  std::array<std::vector<Portee>, 3> axes;
  // Leading axes that do not exist in the input get an end padding of 0, using the same right
  // alignment as geometrie3. Each of them ends up with a single one-place window.
  const std::size_t decalage = kRangSpatialMax - p.fenetre.fin.size();
  for (std::size_t a = 0; a < kRangSpatialMax; ++a) {
    const std::int64_t fin = a >= decalage ? p.fenetre.fin[a - decalage] : 0;
    axes[a] = portees(g.out[a], g.s[a], g.p[a], g.k[a], g.in[a], fin);
  }
  // Pooling does not mix channels, so batch and channel collapse into one count of independent
  // planes.
  const std::int64_t plans = x.forme[0] * x.forme[1];
  const std::int64_t plan_in = g.in[0] * g.in[1] * g.in[2], plan_out = g.out[0] * g.out[1] * g.out[2];
  for (std::int64_t c = 0; c < plans; ++c) {
    const float* px = x.f.data() + c * plan_in;
    float* py = y.f.data() + c * plan_out;
    // The nesting follows the output's memory order, which lets py simply advance by one per
    // window. Each path through the body must therefore write exactly one value.
    for (const Portee& pd : axes[0])
      for (const Portee& ph : axes[1])
        for (const Portee& pw : axes[2]) {
          // Minus infinity lets the first real value replace it. It must not reach the output for
          // a window without input places, hence the test on valides below.
          float somme = 0.0f, maximum = -std::numeric_limits<float>::infinity();
          for (std::int64_t d = pd.debut; d < pd.fin; ++d)
            for (std::int64_t h = ph.debut; h < ph.fin; ++h) {
              const float* ligne = px + (d * g.in[1] + h) * g.in[2];
              for (std::int64_t w = pw.debut; w < pw.fin; ++w) {
                somme += ligne[w];
                maximum = std::max(maximum, ligne[w]);
              }
            }
          const std::int64_t valides = (pd.fin - pd.debut) * (ph.fin - ph.debut) * (pw.fin - pw.debut);
          if (!moyenne) {
            *py++ = valides > 0 ? maximum : 0.0f;  // padding never wins a maximum
            continue;
          }
          // With extent 5, window 2, stride 2 and ceil_mode, the last window holds one input place
          // and avec_bords is 1, so the overhang does not dilute the average even when padding
          // counts.
          const std::int64_t diviseur = p.compter_bords ? pd.avec_bords * ph.avec_bords * pw.avec_bords : valides;
          // A window lying wholly in the padding averages nothing: 0 rather than 0/0.
          *py++ = valides > 0 && diviseur > 0 ? somme / static_cast<float>(diviseur) : 0.0f;
        }
  }
  return {};
}

}  // namespace

Resultat<void> executer_average_pool(const Noeud& noeud, Tenseurs entrees, int opset, std::vector<Tenseur>& sorties) {
  return executer_pool(noeud, entrees, opset, sorties, true);
}

// ---- MaxPool: the same windows; the optional indices output is not produced.

Resultat<Sorties> inferer_max_pool(const Noeud& noeud, Infos entrees, int opset) {
  // An output with an empty name counts as not requested, so only a named second output is
  // refused. The shape itself is the same as for the average, which is why inference ends there.
  if (noeud.sorties.size() > 1 && !noeud.sorties[1].empty()) return erreur(noeud, "the Indices output is not supported");
  if (attr_entier(noeud, "storage_order", 0) != 0) return erreur(noeud, "storage_order 1 is not supported");
  return inferer_average_pool(noeud, entrees, opset);
}

Resultat<void> executer_max_pool(const Noeud& noeud, Tenseurs entrees, int opset, std::vector<Tenseur>& sorties) {
  return executer_pool(noeud, entrees, opset, sorties, false);
}

}  // namespace vartel::onnx::ops
