#pragma once
// The operator set: per-operator shape rules and plain reference loops. The plan uses the
// reference loops for every operator without a oneDNN kernel, and the tests compare the
// oneDNN kernels against them.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vartel/onnx/tenseur.h"
#include "vartel/resultat.h"

namespace vartel::onnx {

// What shape inference knows of one input: its type and shape, and its values when they are
// constant (initializers, folded constants, Shape outputs). nullptr in the span = absent input.
struct InfoEntree {
  TypeElement type = TypeElement::F32;
  Forme forme;
  const Tenseur* valeur = nullptr;
};

struct InfoSortie {
  TypeElement type = TypeElement::F32;
  Forme forme;
};

// Most values one tensor may hold, and so most any extent may be: sizes come from files,
// and a hostile one must get an error, never an allocation without bound or an overflow.
constexpr std::int64_t kValeursMax = std::int64_t{1} << 30;

// The product of the extents, or nullopt when one is negative or it would pass kValeursMax.
std::optional<std::int64_t> produit_borne(const Forme& forme);

// True for every operator (op_type) that this runner supports at the given opset.
bool operateur_pris_en_charge(const std::string& op, int opset);

// The faster kernel a plan may give a step of this operator instead of the plain loops, when
// the case at hand suits it: a oneDNN primitive (which may absorb the affine nodes and
// activations that follow), or one of our loops on channels-last data.
enum class NoyauRapide { Aucun, Dnnl, DnnlAvecFusion, CanauxDerniers };
NoyauRapide noyau_rapide(const std::string& op, int opset);

// Output types and shapes of a node, or an error naming the node and the fault.
Resultat<std::vector<InfoSortie>> inferer_sorties(const Noeud& noeud, std::span<const InfoEntree* const> entrees,
                                                  int opset);

// Runs a node with plain loops. `entrees[k]` is nullptr for an absent optional input.
Resultat<std::vector<Tenseur>> executer_reference(const Noeud& noeud, std::span<const Tenseur* const> entrees,
                                                  int opset);

// The same, writing into `sorties`: tensors kept from an earlier run keep their storage, so a
// plan that holds its activations across runs allocates nothing here. `sorties` is resized to
// the node's outputs and must not hold any of the inputs; on failure its contents are unspecified.
Resultat<void> executer_reference_dans(const Noeud& noeud, std::span<const Tenseur* const> entrees, int opset,
                                       std::vector<Tenseur>& sorties);

}  // namespace vartel::onnx
