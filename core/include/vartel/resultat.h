/*
 * Carries the outcome of a call that can fail back to its caller. A function returns either its
 * plain value or echec(...), and both convert implicitly to the Resultat it declares. Callers test
 * ok() before reading.
 */
#pragma once
// Errors are values: a Resultat holds either the value or the error, never both.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vartel {

template <class E>
struct Echec {
  E erreur;
};

// The wrapper marks its content as an error, so a returned echec("x") is not taken for a
// successful std::string.
template <class E>
Echec<std::decay_t<E>> echec(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E = std::string>
class [[nodiscard]] Resultat {
 public:
  // Building by index keeps the two outcomes apart even when T and E are the same type, as in
  // Resultat<std::string>.
  Resultat(T valeur) : v_(std::in_place_index<0>, std::move(valeur)) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
  Resultat(Echec<F> e) : v_(std::in_place_index<1>, E(std::move(e.erreur))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // On a failed result, std::get throws std::bad_variant_access.
  T& valeur() & { return std::get<0>(v_); }
  const T& valeur() const& { return std::get<0>(v_); }
  T&& valeur() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return valeur(); }
  const T& operator*() const& { return valeur(); }
  T* operator->() { return &valeur(); }
  const T* operator->() const { return &valeur(); }

  const E& erreur() const { return std::get<1>(v_); }
  E& erreur() { return std::get<1>(v_); }

  template <class U>
  T valeur_ou(U&& defaut) const& {
    return ok() ? valeur() : static_cast<T>(std::forward<U>(defaut));
  }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Resultat<void, E> {
 public:
  Resultat() = default;
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
  Resultat(Echec<F> e) : e_(E(std::move(e.erreur))) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& erreur() const { return *e_; }
  E& erreur() { return *e_; }

 private:
  // Empty means success, so a default-constructed result is ok and erreur() requires a failure.
  std::optional<E> e_;
};

}  // namespace vartel
