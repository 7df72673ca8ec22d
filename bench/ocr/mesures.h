#pragma once
// What the OCR benchmarks share: texts as code points, edit distances and error rates, and the
// engines they compare (the built-in one and the model it was trained from).
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vartel/ocr/moteur.h"

namespace vartel::bench {

std::u32string points(const std::string& s);
// Accents and ligatures folded: what a reader who ignores accents compares.
std::u32string plier(const std::u32string& s);
std::size_t distance(const std::u32string& a, const std::u32string& b);
// The middle value (the mean of the two middle ones for an even count); 0 when there is none.
double mediane(std::vector<double> v);

// Errors and characters, plain and folded, summed over readings.
struct Taux {
  std::size_t erreurs = 0, caracteres = 0, erreurs_pliees = 0, caracteres_plies = 0;
  void ajouter(const std::string& lu, const std::string& vrai) {
    const auto l = points(lu), v = points(vrai);
    erreurs += distance(l, v);
    caracteres += v.size();
    erreurs_pliees += distance(plier(l), plier(v));
    caracteres_plies += plier(v).size();
  }
  Taux& operator+=(const Taux& o) {
    erreurs += o.erreurs;
    caracteres += o.caracteres;
    erreurs_pliees += o.erreurs_pliees;
    caracteres_plies += o.caracteres_plies;
    return *this;
  }
  double cer() const { return 100.0 * erreurs / std::max<std::size_t>(1, caracteres); }
  double cer_plie() const { return 100.0 * erreurs_pliees / std::max<std::size_t>(1, caracteres_plies); }
};

struct Moteur {
  const char* nom;
  std::vector<std::uint8_t> rec, dico;  // empty for the built-in model
  std::optional<ocr::OcrEngine> e;
};

// The built-in engine, and the one of the model it was trained from: the file VARTEL_BENCH_PRECEDENT
// names (with the built-in dictionary), or else the published model of the model cache.
std::vector<Moteur> moteurs();

}  // namespace vartel::bench
