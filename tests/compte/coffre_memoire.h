/*
 * Replaces the session's vault with state that a test can inspect and alter. The installed factory
 * builds a new entry at each call, and all those entries point at the same Etat, so a secret
 * stored through one is read back through the next, and by the test itself.
 */
#pragma once
// A vault in memory for the tests: one entry, which can also be made unusable.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vartel/compte/coffre.h"

namespace vartel::essais {

struct CoffreMemoire {
  struct Etat {
    std::mutex mutex;
    std::optional<std::string> secret;
    bool disponible = true;
    int ecritures = 0;
    std::function<void()> avant_rangement;  // run at each store, outside the lock
  };
  std::shared_ptr<Etat> etat = std::make_shared<Etat>();

  class Entree final : public plateforme::EntreeCoffre {
   public:
    explicit Entree(std::shared_ptr<Etat> e) : e_(std::move(e)) {}
    Resultat<std::string, plateforme::ErreurCoffre> lire() override {
      std::lock_guard g(e_->mutex);
      // An unusable vault and an empty one both fail; the bool in the error tells them apart:
      // false here, true when the vault works but holds nothing.
      if (!e_->disponible) return echec(plateforme::ErreurCoffre{false, "pas de trousseau"});
      if (!e_->secret) return echec(plateforme::ErreurCoffre{true, "aucune entrée"});
      return *e_->secret;
    }
    Resultat<void> ranger(std::string_view s) override {
      // The hook may call secret() without deadlock, and it runs even when the vault is unusable.
      if (e_->avant_rangement) e_->avant_rangement();
      std::lock_guard g(e_->mutex);
      if (!e_->disponible) return echec(std::string("pas de trousseau"));
      e_->secret = std::string(s);
      ++e_->ecritures;
      return {};
    }
    Resultat<void> effacer() override {
      std::lock_guard g(e_->mutex);
      if (!e_->disponible) return echec(std::string("pas de trousseau"));
      e_->secret.reset();
      return {};
    }

   private:
    std::shared_ptr<Etat> e_;
  };

  // Makes this vault the session's.
  void installer() {
    // The lambda keeps its own reference, so the state outlives this object if the session still
    // uses the vault.
    compte::remplacer_coffre([e = etat]() -> Resultat<std::unique_ptr<plateforme::EntreeCoffre>> {
      return std::unique_ptr<plateforme::EntreeCoffre>(new Entree(e));
    });
  }
  std::optional<std::string> secret() {
    std::lock_guard g(etat->mutex);
    return etat->secret;
  }
};

}  // namespace vartel::essais
