// Where a run's values lie in its activation memory: the run is walked once when the plan is
// prepared, each value made by the run gets a block living from the step that makes it to the
// step that frees it, and blocks whose lives do not overlap share addresses.
#include <algorithm>
#include <optional>

#include "noyaux.h"
#include "preparation.h"

namespace vartel::onnx {

bool addend_repris(const Etape& etape) {
  return std::find(etape.liberer.begin(), etape.liberer.end(), etape.addend) != etape.liberer.end() &&
         std::find(etape.entrees.begin(), etape.entrees.end(), etape.addend) == etape.entrees.end();
}

bool lu_converti(const Plan& plan, int s, bool veut_nhwc) {
  const auto u = static_cast<std::size_t>(s);
  return static_cast<bool>(plan.nhwc[u]) != veut_nhwc && !disposition_indifferente(plan.infos[u].forme);
}

bool sans_element(const Etape& etape, const Plan& plan) {
  for (int s : etape.sorties)
    if (s >= 0 && produit(plan.infos[static_cast<std::size_t>(s)].forme) != 0) return false;
  return true;
}

namespace {

// Offsets keep every value on a 64-byte boundary, as the vector kernels load them.
constexpr std::size_t kAlignement = 16;

struct Bloc {
  std::size_t valeurs = 0;
  std::size_t debut = 0, fin = 0;  // steps, both included
  std::size_t place = 0;
};

// Walks the run as executer_etape does: which value is made when, and which block it takes.
class Parcours {
 public:
  explicit Parcours(const Plan& p)
      : plan_(p),
        propre_(p.infos.size()),
        converti_(p.infos.size()),
        place_propre_(p.infos.size()),
        place_convertie_(p.infos.size()) {}

  std::vector<Bloc> blocs;
  std::vector<std::optional<std::size_t>> brouillon_par_etape;  // per step: its kernel's scratch

  void parcourir() {
    for (std::size_t k = 0; k < plan_.etapes.size(); ++k) etape(plan_.etapes[k], k);
    const std::size_t fin = plan_.etapes.size();
    for (int s : plan_.sorties) lire(s, false, fin);  // the outputs are handed over row-major
    for (auto* liste : {&propre_, &converti_})
      for (auto& b : *liste)
        if (b) blocs[*b].fin = fin;
  }

  void noter(Plan& p) const {
    for (std::size_t k = 0; k < brouillon_par_etape.size(); ++k)
      if (brouillon_par_etape[k]) p.place_brouillon[k] = static_cast<std::int64_t>(blocs[*brouillon_par_etape[k]].place);
    for (std::size_t u = 0; u < propre_.size(); ++u) {
      if (place_propre_[u]) p.place_propre[u] = static_cast<std::int64_t>(blocs[*place_propre_[u]].place);
      if (place_convertie_[u]) p.place_convertie[u] = static_cast<std::int64_t>(blocs[*place_convertie_[u]].place);
    }
  }

 private:
  const Plan& plan_;
  std::vector<std::optional<std::size_t>> propre_, converti_;              // live blocks per slot
  std::vector<std::optional<std::size_t>> place_propre_, place_convertie_;  // the block each slot got

  bool est_reel(int s) const { return plan_.infos[static_cast<std::size_t>(s)].type == TypeElement::F32; }

  std::size_t nouveau(int s, std::size_t k) {
    const auto n = static_cast<std::size_t>(produit(plan_.infos[static_cast<std::size_t>(s)].forme));
    blocs.push_back({(n + kAlignement - 1) / kAlignement * kAlignement, k, k, 0});
    return blocs.size() - 1;
  }
  // A reading in the other layout makes a copy, once.
  bool lire(int s, bool veut_nhwc, std::size_t k) {
    const auto u = static_cast<std::size_t>(s);
    if (!lu_converti(plan_, s, veut_nhwc)) return false;
    if (!converti_[u] && est_reel(s)) {
      converti_[u] = nouveau(s, k);
      place_convertie_[u] = converti_[u];
    }
    return true;
  }
  // Our element-wise loops write element k after reading element k alone, so their output
  // may take the memory of an input of its shape and layout that dies at this step; so may
  // the kernels that say so, in their first input's. Not a loop that writes 16-channel
  // blocks: element k goes elsewhere.
  std::optional<std::size_t> sur_place(const Etape& e) {
    const bool boucle = !e.noyau && (e.boucle == BoucleNhwc::Binaire || e.boucle == BoucleNhwc::MulParCanal ||
                                     e.boucle == BoucleNhwc::MulParCanalPlusEntree ||
                                     e.boucle == BoucleNhwc::MulParCanalPlusEntreeEtAgrandie);
    if ((!boucle && !(e.noyau && e.noyau->sur_place())) || e.ecrit_blocs16) return std::nullopt;
    const int so = e.sorties[0];
    const std::size_t lus = e.boucle == BoucleNhwc::Binaire ? 2 : 1;
    for (std::size_t j = 0; j < lus && j < e.entrees.size(); ++j) {
      const int s = e.entrees[j];
      if (s < 0 || std::find(e.liberer.begin(), e.liberer.end(), s) == e.liberer.end()) continue;
      const auto u = static_cast<std::size_t>(s);
      if (!propre_[u] || lu_converti(plan_, s, e.lit_nhwc[j]) || !est_reel(s) ||
          plan_.infos[u].forme != plan_.infos[static_cast<std::size_t>(so)].forme ||
          plan_.nhwc[u] != plan_.nhwc[static_cast<std::size_t>(so)])
        continue;
      auto b = propre_[u];
      propre_[u].reset();
      return b;
    }
    return std::nullopt;
  }
  void produire(int s, std::size_t bloc) {
    const auto u = static_cast<std::size_t>(s);
    propre_[u] = bloc;
    place_propre_[u] = bloc;
  }
  void etape(const Etape& e, std::size_t k) {
    for (std::size_t j = 0; j < e.entrees.size(); ++j)
      if (e.entrees[j] >= 0) lire(e.entrees[j], e.lit_nhwc[j], k);
    brouillon_par_etape.emplace_back();
    if (e.noyau && !sans_element(e, plan_)) {  // lives while the kernel runs
      const std::size_t octets = ContexteExecution::octets(e.noyau->brouillons());
      if (octets > 0) {
        blocs.push_back({(octets / sizeof(float) + kAlignement - 1) / kAlignement * kAlignement, k, k, 0});
        brouillon_par_etape.back() = blocs.size() - 1;
      }
    }
    if (!sans_element(e, plan_)) {
      if (e.noyau || e.boucle != BoucleNhwc::Aucune) {
        const int so = e.sorties[0];
        std::optional<std::size_t> repris;
        if (e.addend >= 0) {
          const auto ua = static_cast<std::size_t>(e.addend);
          auto& porteur = lire(e.addend, plan_.nhwc[static_cast<std::size_t>(so)], k) ? converti_[ua] : propre_[ua];
          if (addend_repris(e) && porteur) {
            repris = porteur;
            porteur.reset();
          }
        }
        if (!repris) repris = sur_place(e);
        produire(so, repris ? *repris : nouveau(so, k));
      } else {
        for (int s : e.sorties)
          if (s >= 0 && est_reel(s)) produire(s, nouveau(s, k));
      }
    }
    for (int s : e.liberer)
      for (auto* liste : {&propre_, &converti_}) {
        auto& b = (*liste)[static_cast<std::size_t>(s)];
        if (b) blocs[*b].fin = k;
        b.reset();
      }
  }
};

// Largest first, each at the lowest address free for the whole of its life.
std::size_t placer(std::vector<Bloc>& blocs) {
  std::vector<std::size_t> ordre(blocs.size());
  for (std::size_t k = 0; k < ordre.size(); ++k) ordre[k] = k;
  std::stable_sort(ordre.begin(), ordre.end(), [&](std::size_t a, std::size_t b) { return blocs[a].valeurs > blocs[b].valeurs; });
  std::size_t total = 0;
  std::vector<std::pair<std::size_t, std::size_t>> occupes;
  for (std::size_t i = 0; i < ordre.size(); ++i) {
    Bloc& b = blocs[ordre[i]];
    occupes.clear();
    for (std::size_t j = 0; j < i; ++j) {
      const Bloc& a = blocs[ordre[j]];
      if (a.debut <= b.fin && b.debut <= a.fin) occupes.push_back({a.place, a.place + a.valeurs});
    }
    std::sort(occupes.begin(), occupes.end());
    std::size_t place = 0;
    for (const auto& [debut, fin] : occupes) {
      if (debut >= place + b.valeurs) break;
      place = std::max(place, fin);
    }
    b.place = place;
    total = std::max(total, place + b.valeurs);
  }
  return total;
}

}  // namespace

void planifier_memoire(Plan& plan) {
  plan.place_propre.assign(plan.infos.size(), -1);
  plan.place_convertie.assign(plan.infos.size(), -1);
  plan.place_brouillon.assign(plan.etapes.size(), -1);
  Parcours parcours(plan);
  parcours.parcourir();
  plan.valeurs_memoire = placer(parcours.blocs);
  parcours.noter(plan);
}

}  // namespace vartel::onnx
