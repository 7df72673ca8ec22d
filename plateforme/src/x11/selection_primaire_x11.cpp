// The PRIMARY selection, read only when its owner is the program of the given window, so
// a stale selection of another program is never taken for the user's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>

#include "selection_x11.h"
#include "vartel/plateforme/selection_primaire.h"

namespace vartel::plateforme {

namespace {

class SelectionPrimaireX11 final : public SelectionPrimaire {
 public:
  explicit SelectionPrimaireX11(std::unique_ptr<x11::ConnexionSelection> c) : c_(std::move(c)) {}

  Resultat<std::optional<std::string>> lire(IdFenetre fenetre) override {
    std::lock_guard garde(mutex_);
    Display* d = c_->d();
    if (fenetre == 0) return std::optional<std::string>{};
    Window proprietaire = XGetSelectionOwner(d, XA_PRIMARY);
    if (proprietaire == None || !meme_client(proprietaire, fenetre)) return std::optional<std::string>{};
    auto rien = [](XEvent&) {};
    VARTEL_PRENDRE(auto p, c_->convertir(XA_PRIMARY, c_->TARGETS, 1 << 20, rien));
    Atom cible = x11::cible_texte(*c_, x11::valeurs_32(p));
    if (cible == None) return std::optional<std::string>{};
    VARTEL_PRENDRE(auto donnees, c_->convertir(XA_PRIMARY, cible, 16u << 20, rien));
    auto texte = x11::texte_propriete(d, donnees);
    if (!texte || texte->empty()) return std::optional<std::string>{};
    return texte;
  }

  // Tk offers its own targets beside the text; its X11 paste never deletes the selection.
  bool colle_a_cote(IdFenetre fenetre) override {
    std::lock_guard garde(mutex_);
    Display* d = c_->d();
    if (fenetre == 0) return false;
    Window proprietaire = XGetSelectionOwner(d, XA_PRIMARY);
    if (proprietaire == None || !meme_client(proprietaire, fenetre)) return false;
    auto rien = [](XEvent&) {};
    auto p = c_->convertir(XA_PRIMARY, c_->TARGETS, 1 << 20, rien);
    if (!p.ok()) return false;
    const auto tk = static_cast<std::uint32_t>(x11::atome(d, "TK_APPLICATION"));
    auto cibles = x11::valeurs_32(*p);
    return std::find(cibles.begin(), cibles.end(), tk) != cibles.end();
  }

 private:
  // Windows of one client share the resource base the server gave its connection: the
  // owner is often a child or a hidden window of the program, never its top-level one.
  // The mask of the per-connection bits is the same for every connection (the server's
  // setup gives it; Xlib keeps it in the field its internal header calls resource_mask).
  bool meme_client(Window a, IdFenetre b) const {
    XID masque = reinterpret_cast<_XPrivDisplay>(c_->d())->private4;
    return (a & ~masque) == (static_cast<XID>(b) & ~masque);
  }

  std::mutex mutex_;
  std::unique_ptr<x11::ConnexionSelection> c_;
};

}  // namespace

Resultat<std::unique_ptr<SelectionPrimaire>> creer_selection_primaire() {
  auto c = x11::ConnexionSelection::ouvrir();
  if (!c) return echec(std::string("pas d'affichage X"));
  return std::unique_ptr<SelectionPrimaire>(std::make_unique<SelectionPrimaireX11>(std::move(c)));
}

}  // namespace vartel::plateforme
