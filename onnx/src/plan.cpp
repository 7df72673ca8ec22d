// Plan preparation: fix the input shape, infer shapes, fold constants, drop dead nodes, then
// hand over to fusion and kernel choice.
// Sections: slots · the input, shapes and folding · dead nodes, releases and kept constants ·
// the heap · preparation · the plan's facts.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "commun.h"
#include "preparation.h"
#include "vartel/base/environnement.h"
#include "vartel/plateforme/memoire.h"

namespace vartel::onnx {

// Gives each name a number in order of first mention; a known name keeps its own. infos,
// constantes and nhwc grow together, so one slot number indexes all three, and code that extends
// one must extend the others.
int GrapheEnPreparation::slot(const std::string& nom) {
  auto [it, neuf] = slots.try_emplace(nom, static_cast<int>(infos.size()));
  if (neuf) {
    infos.emplace_back();
    constantes.emplace_back();
    nhwc.push_back(0);
  }
  return it->second;
}

// Records the type and shape along with the value, so t must not be null. A name that already has
// a slot is overwritten in place.
int GrapheEnPreparation::ajouter_constante(const std::string& nom, std::shared_ptr<const Tenseur> t) {
  int s = slot(nom);
  infos[static_cast<std::size_t>(s)] = InfoSortie{t->type, t->forme};
  // Moved from last, since the line above still reads t.
  constantes[static_cast<std::size_t>(s)] = std::move(t);
  return s;
}

namespace {

using ops::texte_forme;

// Checks the requested shape against the model's single f32 input, then stores it as that input's
// shape. An input declared without dimensions accepts any rank.
Resultat<void> fixer_entree(GrapheEnPreparation& graphe, const Forme& forme) {
  const auto& m = *graphe.modele;
  if (m.entrees.size() != 1)
    return echec("the model has " + std::to_string(m.entrees.size()) + " inputs; this runner feeds exactly one");
  const auto& e = m.entrees[0];
  if (e.type != TypeElement::F32) return echec("the model's input \"" + e.nom + "\" is not f32");
  if (!e.forme.empty()) {
    if (e.forme.size() != forme.size())
      return echec("the model's input \"" + e.nom + "\" has rank " + std::to_string(e.forme.size()) +
                   ", not the rank of " + texte_forme(forme));
    // Only declared sizes above zero are binding: a model input {-1, 3, 48, -1} takes {1, 3, 48,
    // 320} but refuses {1, 1, 48, 320}.
    for (std::size_t k = 0; k < forme.size(); ++k)
      if (e.forme[k] > 0 && e.forme[k] != forme[k])
        return echec("the model's input \"" + e.nom + "\" cannot take the shape " + texte_forme(forme));
  }
  // produit_borne below would refuse these too; testing first gives the clearer message.
  for (auto d : forme)
    if (d < 0) return echec("negative size in the input shape " + texte_forme(forme));
  if (!produit_borne(forme)) return echec("the input shape " + texte_forme(forme) + " is too large to hold");
  int s = graphe.slot(e.nom);
  graphe.infos[static_cast<std::size_t>(s)] = InfoSortie{TypeElement::F32, forme};
  return {};
}

// Shape's output is known once the input shape is fixed (start and end since opset 15).
Tenseur valeur_shape(const Noeud& noeud, const Forme& forme, int opset) {
  const auto r = static_cast<std::int64_t>(forme.size());
  auto borne = [&](const char* nom, std::int64_t defaut) {
    // Below opset 15 the attributes are ignored and the whole shape is returned.
    std::int64_t v = opset >= 15 ? ops::attr_entier(noeud, nom, defaut) : defaut;
    if (v < 0) v += r;
    return std::clamp<std::int64_t>(v, 0, r);
  };
  // For shape {1, 3, 48, 320} with start 1 and end -1, the end becomes -1 + 4 = 3, so the value is
  // [3, 48] and its own shape is {2}. The max turns an end before the start into an empty result
  // instead of a reversed range.
  const std::int64_t debut = borne("start", 0), fin = std::max(debut, borne("end", r));
  Tenseur t;
  t.type = TypeElement::I64;
  t.i.assign(forme.begin() + debut, forme.begin() + fin);
  t.forme = {fin - debut};
  return t;
}

// A too narrow input leaves some tensors empty, and shape arithmetic written for real sizes
// then gives a Reshape a target such as [0, 1, W, C]: the first 0 asks for the input's size,
// but W, taken from the data, is itself 0. Zeros are read as copies, then, from the last one
// back, as literal zeros until the target is empty like its input; -1 stands for 0.
Resultat<std::vector<InfoSortie>> remodeler_vide(const Noeud& noeud, std::span<const InfoEntree* const> e,
                                                 const std::string& erreur) {
  // Applies only to a Reshape whose input is empty and whose I64 target is already known. Anything
  // else returns the error it came with, so the first diagnosis is not hidden.
  if (noeud.op != "Reshape" || e.size() < 2 || !e[0] || !e[1] || !e[1]->valeur || produit(e[0]->forme) != 0 ||
      e[1]->valeur->type != TypeElement::I64)
    return echec(erreur);
  const Forme& in = e[0]->forme;
  Forme f = e[1]->valeur->i;
  std::vector<std::size_t> copies;
  for (std::size_t k = 0; k < f.size(); ++k) {
    // With an empty input the missing size cannot be found by division, so 0 is taken.
    if (f[k] == -1) f[k] = 0;
    else if (f[k] < 0) return echec(erreur);
    else if (f[k] == 0 && k < in.size() && in[k] != 0) {
      f[k] = in[k];
      copies.push_back(k);
    }
  }
  // Input {1, 8, 1, 0} with target [0, 1, 0, 8] first reads as {1, 1, 1, 8}, which holds 8 values.
  // Undoing the last copy gives {1, 1, 0, 8}, which is empty, and the loop stops.
  while (produit(f) != 0 && !copies.empty()) {
    f[copies.back()] = 0;
    copies.pop_back();
  }
  // A target such as [2, 3] has no zero to restore and cannot match an empty input.
  if (produit(f) != 0) return echec(erreur);
  return std::vector<InfoSortie>{InfoSortie{e[0]->type, f}};
}

// One node: check, infer, and fold when every input is known.
Resultat<void> traiter_noeud(GrapheEnPreparation& graphe, const Noeud& noeud) {
  if (!operateur_pris_en_charge(noeud.op, graphe.opset))
    return echec("unsupported operator " + noeud.op + " (opset " + std::to_string(graphe.opset) + ") in " + designer(noeud));
  // Sized once up front, because ptr keeps addresses of its elements and growth would leave them
  // dangling.
  std::vector<InfoEntree> infos(noeud.entrees.size());
  std::vector<const InfoEntree*> ptr(noeud.entrees.size(), nullptr);
  std::vector<const Tenseur*> valeurs(noeud.entrees.size(), nullptr);
  bool tout_constant = true;
  for (std::size_t k = 0; k < noeud.entrees.size(); ++k) {
    // An omitted input stays null and does not prevent folding: a Clip of a constant without its
    // minimum can still be computed now.
    if (noeud.entrees[k].empty()) continue;
    int s = graphe.trouver(noeud.entrees[k]);
    const auto& i = graphe.infos[static_cast<std::size_t>(s)];
    // The value is borrowed from graphe.constantes. Adding slots later may move the shared
    // pointers, but not the tensor they own.
    infos[k] = InfoEntree{i.type, i.forme, graphe.constantes[static_cast<std::size_t>(s)].get()};
    ptr[k] = &infos[k];
    valeurs[k] = infos[k].valeur;
    if (!valeurs[k]) tout_constant = false;
  }
  auto sorties = inferer_sorties(noeud, ptr, graphe.opset);
  // A second try for empty Reshapes; for other nodes the original error comes back unchanged.
  if (!sorties) sorties = remodeler_vide(noeud, ptr, sorties.erreur());
  VARTEL_PROPAGER(sorties);
  if (sorties->size() < noeud.sorties.size())
    return echec(designer(noeud) + " yields fewer outputs than it names");
  // Checked before folding, so an oversized result is refused before its memory is requested.
  for (const auto& s : *sorties)
    if (!produit_borne(s.forme))
      return echec(designer(noeud) + " would make a tensor of shape " + texte_forme(s.forme) + ", too large to hold");
  // Publishes the shapes under the output names, where the nodes that follow look them up.
  for (std::size_t k = 0; k < noeud.sorties.size(); ++k)
    if (!noeud.sorties[k].empty()) graphe.infos[static_cast<std::size_t>(graphe.slot(noeud.sorties[k]))] = (*sorties)[k];

  // Needs only the input's shape, not its data, so a Shape node vanishes from the graph even when
  // its input is computed at run time. This starts most chains of folded shape arithmetic, such as
  // Shape, Gather, Concat and the target of a Reshape.
  if (noeud.op == "Shape" && !noeud.entrees.empty() && ptr[0]) {
    graphe.constantes[static_cast<std::size_t>(graphe.slot(noeud.sorties[0]))] =
        std::make_shared<const Tenseur>(valeur_shape(noeud, ptr[0]->forme, graphe.opset));
    return {};
  }
  // A node without inputs leaves tout_constant true, hence the second test: it is kept as a node
  // to run.
  if (!tout_constant || noeud.entrees.empty()) {
    graphe.noeuds.push_back(noeud);
    return {};
  }
  auto r = executer_reference(noeud, valeurs, graphe.opset);
  VARTEL_PROPAGER(r);
  // The folded node is not added to graphe.noeuds; its readers find a constant and may fold in
  // turn.
  for (std::size_t k = 0; k < noeud.sorties.size() && k < r->size(); ++k)
    if (!noeud.sorties[k].empty())
      graphe.constantes[static_cast<std::size_t>(graphe.slot(noeud.sorties[k]))] = std::make_shared<const Tenseur>(std::move((*r)[k]));
  return {};
}

// Walks from the last node to the first, marking the inputs of each kept node as useful. One pass
// is enough because producers come before their readers in the list.
void retirer_morts(GrapheEnPreparation& graphe) {
  std::vector<bool> utile(graphe.infos.size(), false);
  for (int s : graphe.sorties_graphe) utile[static_cast<std::size_t>(s)] = true;
  std::vector<Noeud> gardes;
  for (auto it = graphe.noeuds.rbegin(); it != graphe.noeuds.rend(); ++it) {
    bool garder = false;
    // One useful output is enough to keep the node, and with it all its inputs.
    for (const auto& s : it->sorties)
      if (!s.empty() && utile[static_cast<std::size_t>(graphe.trouver(s))]) garder = true;
    if (!garder) continue;
    for (const auto& e : it->entrees)
      if (!e.empty()) utile[static_cast<std::size_t>(graphe.trouver(e))] = true;
    gardes.push_back(std::move(*it));
  }
  // gardes was filled backwards, so reading it in reverse restores the execution order.
  graphe.noeuds.assign(std::make_move_iterator(gardes.rbegin()), std::make_move_iterator(gardes.rend()));
}

// Frees each slot after its last reader, except graph outputs: a computed value, or the copy
// in the other layout of the input or a constant.
void marquer_liberations(Plan& p) {
  // -1 means "do not free", which also covers slots that no step reads.
  std::vector<int> dernier(p.infos.size(), -1);
  for (std::size_t k = 0; k < p.etapes.size(); ++k) {
    // Steps are visited in order, so the last write wins: a slot read by steps 2 and 7 ends at 7
    // and is released there only.
    for (int s : p.etapes[k].entrees)
      if (s >= 0) dernier[static_cast<std::size_t>(s)] = static_cast<int>(k);
    // The addend is a slot read outside the entrees list; without this line it could be freed
    // before its step.
    if (p.etapes[k].addend >= 0) dernier[static_cast<std::size_t>(p.etapes[k].addend)] = static_cast<int>(k);
  }
  // Graph outputs must outlive the last step, even when some step also reads them.
  for (int s : p.sorties) dernier[static_cast<std::size_t>(s)] = -1;
  for (std::size_t s = 0; s < dernier.size(); ++s)
    if (dernier[s] >= 0) p.etapes[static_cast<std::size_t>(dernier[s])].liberer.push_back(static_cast<int>(s));
}

// A plan keeps the constants its runs read: not the shape tensors folded while it was made,
// nor the weights its kernels hold in a layout of their own (a step names them, and is given
// none).
void garder_constantes_lues(Plan& p) {
  std::vector<char> lue(p.constantes.size(), 0);
  for (auto& e : p.etapes) {
    for (std::size_t k = 0; k < e.entrees.size(); ++k) {
      const int s = e.entrees[k];
      if (s < 0) continue;
      // The slot is cleared for this step only. A weight also read by another step is marked there
      // and stays.
      if (e.noyau && p.constantes[static_cast<std::size_t>(s)] && !e.noyau->lit_entree(k)) {
        e.entrees[k] = -1;
        continue;
      }
      lue[static_cast<std::size_t>(s)] = 1;
    }
    if (e.addend >= 0) lue[static_cast<std::size_t>(e.addend)] = 1;
  }
  // A folded constant can itself be a graph output with no step reading it.
  for (int s : p.sorties)
    if (s >= 0) lue[static_cast<std::size_t>(s)] = 1;
  // Drops only the plan's reference; a tensor shared with another owner lives on.
  for (std::size_t s = 0; s < lue.size(); ++s)
    if (!lue[s]) p.constantes[s].reset();
}

}  // namespace

// Activations of tens of megabytes come and go at every step; the program keeps freed memory
// in its heap (plateforme::regler_tas_programme), and the heap's new pages are advised here.
void garder_la_memoire_liberee() { plateforme::conseiller_tas(); }

// Builds a step without a kernel. Inputs and outputs keep their positions, with -1 for an unnamed
// output.
Etape etape_reference(GrapheEnPreparation& graphe, const Noeud& noeud) {
  Etape e;
  e.noeud = noeud;
  e.libelle = noeud.op;
  for (const auto& s : noeud.entrees) e.entrees.push_back(graphe.trouver(s));
  for (const auto& s : noeud.sorties) e.sorties.push_back(s.empty() ? -1 : graphe.slot(s));
  e.lit_nhwc.assign(e.entrees.size(), 0);
  return e;
}

// Weights and the input get their slots first, because each node looks its inputs up by name;
// graph outputs are resolved once every node has been handled. The graph keeps a plain pointer to
// modele, which must outlive it.
Resultat<void> remplir_graphe(GrapheEnPreparation& graphe, const Modele& modele, const Forme& forme) {
  graphe.modele = &modele;
  graphe.opset = modele.opset;
  for (const auto& [nom, t] : modele.poids) graphe.ajouter_constante(nom, t);
  auto f = fixer_entree(graphe, forme);
  VARTEL_PROPAGER(f);
  for (const auto& n : modele.noeuds) {
    auto r = traiter_noeud(graphe, n);
    VARTEL_PROPAGER(r);
  }
  for (const auto& s : modele.sorties) graphe.sorties_graphe.push_back(graphe.trouver(s));
  retirer_morts(graphe);
  return {};
}

namespace {

// Does the work of preparer_plan, which catches what this throws.
Resultat<std::shared_ptr<const Plan>> preparer(std::shared_ptr<const Modele> modele, const Forme& forme,
                                               const OptionsPlan& options) {
  if (!modele) return echec(std::string("no model"));
  garder_la_memoire_liberee();
  GrapheEnPreparation graphe;
  graphe.sans_code_genere = options.sans_code_genere;
  const auto t0 = std::chrono::steady_clock::now();
  auto rempli = remplir_graphe(graphe, *modele, forme);
  VARTEL_PROPAGER(rempli);
  const auto t1 = std::chrono::steady_clock::now();

  auto plan = std::make_shared<Plan>();
  // Shared ownership keeps the model alive as long as the plan.
  plan->modele = modele;
  plan->opset = graphe.opset;
  plan->forme_entree = forme;
  // A request of 1000 becomes 256; zero or less falls back to nombre_fils().
  plan->fils = options.fils > 0 ? std::min(options.fils, 256) : nombre_fils();
  // Applies to later OpenMP regions started from this thread, and is set before kernels are
  // chosen.
  omp_set_num_threads(plan->fils);
  plan->entree = graphe.trouver(modele->entrees[0].nom);
  plan->sorties = graphe.sorties_graphe;
  // Reference mode skips fusion: every remaining node becomes one step, in graph order.
  if (options.reference_seule) {
    for (const auto& n : graphe.noeuds) plan->etapes.push_back(etape_reference(graphe, n));
  } else {
    auto r = fusionner_et_choisir(graphe, *plan);
    VARTEL_PROPAGER(r);
  }
  // The larger of the plan's own count and any kernel's: 4 threads with a kernel built for 8 gives
  // 8.
  plan->equipe = plan->fils;
  for (const auto& e : plan->etapes)
    if (e.noyau) plan->equipe = std::max(plan->equipe, e.noyau->fils());
  // These moves empty the graph's tables, so nothing may look up a slot in graphe from here on.
  plan->infos = std::move(graphe.infos);
  plan->constantes = std::move(graphe.constantes);
  plan->nhwc = std::move(graphe.nhwc);
  // Must precede marquer_liberations: the inputs it sets to -1 no longer count as reads, so no
  // release is planned for them.
  garder_constantes_lues(*plan);
  marquer_liberations(*plan);
  planifier_memoire(*plan);
  if (lire_environnement("VARTEL_PROFIL_ONNX")) {
    using ms = std::chrono::duration<double, std::milli>;
    std::fprintf(stderr, "plan: shapes and folding %.1f ms, fusion and kernels %.1f ms\n", ms(t1 - t0).count(),
                 ms(std::chrono::steady_clock::now() - t1).count());
  }
  return std::shared_ptr<const Plan>(std::move(plan));
}

}  // namespace

// Entry point that turns standard exceptions into error results; the plan is handed out as const.
Resultat<std::shared_ptr<const Plan>> preparer_plan(std::shared_ptr<const Modele> modele, const Forme& forme,
                                                    const OptionsPlan& options) {
  try {
    return preparer(std::move(modele), forme, options);
  } catch (const std::bad_alloc&) {
    return echec(std::string("out of memory while preparing the plan"));
  } catch (const std::exception& e) {
    return echec(std::string("plan preparation failed: ") + e.what());
  }
}

// Summarises a finished plan. planifier_memoire must have run, since the byte counts read
// valeurs_memoire and place_propre.
BilanPlan bilan(const Plan& plan) {
  BilanPlan b;
  b.etapes = plan.etapes.size();
  b.fils = plan.fils;
  for (const auto& e : plan.etapes) {
    if (e.noyau) ++b.etapes_dnnl;
    b.ops.push_back(e.libelle);
    // A step without a kernel adds an empty string, keeping this list aligned with ops.
    b.implementations.push_back(e.noyau ? e.noyau->implementation() : std::string());
  }
  b.octets_memoire = plan.valeurs_memoire * sizeof(float);
  // Only slots with a place of their own are added up, each at its full size in floats: a {1, 8,
  // 10} value adds 80 * sizeof(float).
  for (std::size_t s = 0; s < plan.infos.size(); ++s)
    if (plan.place_propre[s] >= 0) b.octets_valeurs += static_cast<std::size_t>(produit(plan.infos[s].forme)) * sizeof(float);
  return b;
}

}  // namespace vartel::onnx
