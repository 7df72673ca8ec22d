#pragma once
// A tensor's f32 values: held by the tensor, or lent by memory that outlives it (a run's
// activation memory, the bytes of a model built into the program). Used like a vector.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace vartel::onnx {

class Valeurs {
 public:
  using value_type = float;
  using size_type = std::size_t;
  using iterator = float*;
  using const_iterator = const float*;
  using reference = float&;
  using const_reference = const float&;

  Valeurs() = default;
  Valeurs(std::vector<float> v) : propres_(std::move(v)) { viser_propres(); }  // NOLINT: as a vector
  Valeurs(std::initializer_list<float> l) : propres_(l) { viser_propres(); }
  Valeurs(std::size_t n, float v) : propres_(n, v) { viser_propres(); }
  template <class It>
  Valeurs(It debut, It fin) : propres_(debut, fin) {
    viser_propres();
  }
  // A copy always holds its values.
  Valeurs(const Valeurs& o) : propres_(o.begin(), o.end()) { viser_propres(); }
  Valeurs(Valeurs&& o) noexcept { prendre(std::move(o)); }
  Valeurs& operator=(const Valeurs& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  Valeurs& operator=(Valeurs&& o) noexcept {
    if (this != &o) prendre(std::move(o));
    return *this;
  }
  Valeurs& operator=(std::initializer_list<float> l) {
    assign(l.begin(), l.end());
    return *this;
  }

  // `n` values at `p`, which must outlive this object and every view moved from it.
  static Valeurs vue(float* p, std::size_t n) {
    Valeurs v;
    v.donnees_ = p;
    v.taille_ = v.place_ = n;
    return v;
  }
  bool est_vue() const { return donnees_ != nullptr && propres_.data() != donnees_; }

  std::size_t size() const { return taille_; }
  bool empty() const { return taille_ == 0; }
  float* data() { return donnees_; }
  const float* data() const { return donnees_; }
  float& operator[](std::size_t k) { return donnees_[k]; }
  const float& operator[](std::size_t k) const { return donnees_[k]; }
  float* begin() { return donnees_; }
  float* end() { return donnees_ + taille_; }
  const float* begin() const { return donnees_; }
  const float* end() const { return donnees_ + taille_; }
  float& front() { return donnees_[0]; }
  float& back() { return donnees_[taille_ - 1]; }
  operator std::span<const float>() const { return {donnees_, taille_}; }  // NOLINT
  operator std::span<float>() { return {donnees_, taille_}; }              // NOLINT

  // Within the lent memory's room the values stay where they are.
  void resize(std::size_t n, float v = 0.0f) {
    if (n <= place_ && (est_vue() || n <= taille_)) {
      if (n > taille_) std::fill(donnees_ + taille_, donnees_ + n, v);
      taille_ = n;
      if (!est_vue()) propres_.resize(n);
      return;
    }
    devenir_propre();
    propres_.resize(n, v);
    viser_propres();
  }
  void assign(std::size_t n, float v) {
    resize(n);
    std::fill(begin(), end(), v);
  }
  template <class It>
  void assign(It debut, It fin) {
    const auto n = static_cast<std::size_t>(std::distance(debut, fin));
    if (est_vue() && n <= place_) {
      std::copy(debut, fin, donnees_);
      taille_ = n;
      return;
    }
    std::vector<float> v(debut, fin);  // the source may lie in our own values
    propres_ = std::move(v);
    viser_propres();
  }
  void reserve(std::size_t n) {
    if (n <= place_) return;
    devenir_propre();
    propres_.reserve(n);
    viser_propres();
  }
  void push_back(float v) {
    if (taille_ < place_ && est_vue()) {
      donnees_[taille_++] = v;
      return;
    }
    devenir_propre();
    propres_.push_back(v);
    viser_propres();
  }
  void clear() { resize(0); }

  // The values as a vector: moved out when they are held here, copied from lent memory.
  std::vector<float> en_vecteur() && {
    if (est_vue()) return {begin(), end()};
    std::vector<float> v = std::move(propres_);
    *this = Valeurs();
    return v;
  }

  friend bool operator==(const Valeurs& a, const Valeurs& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
  friend bool operator==(const Valeurs& a, const std::vector<float>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::vector<float> propres_;
  float* donnees_ = nullptr;
  std::size_t taille_ = 0, place_ = 0;

  void viser_propres() {
    donnees_ = propres_.data();
    taille_ = propres_.size();
    place_ = propres_.capacity();
  }
  void devenir_propre() {
    if (!est_vue()) return;
    propres_.assign(begin(), end());
  }
  void prendre(Valeurs&& o) noexcept {
    const bool vue = o.est_vue();
    propres_ = std::move(o.propres_);
    if (vue) {
      donnees_ = o.donnees_;
      taille_ = o.taille_;
      place_ = o.place_;
    } else {
      viser_propres();
    }
    o.propres_.clear();
    o.donnees_ = nullptr;
    o.taille_ = o.place_ = 0;
  }
};

}  // namespace vartel::onnx
