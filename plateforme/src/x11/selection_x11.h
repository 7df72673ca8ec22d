#pragma once
// A display connection with a hidden window that asks selection owners for their data
// (ICCCM conversions, INCR included), shared by the clipboard and the PRIMARY reader.
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commun.h"
#include "vartel/resultat.h"

namespace vartel::plateforme::x11 {

using Horloge = std::chrono::steady_clock;

// The error of a conversion whose owner never answered.
inline constexpr const char* SANS_REPONSE = "le propriétaire de la sélection ne répond pas";

class ConnexionSelection {
 public:
  // Every event that arrives while a call waits goes through the dispatcher first.
  using Aiguillage = std::function<void(XEvent&)>;

  static std::unique_ptr<ConnexionSelection> ouvrir();
  ~ConnexionSelection();

  Display* d() const { return d_.get(); }
  Window fenetre() const { return fenetre_; }

  // Waits until `voulu` accepts an event or the deadline passes; false on timeout.
  bool attendre(const std::function<bool(const XEvent&)>& voulu, Horloge::time_point limite,
                const Aiguillage& aiguillage);
  // Processes the events already queued, and waits at most `delai` (negative: no limit) for
  // the connection or `autre_fd`.
  void pomper(std::chrono::milliseconds delai, int autre_fd, const Aiguillage& aiguillage);

  // The selection's data in the format `cible`, up to `plafond` bytes.
  Resultat<Propriete> convertir(Atom selection, Atom cible, std::size_t plafond, const Aiguillage& aiguillage);
  // A server time stamp, for taking ownership.
  Resultat<Time> horodatage(const Aiguillage& aiguillage);

  // Atoms used everywhere.
  Atom CLIPBOARD, TARGETS, TIMESTAMP, MULTIPLE, INCR, UTF8_STRING, TEXT, TEXTE_UTF8, IMAGE_PNG, INDICE_PRIVE,
      PROPRIETE;

 private:
  explicit ConnexionSelection(Affichage d);
  Affichage d_;
  Window fenetre_ = None;
};

// The first of the usual text formats that `cibles` lists (UTF-8 first); None when none.
Atom cible_texte(ConnexionSelection& c, const std::vector<std::uint32_t>& cibles);

}  // namespace vartel::plateforme::x11
