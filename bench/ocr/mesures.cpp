// Sections: texts and distances; the two engines.
#include "mesures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "vartel/base/utf8.h"
#include "vartel/ocr/modeles.h"

namespace fs = std::filesystem;

namespace vartel::bench {

using ocr::OcrEngine;

// ---- texts and distances

std::u32string points(const std::string& s) {
  std::u32string p;
  // The loop has no step of its own: decoder_point takes i and moves it past the bytes it decoded.
  // Lengths and distances built on this count code points, not bytes, so "é" counts as one
  // character although UTF-8 stores it in two bytes.
  for (std::size_t i = 0; i < s.size();) p.push_back(vartel::decoder_point(s, i));
  return p;
}

// Accents and ligatures folded: what a reader who ignores accents compares.
std::u32string plier(const std::u32string& s) {
  // Built once, on the first call, then only read. The values are strings because a ligature folds
  // to two letters: "cœur" has 4 code points and its folded form "coeur" has 5. A folded error
  // rate must therefore divide by the folded length, as Taux does.
  static const std::map<char32_t, const char32_t*> table = [] {
    std::map<char32_t, const char32_t*> t;
    const std::pair<const char32_t*, const char32_t*> groupes[] = {
        {U"àáâãäåāăą", U"a"}, {U"ÀÁÂÃÄÅĀĂĄ", U"A"}, {U"çćč", U"c"}, {U"ÇĆČ", U"C"}, {U"ď", U"d"}, {U"Ď", U"D"},
        {U"èéêëęě", U"e"},    {U"ÈÉÊËĘĚ", U"E"},    {U"ìíîïı", U"i"}, {U"ÌÍÎÏİ", U"I"}, {U"ñńň", U"n"},
        {U"ÑŃŇ", U"N"},        {U"òóôõöő", U"o"},    {U"ÒÓÔÕÖŐ", U"O"}, {U"ùúûüůű", U"u"}, {U"ÙÚÛÜŮŰ", U"U"},
        {U"ýÿ", U"y"},         {U"ÝŸ", U"Y"},        {U"śşš", U"s"},   {U"ŚŞŠ", U"S"},   {U"źżž", U"z"},
        {U"ŹŻŽ", U"Z"},        {U"ğ", U"g"},         {U"Ğ", U"G"},     {U"ř", U"r"},     {U"Ř", U"R"},
        {U"œ", U"oe"},         {U"Œ", U"OE"},        {U"æ", U"ae"},    {U"Æ", U"AE"}};
    for (const auto& [de, vers] : groupes)
      for (const char32_t* c = de; *c; ++c) t[*c] = vers;
    return t;
  }();
  std::u32string p;
  for (char32_t c : s) {
    const auto i = table.find(c);
    if (i == table.end()) p.push_back(c);
    else p += i->second;
  }
  return p;
}

// Levenshtein distance kept in two rows: prec holds the costs for the first i - 1 characters of a,
// cour those for the first i. An insertion, a deletion and a substitution each cost 1, so "ete"
// against "été" gives 2.
std::size_t distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> prec(b.size() + 1), cour(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prec[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cour[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cour[j] = std::min({prec[j] + 1, cour[j - 1] + 1, prec[j - 1] + (a[i - 1] != b[j - 1])});
    // After the swap prec is the row just finished, which is why the result is read from prec. It
    // also holds for an empty a: the loop never runs and the first row gives b.size().
    std::swap(prec, cour);
  }
  return prec[b.size()];
}

// ---- the two engines

namespace {

std::optional<std::vector<std::uint8_t>> lire_fichier(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

std::vector<Moteur> moteurs() {
  std::vector<Moteur> m;
  // Empty rec and dico stand for the built-in model and dictionary; the loop at the end of this
  // function replaces them.
  m.push_back({"built-in (French, 504 classes)", {}, {}, std::nullopt});
  if (const char* precedent = std::getenv("VARTEL_BENCH_PRECEDENT")) {
    if (auto rec = lire_fichier(precedent)) m.push_back({"previous (French, 504 classes)", std::move(*rec), {}, std::nullopt});
    else std::printf("%s unreadable: the previous model's figures are left out\n", precedent);
  } else {
    auto rec = lire_fichier(fs::path(VARTEL_MODELES_DIR) / "ch_PP-OCRv4_rec_infer.onnx");
    auto dico = lire_fichier(fs::path(VARTEL_MODELES_DIR) / "ppocr_keys_v1.txt");
    if (rec && dico) m.push_back({"published (PP-OCRv4, 6625 classes)", std::move(*rec), std::move(*dico), std::nullopt});
    else std::printf("published model not in %s: its figures are left out\n", VARTEL_MODELES_DIR);
  }
  // By reference, since each engine is built inside its own entry. One that fails keeps its place
  // in the list with an empty e, so callers must test e before using it.
  for (auto& x : m) {
    const std::string_view dico = x.dico.empty()
                                      ? ocr::dictionnaire_integre()
                                      : std::string_view(reinterpret_cast<const char*>(x.dico.data()), x.dico.size());
    auto e = OcrEngine::nouveau(ocr::modele_detection(),
                                x.rec.empty() ? ocr::modele_reconnaissance() : std::span<const std::uint8_t>(x.rec), dico);
    if (e.ok()) x.e.emplace(std::move(*e));
    else std::fprintf(stderr, "%s: %s\n", x.nom, e.erreur().affichage().c_str());
  }
  return m;
}

// Taken by value so that sorting leaves the caller's order alone. {4, 1, 3, 2} sorts to 1, 2, 3, 4
// and gives (2 + 3) / 2 = 2.5.
double mediane(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace vartel::bench
