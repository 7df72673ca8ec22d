// Running a plan: each run owns its activations, stream and scratch memory.
// Sections: threads; kept memory; a run's activations; steps; memory ahead of a first run;
// entry points.
#include <omp.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "noyaux.h"
#include "preparation.h"

namespace vartel::onnx {

namespace {

// ---- threads

int fils_par_defaut() {
  unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1u, 4u));
}

std::atomic<int> g_fils{fils_par_defaut()};

// Threads runnable on the machine right now, this one included (the fourth field of
// /proc/loadavg, "running/total"); 0 when unknown.
int fils_prets_machine() {
  std::ifstream f("/proc/loadavg");
  double un, cinq, quinze;
  int prets = 0;
  char barre = 0;
  if (f >> un >> cinq >> quinze >> prets >> barre && barre == '/') return prets;
  return 0;
}

// ---- kept memory

// Large fresh buffers are backed by huge pages where the system allows it: a first run
// otherwise spends most of its time in page faults on its activations.
constexpr std::size_t kOctetsPageEnorme = std::size_t{2} << 20;

void reserver_avec_pages_enormes(std::vector<float>& v, std::size_t n) {
  v.reserve(n);
  const std::size_t octets = n * sizeof(float);
  if (octets < 2 * kOctetsPageEnorme) return;
  const auto debut = reinterpret_cast<std::uintptr_t>(v.data());
  const std::uintptr_t aligne = (debut + kOctetsPageEnorme - 1) & ~(kOctetsPageEnorme - 1);
  const std::uintptr_t fin = (debut + octets) & ~(kOctetsPageEnorme - 1);
  if (fin > aligne) madvise(reinterpret_cast<void*>(aligne), fin - aligne, MADV_HUGEPAGE);
}

// Buffers of finished runs, kept for the next runs of any thread: a reading runs detection,
// then its lines side by side on several threads, which reuse detection's memory instead of
// faulting in fresh pages. Bounded, so an odd huge shape does not stay resident.
constexpr std::size_t kValeursGardeesMax = std::size_t{96} << 20;  // 384 MiB of f32

struct ReserveCommune {
  std::mutex verrou;
  std::vector<std::vector<float>> tampons;
  std::size_t valeurs = 0;
  std::vector<TamponsNoyaux> brouillons;  // the kernels' scratch of finished runs

  // Keeps what the bound leaves room for, in order.
  void garder(std::vector<std::vector<float>>& nouveaux) {
    std::lock_guard<std::mutex> l(verrou);
    for (auto& v : nouveaux) {
      if (valeurs + v.capacity() > kValeursGardeesMax) continue;
      valeurs += v.capacity();
      tampons.push_back(std::move(v));
    }
  }
};
ReserveCommune& reserve_commune() {
  static auto* r = new ReserveCommune;  // never destroyed: a detached reading may still end
  return *r;
}

// Where `prendre` looks: the smallest buffer already holding n values (shrinking writes
// nothing), else the smallest with room for them. T: a buffer, or its sizes alone when a run
// is replayed ahead (see tampons_a_creer).
template <class T>
struct Choix {
  T* tampon = nullptr;
  bool rempli = false;
  bool meilleur_que(const T& v, std::size_t n) const {
    if (v.size() >= n) return !rempli || v.size() < tampon->size();
    return v.capacity() >= n && !rempli && (!tampon || v.capacity() < tampon->capacity());
  }
  void examiner(std::vector<T>& tampons, std::size_t n) {
    for (auto& v : tampons)
      if (meilleur_que(v, n)) {
        rempli = v.size() >= n;
        tampon = &v;
      }
  }
};

// Buffers made for activations since the process started, for tests and benchmarks.
std::atomic<std::size_t> g_tampons_crees{0};

// Buffers kept for reuse are at least this large.
constexpr std::size_t kValeursGardeesMin = 4096;

// ---- a run's activations

Tenseur tenseur_vide(const InfoSortie& info) {
  Tenseur t;
  t.type = info.type;
  t.forme = info.forme;
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, produit(info.forme)));
  if (info.type == TypeElement::F32) t.f.assign(n, 0.0f);
  else t.i.assign(n, 0);
  return t;
}

bool sans_element(const Etape& etape, const Plan& plan) {
  for (int s : etape.sorties)
    if (s >= 0 && produit(plan.infos[static_cast<std::size_t>(s)].forme) != 0) return false;
  return true;
}

// A run's activations: per slot the tensor computed, where it is (or the constant it names),
// and its copy in the other layout; plus the buffers of freed slots, ready for later steps.
struct Activations {
  const Plan& plan;
  std::vector<Tenseur> propres;
  std::vector<const Tenseur*> ptr;
  std::vector<Tenseur> convertis;
  std::vector<char> converti;

  explicit Activations(const Plan& p)
      : plan(p), propres(p.infos.size()), ptr(p.infos.size(), nullptr), convertis(p.infos.size()),
        converti(p.infos.size(), 0) {}
  // Every buffer goes back to the common reserve, the largest first, up to the bound.
  ~Activations() {
    for (auto& t : propres) ranger(std::move(t.f));
    for (auto& t : convertis) ranger(std::move(t.f));
    std::sort(reserve.begin(), reserve.end(), [](const auto& a, const auto& b) { return a.capacity() > b.capacity(); });
    reserve_commune().garder(reserve);
  }
  void ranger(std::vector<float>&& v) {
    if (v.capacity() >= kValeursGardeesMin) reserve.push_back(std::move(v));
  }

  const Tenseur* lire(int s, bool veut_nhwc) {
    if (s < 0) return nullptr;
    const auto u = static_cast<std::size_t>(s);
    const Tenseur* t = ptr[u];
    if (!t || static_cast<bool>(plan.nhwc[u]) == veut_nhwc || disposition_indifferente(plan.infos[u].forme)) return t;
    if (!converti[u]) {
      if (t->type == TypeElement::F32) convertis[u].f = prendre(t->f.size());  // overwritten whole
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
      ranger(std::move(t->f));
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
    t.f = prendre(n);
    return t;
  }

  // The best kept buffer for n values, this run's own or one other runs left (see Choix),
  // else a new one.
  std::vector<float> prendre(std::size_t n) {
    std::vector<float> v;
    {
      auto& commune = reserve_commune();
      std::lock_guard<std::mutex> l(commune.verrou);
      Choix<std::vector<float>> choix;
      choix.examiner(reserve, n);
      const auto* propre = choix.tampon;
      choix.examiner(commune.tampons, n);
      if (choix.tampon) {  // already resident: a larger one costs nothing more
        v = std::move(*choix.tampon);
        if (choix.tampon == propre) {
          reserve.erase(reserve.begin() + (choix.tampon - reserve.data()));
        } else {
          commune.valeurs -= v.capacity();
          commune.tampons.erase(commune.tampons.begin() + (choix.tampon - commune.tampons.data()));
        }
      }
    }
    if (v.capacity() < n) {
      reserver_avec_pages_enormes(v, n);
      ++g_tampons_crees;
    }
    v.resize(n);
    return v;
  }
};

// ---- steps

// The output of a kernel that adds into it: the addend itself when it dies here, else a copy
// in a kept buffer.
Tenseur sortie_avec_addend(const Etape& etape, Activations& activations, std::size_t sortie) {
  const auto sa = static_cast<std::size_t>(etape.addend);
  const Tenseur* addend = activations.lire(etape.addend, activations.plan.nhwc[sortie]);
  const bool dernier = std::find(etape.liberer.begin(), etape.liberer.end(), etape.addend) != etape.liberer.end() &&
                       std::find(etape.entrees.begin(), etape.entrees.end(), etape.addend) == etape.entrees.end();
  Tenseur t;
  if (dernier && addend == &activations.propres[sa]) {
    t = std::move(activations.propres[sa]);
    activations.ptr[sa] = nullptr;
  } else if (dernier && addend == &activations.convertis[sa]) {
    t = std::move(activations.convertis[sa]);
    activations.converti[sa] = 0;
  } else {
    t = activations.sortie_vierge(activations.plan.infos[sortie]);
    std::copy(addend->f.begin(), addend->f.end(), t.f.begin());
  }
  return t;
}

Resultat<void> executer_etape(const Etape& etape, Activations& activations, ContexteExecution& contexte) {
  const Plan& plan = activations.plan;
  std::vector<const Tenseur*> entrees;
  entrees.reserve(etape.entrees.size());
  for (std::size_t k = 0; k < etape.entrees.size(); ++k) {
    entrees.push_back(activations.lire(etape.entrees[k], etape.lit_nhwc[k]));
    if (etape.entrees[k] >= 0 && !entrees.back())
      return echec(designer(etape.noeud) + " reads \"" + etape.noeud.entrees[k] + "\", which was not computed");
  }
  if (etape.addend >= 0 && !activations.ptr[static_cast<std::size_t>(etape.addend)])
    return echec(designer(etape.noeud) + " adds a value that was not computed");

  if (sans_element(etape, plan)) {  // nothing to compute: a zero-extent result keeps its shape
    for (int s : etape.sorties)
      if (s >= 0) activations.propres[static_cast<std::size_t>(s)] = tenseur_vide(plan.infos[static_cast<std::size_t>(s)]);
  } else if (etape.noyau || etape.boucle != BoucleNhwc::Aucune) {
    const auto so = static_cast<std::size_t>(etape.sorties[0]);
    Tenseur sortie = etape.addend >= 0 ? sortie_avec_addend(etape, activations, so)
                                       : activations.sortie_vierge(plan.infos[so]);
    if (etape.noyau) etape.noyau->executer(entrees, sortie, contexte);
    else executer_boucle_nhwc(etape, entrees, sortie);
    activations.propres[so] = std::move(sortie);
  } else {
    // The plain loops write into kept buffers too.
    std::vector<Tenseur> sorties(etape.sorties.size());
    for (std::size_t k = 0; k < etape.sorties.size(); ++k) {
      if (etape.sorties[k] < 0) continue;
      const auto& info = plan.infos[static_cast<std::size_t>(etape.sorties[k])];
      if (info.type == TypeElement::F32) sorties[k].f = activations.prendre(static_cast<std::size_t>(produit(info.forme)));
    }
    VARTEL_PROPAGER(executer_reference_dans(etape.noeud, entrees, plan.opset, sorties));
    for (std::size_t k = 0; k < etape.sorties.size() && k < sorties.size(); ++k) {
      if (etape.sorties[k] < 0) continue;
      const auto s = static_cast<std::size_t>(etape.sorties[k]);
      if (sorties[k].forme != plan.infos[s].forme || sorties[k].type != plan.infos[s].type)
        return echec(designer(etape.noeud) + " gave another shape than inferred");
      activations.propres[s] = std::move(sorties[k]);
    }
    for (std::size_t k = etape.sorties.size(); k < sorties.size(); ++k) activations.ranger(std::move(sorties[k].f));
  }
  for (int s : etape.sorties)
    if (s >= 0) activations.ptr[static_cast<std::size_t>(s)] = &activations.propres[static_cast<std::size_t>(s)];
  for (int s : etape.liberer) activations.liberer(s);
  return {};
}

// ---- memory ahead of a first run

// The buffers a run of the plan would have to make, found by replaying its requests to
// `prendre` (executer_etape's, step by step) on sizes alone, from the common reserve as it is
// with `ajoutes` after it, full, as preparer_memoire leaves them.
std::vector<std::size_t> tampons_a_creer(const Plan& plan, const std::vector<std::size_t>& ajoutes) {
  struct Taille {
    std::size_t n = 0, place = 0;
    std::size_t size() const { return n; }
    std::size_t capacity() const { return place; }
  };
  std::vector<Taille> libres, communs;  // freed by the run, left by other runs
  {
    auto& commune = reserve_commune();
    std::lock_guard<std::mutex> l(commune.verrou);
    for (const auto& v : commune.tampons) communs.push_back({v.size(), v.capacity()});
  }
  for (std::size_t n : ajoutes) communs.push_back({n, n});
  std::vector<std::size_t> a_creer;
  auto prendre = [&](int slot) {
    const auto n = static_cast<std::size_t>(produit(plan.infos[static_cast<std::size_t>(slot)].forme));
    Choix<Taille> choix;
    choix.examiner(libres, n);
    const Taille* propre = choix.tampon;
    choix.examiner(communs, n);
    if (!choix.tampon) {
      a_creer.push_back(n);
      return Taille{n, n};
    }
    Taille t{n, choix.tampon->place};
    auto& liste = choix.tampon == propre ? libres : communs;
    liste.erase(liste.begin() + (choix.tampon - liste.data()));
    return t;
  };
  auto ranger = [&](std::optional<Taille>& t) {
    if (t && t->place >= kValeursGardeesMin) libres.push_back(*t);
    t.reset();
  };
  const std::size_t slots = plan.infos.size();
  std::vector<std::optional<Taille>> propres(slots), convertis(slots);
  auto est_reel = [&](int s) { return plan.infos[static_cast<std::size_t>(s)].type == TypeElement::F32; };
  // As Activations::lire: a copy in the other layout, made once; whether it is read.
  auto lire = [&](int s, bool veut_nhwc) {
    const auto u = static_cast<std::size_t>(s);
    if (static_cast<bool>(plan.nhwc[u]) == veut_nhwc || disposition_indifferente(plan.infos[u].forme)) return false;
    if (!convertis[u] && est_reel(s)) convertis[u] = prendre(s);
    return true;
  };
  for (const Etape& etape : plan.etapes) {
    for (std::size_t k = 0; k < etape.entrees.size(); ++k)
      if (etape.entrees[k] >= 0) lire(etape.entrees[k], etape.lit_nhwc[k]);
    if (!sans_element(etape, plan)) {
      if (etape.noyau || etape.boucle != BoucleNhwc::Aucune) {
        const int so = etape.sorties[0];
        const auto uo = static_cast<std::size_t>(so);
        if (etape.addend >= 0) {  // as sortie_avec_addend
          const auto ua = static_cast<std::size_t>(etape.addend);
          const bool copie = lire(etape.addend, plan.nhwc[uo]);
          const bool dernier =
              std::find(etape.liberer.begin(), etape.liberer.end(), etape.addend) != etape.liberer.end() &&
              std::find(etape.entrees.begin(), etape.entrees.end(), etape.addend) == etape.entrees.end();
          auto& porteur = copie ? convertis[ua] : propres[ua];
          if (dernier && porteur) {
            propres[uo] = porteur;
            porteur.reset();
          } else {
            propres[uo] = prendre(so);
          }
        } else {
          propres[uo] = prendre(so);
        }
      } else {
        for (int s : etape.sorties)
          if (s >= 0 && est_reel(s)) propres[static_cast<std::size_t>(s)] = prendre(s);
      }
    }
    for (int s : etape.liberer) {
      ranger(propres[static_cast<std::size_t>(s)]);
      ranger(convertis[static_cast<std::size_t>(s)]);
    }
  }
  return a_creer;
}

}  // namespace

// ---- entry points

void preparer_memoire(const Plan& plan) {
  try {
    garder_la_memoire_liberee();
    // Buffers that exist before the run change its choices (a full one comes before one
    // that only has room): replayed again with them, until the run would make none.
    std::vector<std::size_t> a_creer;
    for (int tour = 0; tour < 4; ++tour) {
      const auto encore = tampons_a_creer(plan, a_creer);
      if (encore.empty()) break;
      a_creer.insert(a_creer.end(), encore.begin(), encore.end());
    }
    std::vector<std::vector<float>> tampons(a_creer.size());
    // Touched here, each on a thread of its own: the pages are faulted in side by side,
    // and on a busy machine each thread waits for its core alone. Nothing may leave the
    // parallel loop: a buffer memory refuses is left for the run to make.
#pragma omp parallel for schedule(dynamic, 1) num_threads(nombre_fils())
    for (std::size_t k = 0; k < a_creer.size(); ++k) {
      try {
        reserver_avec_pages_enormes(tampons[k], a_creer[k]);
        tampons[k].resize(a_creer[k]);
      } catch (const std::bad_alloc&) {
        tampons[k] = {};
      }
    }
    std::erase_if(tampons, [](const std::vector<float>& v) { return v.empty(); });
    g_tampons_crees += tampons.size();
    reserve_commune().garder(tampons);
  } catch (const std::exception&) {
    // out of memory: the run makes its buffers itself, and says so if it cannot
  }
}

std::size_t tampons_crees() { return g_tampons_crees; }

ContexteExecution::ContexteExecution() {
  auto& commune = reserve_commune();
  std::lock_guard<std::mutex> l(commune.verrou);
  if (commune.brouillons.empty()) return;
  tampons = std::move(commune.brouillons.back());
  commune.brouillons.pop_back();
}
ContexteExecution::~ContexteExecution() {
  auto& commune = reserve_commune();
  std::lock_guard<std::mutex> l(commune.verrou);
  commune.brouillons.push_back(std::move(tampons));
}

void definir_nombre_fils(int n) { g_fils = std::clamp(n, 1, 256); }
int nombre_fils() { return g_fils; }

int nombre_fils_disponibles() {
  const int voulus = g_fils;
  const int prets = fils_prets_machine();
  const int coeurs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (prets <= 0) return voulus;
  // This thread counts among the runnable ones; the others hold the cores they run on.
  return std::clamp(coeurs - (prets - 1), 1, voulus);
}

dnnl::engine& moteur_dnnl() {
  static dnnl::engine moteur(dnnl::engine::kind::cpu, 0);
  return moteur;
}

Resultat<std::vector<Tenseur>> executer(const Plan& plan, const Tenseur& entree) {
  if (entree.type != TypeElement::F32 || entree.forme != plan.forme_entree)
    return echec(std::string("the input does not have the shape the plan was prepared for"));
  if (static_cast<std::int64_t>(entree.f.size()) != produit(entree.forme))
    return echec("the input holds " + std::to_string(entree.f.size()) + " values for " +
                 std::to_string(produit(entree.forme)));
  omp_set_num_threads(plan.fils);
  garder_la_memoire_liberee();
  try {
    ContexteExecution contexte;
    Activations activations(plan);
    for (std::size_t s = 0; s < plan.constantes.size(); ++s) activations.ptr[s] = plan.constantes[s].get();
    activations.ptr[static_cast<std::size_t>(plan.entree)] = &entree;
    static const bool profil = std::getenv("VARTEL_PROFIL_ONNX") != nullptr;
    for (const auto& etape : plan.etapes) {
      const std::clock_t t0 = profil ? std::clock() : 0;
      VARTEL_PROPAGER(executer_etape(etape, activations, contexte));
      if (profil)  // process CPU time: meaningful when the machine is shared
        std::fprintf(stderr, "%8.3f ms  %s %s\n", 1000.0 * static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC,
                     etape.libelle.c_str(), etape.noyau ? "(oneDNN)" : "");
    }
    contexte.flux.wait();
    std::vector<Tenseur> sorties;
    for (int s : plan.sorties) {
      const Tenseur* t = activations.lire(s, false);
      if (!t) return echec(std::string("a graph output was not computed"));
      const auto u = static_cast<std::size_t>(s);
      sorties.push_back(t == &activations.propres[u] ? std::move(activations.propres[u]) : *t);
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
