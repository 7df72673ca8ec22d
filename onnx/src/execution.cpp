// Running a plan: each run owns its activation memory (laid out by the plan), stream and
// scratch memory.
// Sections: threads; kept memory; a run's activations; steps; entry points (memory ahead of
// a first run, memory given back, the run).
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "noyaux.h"
#include "vartel/base/environnement.h"
#include "vartel/plateforme/coeurs.h"
#include "vartel/plateforme/memoire.h"
#include "preparation.h"

namespace vartel::onnx {

namespace {

// ---- threads

// The cores this process may run on: a process kept on a few cores (taskset, a container)
// gets no more threads than those.
int coeurs_disponibles() {
  const std::size_t permis = plateforme::coeurs_permis().size();
  const unsigned n = permis > 0 ? static_cast<unsigned>(permis) : std::thread::hardware_concurrency();
  return static_cast<int>(std::max(1u, n));
}

int fils_par_defaut() { return std::clamp(coeurs_disponibles(), 1, 4); }

std::atomic<int> g_fils{fils_par_defaut()};

// On a busy machine the kernel wakes a worker next to the thread that woke it: a run's team
// then shares one or two cores with the other programs' work, and each step waits for the
// worker that gets its core last. So each worker of the calling thread's team is kept on a
// core of its own, none the caller's: the cores after the caller's, in order, as many as
// there are; workers past them are left to the scheduler. The binding stays while the
// caller keeps its core.
void lier_equipe(int equipe) {
  struct Liaison {
    int maitre = -1;
    int fils = 0;
  };
  thread_local Liaison faite;
  if (equipe < 2) return;
  const int ici = plateforme::coeur_courant();
  if (ici < 0 || (faite.maitre == ici && faite.fils >= equipe)) return;
  const std::vector<int> coeurs = plateforme::coeurs_permis();
  const auto rang = std::find(coeurs.begin(), coeurs.end(), ici);
  const int fils = std::min(equipe, static_cast<int>(coeurs.size()));
  if (rang == coeurs.end() || fils < 2) return;
  const auto base = static_cast<std::size_t>(rang - coeurs.begin());
#pragma omp parallel num_threads(fils)
  {
    const auto k = static_cast<std::size_t>(omp_get_thread_num());
    if (k > 0) (void)plateforme::lier_fil_courant(std::span<const int>(&coeurs[(base + k) % coeurs.size()], 1));
  }
  faite = {ici, equipe};
}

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

// Large fresh memory is backed by huge pages where the system allows it: a first run
// otherwise spends most of its time in page faults on its activations.
using plateforme::kOctetsPageEnorme;

// Activation memory of finished runs, kept for the next runs of any thread: a reading runs
// detection, then its lines side by side on several threads, each taking a part of the memory
// detection left instead of faulting in fresh pages. Bounded, so an odd huge shape does not
// stay resident. A zone is handed out in ranges; concurrent runs never share a range.
constexpr std::size_t kValeursGardeesMax = std::size_t{96} << 20;  // 384 MiB of f32

struct Zone {
  float* debut = nullptr;
  std::size_t valeurs = 0;
  std::vector<std::pair<std::size_t, std::size_t>> libres;  // free ranges [from, to), in order

  // Outside the heap: a zone dropped goes back to the system at once, and the next, larger
  // one is not added to it.
  static std::unique_ptr<Zone> creer(std::size_t n) {
    if (n > SIZE_MAX / sizeof(float)) throw std::bad_alloc();
    auto z = std::make_unique<Zone>();
    void* p = plateforme::prendre_pages_fraiches(n * sizeof(float));
    if (!p) throw std::bad_alloc();
    z->debut = static_cast<float*>(p);
    z->valeurs = n;
    z->libres.push_back({0, n});
    return z;
  }
  Zone() = default;
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;
  ~Zone() { plateforme::rendre_pages_fraiches(debut, valeurs * sizeof(float)); }
  bool libre() const { return libres.size() == 1 && libres[0].first == 0 && libres[0].second == valeurs; }
  void rendre(std::size_t de, std::size_t a) {
    auto it = std::lower_bound(libres.begin(), libres.end(), std::make_pair(de, a));
    it = libres.insert(it, {de, a});
    if (it + 1 != libres.end() && it->second == (it + 1)->first) {
      it->second = (it + 1)->second;
      libres.erase(it + 1);
    }
    if (it != libres.begin() && (it - 1)->second == it->first) {
      (it - 1)->second = it->second;
      libres.erase(it);
    }
  }
};

// A run's range of activation memory.
struct Memoire {
  Zone* zone = nullptr;
  std::size_t de = 0, valeurs = 0;
  float* debut() const { return zone ? zone->debut + de : nullptr; }
};

struct ReserveCommune {
  std::mutex verrou;
  // Told each time a run gives its range back.
  std::condition_variable rendue;
  // Held while a zone is made ahead, outside `verrou`, so that runs keep taking ranges.
  std::mutex fabrication;
  std::vector<std::unique_ptr<Zone>> zones;
  std::vector<TamponsNoyaux> brouillons;  // the kernels' scratch of finished runs

  std::size_t valeurs() const {
    std::size_t n = 0;
    for (const auto& z : zones) n += z->valeurs;
    return n;
  }
  // The smallest free range that holds n values; none when no zone has one.
  std::optional<Memoire> prendre(std::size_t n) {
    Zone* meilleure = nullptr;
    std::size_t rang = 0;
    for (auto& z : zones)
      for (std::size_t k = 0; k < z->libres.size(); ++k) {
        const auto [de, a] = z->libres[k];
        if (a - de < n) continue;
        if (meilleure && a - de >= meilleure->libres[rang].second - meilleure->libres[rang].first) continue;
        meilleure = z.get();
        rang = k;
      }
    if (!meilleure) return std::nullopt;
    auto& r = meilleure->libres[rang];
    Memoire m{meilleure, r.first, n};
    r.first += n;
    if (r.first == r.second) meilleure->libres.erase(meilleure->libres.begin() + static_cast<std::ptrdiff_t>(rang));
    return m;
  }
  void rendre(const Memoire& m) {
    if (!m.zone || m.valeurs == 0) return;
    m.zone->rendre(m.de, m.de + m.valeurs);
    rendue.notify_all();
    // Past the bound, wholly free zones go, the largest first.
    std::sort(zones.begin(), zones.end(), [](const auto& a, const auto& b) { return a->valeurs > b->valeurs; });
    for (auto it = zones.begin(); it != zones.end() && valeurs() > kValeursGardeesMax;)
      it = (*it)->libre() ? zones.erase(it) : it + 1;
  }
  void ajouter(std::unique_ptr<Zone> z) { zones.push_back(std::move(z)); }
  // Before a zone of n values is made: the wholly free zones smaller than it, taken out (to be
  // dropped outside the lock). The larger zone serves what they served; kept, a page's first
  // detection zone stayed beside its tiles' larger one for the whole reading.
  std::vector<std::unique_ptr<Zone>> retirer_libres_plus_petites(std::size_t n) {
    std::vector<std::unique_ptr<Zone>> retirees;
    for (auto it = zones.begin(); it != zones.end();)
      if ((*it)->libre() && (*it)->valeurs < n) {
        retirees.push_back(std::move(*it));
        it = zones.erase(it);
      } else {
        ++it;
      }
    return retirees;
  }
  // Whether a zone could hold n values once the runs holding its ranges are over.
  bool zone_assez_grande(std::size_t n) const {
    return std::any_of(zones.begin(), zones.end(), [n](const auto& z) { return z->valeurs >= n; });
  }
  bool a_de_la_place(std::size_t n) const {
    for (const auto& z : zones)
      for (const auto& [de, a] : z->libres)
        if (a - de >= n) return true;
    return false;
  }
};
ReserveCommune& reserve_commune() {
  static auto* r = new ReserveCommune;  // never destroyed: a detached reading may still end
  return *r;
}

// Zones made for activations since the process started, for tests and benchmarks.
std::atomic<std::size_t> g_tampons_crees{0};

// A range of n values: kept memory when a zone has room, else a zone of its own.
Memoire memoire_pour(std::size_t n) {
  if (n == 0) return {};
  auto& commune = reserve_commune();
  std::vector<std::unique_ptr<Zone>> retirees;
  {
    // A zone large enough whose free ranges are too short, cut up by the runs under way (a
    // page's lines of every width): the run waits for them to end rather than fault in a
    // zone of its own beside it. Each of them gives its range back, whatever happens.
    std::unique_lock<std::mutex> l(commune.verrou);
    for (;;) {
      if (auto m = commune.prendre(n)) return *m;
      if (!commune.zone_assez_grande(n)) break;
      commune.rendue.wait(l);
    }
    retirees = commune.retirer_libres_plus_petites(n);
  }
  retirees.clear();
  auto z = Zone::creer(n);
  ++g_tampons_crees;
  std::lock_guard<std::mutex> l(commune.verrou);
  commune.ajouter(std::move(z));
  return *commune.prendre(n);
}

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

// A run's activations: per slot the tensor computed, where it is (or the constant it names),
// and its copy in the other layout. The f32 values lie in the run's memory, where the plan
// placed them.
struct Activations {
  const Plan& plan;
  Memoire memoire;
  std::vector<Tenseur> propres;
  std::vector<const Tenseur*> ptr;
  std::vector<Tenseur> convertis;
  std::vector<char> converti;

  explicit Activations(const Plan& p)
      : plan(p), memoire(memoire_pour(p.valeurs_memoire)), propres(p.infos.size()), ptr(p.infos.size(), nullptr),
        convertis(p.infos.size()), converti(p.infos.size(), 0) {}
  ~Activations() {
    auto& commune = reserve_commune();
    std::lock_guard<std::mutex> l(commune.verrou);
    commune.rendre(memoire);
  }

  // The values of slot s at the place the plan gave them; held apart when it gave none.
  Valeurs valeurs(std::int64_t place, int s) {
    const auto n = static_cast<std::size_t>(produit(plan.infos[static_cast<std::size_t>(s)].forme));
    if (place < 0 || !memoire.debut()) return Valeurs(std::vector<float>(n));
    return Valeurs::vue(memoire.debut() + place, n);
  }

  const Tenseur* lire(int s, bool veut_nhwc) {
    if (s < 0) return nullptr;
    const auto u = static_cast<std::size_t>(s);
    const Tenseur* t = ptr[u];
    if (!t || !lu_converti(plan, s, veut_nhwc)) return t;
    if (!converti[u]) {
      if (t->type == TypeElement::F32) convertis[u].f = valeurs(plan.place_convertie[u], s);  // overwritten whole
      convertir_disposition(*t, convertis[u], veut_nhwc);
      converti[u] = 1;
    }
    return &convertis[u];
  }

  void liberer(int s) {
    const auto u = static_cast<std::size_t>(s);
    propres[u] = Tenseur{};
    convertis[u] = Tenseur{};
    converti[u] = 0;
    ptr[u] = nullptr;
  }

  Tenseur sortie_vierge(int s) {
    Tenseur t;
    t.type = TypeElement::F32;
    t.forme = plan.infos[static_cast<std::size_t>(s)].forme;
    t.f = valeurs(plan.place_propre[static_cast<std::size_t>(s)], s);
    return t;
  }
};

// ---- steps

// The output of a kernel that adds into it: the addend itself when it dies here, else a copy.
Tenseur sortie_avec_addend(const Etape& etape, Activations& activations, int sortie) {
  const auto sa = static_cast<std::size_t>(etape.addend);
  const Tenseur* addend = activations.lire(etape.addend, activations.plan.nhwc[static_cast<std::size_t>(sortie)]);
  const bool repris = addend_repris(etape);
  Tenseur t;
  if (repris && addend == &activations.propres[sa]) {
    t = std::move(activations.propres[sa]);
    activations.ptr[sa] = nullptr;
  } else if (repris && addend == &activations.convertis[sa]) {
    t = std::move(activations.convertis[sa]);
    activations.converti[sa] = 0;
  } else {
    t = activations.sortie_vierge(sortie);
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
    const int so = etape.sorties[0];
    Tenseur sortie = etape.addend >= 0 ? sortie_avec_addend(etape, activations, so) : activations.sortie_vierge(so);
    if (etape.noyau) {
      const std::int64_t place = plan.place_brouillon[static_cast<std::size_t>(&etape - plan.etapes.data())];
      contexte.prevoir(place >= 0 && activations.memoire.debut() ? activations.memoire.debut() + place : nullptr,
                       etape.noyau->brouillons());
      etape.noyau->executer(entrees, sortie, contexte);
      contexte.prevoir(nullptr, {});
    } else {
      executer_boucle_nhwc(etape, entrees, sortie);
    }
    activations.propres[static_cast<std::size_t>(so)] = std::move(sortie);
  } else {
    // The plain loops write into the run's memory too.
    std::vector<Tenseur> sorties(etape.sorties.size());
    for (std::size_t k = 0; k < etape.sorties.size(); ++k) {
      if (etape.sorties[k] < 0) continue;
      if (plan.infos[static_cast<std::size_t>(etape.sorties[k])].type == TypeElement::F32)
        sorties[k].f = activations.sortie_vierge(etape.sorties[k]).f;
    }
    VARTEL_PROPAGER(executer_reference_dans(etape.noeud, entrees, plan.opset, sorties));
    for (std::size_t k = 0; k < etape.sorties.size() && k < sorties.size(); ++k) {
      if (etape.sorties[k] < 0) continue;
      const auto s = static_cast<std::size_t>(etape.sorties[k]);
      if (sorties[k].forme != plan.infos[s].forme || sorties[k].type != plan.infos[s].type)
        return echec(designer(etape.noeud) + " gave another shape than inferred");
      activations.propres[s] = std::move(sorties[k]);
    }
  }
  for (int s : etape.sorties)
    if (s >= 0) activations.ptr[static_cast<std::size_t>(s)] = &activations.propres[static_cast<std::size_t>(s)];
  for (int s : etape.liberer) activations.liberer(s);
  return {};
}

}  // namespace

// ---- entry points

void preparer_memoire(const Plan& plan) {
  try {
    garder_la_memoire_liberee();
    const std::size_t n = plan.valeurs_memoire;
    auto& commune = reserve_commune();
    // One at a time: a reading asks for its detection plan's memory from two threads at once,
    // and each would otherwise fault in a zone of its own (tens of fresh megabytes for nothing).
    std::lock_guard<std::mutex> une(commune.fabrication);
    std::vector<std::unique_ptr<Zone>> retirees;
    {
      std::lock_guard<std::mutex> l(commune.verrou);
      if (n == 0 || commune.a_de_la_place(n)) return;
      retirees = commune.retirer_libres_plus_petites(n);
    }
    retirees.clear();
    auto zone = Zone::creer(n);
    // Touched here on several threads: the pages are faulted in side by side, and on a busy
    // machine each thread waits for its core alone. A small plan's few pages stay on this
    // thread: workers woken for them would spin longer than they work.
    constexpr std::size_t kPas = kOctetsPageEnorme / sizeof(float);
    constexpr std::int64_t kMorceauxParFil = 8;
    const auto morceaux = static_cast<std::int64_t>((n + kPas - 1) / kPas);
    const int fils = static_cast<int>(std::clamp<std::int64_t>(morceaux / kMorceauxParFil, 1, nombre_fils()));
    float* debut = zone->debut;
#pragma omp parallel for schedule(dynamic, 1) num_threads(fils)
    for (std::int64_t k = 0; k < morceaux; ++k) {
      const std::size_t de = static_cast<std::size_t>(k) * kPas;
      std::fill(debut + de, debut + std::min(n, de + kPas), 0.0f);
    }
    ++g_tampons_crees;
    std::lock_guard<std::mutex> l(commune.verrou);
    commune.ajouter(std::move(zone));
  } catch (const std::exception&) {
    // out of memory: the run makes its memory itself, and says so if it cannot
  }
}

std::size_t tampons_crees() { return g_tampons_crees; }

namespace {
// Whether oneDNN was opened (it is at its first kernel), so that giving memory back never
// opens it.
std::atomic<bool> g_moteur_ouvert{false};
}  // namespace

void rendre_memoire_de_calcul() {
  std::vector<std::unique_ptr<Zone>> zones;
  std::vector<TamponsNoyaux> brouillons;
  auto& commune = reserve_commune();
  {
    std::lock_guard<std::mutex> une(commune.fabrication);
    std::lock_guard<std::mutex> l(commune.verrou);
    // A zone a run still holds a range of stays; the next runs take it as before.
    for (auto it = commune.zones.begin(); it != commune.zones.end();)
      if ((*it)->libre()) {
        zones.push_back(std::move(*it));
        it = commune.zones.erase(it);
      } else {
        ++it;
      }
    brouillons.swap(commune.brouillons);
  }
  zones.clear();
  brouillons.clear();
  oublier_noyaux_sans_plan();
  // The heap keeps what is freed (its trim threshold is high for the runs' sake): the free
  // pages go back to the system here, wherever they lie in it.
  plateforme::rendre_tas_libre();
  // oneDNN's code read by the runs: some 9 MB of the library's pages, read again from the
  // page cache at the next reading.
  plateforme::rendre_pages_bibliotheques({"libdnnl", "libgomp"});
}

void oublier_poids_sources() { CachePoids::oublier_sources(); }

void oublier_noyaux_sans_plan() {
  // The kernels oneDNN keeps for shapes met before (their code and descriptors), now that
  // no plan holds them; the next plan of such a shape makes its own again.
  if (g_moteur_ouvert) {
    const int capacite = dnnl::get_primitive_cache_capacity();
    dnnl::set_primitive_cache_capacity(0);
    dnnl::set_primitive_cache_capacity(capacite);
  }
  CachePoids::oublier_l_inutile();
}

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

int nombre_fils_independants() {
  const int coeurs = coeurs_disponibles();
  const int prets = fils_prets_machine();
  // This thread counts among the runnable ones.
  return coeurs + std::clamp(prets - 1, 0, coeurs);
}

void preparer_fils_independants() {
#pragma omp parallel num_threads(nombre_fils_independants())
  {
  }
}

// libdnnl is opened at its first call, by the thread that first prepares a plan, while the
// image is still being decoded.
dnnl::engine& moteur_dnnl() {
  static dnnl::engine moteur = [] {
    dnnl::engine e(dnnl::engine::kind::cpu, 0);
    g_moteur_ouvert = true;
    return e;
  }();
  return moteur;
}

namespace {

// A run of the plan up to its outputs, which `fin` gets while the run's memory still holds them.
template <typename Fin>
Resultat<void> derouler(const Plan& plan, const Tenseur& entree, Fin&& fin) {
  if (entree.type != TypeElement::F32 || entree.forme != plan.forme_entree)
    return echec(std::string("the input does not have the shape the plan was prepared for"));
  if (static_cast<std::int64_t>(entree.f.size()) != produit(entree.forme))
    return echec("the input holds " + std::to_string(entree.f.size()) + " values for " +
                 std::to_string(produit(entree.forme)));
  omp_set_num_threads(plan.fils);
  garder_la_memoire_liberee();
  try {
    lier_equipe(plan.equipe);
    ContexteExecution contexte;
    Activations activations(plan);
    for (std::size_t s = 0; s < plan.constantes.size(); ++s) activations.ptr[s] = plan.constantes[s].get();
    activations.ptr[static_cast<std::size_t>(plan.entree)] = &entree;
    static const bool profil = lire_environnement("VARTEL_PROFIL_ONNX").has_value();
    for (const auto& etape : plan.etapes) {
      const std::clock_t t0 = profil ? std::clock() : 0;
      VARTEL_PROPAGER(executer_etape(etape, activations, contexte));
      if (profil)  // process CPU time: meaningful when the machine is shared
        std::fprintf(stderr, "%8.3f ms  %s %s\n", 1000.0 * static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC,
                     etape.libelle.c_str(), etape.noyau ? "(oneDNN)" : "");
    }
    contexte.attendre();
    std::vector<const Tenseur*> sorties;
    for (int s : plan.sorties) {
      const Tenseur* t = activations.lire(s, false);
      if (!t) return echec(std::string("a graph output was not computed"));
      sorties.push_back(t);
    }
    fin(activations, sorties);
    return {};
  } catch (const dnnl::error& e) {
    return echec(std::string("oneDNN: ") + e.what());
  } catch (const std::bad_alloc&) {
    return echec(std::string("out of memory"));
  } catch (const std::exception& e) {
    return echec(std::string("run failed: ") + e.what());
  }
}

}  // namespace

Resultat<std::vector<Tenseur>> executer(const Plan& plan, const Tenseur& entree) {
  std::vector<Tenseur> sorties;
  VARTEL_PROPAGER(derouler(plan, entree, [&](Activations& activations, const std::vector<const Tenseur*>& lues) {
    for (std::size_t k = 0; k < lues.size(); ++k) {
      const auto u = static_cast<std::size_t>(plan.sorties[k]);
      const Tenseur* t = lues[k];
      // The run's memory goes to the next run: what lies there is copied out.
      sorties.push_back(t == &activations.propres[u] && !t->f.est_vue() ? std::move(activations.propres[u]) : *t);
    }
  }));
  return sorties;
}

Resultat<void> executer_et_lire(const Plan& plan, const Tenseur& entree,
                                const std::function<void(std::span<const Tenseur* const>)>& lire) {
  return derouler(plan, entree, [&](Activations&, const std::vector<const Tenseur*>& lues) { lire(lues); });
}

}  // namespace vartel::onnx
