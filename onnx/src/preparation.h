#pragma once
// The graph while a plan is prepared: slots with their inferred types, shapes and constant
// values, and the nodes still to run.
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphe.h"

namespace vartel::onnx {

struct GrapheEnPreparation {
  const Modele* modele = nullptr;
  int opset = 0;
  std::unordered_map<std::string, int> slots;
  std::vector<InfoSortie> infos;
  std::vector<std::shared_ptr<const Tenseur>> constantes;
  std::vector<char> nhwc;          // per slot: produced channels-last
  std::vector<Noeud> noeuds;       // left to run, in order
  std::vector<int> sorties_graphe;
  std::vector<std::function<void()>> a_generer;  // kernels' code and weights, made once the layout is settled
  bool sans_code_genere = false;                  // OptionsPlan::sans_code_genere
  // While a kernel is chosen: the slot of its first input when the step that makes it could
  // write it in 16-channel blocks; -1 otherwise.
  int entree_en_blocs16 = -1;

  int slot(const std::string& nom);  // creates the slot on first sight
  int trouver(const std::string& nom) const { return nom.empty() ? -1 : slots.at(nom); }
  const Tenseur* constante(const std::string& nom) const {
    if (nom.empty()) return nullptr;
    return constantes[static_cast<std::size_t>(trouver(nom))].get();
  }
  // A new constant slot, e.g. fused weights.
  int ajouter_constante(const std::string& nom, std::shared_ptr<const Tenseur> t);
};

std::string designer(const Noeud& noeud);

// Freed memory stays with the process (from the model's loading on), and the heap is backed
// by huge pages where the system allows it: fresh pages cost a page fault each, the largest
// part of a first run. Called again before each run, for the heap's latest growth.
void garder_la_memoire_liberee();

// A step that runs the node with the plain loops.
Etape etape_reference(GrapheEnPreparation& graphe, const Noeud& noeud);

// Lays out a run's activation memory by the values' lifetimes (once the steps are final).
void planifier_memoire(Plan& plan);
// What a run and its layout agree on: the addend of a Somme dies at this step and is not
// read by it, so the output takes its memory; a value read in the layout it is not held in
// is copied; a step whose outputs hold no element computes nothing.
bool addend_repris(const Etape& etape);
bool lu_converti(const Plan& plan, int slot, bool veut_nhwc);
bool sans_element(const Etape& etape, const Plan& plan);

// Fills `graphe` from the model for this input shape: shapes inferred, constants folded, dead
// nodes dropped; what fusion starts from.
Resultat<void> remplir_graphe(GrapheEnPreparation& graphe, const Modele& modele, const Forme& forme);

// Fuses what oneDNN can take in one primitive and chooses kernels; appends steps to `plan`.
Resultat<void> fusionner_et_choisir(GrapheEnPreparation& graphe, Plan& plan);

// The affine nodes (batch normalisations, per-channel scales and shifts) a plan would fold
// into the convolution before them: the convolution's output, the absorbed nodes' outputs in
// order, and the folded weights and bias (none when the fold changes nothing).
struct PliAffine {
  std::string sortie;
  std::vector<std::string> absorbees;
  std::optional<Tenseur> poids, biais;
};
std::vector<PliAffine> plis_affines(GrapheEnPreparation& graphe);

// Data of this shape reads the same channels-first and channels-last.
bool disposition_indifferente(const Forme& f);

// Which of our channels-last loops can run this node, given its inputs' layouts.
BoucleNhwc boucle_nhwc(const GrapheEnPreparation& graphe, const Noeud& noeud);
void executer_boucle_nhwc(const Etape& etape, std::span<const Tenseur* const> entrees, Tenseur& sortie);
// Channels-first <-> channels-last copy of a 4-D tensor.
void convertir_disposition(const Tenseur& source, Tenseur& cible, bool vers_nhwc);

// Chooses the oneDNN kernel of a (fused) node, or null when oneDNN does not take this case.
// Its code is made later, by generer_noyaux.
std::unique_ptr<const Noyau> creer_noyau(GrapheEnPreparation& graphe, const Noeud& noeud, int sortie,
                                         const std::vector<PostOp>& post);
// A convolution kernel with no code generated for its shape, or null when it does not take
// this case.
std::unique_ptr<const Noyau> creer_noyau_sans_generation(const GrapheEnPreparation& graphe, const Noeud& noeud,
                                                         int sortie, const std::vector<PostOp>& post);
// Layer normalisation of rows of `longueur` values, then a scale and a shift per value
// (none when empty).
std::unique_ptr<const Noyau> creer_noyau_norme_couche(std::int64_t longueur, float epsilon, std::vector<float> echelle,
                                                      std::vector<float> decalage);
// Makes the code and weights of every kernel chosen so far, on `fils` threads.
Resultat<void> generer_noyaux(GrapheEnPreparation& graphe, int fils);

}  // namespace vartel::onnx
