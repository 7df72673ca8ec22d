// Element-wise operators: broadcasting arithmetic, activations, Clip, Cast, Constant.
// Sections: broadcasting arithmetic (Pow, integer and real operators) · unary activations · Clip ·
// Cast · Constant.
#include <algorithm>
#include <cmath>
#include <limits>

#include "commun.h"

namespace vartel::onnx::ops {

namespace {

// Runs o = op(a, b) over broadcast shapes, with plain loops for the common layouts.
template <class TA, class TB, class TO, class Op>
void diffuser_binaire(const TA* a, const Forme& fa, const TB* b, const Forme& fb, TO* o, const Forme& fo, Op op) {
  // Each input shape must broadcast into fo, as diffuser guarantees. An input extent is then
  // either that of the output or 1, which is what lets the element counts alone choose the loop
  // below.
  const std::int64_t n = produit(fo);
  const std::int64_t na = produit(fa), nb = produit(fb);
  // Ranks may still differ here: [1,4] with [4] gives three counts of 4 and the same flat order.
  if (na == n && nb == n) {  // nothing broadcast: the layouts agree element for element
    for (std::int64_t k = 0; k < n; ++k) o[k] = op(a[k], b[k]);
  } else if (nb == 1 && na == n) {
    const TB vb = b[0];
    for (std::int64_t k = 0; k < n; ++k) o[k] = op(a[k], vb);
  } else if (na == 1 && nb == n) {
    const TA va = a[0];
    for (std::int64_t k = 0; k < n; ++k) o[k] = op(va, b[k]);
  } else {
    // For a of shape [2,3] and b of shape [3], the strides are [3,1], [0,1] and [3,1]. The axes
    // cannot merge because b repeats along the first, so parcourir makes two runs of length 3,
    // starting at offsets {0,0,0} and {3,0,3}.
    const std::array<std::vector<std::int64_t>, 3> pas{pas_diffuses(fa, fo), pas_diffuses(fb, fo), pas_contigus(fo)};
    parcourir<3>(fo, pas, {0, 0, 0},
                 [&](const std::array<std::int64_t, 3>& d, std::int64_t l, const std::array<std::int64_t, 3>& p) {
                   const TA* pa = a + d[0];
                   const TB* pb = b + d[1];
                   TO* po = o + d[2];
                   // The output is contiguous and parcourir drops axes of extent 1, so the inner
                   // output stride is 1 in these cases and po can be indexed by k alone.
                   if (p[0] == 1 && p[1] == 1) {
                     for (std::int64_t k = 0; k < l; ++k) po[k] = op(pa[k], pb[k]);
                   } else if (p[0] == 1 && p[1] == 0) {
                     // Stride 0 means b stays on one element for the whole run, as with b of shape
                     // [2,1] against [2,3], so it is read once per run.
                     const TB vb = *pb;
                     for (std::int64_t k = 0; k < l; ++k) po[k] = op(pa[k], vb);
                   } else if (p[0] == 0 && p[1] == 1) {
                     const TA va = *pa;
                     for (std::int64_t k = 0; k < l; ++k) po[k] = op(va, pb[k]);
                   } else {
                     for (std::int64_t k = 0; k < l; ++k) po[k * p[2]] = op(pa[k * p[0]], pb[k * p[1]]);
                   }
                 });
  }
}

// Integer arithmetic wraps like the hardware instead of being undefined on overflow.
std::int64_t enveloppe(std::uint64_t v) { return static_cast<std::int64_t>(v); }
// Unsigned arithmetic is defined modulo 2^64, so operands go through nu, are combined, and come
// back through enveloppe: the largest int64 plus 1 gives the smallest.
std::uint64_t nu(std::int64_t v) { return static_cast<std::uint64_t>(v); }

std::int64_t puissance_entiere(std::int64_t base, std::int64_t exposant) {
  // A negative exponent means a fraction, which truncates to 0 unless the base is 1 or -1. A base
  // of 0 also gives 0 here instead of an error. For -1 the parity test compares with 0 because the
  // remainder of a negative odd number is -1.
  if (exposant < 0) {
    if (base == 1) return 1;
    if (base == -1) return (exposant % 2 == 0) ? 1 : -1;
    return 0;
  }
  // Squares b for each bit of the exponent and multiplies it into r where the bit is set. For 3^5,
  // bits 101, r goes 1, 3, 243 while b goes 3, 9, 81. An exponent of 0 gives 1, even for base 0,
  // and overflow wraps: 2^64 gives 0.
  std::uint64_t r = 1, b = nu(base);
  while (exposant > 0) {
    if (exposant & 1) r *= b;
    b *= b;
    exposant >>= 1;
  }
  return enveloppe(r);
}

// Applies the same limits as vers_entier in commun.cpp, which is local to that file. Change both
// together, or Cast and the attribute readers will convert the same float differently.
std::int64_t entier_sature(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// The result has the type of the base, as inferer_binaire decides, so the branches first look at
// a. The exponent may be of either type.
Resultat<void> executer_pow(const Tenseur& a, const Tenseur& b, Tenseur& s) {
  if (a.type == TypeElement::F32) {
    const std::vector<float> e = reels_de(b);
    // Equal shapes let one flat index serve both sides. A base [3] with an exponent [1,1] yields
    // [1,3] and takes the general path instead.
    if (e.size() == 1 && e[0] == 2.0f && a.forme == s.forme) {  // squares of norm layers
      for (std::size_t k = 0; k < a.f.size(); ++k) s.f[k] = a.f[k] * a.f[k];
      return {};
    }
    diffuser_binaire(a.f.data(), a.forme, e.data(), b.forme, s.f.data(), s.forme,
                     [](float x, float y) { return std::pow(x, y); });
  } else if (b.type == TypeElement::I64) {
    diffuser_binaire(a.i.data(), a.forme, b.i.data(), b.forme, s.i.data(), s.forme, puissance_entiere);
  } else {
    // Goes through double and truncates: 2 to the power 0.5 gives 1. Bases beyond 2^53 may lose
    // their low digits, and results too large for int64 saturate instead of wrapping as they do
    // with integer exponents.
    diffuser_binaire(a.i.data(), a.forme, b.f.data(), b.forme, s.i.data(), s.forme, [](std::int64_t x, float y) {
      return entier_sature(std::pow(static_cast<double>(x), static_cast<double>(y)));
    });
  }
  return {};
}

Resultat<void> executer_entiers(const Noeud& noeud, const Tenseur& a, const Tenseur& b, Tenseur& s) {
  const auto* pa = a.i.data();
  const auto* pb = b.i.data();
  auto* ps = s.i.data();
  if (noeud.op == "Add") {
    diffuser_binaire(pa, a.forme, pb, b.forme, ps, s.forme,
                     [](std::int64_t x, std::int64_t y) { return enveloppe(nu(x) + nu(y)); });
  } else if (noeud.op == "Sub") {
    diffuser_binaire(pa, a.forme, pb, b.forme, ps, s.forme,
                     [](std::int64_t x, std::int64_t y) { return enveloppe(nu(x) - nu(y)); });
  } else if (noeud.op == "Mul") {
    diffuser_binaire(pa, a.forme, pb, b.forme, ps, s.forme,
                     [](std::int64_t x, std::int64_t y) { return enveloppe(nu(x) * nu(y)); });
  } else {
    // The divisors are checked before anything is written. An empty output performs no division,
    // so a zero in b is then accepted, as with a of shape [0,3] and b of shape [3].
    if (s.i.size() > 0 && std::find(b.i.begin(), b.i.end(), 0) != b.i.end())
      return erreur(noeud, "integer division by zero");
    // The smallest int64 divided by -1 does not fit and is undefined in C++, so -1 is handled as a
    // wrapping negation. Other quotients truncate toward zero: -7 / 2 gives -3.
    diffuser_binaire(pa, a.forme, pb, b.forme, ps, s.forme,
                     [](std::int64_t x, std::int64_t y) { return y == -1 ? enveloppe(0 - nu(x)) : x / y; });
  }
  return {};
}

// Cannot fail, unlike the integer version: under IEEE arithmetic a zero divisor gives an infinity
// or NaN.
void executer_reels(const Noeud& noeud, const Tenseur& a, const Tenseur& b, Tenseur& s) {
  const float* pa = a.f.data();
  const float* pb = b.f.data();
  float* ps = s.f.data();
  if (noeud.op == "Add")
    diffuser_binaire(pa, a.forme, pb, b.forme, ps, s.forme, [](float x, float y) { return x + y; });
  else if (noeud.op == "Sub")
    diffuser_binaire(pa, a.forme, pb, b.forme, ps, s.forme, [](float x, float y) { return x - y; });
  else if (noeud.op == "Mul")
    diffuser_binaire(pa, a.forme, pb, b.forme, ps, s.forme, [](float x, float y) { return x * y; });
  else
    diffuser_binaire(pa, a.forme, pb, b.forme, ps, s.forme, [](float x, float y) { return x / y; });
}

}  // namespace

Resultat<Sorties> inferer_binaire(const Noeud& noeud, Infos entrees, int) {
  const InfoEntree& a = *entrees[0];
  const InfoEntree& b = *entrees[1];
  // Pow is exempt because executer_pow handles mixed types; the other operators read both inputs
  // from the same kind of storage.
  if (noeud.op != "Pow" && a.type != b.type) return erreur(noeud, "the two inputs have different element types");
  auto forme = diffuser(noeud, a.forme, b.forme);
  VARTEL_PROPAGER(forme);
  return Sorties{{a.type, *forme}};
}

Resultat<void> executer_binaire(const Noeud& noeud, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  const Tenseur& a = *entrees[0];
  const Tenseur& b = *entrees[1];
  Tenseur& s = sorties[0];
  // Pow must leave first, since it may have mixed types. After it, inferer_binaire has ensured
  // that a and b agree, so the type of a is enough to choose.
  if (noeud.op == "Pow") return executer_pow(a, b, s);
  if (a.type == TypeElement::I64) return executer_entiers(noeud, a, b, s);
  executer_reels(noeud, a, b, s);
  return {};
}

Resultat<Sorties> inferer_unaire(const Noeud& noeud, Infos entrees, int) {
  const InfoEntree& x = *entrees[0];
  const bool reel_seulement = noeud.op == "Sigmoid" || noeud.op == "HardSigmoid" || noeud.op == "Sqrt";
  if (reel_seulement && x.type != TypeElement::F32) return erreur(noeud, "the input must be f32");
  return Sorties{{x.type, x.forme}};
}

Resultat<void> executer_unaire(const Noeud& noeud, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  const Tenseur& x = *entrees[0];
  Tenseur& y = sorties[0];
  // Copying both vectors covers either element type without a branch.
  if (noeud.op == "Identity") {
    y.f = x.f;
    y.i = x.i;
    return {};
  }
  // Sigmoid, HardSigmoid and Sqrt cannot arrive here with integers because inferer_unaire refuses
  // them.
  if (x.type == TypeElement::I64) {  // Relu on integers
    for (std::size_t k = 0; k < x.i.size(); ++k) y.i[k] = std::max<std::int64_t>(x.i[k], 0);
    return {};
  }
  const std::size_t n = x.f.size();
  const float* px = x.f.data();
  float* py = y.f.data();
  if (noeud.op == "Relu") {
    // The comparison is false for NaN, so a NaN input gives 0.
    for (std::size_t k = 0; k < n; ++k) py[k] = px[k] > 0.0f ? px[k] : 0.0f;
  } else if (noeud.op == "Sigmoid") {
    // exp(-x) overflowing to infinity still gives the right limit, 0.
    for (std::size_t k = 0; k < n; ++k) py[k] = 1.0f / (1.0f + std::exp(-px[k]));
  } else if (noeud.op == "HardSigmoid") {
    const float alpha = attr_reel(noeud, "alpha", 0.2f);
    const float beta = attr_reel(noeud, "beta", 0.5f);
    // With the defaults, 1 gives 0.7, and inputs from 2.5 up or -2.5 down are held at 1 and 0.
    for (std::size_t k = 0; k < n; ++k) py[k] = std::clamp(alpha * px[k] + beta, 0.0f, 1.0f);
  } else {
    // Negative inputs give NaN and raise no error.
    for (std::size_t k = 0; k < n; ++k) py[k] = std::sqrt(px[k]);
  }
  return {};
}

// Clip: the bounds are attributes before opset 11, optional scalar inputs from 11 on.
Resultat<Sorties> inferer_clip(const Noeud& noeud, Infos entrees, int opset) {
  const InfoEntree& x = *entrees[0];
  if (opset < 11 && entrees.size() > 1) return erreur(noeud, "takes its bounds as attributes before opset 11");
  for (std::size_t k = 1; k < entrees.size(); ++k) {
    const InfoEntree* borne = entrees[k];
    // A null entry is a bound left out, as when only the upper one is given: x, null, max.
    if (!borne) continue;
    if (borne->type != x.type) return erreur(noeud, "a bound has another element type than the input");
    // Both [] and [1] pass. A bound with no elements passes too, and executer_clip then treats it
    // as absent.
    if (produit(borne->forme) > 1)
      return erreur(noeud, "a bound must be a scalar, got shape " + texte_forme(borne->forme));
  }
  return Sorties{{x.type, x.forme}};
}

Resultat<void> executer_clip(const Noeud& noeud, Tenseurs entrees, int opset, std::vector<Tenseur>& sorties) {
  const Tenseur& x = *entrees[0];
  Tenseur& y = sorties[0];
  auto borne = [&](std::size_t k) -> const Tenseur* {
    const Tenseur* t = k < entrees.size() ? entrees[k] : nullptr;
    return t && t->nombre() == 1 ? t : nullptr;
  };
  if (x.type == TypeElement::F32) {
    // The defaults are finite, so an infinite input becomes the largest or lowest finite float
    // even when no bound is given.
    float lo = std::numeric_limits<float>::lowest(), hi = std::numeric_limits<float>::max();
    if (opset < 11) {
      lo = attr_reel(noeud, "min", lo);
      hi = attr_reel(noeud, "max", hi);
    } else {
      if (auto t = borne(1)) lo = t->f[0];
      if (auto t = borne(2)) hi = t->f[0];
    }
    // The upper bound is applied last and wins if the two cross: with lo 5 and hi 2, every number
    // gives 2. NaN passes through because both comparisons are false.
    for (std::size_t k = 0; k < x.f.size(); ++k) y.f[k] = std::min(std::max(x.f[k], lo), hi);
  } else {
    // These defaults span the whole int64 range, so an absent bound changes nothing.
    std::int64_t lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    if (auto t = borne(1)) lo = t->i[0];
    if (auto t = borne(2)) hi = t->i[0];
    for (std::size_t k = 0; k < x.i.size(); ++k) y.i[k] = std::min(std::max(x.i[k], lo), hi);
  }
  return {};
}

namespace {

// ONNX element type codes that Cast may target.
enum CodeType : std::int64_t {
  kFloat = 1,
  kUint8 = 2,
  kInt8 = 3,
  kUint16 = 4,
  kInt16 = 5,
  kInt32 = 6,
  kInt64 = 7,
  kBool = 9,
  kDouble = 11,
  kUint32 = 12,
  kUint64 = 13,
};

// Tensors hold only f32 or i64, so the many target codes collapse to two storage types. A double
// target is kept as f32, and narrow integers live in i64 after ramener has cut them to their
// range.
std::optional<TypeElement> cible_cast(std::int64_t to) {
  switch (to) {
    case kFloat:
    case kDouble:
      return TypeElement::F32;
    case kUint8:
    case kInt8:
    case kUint16:
    case kInt16:
    case kInt32:
    case kInt64:
    case kBool:
    case kUint32:
    case kUint64:
      return TypeElement::I64;
    default:
      return std::nullopt;
  }
}

// An integer brought to the width of the target type, wrapping as a C cast would.
std::int64_t ramener(std::int64_t v, std::int64_t to) {
  // 300 to uint8 gives 44, 200 to int8 gives -56, and -1 to uint32 gives 4294967295.
  switch (to) {
    case kUint8:
      return static_cast<std::uint8_t>(v);
    case kInt8:
      return static_cast<std::int8_t>(v);
    case kUint16:
      return static_cast<std::uint16_t>(v);
    case kInt16:
      return static_cast<std::int16_t>(v);
    case kInt32:
      return static_cast<std::int32_t>(v);
    case kUint32:
      return static_cast<std::uint32_t>(v);
    case kBool:
      return v != 0 ? 1 : 0;
    // The 64-bit targets keep their bits, so a uint64 value of 2^63 or more is held as a negative
    // number.
    default:
      return v;
  }
}

}  // namespace

Resultat<Sorties> inferer_cast(const Noeud& noeud, Infos entrees, int) {
  const auto to = attr_entier(noeud, "to");
  if (!to) return erreur(noeud, "the attribute 'to' is missing");
  const auto type = cible_cast(*to);
  if (!type) return erreur(noeud, "cannot cast to element type " + std::to_string(*to));
  return Sorties{{*type, entrees[0]->forme}};
}

Resultat<void> executer_cast(const Noeud& noeud, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  const Tenseur& x = *entrees[0];
  Tenseur& y = sorties[0];
  // Dereferenced without a test: inferer_cast must have accepted this node first, as it refuses a
  // missing 'to'.
  const std::int64_t to = *attr_entier(noeud, "to");
  if (y.type == TypeElement::F32) {
    if (x.type == TypeElement::F32)
      y.f = x.f;
    else
      for (std::size_t k = 0; k < x.i.size(); ++k) y.f[k] = static_cast<float>(x.i[k]);
  } else if (x.type == TypeElement::I64) {
    for (std::size_t k = 0; k < x.i.size(); ++k) y.i[k] = ramener(x.i[k], to);
  } else if (to == kBool) {
    for (std::size_t k = 0; k < x.f.size(); ++k) y.i[k] = x.f[k] != 0.0f ? 1 : 0;
  } else {
    // Saturates to int64 first, then wraps to the target width: for uint8, 300.7 becomes 300 and
    // then 44. NaN gives 0.
    for (std::size_t k = 0; k < x.f.size(); ++k) y.i[k] = ramener(entier_sature(x.f[k]), to);
  }
  return {};
}

namespace {

// Called by both the shape rule and the execution, so the two agree on type and shape. The
// attributes are tried in a fixed order and the first usable one wins.
Resultat<Tenseur> valeur_constante(const Noeud& noeud) {
  if (const Tenseur* t = attr_tenseur(noeud, "value")) return *t;
  Tenseur t;
  if (auto v = attr_entier(noeud, "value_int")) {
    t.type = TypeElement::I64;
    t.i = {*v};
  } else if (a_attribut(noeud, "value_float")) {
    t.f = {attr_reel(noeud, "value_float", 0.0f)};
  } else if (auto e = attr_entiers(noeud, "value_ints")) {
    t.type = TypeElement::I64;
    t.forme = {static_cast<std::int64_t>(e->size())};
    t.i = *e;
  } else if (auto r = attr_reels(noeud, "value_floats")) {
    t.forme = {static_cast<std::int64_t>(r->size())};
    t.f = *r;
  } else {
    return erreur(noeud, "has no value this runner can hold (value, value_float(s) or value_int(s))");
  }
  return t;
}

}  // namespace

Resultat<Sorties> inferer_constant(const Noeud& noeud, Infos, int) {
  auto t = valeur_constante(noeud);
  VARTEL_PROPAGER(t);
  const std::size_t present = t->type == TypeElement::F32 ? t->f.size() : t->i.size();
  // A stored tensor can disagree with its own shape, such as 5 values for [2,3]. Refusing it here
  // keeps loops that count by shape from reading past the data.
  if (present != static_cast<std::size_t>(t->nombre()))
    return erreur(noeud, "the value holds " + std::to_string(present) + " elements for shape " + texte_forme(t->forme));
  return Sorties{{t->type, t->forme}};
}

Resultat<void> executer_constant(const Noeud& noeud, Tenseurs, int, std::vector<Tenseur>& sorties) {
  auto t = valeur_constante(noeud);
  VARTEL_PROPAGER(t);
  // Replaces the whole output tensor, type and shape included, instead of filling the prepared
  // one.
  sorties[0] = std::move(*t);
  return {};
}

}  // namespace vartel::onnx::ops
