// Running a plan: each run owns its activations, stream and scratch memory.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "noyaux.h"
#include "preparation.h"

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

// A run's values: per slot the tensor, where it is, and its copy in the other layout.
struct Valeurs {
  const Plan& p;
  std::vector<Tenseur> propres;
  std::vector<const Tenseur*> ptr;
  std::vector<Tenseur> convertis;
  std::vector<char> converti;

  explicit Valeurs(const Plan& plan)
      : p(plan), propres(plan.infos.size()), ptr(plan.infos.size(), nullptr), convertis(plan.infos.size()),
        converti(plan.infos.size(), 0) {}

  const Tenseur* lire(int s, bool veut_nhwc) {
    if (s < 0) return nullptr;
    const auto u = static_cast<std::size_t>(s);
    const Tenseur* t = ptr[u];
    if (!t || static_cast<bool>(p.nhwc[u]) == veut_nhwc || disposition_indifferente(p.infos[u].forme)) return t;
    if (!converti[u]) {
      convertir_disposition(*t, convertis[u], veut_nhwc);
      converti[u] = 1;
    }
    return &convertis[u];
  }
  // Buffers of freed values, handed to kernels that overwrite their whole output: a new
  // vector would first be zeroed, a sizeable share of a run.
  std::vector<std::vector<float>> reserve;

  void liberer(int s) {
    const auto u = static_cast<std::size_t>(s);
    for (Tenseur* t : {&propres[u], &convertis[u]}) {
      if (t->f.size() >= 4096) reserve.push_back(std::move(t->f));
      *t = Tenseur{};
    }
    converti[u] = 0;
    ptr[u] = nullptr;
  }

  Tenseur sortie_vierge(const InfoSortie& info) {
    Tenseur t;
    t.type = TypeElement::F32;
    t.forme = info.forme;
    const auto n = static_cast<std::size_t>(produit(info.forme));
    auto meilleur = reserve.end();
    for (auto it = reserve.begin(); it != reserve.end(); ++it)
      if (it->size() >= n && (meilleur == reserve.end() || it->size() < meilleur->size())) meilleur = it;
    if (meilleur != reserve.end() && meilleur->size() <= 2 * n + 4096) {
      t.f = std::move(*meilleur);
      reserve.erase(meilleur);
      t.f.resize(n);  // shrinking writes nothing
    } else {
      t.f.resize(n);
    }
    return t;
  }
};

Resultat<void> executer_etape(const Etape& e, Valeurs& v, ContexteExecution& ctx) {
  const Plan& p = v.p;
  std::vector<const Tenseur*> entrees;
  entrees.reserve(e.entrees.size());
  for (std::size_t k = 0; k < e.entrees.size(); ++k) {
    entrees.push_back(v.lire(e.entrees[k], e.lit_nhwc[k]));
    if (e.entrees[k] >= 0 && !entrees.back())
      return echec(designer(e.noeud) + " reads \"" + e.noeud.entrees[k] + "\", which was not computed");
  }
  if (e.addend >= 0 && !v.ptr[static_cast<std::size_t>(e.addend)])
    return echec(designer(e.noeud) + " adds a value that was not computed");

  if (sans_element(e, p)) {  // nothing to compute: a zero-extent result keeps its shape
    for (int s : e.sorties)
      if (s >= 0) v.propres[static_cast<std::size_t>(s)] = tenseur_vide(p.infos[static_cast<std::size_t>(s)]);
  } else if (e.noyau) {
    const auto so = static_cast<std::size_t>(e.sorties[0]);
    Tenseur sortie;
    if (e.addend >= 0) {
      const auto sa = static_cast<std::size_t>(e.addend);
      const Tenseur* a = v.lire(e.addend, p.nhwc[so]);
      const bool dernier = std::find(e.liberer.begin(), e.liberer.end(), e.addend) != e.liberer.end() &&
                           std::find(e.entrees.begin(), e.entrees.end(), e.addend) == e.entrees.end();
      if (dernier && a == &v.propres[sa]) {  // the addend dies here: take its memory
        sortie = std::move(v.propres[sa]);
        v.ptr[sa] = nullptr;
      } else if (dernier && a == &v.convertis[sa]) {
        sortie = std::move(v.convertis[sa]);
        v.converti[sa] = 0;
      } else {
        sortie = *a;
      }
    } else {
      sortie = v.sortie_vierge(p.infos[so]);
    }
    e.noyau->executer(entrees, sortie, ctx);
    v.propres[so] = std::move(sortie);
  } else if (e.boucle != BoucleNhwc::Aucune) {
    const auto so = static_cast<std::size_t>(e.sorties[0]);
    Tenseur sortie = v.sortie_vierge(p.infos[so]);
    executer_boucle_nhwc(e, entrees, sortie);
    v.propres[so] = std::move(sortie);
  } else {
    auto r = executer_reference(e.noeud, entrees, p.opset);
    VARTEL_PROPAGER(r);
    for (std::size_t k = 0; k < e.sorties.size() && k < r->size(); ++k) {
      if (e.sorties[k] < 0) continue;
      const auto s = static_cast<std::size_t>(e.sorties[k]);
      if ((*r)[k].forme != p.infos[s].forme || (*r)[k].type != p.infos[s].type)
        return echec(designer(e.noeud) + " gave another shape than inferred");
      v.propres[s] = std::move((*r)[k]);
    }
  }
  for (int s : e.sorties)
    if (s >= 0) v.ptr[static_cast<std::size_t>(s)] = &v.propres[static_cast<std::size_t>(s)];
  for (int s : e.liberer) v.liberer(s);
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
  omp_set_num_threads(p.fils);
  try {
    ContexteExecution ctx;
    Valeurs v(p);
    for (std::size_t s = 0; s < p.constantes.size(); ++s) v.ptr[s] = p.constantes[s].get();
    v.ptr[static_cast<std::size_t>(p.entree)] = &entree;
    static const bool profil = std::getenv("VARTEL_PROFIL_ONNX") != nullptr;
    for (const auto& e : p.etapes) {
      const std::clock_t t0 = profil ? std::clock() : 0;
      auto r = executer_etape(e, v, ctx);
      VARTEL_PROPAGER(r);
      if (profil)  // process CPU time: meaningful when the machine is shared
        std::fprintf(stderr, "%8.3f ms  %s %s\n", 1000.0 * static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC,
                     e.libelle.c_str(), e.noyau ? "(oneDNN)" : "");
    }
    ctx.flux.wait();
    std::vector<Tenseur> sorties;
    for (int s : p.sorties) {
      const Tenseur* t = v.lire(s, false);
      if (!t) return echec(std::string("a graph output was not computed"));
      const auto u = static_cast<std::size_t>(s);
      sorties.push_back(t == &v.propres[u] ? std::move(v.propres[u]) : *t);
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
