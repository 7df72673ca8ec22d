// Running a plan: each run owns its activations, stream and scratch memory.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "noyaux.h"
#include "travail.h"

namespace vartel::onnx {

namespace {

int fils_par_defaut() {
  unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1u, 4u));
}

std::atomic<int> g_fils{fils_par_defaut()};

Tenseur tenseur_vide(const InfoSortie& info) {
  Tenseur t;
  t.type = info.type;
  t.forme = info.forme;
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, produit(info.forme)));
  if (info.type == TypeElement::F32) t.f.assign(n, 0.0f);
  else t.i.assign(n, 0);
  return t;
}

bool sans_element(const Etape& e, const Plan& p) {
  for (int s : e.sorties)
    if (s >= 0 && produit(p.infos[static_cast<std::size_t>(s)].forme) != 0) return false;
  return true;
}

Resultat<void> executer_etape(const Plan& p, const Etape& e, std::vector<Tenseur>& valeurs,
                              std::vector<const Tenseur*>& ptr, ContexteExecution& ctx) {
  std::vector<const Tenseur*> entrees;
  entrees.reserve(e.entrees.size());
  for (int s : e.entrees) entrees.push_back(s < 0 ? nullptr : ptr[static_cast<std::size_t>(s)]);

  if (sans_element(e, p)) {  // nothing to compute: a zero-extent result keeps its shape
    for (int s : e.sorties)
      if (s >= 0) valeurs[static_cast<std::size_t>(s)] = tenseur_vide(p.infos[static_cast<std::size_t>(s)]);
  } else if (e.noyau) {
    const auto so = static_cast<std::size_t>(e.sorties[0]);
    Tenseur sortie;
    if (e.addend >= 0) {
      const auto sa = static_cast<std::size_t>(e.addend);
      const bool dernier = std::find(e.liberer.begin(), e.liberer.end(), e.addend) != e.liberer.end() &&
                           std::find(e.entrees.begin(), e.entrees.end(), e.addend) == e.entrees.end();
      if (dernier && ptr[sa] == &valeurs[sa]) {  // the addend dies here: take its memory
        sortie = std::move(valeurs[sa]);
        ptr[sa] = nullptr;
      } else {
        sortie = *ptr[sa];
      }
    } else {
      sortie.type = TypeElement::F32;
      sortie.forme = p.infos[so].forme;
      sortie.f.resize(static_cast<std::size_t>(produit(sortie.forme)));
    }
    e.noyau->executer(entrees, sortie, ctx);
    valeurs[so] = std::move(sortie);
  } else {
    auto r = executer_reference(e.noeud, entrees, p.opset);
    if (!r) return echec(r.erreur());
    for (std::size_t k = 0; k < e.sorties.size() && k < r->size(); ++k) {
      if (e.sorties[k] < 0) continue;
      const auto s = static_cast<std::size_t>(e.sorties[k]);
      if ((*r)[k].forme != p.infos[s].forme || (*r)[k].type != p.infos[s].type)
        return echec(designer(e.noeud) + " gave another shape than inferred");
      valeurs[s] = std::move((*r)[k]);
    }
  }
  for (int s : e.sorties)
    if (s >= 0) ptr[static_cast<std::size_t>(s)] = &valeurs[static_cast<std::size_t>(s)];
  for (int s : e.liberer) {
    valeurs[static_cast<std::size_t>(s)] = Tenseur{};
    ptr[static_cast<std::size_t>(s)] = nullptr;
  }
  return {};
}

}  // namespace

void definir_nombre_fils(int n) { g_fils = std::clamp(n, 1, 256); }
int nombre_fils() { return g_fils; }

dnnl::engine& moteur_dnnl() {
  static dnnl::engine moteur(dnnl::engine::kind::cpu, 0);
  return moteur;
}

Resultat<std::vector<Tenseur>> executer(const Plan& p, const Tenseur& entree) {
  if (entree.type != TypeElement::F32 || entree.forme != p.forme_entree)
    return echec(std::string("the input does not have the shape the plan was prepared for"));
  if (static_cast<std::int64_t>(entree.f.size()) != produit(entree.forme))
    return echec("the input holds " + std::to_string(entree.f.size()) + " values for " +
                 std::to_string(produit(entree.forme)));
  omp_set_num_threads(g_fils);
  try {
    ContexteExecution ctx;
    std::vector<Tenseur> valeurs(p.infos.size());
    std::vector<const Tenseur*> ptr(p.infos.size(), nullptr);
    for (std::size_t s = 0; s < p.constantes.size(); ++s) ptr[s] = p.constantes[s].get();
    ptr[static_cast<std::size_t>(p.entree)] = &entree;
    static const bool profil = std::getenv("VARTEL_PROFIL_ONNX") != nullptr;
    for (const auto& e : p.etapes) {
      const auto t0 = std::chrono::steady_clock::now();
      auto r = executer_etape(p, e, valeurs, ptr, ctx);
      if (!r) return echec(r.erreur());
      if (profil) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "%8.3f ms  %s %s\n", ms, e.libelle.c_str(), e.noyau ? "(oneDNN)" : "");
      }
    }
    ctx.flux.wait();
    std::vector<Tenseur> sorties;
    for (int s : p.sorties) {
      const Tenseur* t = ptr[static_cast<std::size_t>(s)];
      if (!t) return echec(std::string("a graph output was not computed"));
      sorties.push_back(t == &valeurs[static_cast<std::size_t>(s)] ? std::move(valeurs[static_cast<std::size_t>(s)]) : *t);
    }
    return sorties;
  } catch (const dnnl::error& e) {
    return echec(std::string("oneDNN: ") + e.what());
  } catch (const std::bad_alloc&) {
    return echec(std::string("out of memory"));
  } catch (const std::exception& e) {
    return echec(std::string("run failed: ") + e.what());
  }
}

}  // namespace vartel::onnx
