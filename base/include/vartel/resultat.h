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

template <class E>
Echec<std::decay_t<E>> echec(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E = std::string>
class [[nodiscard]] Resultat {
 public:
  Resultat(T valeur) : v_(std::in_place_index<0>, std::move(valeur)) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
  Resultat(Echec<F> e) : v_(std::in_place_index<1>, E(std::move(e.erreur))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& valeur() & { return std::get<0>(v_); }
  const T& valeur() const& { return std::get<0>(v_); }
  T&& valeur() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return valeur(); }
  const T& operator*() const& { return valeur(); }
  T* operator->() { return &valeur(); }
  const T* operator->() const { return &valeur(); }

  // Checked like valeur(): asking a success for its error throws std::bad_variant_access.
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
  // Checked: asking a success for its error throws std::bad_optional_access.
  const E& erreur() const { return e_.value(); }
  E& erreur() { return e_.value(); }

 private:
  std::optional<E> e_;
};

}  // namespace vartel

// Returns the error of a Resultat expression from the enclosing function, whose Resultat
// error type must be constructible from it.
#define VARTEL_PROPAGER(expr)                                                   \
  do {                                                                          \
    auto&& vartel_resultat_ = (expr);                                           \
    if (!vartel_resultat_.ok()) return ::vartel::echec(std::move(vartel_resultat_.erreur())); \
  } while (0)

// Declares `decl` from the value of a Resultat expression, or returns its error:
//   VARTEL_PRENDRE(auto octets, lire_fichier(chemin));
#define VARTEL_PRENDRE(decl, expr) VARTEL_PRENDRE_IMPL_(VARTEL_CONCAT_(vartel_r_, __LINE__), decl, expr)
#define VARTEL_CONCAT_(a, b) VARTEL_CONCAT2_(a, b)
#define VARTEL_CONCAT2_(a, b) a##b
#define VARTEL_PRENDRE_IMPL_(tmp, decl, expr)                                \
  auto tmp = (expr);                                                         \
  if (!tmp.ok()) return ::vartel::echec(std::move(tmp.erreur()));            \
  decl = std::move(tmp).valeur()
