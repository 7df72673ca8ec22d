/*
 * Sends the steps of a view's life (entering, per-frame work, drawing, leaving) and the key
 * capture test to the vues:: function for the state's type. Each goes through std::visit, and a
 * concept checks at compile time whether that type has the step. A type without it does nothing,
 * or answers false where a result is expected.
 */
#include "fenetre/ecran.h"

#include "fenetre/vues/etapes.h"

namespace vartel::coquille {

// The table: a screen takes part in a step when its file defines that step for its state.
namespace {

// The overload must be declared through the headers included above and accept these arguments; if
// not, the step is silently left out and nothing fails to compile.
template <class E>
concept AEntree = requires(E& e, ContexteFenetre& f, std::string t) { vues::entrer(e, f, std::move(t)); };
template <class E>
concept ATic = requires(E& e, ContexteFenetre& f, const ServicesTic& s) { vues::tic(e, f, s); };
template <class E>
concept ADessin = requires(E& e, ContexteFenetre& f, const vues::Cadre& c) { vues::dessiner(e, f, c); };
// The visitor passes a const reference, so a quitter that takes a non-const state does not count.
template <class E>
concept ASortie = requires(const E& e) { vues::quitter(e); };
template <class E>
concept ACapture = requires(const E& e) { vues::capture_en_cours(e); };

}  // namespace

void entrer_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, std::string texte) {
  std::visit(
      [&](auto& e) {
        if constexpr (AEntree<decltype(e)>) vues::entrer(e, fenetre, std::move(texte));
      },
      ecran.v);
}

void tic_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, const ServicesTic& services) {
  std::visit(
      [&](auto& e) {
        if constexpr (ATic<decltype(e)>) vues::tic(e, fenetre, services);
      },
      ecran.v);
}

bool dessiner_ecran(EtatEcran& ecran, ContexteFenetre& fenetre, const ecrans::Palette& palette,
                    const TouchesCadre& touches, const ServicesEcran& services) {
  const vues::Cadre cadre{palette, touches, services};
  return std::visit(
      [&](auto& e) {
        if constexpr (ADessin<decltype(e)>) {
          vues::dessiner(e, fenetre, cadre);
          return true;
        } else {
          return false;
        }
      },
      ecran.v);
}

void quitter_ecran(const EtatEcran& ecran) {
  std::visit(
      [&](const auto& e) {
        if constexpr (ASortie<decltype(e)>) vues::quitter(e);
      },
      ecran.v);
}

bool capture_en_cours(const EtatEcran& ecran) {
  return std::visit(
      [&](const auto& e) {
        if constexpr (ACapture<decltype(e)>) {
          return vues::capture_en_cours(e);
        } else {
          return false;
        }
      },
      ecran.v);
}

}  // namespace vartel::coquille
