/*
 * Reduces the view's state to one line of key=value fields and hands it to the platform's trace,
 * leaving the state untouched. The view types that hold an answer are tried in turn; a view that
 * matches none reports zeros. A receiver still held by the view counts as a running request, so
 * attente falls back to 0 once the drain has dropped it.
 */
#include "fenetre/trace_cadres.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "vartel/plateforme/fenetre.h"

namespace vartel::coquille {

namespace {

struct Resume {
  size_t octets = 0;
  bool attente = false, erreur = false;
};

template <class E>
Resume resume_texte(const E& e) {
  // size() counts bytes, not characters: an accented letter in UTF-8 adds 2.
  return {e.resultat.size(), e.recepteur.has_value(), e.erreur.has_value()};
}

Resume resume(const EtatEcran& ecran) {
  if (auto e = ecran.si<EtatCorriger>()) return resume_texte(*e);
  if (auto e = ecran.si<EtatTraduire>()) return resume_texte(*e);
  if (auto e = ecran.si<EtatReformuler>()) return resume_texte(*e);
  if (auto e = ecran.si<EtatImage>()) {
    auto r = resume_texte(*e);
    // Either of the image view's two receivers keeps attente at 1.
    r.attente = r.attente || e->recepteur_ocr.has_value();
    return r;
  }
  if (auto e = ecran.si<EtatQuestion>()) {
    Resume r{0, e->recepteur.has_value(), e->erreur.has_value()};
    // Sums the whole history, not just the last turn: a Reponse of 40 bytes and two forms of 5 and
    // 6 bytes give 51.
    for (const auto& item : e->historique) {
      if (auto rep = std::get_if<evenement::Reponse>(&item)) r.octets += rep->texte.size();
      if (auto conj = std::get_if<evenement::Conjugaison>(&item))
        for (const auto& temps : conj->table.table)
          for (const auto& forme : temps.forms) r.octets += forme.size();
    }
    return r;
  }
  return {};
}

}  // namespace

std::string resume_cadre(const EtatEcran& ecran, bool visible) {
  auto r = resume(ecran);
  return "vue=" + std::string(nom_vue(ecran.vue())) + " visible=" + (visible ? "1" : "0") +
         " octets=" + std::to_string(r.octets) + " attente=" + (r.attente ? "1" : "0") +
         " erreur=" + (r.erreur ? "1" : "0");
}

void tracer_cadre(const EtatEcran& ecran, bool visible, const std::optional<std::string>& statut) {
  // Tested before the clock is read and the line is built.
  if (!plateforme::trace_cadres_active()) return;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  std::string ligne = resume_cadre(ecran, visible);
  // Last, as it holds spaces; line ends would cut the line.
  if (statut) {
    std::string s = *statut;
    std::replace(s.begin(), s.end(), '\n', ' ');
    ligne += " statut=" + s;
  }
  plateforme::tracer_cadres("cadre " + std::to_string(ns.count()) + " " + ligne);
}

}  // namespace vartel::coquille
