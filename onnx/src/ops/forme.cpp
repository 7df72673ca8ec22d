// Operators that move or relabel values without arithmetic: Shape, Reshape and its kin,
// Concat, Slice, Gather, Transpose.
// Sections: Shape · Reshape, Flatten, Squeeze, Unsqueeze · Concat · Slice · Gather · Transpose.
#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <span>

#include "commun.h"

namespace vartel::onnx::ops {

namespace {

// Copies `forme` elements read at strides `pas` from `base` into a contiguous output.
template <class T>
void copier_selon(const T* source, T* cible, const Forme& forme, const std::vector<std::int64_t>& pas,
                  std::int64_t base) {
  // The walk advances two offsets together, one through the source with the caller's strides and
  // one through the output with contiguous strides. Only the source starts at base, which a slice
  // with negative steps places on its last element read first.
  const std::array<std::vector<std::int64_t>, 2> p{pas, pas_contigus(forme)};
  parcourir<2>(forme, p, {base, 0},
               [&](const std::array<std::int64_t, 2>& d, std::int64_t l, const std::array<std::int64_t, 2>& i) {
                 const T* s = source + d[0];
                 T* c = cible + d[1];
                 // A source stride of 1 means the run is consecutive and can be copied as a block.
                 // Otherwise elements are picked one by one; the stride may be negative, in which
                 // case s moves backwards from the start of the run.
                 if (i[0] == 1) {
                   std::copy(s, s + l, c);
                 } else {
                   for (std::int64_t k = 0; k < l; ++k) c[k] = s[k * i[0]];
                 }
               });
}

// Copies both value arrays whatever the element type, and leaves the shape and type of y alone.
void copier_valeurs(const Tenseur& x, Tenseur& y) {
  y.f = x.f;
  y.i = x.i;
}

// When lo is greater than hi the result is hi, a case std::clamp does not allow. trancher depends
// on it for an axis of extent 0, where hi is -1.
std::int64_t borner(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

// ---- Shape

namespace {

std::pair<std::int64_t, std::int64_t> intervalle_shape(const Noeud& noeud, std::int64_t rang, int opset) {
  // Before opset 15 the whole shape is returned. From 15 on, negative bounds count from the end
  // and are then clamped: for shape [2, 3, 8, 8], start -2 becomes 2 and the output is {8, 8}.
  // Bounds in the wrong order give an empty range, not an error.
  std::int64_t debut = 0, fin = rang;
  if (opset >= 15) {
    debut = attr_entier(noeud, "start", 0);
    fin = attr_entier(noeud, "end", rang);
    if (debut < 0) debut += rang;
    if (fin < 0) fin += rang;
    debut = borner(debut, 0, rang);
    fin = borner(fin, 0, rang);
  }
  return {debut, std::max(debut, fin)};
}

}  // namespace

Resultat<Sorties> inferer_shape(const Noeud& noeud, Infos entrees, int opset) {
  const auto [debut, fin] = intervalle_shape(noeud, static_cast<std::int64_t>(entrees[0]->forme.size()), opset);
  return Sorties{{TypeElement::I64, {fin - debut}}};
}

Resultat<void> executer_shape(const Noeud& noeud, Tenseurs entrees, int opset, std::vector<Tenseur>& sorties) {
  const Forme& f = entrees[0]->forme;
  const auto [debut, fin] = intervalle_shape(noeud, static_cast<std::int64_t>(f.size()), opset);
  // Uses the same interval function as inference, so the number of values written equals the
  // extent announced there.
  sorties[0].i.assign(f.begin() + debut, f.begin() + fin);
  return {};
}

// ---- Reshape, Flatten, Squeeze, Unsqueeze: same values, another shape.

namespace {

Resultat<Forme> forme_reshape(const Noeud& noeud, Infos entrees, int opset) {
  const Forme& x = entrees[0]->forme;
  // The output shape depends on the values of this input and not just on its shape, so they must
  // be known at inference time.
  auto cible = valeurs_constantes(noeud, entrees, 1, "target shape");
  VARTEL_PROPAGER(cible);
  const bool allowzero = opset >= 14 && attr_entier(noeud, "allowzero", 0) != 0;
  Forme forme = **cible;
  // Product of the dimensions other than -1. For input [2, 3, 4] and target [0, -1], the 0 copies
  // 2, connu is 2, and the free dimension becomes 24 / 2 = 12.
  std::int64_t connu = 1;
  std::optional<std::size_t> libre;
  for (std::size_t k = 0; k < forme.size(); ++k) {
    if (forme[k] == -1) {
      if (libre) return erreur(noeud, "the target shape has more than one -1");
      libre = k;
      continue;
    }
    // Without allowzero, 0 means the input dimension at the same position, so it needs one to
    // exist there. With allowzero it stays a real extent of 0.
    if (forme[k] == 0 && !allowzero) {
      if (k >= x.size()) return erreur(noeud, "a 0 in the target shape has no input dimension to copy");
      forme[k] = x[k];
    }
    if (forme[k] < 0) return erreur(noeud, "the target shape holds " + std::to_string(forme[k]));
    // Checked multiplication, because a wrapped product could happen to equal the input's element
    // count and let a wrong shape through.
    if (__builtin_mul_overflow(connu, forme[k], &connu))
      return erreur(noeud, "the target shape " + texte_forme(**cible) + " is too large");
  }
  const std::int64_t total = produit(x);
  if (libre) {
    // With a literal 0 in the product, no value of -1 could be deduced from the element count.
    if (allowzero && std::find(forme.begin(), forme.end(), 0) != forme.end())
      return erreur(noeud, "with allowzero the target shape cannot hold both 0 and -1");
    // An empty input keeps an empty output whatever -1 would stand for.
    forme[*libre] = connu == 0 ? 0 : total / connu;
    // The division above truncates, so a remainder means that no whole extent fits. 24 elements
    // into [5, -1], for instance, are refused instead of becoming [5, 4].
    if (connu != 0 && total % connu != 0)
      return erreur(noeud, "cannot reshape " + texte_forme(x) + " to " + texte_forme(**cible));
  } else if (connu != total) {
    return erreur(noeud, "cannot reshape " + texte_forme(x) + " to " + texte_forme(**cible));
  }
  return forme;
}

Resultat<Forme> forme_flatten(const Noeud& noeud, const Forme& x) {
  const auto rang = static_cast<std::int64_t>(x.size());
  std::int64_t axe = attr_entier(noeud, "axis", 1);
  // An axis equal to the rank is allowed, since it marks a cut between dimensions: the second
  // product then covers none of them. For [2, 3, 4], axis 2 and axis -1 both give [6, 4].
  if (axe < -rang || axe > rang)
    return erreur(noeud, "axis " + std::to_string(axe) + " is out of range for rank " + std::to_string(rang));
  if (axe < 0) axe += rang;
  return Forme{produit(Forme(x.begin(), x.begin() + axe)), produit(Forme(x.begin() + axe, x.end()))};
}

// Squeeze and Unsqueeze read their axes from an attribute before opset 13, from input 1 after.
Resultat<std::optional<std::vector<std::int64_t>>> axes_de(const Noeud& noeud, Infos entrees, int opset) {
  // The result is doubly wrapped: an error, or an optional that is empty when the node gives no
  // axes. Squeeze and Unsqueeze treat that absence differently, so it is passed on to them.
  if (opset < 13) {
    if (entrees.size() > 1) return erreur(noeud, "takes its axes as an attribute before opset 13");
    return attr_entiers(noeud, "axes");
  }
  return valeurs_constantes(noeud, entrees, 1, "axes");
}

Resultat<Forme> forme_squeeze(const Noeud& noeud, Infos entrees, int opset) {
  const Forme& x = entrees[0]->forme;
  auto axes = axes_de(noeud, entrees, opset);
  VARTEL_PROPAGER(axes);
  // Without axes each dimension of extent 1 goes: [1, 3, 1] becomes [3]. With axes [0] only the
  // first goes, leaving [3, 1], and naming an axis of another extent is an error.
  std::vector<bool> retirer(x.size(), false);
  if (!*axes) {
    for (std::size_t k = 0; k < x.size(); ++k) retirer[k] = x[k] == 1;
  } else {
    auto n = normaliser_axes(noeud, **axes, static_cast<std::int64_t>(x.size()));
    VARTEL_PROPAGER(n);
    for (auto a : *n) {
      if (x[static_cast<std::size_t>(a)] != 1)
        return erreur(noeud, "cannot squeeze axis " + std::to_string(a) + " of extent " +
                                 std::to_string(x[static_cast<std::size_t>(a)]));
      retirer[static_cast<std::size_t>(a)] = true;
    }
  }
  Forme forme;
  for (std::size_t k = 0; k < x.size(); ++k)
    if (!retirer[k]) forme.push_back(x[k]);
  return forme;
}

Resultat<Forme> forme_unsqueeze(const Noeud& noeud, Infos entrees, int opset) {
  const Forme& x = entrees[0]->forme;
  auto axes = axes_de(noeud, entrees, opset);
  VARTEL_PROPAGER(axes);
  if (!*axes) return erreur(noeud, "the axes are missing");
  // Axes refer to positions in the output, so they are normalised against the enlarged rank. For
  // input [3, 4] and axes [0, -1] the rank is 4, -1 means position 3, and the result is [1, 3, 4,
  // 1].
  const auto rang = static_cast<std::int64_t>(x.size() + (*axes)->size());
  auto n = normaliser_axes(noeud, **axes, rang);
  VARTEL_PROPAGER(n);
  std::vector<bool> nouveau(static_cast<std::size_t>(rang), false);
  for (auto a : *n) nouveau[static_cast<std::size_t>(a)] = true;
  Forme forme;
  std::size_t suivant = 0;
  // Input dimensions fill the positions not marked as new, in order. This needs distinct axes: a
  // repeated one would leave more free positions than x has dimensions and read past its end.
  for (std::size_t k = 0; k < nouveau.size(); ++k) forme.push_back(nouveau[k] ? 1 : x[suivant++]);
  return forme;
}

}  // namespace

Resultat<Sorties> inferer_reshape(const Noeud& noeud, Infos entrees, int opset) {
  // The operator name selects the rule, and a name that is none of the first three is treated as
  // Unsqueeze. A new operator registered here needs its own branch.
  Resultat<Forme> forme = Forme{};
  if (noeud.op == "Reshape")
    forme = forme_reshape(noeud, entrees, opset);
  else if (noeud.op == "Flatten")
    forme = forme_flatten(noeud, entrees[0]->forme);
  else if (noeud.op == "Squeeze")
    forme = forme_squeeze(noeud, entrees, opset);
  else
    forme = forme_unsqueeze(noeud, entrees, opset);
  VARTEL_PROPAGER(forme);
  return Sorties{{entrees[0]->type, *forme}};
}

Resultat<void> executer_reshape(const Noeud&, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  // The element order does not change, so the values are copied as they are. The target shape
  // plays no part here; it was settled by inferer_reshape.
  copier_valeurs(*entrees[0], sorties[0]);
  return {};
}

// ---- Concat

namespace {

Resultat<std::int64_t> axe_concat(const Noeud& noeud, std::int64_t rang) {
  // There is no default axis, so a missing attribute is an error.
  const auto axe = attr_entier(noeud, "axis");
  if (!axe) return erreur(noeud, "the attribute 'axis' is missing");
  return normaliser_axe(noeud, *axe, rang);
}

template <class T, class Champ>
void concatener(Tenseurs entrees, std::int64_t axe, Champ Tenseur::*champ, Tenseur& sortie) {
  // The dimensions before the axis are taken from the first input alone, which is valid because
  // inference required them to be equal everywhere. champ selects which value array of the tensors
  // is read and written.
  const Forme& f0 = entrees[0]->forme;
  const std::int64_t externe = produit(Forme(f0.begin(), f0.begin() + axe));
  T* cible = (sortie.*champ).data();
  for (std::int64_t o = 0; o < externe; ++o) {
    for (const Tenseur* t : entrees) {
      // One block is what an input contributes for one outer index. Joining [2, 3] and [2, 1] on
      // axis 1 gives blocks of 3 and 1, written in the order 3, 1, 3, 1 while cible keeps
      // advancing.
      const std::int64_t bloc = produit(Forme(t->forme.begin() + axe, t->forme.end()));
      const T* source = (t->*champ).data() + o * bloc;
      cible = std::copy(source, source + bloc, cible);
    }
  }
}

}  // namespace

Resultat<Sorties> inferer_concat(const Noeud& noeud, Infos entrees, int) {
  // Each input is tested before the first one is dereferenced below, as concatener follows these
  // pointers without a test of its own.
  for (std::size_t k = 0; k < entrees.size(); ++k)
    if (!entrees[k]) return erreur(noeud, "input " + std::to_string(k) + " is missing");
  const InfoEntree& premiere = *entrees[0];
  auto axe = axe_concat(noeud, static_cast<std::int64_t>(premiere.forme.size()));
  VARTEL_PROPAGER(axe);
  Forme forme = premiere.forme;
  // The axis restarts at 0 because the loop also visits the first input: extents 3 and 1 add up to
  // 0 + 3 + 1 = 4. The comparison skips this axis, whose running total would not match.
  forme[static_cast<std::size_t>(*axe)] = 0;
  for (const InfoEntree* e : entrees) {
    if (e->type != premiere.type) return erreur(noeud, "the inputs have different element types");
    if (e->forme.size() != forme.size())
      return erreur(
          noeud, "the inputs have different ranks: " + texte_forme(premiere.forme) + " and " + texte_forme(e->forme));
    for (std::size_t k = 0; k < forme.size(); ++k) {
      if (k == static_cast<std::size_t>(*axe)) continue;
      if (e->forme[k] != forme[k])
        return erreur(noeud, "shapes " + texte_forme(premiere.forme) + " and " + texte_forme(e->forme) +
                                 " differ outside the concatenation axis");
    }
    forme[static_cast<std::size_t>(*axe)] += e->forme[static_cast<std::size_t>(*axe)];
  }
  return Sorties{{premiere.type, forme}};
}

Resultat<void> executer_concat(const Noeud& noeud, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  // Dereferenced without a check, so the axis must already have been accepted by inferer_concat
  // for the same rank.
  const auto axe = *axe_concat(noeud, static_cast<std::int64_t>(entrees[0]->forme.size()));
  if (sorties[0].type == TypeElement::F32)
    concatener<float>(entrees, axe, &Tenseur::f, sorties[0]);
  else
    concatener<std::int64_t>(entrees, axe, &Tenseur::i, sorties[0]);
  return {};
}

// ---- Slice

namespace {

struct Decoupe {
  Forme forme;
  std::vector<std::int64_t> pas;  // input strides times steps, per axis
  std::int64_t base = 0;          // input offset of the first element
};

struct ArgumentsSlice {
  // debuts and fins are required, while axes and pas stay empty when the node omits them. decoupe
  // fills in their defaults, since these depend on the number of starts.
  std::vector<std::int64_t> debuts, fins;
  std::optional<std::vector<std::int64_t>> axes, pas;
};

Resultat<ArgumentsSlice> arguments_slice(const Noeud& noeud, Infos entrees, int opset) {
  ArgumentsSlice a;
  // The attribute form has no steps, so a.pas stays empty and decoupe uses 1.
  if (opset < 10) {
    if (entrees.size() > 1) return erreur(noeud, "takes starts and ends as attributes before opset 10");
    auto d = attr_entiers(noeud, "starts");
    auto f = attr_entiers(noeud, "ends");
    if (!d || !f) return erreur(noeud, "the attributes 'starts' and 'ends' are required");
    a.debuts = *d;
    a.fins = *f;
    a.axes = attr_entiers(noeud, "axes");
    return a;
  }
  const char* roles[] = {"starts", "ends", "axes", "steps"};
  std::optional<std::vector<std::int64_t>> valeurs[4];
  for (std::size_t k = 0; k < 4; ++k) {
    // Input 0 is the data, hence k + 1. The values themselves are needed, not just the shapes,
    // because they determine the output extents.
    auto v = valeurs_constantes(noeud, entrees, k + 1, roles[k]);
    VARTEL_PROPAGER(v);
    valeurs[k] = *v;
  }
  if (!valeurs[0] || !valeurs[1]) return erreur(noeud, "the inputs 'starts' and 'ends' are required");
  a.debuts = *valeurs[0];
  a.fins = *valeurs[1];
  a.axes = valeurs[2];
  a.pas = valeurs[3];
  return a;
}

// One axis of a slice, its bounds clamped the way the operator defines.
struct Tranche {
  std::int64_t debut = 0, pas = 1, taille = 0;
};

Tranche trancher(std::int64_t dim, std::int64_t debut, std::int64_t fin, std::int64_t step) {
  // Negative bounds count from the end. Adding dim to a negative number cannot overflow, so
  // extreme values used to mean "to the end" are accepted and then clamped.
  if (debut < 0) debut += dim;
  if (fin < 0) fin += dim;
  // Steps longer than the axis take one element, like the axis length would: bounding them
  // keeps the arithmetic below from overflowing.
  const std::int64_t borne = std::max<std::int64_t>(dim, 1);
  Tranche t;
  // The clamp keeps the sign, so a step of 100 on an axis of 5 becomes 5. A step of 0 would stay 0
  // and could end up as a divisor in the second branch; decoupe rejects it before calling.
  t.pas = borner(step, -borne, borne);
  if (t.pas > 0) {
    debut = borner(debut, 0, dim);
    fin = borner(fin, 0, dim);
    // Rounded-up count of elements. On an axis of 5, from 1 to the end by 2, it is (5 - 1 + 2 - 1)
    // / 2 = 2, namely indices 1 and 3.
    if (fin > debut) t.taille = (fin - debut + t.pas - 1) / t.pas;
  } else {
    // Going backwards, the start must be a real element while the end, being exclusive, may be -1
    // so that index 0 is reached. Axis 5, start 4, clamped end -1 and step -2 give (4 + 1 + 2 - 1)
    // / 2 = 3 elements: 4, 2 and 0. An empty axis clamps both bounds to -1 and yields none.
    debut = borner(debut, 0, dim - 1);
    fin = borner(fin, -1, dim - 1);
    if (debut > fin) t.taille = (debut - fin - t.pas - 1) / -t.pas;
  }
  t.debut = debut;
  return t;
}

Resultat<Decoupe> decoupe(const Noeud& noeud, Infos entrees, int opset) {
  const Forme& x = entrees[0]->forme;
  const auto rang = static_cast<std::int64_t>(x.size());
  auto args = arguments_slice(noeud, entrees, opset);
  VARTEL_PROPAGER(args);
  const std::size_t n = args->debuts.size();
  // By default the starts apply to the first n axes in order with step 1. The defaults are
  // replaced whole when given, so the lengths are compared only afterwards.
  std::vector<std::int64_t> axes(n);
  std::iota(axes.begin(), axes.end(), 0);
  if (args->axes) axes = *args->axes;
  std::vector<std::int64_t> pas(n, 1);
  if (args->pas) pas = *args->pas;
  if (args->fins.size() != n || axes.size() != n || pas.size() != n)
    return erreur(noeud, "starts, ends, axes and steps have different lengths");
  auto normes = normaliser_axes(noeud, axes, rang);
  VARTEL_PROPAGER(normes);

  Decoupe d;
  d.forme = x;
  // The original strides are kept apart from d.pas because the base offset is counted in unscaled
  // input elements. For [4, 5] sliced backwards by 2 on axis 1 from index 4, the strides {5, 1}
  // become {5, -2} and base is 4.
  const auto contigus = pas_contigus(x);
  d.pas = contigus;
  for (std::size_t k = 0; k < n; ++k) {
    if (pas[k] == 0) return erreur(noeud, "a step is 0");
    const auto a = static_cast<std::size_t>((*normes)[k]);
    const Tranche t = trancher(x[a], args->debuts[k], args->fins[k], pas[k]);
    d.forme[a] = t.taille;
    d.pas[a] = contigus[a] * t.pas;
    // An empty axis may have its start clamped to dim or to -1, which points at no element, so it
    // does not move the base.
    if (t.taille > 0) d.base += t.debut * contigus[a];
  }
  return d;
}

}  // namespace

Resultat<Sorties> inferer_slice(const Noeud& noeud, Infos entrees, int opset) {
  auto d = decoupe(noeud, entrees, opset);
  VARTEL_PROPAGER(d);
  return Sorties{{entrees[0]->type, d->forme}};
}

Resultat<void> executer_slice(const Noeud& noeud, Tenseurs entrees, int opset, std::vector<Tenseur>& sorties) {
  const InfosConnues infos(entrees);
  // The slice is computed again from the actual tensors with the function inference used, which
  // gives the strides and base that the shape alone does not carry.
  auto d = decoupe(noeud, infos.pointeurs, opset);
  VARTEL_PROPAGER(d);
  const Tenseur& x = *entrees[0];
  if (x.type == TypeElement::F32)
    copier_selon(x.f.data(), sorties[0].f.data(), d->forme, d->pas, d->base);
  else
    copier_selon(x.i.data(), sorties[0].i.data(), d->forme, d->pas, d->base);
  return {};
}

// ---- Gather

Resultat<Sorties> inferer_gather(const Noeud& noeud, Infos entrees, int) {
  const InfoEntree& x = *entrees[0];
  const InfoEntree& indices = *entrees[1];
  if (indices.type != TypeElement::I64) return erreur(noeud, "the indices must be integers");
  auto axe = normaliser_axe(noeud, attr_entier(noeud, "axis", 0), static_cast<std::int64_t>(x.forme.size()));
  VARTEL_PROPAGER(axe);
  // The indexed dimension is replaced by the whole shape of the indices: data [5, 4] with indices
  // [2, 3] on axis 0 gives [2, 3, 4]. Indices without dimensions make the axis disappear.
  Forme forme(x.forme.begin(), x.forme.begin() + *axe);
  forme.insert(forme.end(), indices.forme.begin(), indices.forme.end());
  forme.insert(forme.end(), x.forme.begin() + *axe + 1, x.forme.end());
  return Sorties{{x.type, forme}};
}

namespace {

template <class T>
void rassembler(std::span<const T> source, const std::vector<std::int64_t>& indices, std::int64_t externe,
                std::int64_t dim, std::int64_t interne, std::span<T> cible) {
  // For data [2, 3, 4] on axis 1, externe is 2, dim 3 and interne 4, so outer index 1 with index 2
  // starts at (1 * 3 + 2) * 4 = 20. Indices must already lie in [0, dim), and cible must hold
  // externe * indices.size() * interne values.
  T* c = cible.data();
  for (std::int64_t o = 0; o < externe; ++o)
    for (std::int64_t j : indices) {
      const T* s = source.data() + (o * dim + j) * interne;
      c = std::copy(s, s + interne, c);
    }
}

}  // namespace

Resultat<void> executer_gather(const Noeud& noeud, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  const Tenseur& x = *entrees[0];
  const auto rang = static_cast<std::int64_t>(x.forme.size());
  const std::int64_t axe = *normaliser_axe(noeud, attr_entier(noeud, "axis", 0), rang);
  const std::int64_t dim = x.forme[static_cast<std::size_t>(axe)];
  // A private copy, since negative indices are rewritten here and the input tensor must stay
  // unchanged. Inference sees only their type and shape, so the range check happens now, before
  // anything is written to the output.
  std::vector<std::int64_t> indices = entrees[1]->i;
  for (auto& j : indices) {
    if (j < -dim || j >= dim)
      return erreur(noeud, "index " + std::to_string(j) + " is out of range for extent " + std::to_string(dim));
    if (j < 0) j += dim;
  }
  const std::int64_t externe = produit(Forme(x.forme.begin(), x.forme.begin() + axe));
  const std::int64_t interne = produit(Forme(x.forme.begin() + axe + 1, x.forme.end()));
  if (x.type == TypeElement::F32)
    rassembler<float>(x.f, indices, externe, dim, interne, sorties[0].f);
  else
    rassembler<std::int64_t>(x.i, indices, externe, dim, interne, sorties[0].i);
  return {};
}

// ---- Transpose

namespace {

Resultat<std::vector<std::int64_t>> permutation(const Noeud& noeud, std::size_t rang) {
  std::vector<std::int64_t> perm(rang);
  // Filling from the back gives the default order, which reverses the axes: {2, 1, 0} for rank 3.
  std::iota(perm.rbegin(), perm.rend(), 0);
  if (auto p = attr_entiers(noeud, "perm")) perm = *p;
  if (perm.size() != rang)
    return erreur(noeud, "perm has " + std::to_string(perm.size()) + " entries for rank " + std::to_string(rang));
  // The right length, entries in range and no repeats together make perm a true permutation, so
  // each input axis is used exactly once.
  std::vector<bool> vu(rang, false);
  for (auto a : perm) {
    if (a < 0 || a >= static_cast<std::int64_t>(rang) || vu[static_cast<std::size_t>(a)])
      return erreur(noeud, "perm is not a permutation of the axes");
    vu[static_cast<std::size_t>(a)] = true;
  }
  return perm;
}

}  // namespace

Resultat<Sorties> inferer_transpose(const Noeud& noeud, Infos entrees, int) {
  const InfoEntree& x = *entrees[0];
  auto perm = permutation(noeud, x.forme.size());
  VARTEL_PROPAGER(perm);
  Forme forme;
  for (auto a : *perm) forme.push_back(x.forme[static_cast<std::size_t>(a)]);
  return Sorties{{x.type, forme}};
}

Resultat<void> executer_transpose(const Noeud& noeud, Tenseurs entrees, int, std::vector<Tenseur>& sorties) {
  const Tenseur& x = *entrees[0];
  const auto perm = *permutation(noeud, x.forme.size());
  const auto contigus = pas_contigus(x.forme);
  std::vector<std::int64_t> pas;
  // Output axis k walks the input with the stride of axis perm[k]. For [2, 3] and perm {1, 0}, the
  // strides {3, 1} become {1, 3} and the output shape is [3, 2].
  for (auto a : perm) pas.push_back(contigus[static_cast<std::size_t>(a)]);
  Tenseur& y = sorties[0];
  // y.forme drives the copy, so it must already hold the permuted shape from inferer_transpose.
  // The whole input is read, hence a base of 0.
  if (x.type == TypeElement::F32)
    copier_selon(x.f.data(), y.f.data(), y.forme, pas, 0);
  else
    copier_selon(x.i.data(), y.i.data(), y.forme, pas, 0);
  return {};
}

}  // namespace vartel::onnx::ops
