// The engine record: dictionary parsing, the model runner's plan cache, engine construction.
#include "vartel/ocr/moteur.h"

#include "vartel/onnx/modele.h"

namespace vartel::ocr {

std::string OcrError::affichage() const { return "OCR model: " + message; }

std::string OcrOutput::text() const {
  std::string s;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k) s += '\n';
    s += items[k].text;
  }
  return s;
}

namespace {

// First code point of a UTF-8 line; a malformed start reads as U+FFFD.
char32_t premier_caractere(std::string_view l) {
  const auto b0 = static_cast<unsigned char>(l[0]);
  if (b0 < 0x80) return b0;
  std::size_t n = b0 >= 0xF0 && b0 < 0xF5 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (n == 0 || l.size() < n) return 0xFFFD;
  char32_t c = b0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(l[k]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (b & 0x3F);
  }
  const bool trop_long = (n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF));
  if (trop_long || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  return c;
}

}  // namespace

std::vector<char32_t> parse_dictionary(std::string_view texte) {
  std::vector<char32_t> d{U'\0'};
  while (!texte.empty()) {
    const auto fin = texte.find('\n');
    std::string_view ligne = texte.substr(0, fin);
    texte = fin == std::string_view::npos ? std::string_view{} : texte.substr(fin + 1);
    if (fin != std::string_view::npos && !ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    if (!ligne.empty()) d.push_back(premier_caractere(ligne));
  }
  return d;
}

Resultat<ModelRunner, OcrError> ModelRunner::load_model(std::span<const std::uint8_t> octets) {
  auto m = onnx::charger_modele(octets);
  if (!m) return echec(OcrError{m.erreur()});
  ModelRunner r;
  r.model = std::move(*m);
  r.plans = std::make_shared<Plans>();
  return r;
}

Resultat<SortieModele, OcrError> ModelRunner::run(const FormeEntree& forme, std::span<const float> valeurs) const {
  try {
    return executer(forme, valeurs);
  } catch (const std::exception& e) {  // out of memory: the map is left as it was
    return echec(OcrError{std::string("the model could not run: ") + e.what()});
  }
}

Resultat<SortieModele, OcrError> ModelRunner::executer(const FormeEntree& forme, std::span<const float> valeurs) const {
  if (!model || !plans) return echec(OcrError{"no model loaded"});
  // Sizes whose product wraps around would let a short input pass for a huge shape.
  std::size_t n = 1;
  bool trop_grand = false;
  for (auto d : forme) trop_grand |= d > static_cast<std::size_t>(INT64_MAX) || __builtin_mul_overflow(n, d, &n);
  if (trop_grand)
    return echec(OcrError{"the input shape [" + std::to_string(forme[0]) + ", " + std::to_string(forme[1]) + ", " +
                          std::to_string(forme[2]) + ", " + std::to_string(forme[3]) + "] is too large"});
  onnx::Forme f(forme.begin(), forme.end());
  if (valeurs.size() != n)
    return echec(OcrError{"the input holds " + std::to_string(valeurs.size()) + " values for a shape of " +
                          std::to_string(n)});
  std::shared_ptr<const onnx::Plan> plan;
  {
    // Held while the plan is looked up or prepared, never while it runs; a failed
    // preparation stores nothing, so a later request tries again.
    std::lock_guard<std::mutex> l(plans->verrou);
    auto it = plans->plans.find(forme);
    if (it != plans->plans.end()) {
      plan = it->second;
    } else {
      auto p = onnx::preparer_plan(model, f);
      if (!p) return echec(OcrError{p.erreur()});
      plan = plans->plans.emplace(forme, std::move(*p)).first->second;
    }
  }
  onnx::Tenseur entree;
  entree.forme = std::move(f);
  entree.f.assign(valeurs.begin(), valeurs.end());
  auto r = onnx::executer(*plan, entree);
  if (!r) return echec(OcrError{r.erreur()});
  if (r->empty()) return echec(OcrError{"no output"});
  auto& t = r->front();
  if (t.type != onnx::TypeElement::F32) return echec(OcrError{"the model's first output is not f32"});
  SortieModele s;
  for (auto d : t.forme) s.forme.push_back(static_cast<std::size_t>(d));
  s.valeurs = std::move(t.f);
  return s;
}

std::size_t ModelRunner::nombre_plans() const {
  if (!plans) return 0;
  std::lock_guard<std::mutex> l(plans->verrou);
  return plans->plans.size();
}

Resultat<OcrEngine, OcrError> OcrEngine::nouveau(std::span<const std::uint8_t> detection,
                                                  std::span<const std::uint8_t> reconnaissance,
                                                  std::string_view dictionnaire) {
  OcrEngine e;
  e.dictionary = parse_dictionary(dictionnaire);
  if (e.dictionary.size() == 1) return echec(OcrError{"the dictionary is empty"});
  if (e.dictionary.back() != U' ') e.dictionary.push_back(U' ');
  auto d = ModelRunner::load_model(detection);
  VARTEL_PROPAGER(d);
  auto r = ModelRunner::load_model(reconnaissance);
  VARTEL_PROPAGER(r);
  e.detection = std::move(*d);
  e.recognition = std::move(*r);
  return e;
}

}  // namespace vartel::ocr
