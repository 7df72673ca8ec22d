#pragma once
// Unbounded multi-producer channel from the worker threads to the window.
// Senders are cloned by copying; the channel is "disconnected" for the receiver once every
// sender is gone and the queue is empty, and for the senders once the receiver is gone.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "vartel/resultat.h"

namespace vartel {

enum class ErreurReception { Vide, Deconnecte };

namespace detail {

template <class T>
struct EtatCanal {
  std::mutex mutex;
  std::condition_variable arrivee;
  std::deque<T> file;
  int emetteurs = 0;
  bool recepteur = true;
};

}  // namespace detail

template <class T>
class Emetteur {
 public:
  explicit Emetteur(std::shared_ptr<detail::EtatCanal<T>> etat) : etat_(std::move(etat)) { rejoindre(); }
  Emetteur(const Emetteur& autre) : etat_(autre.etat_) { rejoindre(); }
  Emetteur(Emetteur&& autre) noexcept : etat_(std::move(autre.etat_)) {}
  Emetteur& operator=(Emetteur autre) noexcept {
    std::swap(etat_, autre.etat_);
    return *this;
  }
  ~Emetteur() { quitter(); }

  // False when the receiver is gone; the value is then dropped.
  bool envoyer(T valeur) {
    if (!etat_) return false;
    {
      std::lock_guard garde(etat_->mutex);
      if (!etat_->recepteur) return false;
      etat_->file.push_back(std::move(valeur));
    }
    etat_->arrivee.notify_one();
    return true;
  }

  bool recepteur_present() const {
    if (!etat_) return false;
    std::lock_guard garde(etat_->mutex);
    return etat_->recepteur;
  }

 private:
  void rejoindre() {
    if (!etat_) return;
    std::lock_guard garde(etat_->mutex);
    ++etat_->emetteurs;
  }
  void quitter() {
    if (!etat_) return;
    {
      std::lock_guard garde(etat_->mutex);
      --etat_->emetteurs;
    }
    etat_->arrivee.notify_all();
    etat_.reset();
  }

  std::shared_ptr<detail::EtatCanal<T>> etat_;
};

template <class T>
class Recepteur {
 public:
  explicit Recepteur(std::shared_ptr<detail::EtatCanal<T>> etat) : etat_(std::move(etat)) {}
  Recepteur(Recepteur&&) noexcept = default;
  Recepteur& operator=(Recepteur&& autre) noexcept {
    if (this != &autre) {
      partir();
      etat_ = std::move(autre.etat_);
    }
    return *this;
  }
  Recepteur(const Recepteur&) = delete;
  Recepteur& operator=(const Recepteur&) = delete;
  ~Recepteur() { partir(); }

  // The oldest value, at once.
  Resultat<T, ErreurReception> essayer_recevoir() {
    std::lock_guard garde(etat_->mutex);
    return prendre();
  }

  // The oldest value, waiting at most `delai` for one.
  template <class Rep, class Period>
  Resultat<T, ErreurReception> recevoir_pendant(std::chrono::duration<Rep, Period> delai) {
    std::unique_lock garde(etat_->mutex);
    etat_->arrivee.wait_for(garde, delai, [&] { return !etat_->file.empty() || etat_->emetteurs == 0; });
    return prendre();
  }

 private:
  Resultat<T, ErreurReception> prendre() {
    if (!etat_->file.empty()) {
      T valeur = std::move(etat_->file.front());
      etat_->file.pop_front();
      return valeur;
    }
    return echec(etat_->emetteurs == 0 ? ErreurReception::Deconnecte : ErreurReception::Vide);
  }
  void partir() {
    if (!etat_) return;
    std::lock_guard garde(etat_->mutex);
    etat_->recepteur = false;
    etat_->file.clear();
  }

  std::shared_ptr<detail::EtatCanal<T>> etat_;
};

template <class T>
std::pair<Emetteur<T>, Recepteur<T>> canal() {
  auto etat = std::make_shared<detail::EtatCanal<T>>();
  return {Emetteur<T>(etat), Recepteur<T>(etat)};
}

}  // namespace vartel
