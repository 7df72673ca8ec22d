#pragma once
// Inside the runner: the loaded model, the plan and its steps.
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "operateurs.h"
#include "vartel/onnx/modele.h"

namespace vartel::onnx {

struct ValeurGraphe {
  std::string nom;
  TypeElement type = TypeElement::F32;
  Forme forme;  // -1 where the model leaves a size free
};

// Derived weights (fused, reordered for oneDNN) are computed once per model and shared by
// every plan: a recognition model meets hundreds of widths, each with its own plan.
class CachePoids {
 public:
  CachePoids();
  ~CachePoids();
  CachePoids(const CachePoids&) = delete;
  CachePoids& operator=(const CachePoids&) = delete;

  std::shared_ptr<const void> trouver(const std::string& cle) const;
  // Stores unless another plan got there first; returns what the cache holds.
  std::shared_ptr<const void> ranger(const std::string& cle, std::shared_ptr<const void> valeur) const;
  // The same for a value only read while a plan is made, as the source of the kernels' own
  // layouts (folded weights).
  std::shared_ptr<const void> ranger_source(const std::string& cle, std::shared_ptr<const void> valeur) const;
  // Between readings, every model's sources go, and the kernels' own layouts no plan holds
  // any longer; the next plan that needs one makes it again, the same.
  static void oublier_l_inutile();
  // Every model's sources only.
  static void oublier_sources();

 private:
  struct Valeur {
    std::shared_ptr<const void> valeur;
    bool source = false;
  };
  std::shared_ptr<const void> ranger(const std::string& cle, std::shared_ptr<const void> valeur, bool source) const;
  static void oublier(bool sources_seules);
  mutable std::mutex verrou_;
  mutable std::unordered_map<std::string, Valeur> valeurs_;
};

struct Modele {
  int opset = 0;
  std::vector<Noeud> noeuds;  // topological order, Constant nodes removed
  std::unordered_map<std::string, std::shared_ptr<const Tenseur>> poids;
  std::vector<ValeurGraphe> entrees;  // graph inputs that are not weights
  std::vector<std::string> sorties;
  CachePoids cache;
};

// Activations fused after a oneDNN primitive, applied in order.
struct PostOp {
  enum class Genre { Relu, Clip, Lineaire, Hardswish, Logistique, Swish, Somme };
  Genre genre = Genre::Relu;
  float alpha = 0.0f;  // Clip: low bound; Lineaire: factor; Swish: x * sigmoid(alpha * x)
  float beta = 0.0f;   // Clip: high bound; Lineaire: offset
};

struct ContexteExecution;  // one run's stream and scratch memory (noyaux.h)

// Scratch a kernel's run uses beside its output, in bytes: oneDNN's scratchpad, and where
// its input and its output are turned to and from the kernel's own layout.
struct BesoinsBrouillon {
  std::size_t brouillon = 0, entree = 0, sortie = 0;
};

class Noyau {
 public:
  virtual ~Noyau() = default;
  // `sortie` is already shaped; with a Somme post-op it already holds the addend.
  virtual void executer(std::span<const Tenseur* const> entrees, Tenseur& sortie, ContexteExecution& ctx) const = 0;
  // 4-D activations may travel channels-last between oneDNN steps (oneDNN's own choice).
  virtual bool lit_nhwc() const { return false; }
  virtual bool ecrit_nhwc() const { return false; }
  virtual BesoinsBrouillon brouillons() const { return {}; }
  // Threads of its own runs; 0: the plan's.
  virtual int fils() const { return 0; }
  // Whether its output may take the memory of its first input, when that input dies here.
  virtual bool sur_place() const { return false; }
  // Whether it takes its first input in 16-channel blocks (nChw16c), as the channels-last
  // loop that makes it then writes it (`Etape::ecrit_blocs16`).
  virtual bool lit_blocs16() const { return false; }
  // oneDNN's implementation it runs on, as oneDNN names it; empty for the runner's own loops.
  virtual std::string implementation() const { return {}; }
  // Whether a run reads its input `k`: not the weights it holds in a layout of its own.
  virtual bool lit_entree(std::size_t k) const {
    (void)k;
    return true;
  }
};

// Which of our own loops on channels-last data runs a step, so that data oneDNN left
// channels-last need not be turned back. MulParCanalPlusEntree: a squeeze-and-excite
// block's residual, x * s + x, in one pass; MulParCanalPlusEntreeEtAgrandie: the same plus
// a third input p upsampled to it by integer factors (nearest), x * s + x + up(p), a
// feature pyramid's sum.
enum class BoucleNhwc {
  Aucune,
  Binaire,
  MulParCanal,
  MulParCanalPlusEntree,
  MulParCanalPlusEntreeEtAgrandie,
  ResizeEntier,
  ConcatCanaux
};

struct Etape {
  Noeud noeud;
  std::string libelle;                 // "Conv+Relu" for a fused step
  std::vector<int> entrees;            // slots; -1 for an absent optional input or weights its kernel holds
  std::vector<int> sorties;
  int addend = -1;                     // slot summed into the output by a Somme post-op
  std::unique_ptr<const Noyau> noyau;  // null: the plain loops or a channels-last loop
  BoucleNhwc boucle = BoucleNhwc::Aucune;
  // Its loop writes the output in 16-channel blocks for the one kernel that reads it; the
  // slot still counts as channels-last, no other step reads it.
  bool ecrit_blocs16 = false;
  std::vector<char> lit_nhwc;          // per input: read channels-last
  std::vector<int> liberer;            // slots whose last use is this step
};

struct Plan {
  std::shared_ptr<const Modele> modele;
  int opset = 0;
  Forme forme_entree;
  int fils = 1;  // oneDNN splits its work for the thread count seen when a primitive is made
  int equipe = 1;  // the largest team one of its steps starts
  int entree = -1;
  std::vector<int> sorties;
  std::vector<InfoSortie> infos;                         // per slot
  std::vector<std::shared_ptr<const Tenseur>> constantes;  // per slot; null when computed
  std::vector<char> nhwc;                                  // per slot: held channels-last
  std::vector<Etape> etapes;
  // One run's activation memory, in values, and where each value it makes lies in it: its
  // own (place_propre) and its copy in the other layout (place_convertie), per slot; each
  // kernel's scratch, per step (place_brouillon); -1 for none.
  std::size_t valeurs_memoire = 0;
  std::vector<std::int64_t> place_propre, place_convertie, place_brouillon;
};

}  // namespace vartel::onnx
