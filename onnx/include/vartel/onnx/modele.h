#pragma once
// The model runner: read an ONNX model once, prepare a plan per exact input shape, run plans.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/onnx/tenseur.h"
#include "vartel/resultat.h"

namespace vartel::onnx {

// A model as read from its bytes: nodes (Constant nodes already turned into weights), one
// immutable weight store shared by every plan, inputs and outputs. Defined in the sources.
struct Modele;
// A runnable graph for one exact input shape. Immutable once prepared; any number of threads
// may run one plan at once (activations and scratch memory belong to each run).
struct Plan;

// Parses and checks ONNX bytes: every node input produced by something, opsets 9 to 17.
Resultat<std::shared_ptr<const Modele>> charger_modele(std::span<const std::uint8_t> octets);
// The same for bytes that outlive every use of the model (built into the program): f32
// weights are read where they lie, not copied, where their place in the bytes allows it.
Resultat<std::shared_ptr<const Modele>> charger_modele_en_place(std::span<const std::uint8_t> octets);

struct OptionsPlan {
  // Run every node with the plain loops (no fusion, no oneDNN): the yardstick of the tests.
  bool reference_seule = false;
  // Convolutions through kernels whose code is not generated for the shape: for shapes met
  // once or twice, where generating a primitive's code costs more than running it.
  bool sans_code_genere = false;
  // Threads of the plan's runs; 0: nombre_fils() when it is prepared.
  int fils = 0;
};

// Where the checks of oneDNN's kernels (made once per process, at the first kernel choice,
// some tens of milliseconds each) keep their verdicts for the next processes: `lire` gives
// the verdict of check `sujet` ("avx512" or "winograd") kept under a key, if any, and `garder`
// keeps a new one. The key names what the verdict holds for: this program's build, oneDNN's
// version and instruction set, the processor. Given before the first plan; without it every
// process checks.
struct MemoireVerdictIsa {
  std::function<std::optional<bool>(std::string_view sujet, const std::string& cle)> lire;
  std::function<void(std::string_view sujet, const std::string& cle, bool conforme)> garder;
};
void definir_memoire_verdict_isa(MemoireVerdictIsa memoire);

// Fixes the first input to `forme` (f32), infers every shape, folds constants, drops dead
// nodes, fuses and chooses kernels. Fails naming the node on an unsupported operator or a
// shape the graph cannot take.
Resultat<std::shared_ptr<const Plan>> preparer_plan(std::shared_ptr<const Modele> modele, const Forme& forme,
                                                    const OptionsPlan& options = {});

// Makes the activation memory a run of the plan takes, unless memory kept from earlier runs
// holds it, its pages faulted in on several threads, and leaves it to the next runs: called
// on another thread while the input is still being made, it takes a first run's page faults
// off its way.
void preparer_memoire(const Plan& plan);
// Activation memory zones made so far in this process, for tests and benchmarks.
std::size_t tampons_crees();
// Gives the activation memory and scratch kept from finished runs back to the system, with
// the folded weights the kernels made their own layouts from, the layouts no plan holds any
// longer (their caller drops its plans first) and the heap's free pages. For a program whose
// next run may be minutes away: that run faults its memory in again, and a new plan folds
// and lays out its weights again.
void rendre_memoire_de_calcul();
// Drops the folded weights the kernels made their own layouts from: once a reading's plans are
// made they are never read again, and a later plan folds them again.
void oublier_poids_sources();
// Drops the kernels and the weights laid out for them that no plan holds any longer (oneDNN's
// cached kernels among them), with the folded weights: a reading's detection, its plans
// dropped, leaves their memory to its lines.
void oublier_noyaux_sans_plan();

// Runs the plan on its single input; returns the graph outputs in order.
Resultat<std::vector<Tenseur>> executer(const Plan& plan, const Tenseur& entree);
// The same, the outputs handed to `lire` where the run's memory holds them, before that
// memory goes to the next runs, instead of copied out: a line's scores are megabytes, read
// once. Valid only during the call; what `lire` throws fails the run.
Resultat<void> executer_et_lire(const Plan& plan, const Tenseur& entree,
                                const std::function<void(std::span<const Tenseur* const>)>& lire);

// Facts about a prepared plan, for tests and benchmarks.
struct BilanPlan {
  std::size_t etapes = 0;        // steps left after folding, pruning and fusion
  std::size_t etapes_dnnl = 0;   // of which on oneDNN
  std::vector<std::string> ops;  // op of each step, in order ("Conv+Relu" for a fused step)
  // oneDNN's implementation of each step ("jit_wino_4x3:avx512_core"), "" for the runner's own
  std::vector<std::string> implementations;
  int fils = 1;                  // threads its runs use
  std::size_t octets_memoire = 0;  // one run's activation memory
  std::size_t octets_valeurs = 0;  // what its values would take, none sharing memory
};
BilanPlan bilan(const Plan& plan);

// Size of the intra-op thread pool (default: the machine's cores, at most 4). A plan keeps
// the size set when it was prepared: oneDNN divides its work for that many threads. It does
// not shrink on a busy machine: with the activations channels-last a detection run is about
// a hundred steps, and its team, waiting passively between them, still gets more of the
// busy cores than one thread alone would (measured with every core busy, and with twice as
// many busy processes as cores).
void definir_nombre_fils(int n);
int nombre_fils();
// Threads for work handed out in independent pieces (a page's lines, rows, angles), where a
// thread that waits for its core holds up no other: one per core, and one more per core that
// other programs keep busy at this moment, since a busy core is shared among its runnable
// threads and a single thread of ours on it gets half of it.
int nombre_fils_independants();
// Starts the calling thread's workers for that many threads now, while another thread does
// serial work it waits for: a dozen of them take milliseconds to start, more on a busy machine.
void preparer_fils_independants();

}  // namespace vartel::onnx
