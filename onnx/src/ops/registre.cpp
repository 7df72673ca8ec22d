// The table of operators and the three entry points the runner calls.
#include <exception>
#include <new>

#include "commun.h"

namespace vartel::onnx {

namespace {

using ops::Infos;
using ops::Sorties;
using ops::Tenseurs;

// One row ties an operator name and an inclusive opset range to its input limits, its shape rule
// and its reference loops. The same name may have several rows when the ranges do not overlap.
struct Operateur {
  const char* op;
  int depuis;       // first opset handled
  int jusqua;       // last opset handled
  // Counted from input 0, so an omitted input is tolerated only from this index on.
  int entrees_min;  // leading inputs that must be present
  int entrees_max;
  // Works from shapes, plus any input values already known, and returns one type and shape per
  // output.
  Resultat<Sorties> (*inferer)(const Noeud&, Infos, int);
  // Fills outputs that the caller has already sized with the shape rule above.
  Resultat<void> (*executer)(const Noeud&, Tenseurs, int, std::vector<Tenseur>&);
  NoyauRapide rapide;
};

constexpr int kOpsetMin = 9;
constexpr int kOpsetMax = 17;
// Stands for "any number of inputs" in the entrees_max test; Concat uses it.
constexpr int kSansLimite = 1 << 20;

// Both function pointers come from the single argument fn, so a row cannot pair one operator's
// shape rule with another's loops.
#define OP(nom, depuis, jusqua, mini, maxi, fn, rapide) \
  { nom, depuis, jusqua, mini, maxi, &ops::inferer_##fn, &ops::executer_##fn, NoyauRapide::rapide }

// Several operators may share one pair of functions: Reshape, Flatten, Squeeze and Unsqueeze all
// use reshape, which receives the node to tell them apart. Upsample covers opset 9 only and Resize
// starts at 10, so at opset 10 "Upsample" is unknown although the resize functions serve both.
const Operateur kOperateurs[] = {
    OP("Add", kOpsetMin, kOpsetMax, 2, 2, binaire, CanauxDerniers),
    OP("Sub", kOpsetMin, kOpsetMax, 2, 2, binaire, CanauxDerniers),
    OP("Mul", kOpsetMin, kOpsetMax, 2, 2, binaire, CanauxDerniers),
    OP("Div", kOpsetMin, kOpsetMax, 2, 2, binaire, CanauxDerniers),
    OP("Pow", kOpsetMin, kOpsetMax, 2, 2, binaire, Aucun),
    OP("Relu", kOpsetMin, kOpsetMax, 1, 1, unaire, Aucun),
    OP("Sigmoid", kOpsetMin, kOpsetMax, 1, 1, unaire, Aucun),
    OP("HardSigmoid", kOpsetMin, kOpsetMax, 1, 1, unaire, Aucun),
    OP("Sqrt", kOpsetMin, kOpsetMax, 1, 1, unaire, Aucun),
    OP("Identity", kOpsetMin, kOpsetMax, 1, 1, unaire, Aucun),
    OP("Clip", kOpsetMin, kOpsetMax, 1, 3, clip, Aucun),
    OP("Cast", kOpsetMin, kOpsetMax, 1, 1, cast, Aucun),
    OP("Constant", kOpsetMin, kOpsetMax, 0, 0, constant, Aucun),
    OP("Shape", kOpsetMin, kOpsetMax, 1, 1, shape, Aucun),
    OP("Reshape", kOpsetMin, kOpsetMax, 2, 2, reshape, Aucun),
    OP("Flatten", kOpsetMin, kOpsetMax, 1, 1, reshape, Aucun),
    OP("Squeeze", kOpsetMin, kOpsetMax, 1, 2, reshape, Aucun),
    OP("Unsqueeze", kOpsetMin, kOpsetMax, 1, 2, reshape, Aucun),
    OP("Concat", kOpsetMin, kOpsetMax, 1, kSansLimite, concat, CanauxDerniers),
    OP("Slice", kOpsetMin, kOpsetMax, 1, 5, slice, Aucun),
    OP("Gather", kOpsetMin, kOpsetMax, 2, 2, gather, Aucun),
    OP("Transpose", kOpsetMin, kOpsetMax, 1, 1, transpose, Aucun),
    OP("Conv", kOpsetMin, kOpsetMax, 2, 3, conv, DnnlAvecFusion),
    OP("ConvTranspose", kOpsetMin, kOpsetMax, 2, 3, conv_transpose, DnnlAvecFusion),
    OP("MatMul", kOpsetMin, kOpsetMax, 2, 2, matmul, DnnlAvecFusion),
    OP("AveragePool", kOpsetMin, kOpsetMax, 1, 1, average_pool, Dnnl),
    OP("MaxPool", kOpsetMin, kOpsetMax, 1, 1, max_pool, Dnnl),
    OP("GlobalAveragePool", kOpsetMin, kOpsetMax, 1, 1, global_average_pool, Dnnl),
    OP("BatchNormalization", kOpsetMin, kOpsetMax, 5, 5, batch_normalization, Aucun),
    OP("Softmax", kOpsetMin, kOpsetMax, 1, 1, softmax, Dnnl),
    OP("ReduceMean", kOpsetMin, kOpsetMax, 1, 1, reduce_mean, Aucun),
    OP("Resize", 10, kOpsetMax, 1, 4, resize, CanauxDerniers),
    OP("Upsample", kOpsetMin, 9, 2, 2, resize, Aucun),
};

#undef OP

// Returns the first row matching both name and opset. The pointer aims into the static table, so
// it stays valid for the whole run and must not be freed.
const Operateur* chercher(const std::string& op, int opset) {
  for (const auto& o : kOperateurs)
    if (op == o.op && opset >= o.depuis && opset <= o.jusqua) return &o;
  return nullptr;
}

// Turns a failed lookup into an error, so a successful result holds a non-null row. Only the upper
// input limit is tested here; verifier_presence handles the lower one.
Resultat<const Operateur*> operateur_de(const Noeud& noeud, std::size_t nb_entrees, int opset) {
  const Operateur* o = chercher(noeud.op, opset);
  if (!o) return ops::erreur(noeud, "operator " + noeud.op + " is not supported at opset " + std::to_string(opset));
  // Omitted inputs count too, since they keep their position: a Clip listing four inputs is
  // refused even if one of them is null.
  if (nb_entrees > static_cast<std::size_t>(o->entrees_max))
    return ops::erreur(
        noeud, "takes at most " + std::to_string(o->entrees_max) + " inputs, got " + std::to_string(nb_entrees));
  return o;
}

// A template because shape inference passes InfoEntree pointers and execution passes Tenseur
// pointers; in both, null means omitted. For Conv, which needs two, {X, null, B} fails with
// "required input 1 is missing". Later inputs may still be null, and the operator functions must
// allow for that.
template <class T>
Resultat<void> verifier_presence(const Noeud& noeud, const Operateur& o, std::span<const T* const> entrees) {
  for (int k = 0; k < o.entrees_min; ++k)
    if (static_cast<std::size_t>(k) >= entrees.size() || !entrees[static_cast<std::size_t>(k)])
      return ops::erreur(noeud, "required input " + std::to_string(k) + " is missing");
  return {};
}

// Any negative dimension counts as unknown. Zero is accepted, so empty tensors go through shape
// inference.
Resultat<void> verifier_formes(const Noeud& noeud, std::span<const InfoEntree* const> entrees) {
  for (std::size_t k = 0; k < entrees.size(); ++k) {
    if (!entrees[k]) continue;
    for (auto d : entrees[k]->forme)
      if (d < 0)
        return ops::erreur(noeud, "input " + std::to_string(k) + " has an unknown dimension in shape " +
                                      ops::texte_forme(entrees[k]->forme));
  }
  return {};
}

// Checks that each tensor holds exactly as many values as its shape announces, so the loops can
// index by shape alone. A shape {2, 3} needs 6 values, and an empty shape needs 1.
Resultat<void> verifier_donnees(const Noeud& noeud, std::span<const Tenseur* const> entrees) {
  for (std::size_t k = 0; k < entrees.size(); ++k) {
    const Tenseur* t = entrees[k];
    if (!t) continue;
    // Must come before the count: {-2, -3} would multiply to a plausible 6.
    for (auto d : t->forme)
      if (d < 0) return ops::erreur(noeud, "input " + std::to_string(k) + " has a negative dimension");
    const std::size_t attendu = static_cast<std::size_t>(t->nombre());
    // F32 values live in f; every other type is counted in i.
    const std::size_t present = t->type == TypeElement::F32 ? t->f.size() : t->i.size();
    if (present != attendu)
      return ops::erreur(noeud, "input " + std::to_string(k) + " holds " + std::to_string(present) +
                                    " values for shape " + ops::texte_forme(t->forme));
  }
  return {};
}

// Outputs the node names beyond those the operator yields must be unnamed (optional outputs
// left out); they are given as empty tensors so every named slot lines up.
Resultat<void> completer_sorties(const Noeud& noeud, Sorties& sorties) {
  for (std::size_t k = sorties.size(); k < noeud.sorties.size(); ++k) {
    if (!noeud.sorties[k].empty())
      return ops::erreur(noeud, "does not produce output " + std::to_string(k) + " ('" + noeud.sorties[k] + "')");
    // The shape {0} holds no values; the entry only keeps the positions aligned with
    // noeud.sorties.
    sorties.push_back(InfoSortie{TypeElement::F32, {0}});
  }
  return {};
}

// Presence is checked first so that the shape rule can read its required inputs without a null
// test. Exceptions pass through to inferer_sorties, which converts them.
Resultat<Sorties> inferer_sans_exception(const Operateur& o, const Noeud& noeud, Infos entrees, int opset) {
  VARTEL_PROPAGER(verifier_presence(noeud, o, entrees));
  VARTEL_PROPAGER(verifier_formes(noeud, entrees));
  auto sorties = o.inferer(noeud, entrees, opset);
  if (!sorties) return sorties;
  VARTEL_PROPAGER(completer_sorties(noeud, *sorties));
  return sorties;
}

}  // namespace

bool operateur_pris_en_charge(const std::string& op, int opset) { return chercher(op, opset) != nullptr; }

NoyauRapide noyau_rapide(const std::string& op, int opset) {
  const Operateur* o = chercher(op, opset);
  // An unknown operator gets the same answer as a known one without a fast kernel;
  // operateur_pris_en_charge tells the two apart.
  return o ? o->rapide : NoyauRapide::Aucun;
}

Resultat<std::vector<InfoSortie>> inferer_sorties(const Noeud& noeud, std::span<const InfoEntree* const> entrees,
                                                  int opset) {
  try {
    auto o = operateur_de(noeud, entrees.size(), opset);
    VARTEL_PROPAGER(o);
    // The first star opens the Resultat, the second follows the pointer to the table row.
    return inferer_sans_exception(**o, noeud, entrees, opset);
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise take it and lose this
    // message.
    return ops::erreur(noeud, "out of memory");
  } catch (const std::exception& e) {
    return ops::erreur(noeud, e.what());
  }
}

// Runs one node with the reference loops, writing into the caller's vector. That vector is
// untouched until every check and the shape rule have passed; if the loops then fail, its contents
// must not be relied on.
Resultat<void> executer_reference_dans(const Noeud& noeud, std::span<const Tenseur* const> entrees, int opset,
                                       std::vector<Tenseur>& sorties) {
  try {
    auto o = operateur_de(noeud, entrees.size(), opset);
    VARTEL_PROPAGER(o);
    VARTEL_PROPAGER(verifier_presence(noeud, **o, entrees));
    VARTEL_PROPAGER(verifier_donnees(noeud, entrees));
    // The loops size their outputs with the shape rule, fed with every value known.
    const ops::InfosConnues infos(entrees);
    // Calls the row's rule directly, without verifier_formes, because verifier_donnees has already
    // refused negative dimensions.
    auto formes = (*o)->inferer(noeud, infos.pointeurs, opset);
    VARTEL_PROPAGER(formes);
    VARTEL_PROPAGER(completer_sorties(noeud, *formes));
    sorties.resize(formes->size());
    // Every output, placeholders included, gets its type and shape before the loops start.
    for (std::size_t k = 0; k < formes->size(); ++k) ops::preparer(sorties[k], (*formes)[k].type, (*formes)[k].forme);
    return (*o)->executer(noeud, entrees, opset, sorties);
  } catch (const std::bad_alloc&) {
    return ops::erreur(noeud, "out of memory");
  } catch (const std::exception& e) {
    return ops::erreur(noeud, e.what());
  }
}

// Same run with a fresh vector, for callers that have no output tensors to pass in.
Resultat<std::vector<Tenseur>> executer_reference(const Noeud& noeud, std::span<const Tenseur* const> entrees,
                                                  int opset) {
  std::vector<Tenseur> sorties;
  VARTEL_PROPAGER(executer_reference_dans(noeud, entrees, opset, sorties));
  return sorties;
}

}  // namespace vartel::onnx
