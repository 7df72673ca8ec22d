// The engine record: dictionary parsing, the model runner's plan cache, engine construction.
#include "vartel/ocr/moteur.h"

#include <algorithm>
#include <optional>

#include "vartel/base/utf8.h"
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

std::vector<char32_t> parse_dictionary(std::string_view texte) {
  std::vector<char32_t> d{U'\0'};
  while (!texte.empty()) {
    const auto fin = texte.find('\n');
    std::string_view ligne = texte.substr(0, fin);
    texte = fin == std::string_view::npos ? std::string_view{} : texte.substr(fin + 1);
    if (fin != std::string_view::npos && !ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    if (ligne.empty()) continue;
    // First code point of the line; a malformed start reads as U+FFFD.
    std::size_t pos = 0;
    d.push_back(decoder_point(ligne, pos));
  }
  return d;
}

Resultat<ModelRunner, OcrError> ModelRunner::load_model(std::span<const std::uint8_t> octets, bool durables) {
  auto m = durables ? onnx::charger_modele_en_place(octets) : onnx::charger_modele(octets);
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

Resultat<std::shared_ptr<const onnx::Plan>, OcrError> ModelRunner::plan_de(const FormeEntree& forme) const {
  if (!model || !plans) return echec(OcrError{"no model loaded"});
  // Held while the plan is looked up or prepared, never while it runs; a failed
  // preparation stores nothing, so a later request tries again.
  std::lock_guard<std::mutex> l(plans->verrou);
  const std::uint64_t maintenant = ++plans->horloge;
  auto it = plans->plans.find(forme);
  if (it != plans->plans.end()) {
    it->second.usage = maintenant;
    return it->second.plan;
  }
  auto p = onnx::preparer_plan(model, onnx::Forme(forme.begin(), forme.end()), options_pour(forme));
  if (!p) return echec(OcrError{p.erreur()});
  ++plans->faits;
  if (plans->plafond > 0 && plans->plans.size() >= plans->plafond) {
    plans->plans.erase(std::min_element(plans->plans.begin(), plans->plans.end(), [](const auto& a, const auto& b) {
      return a.second.usage < b.second.usage;
    }));
  }
  return plans->plans.emplace(forme, Plans::Entree{std::move(*p), maintenant}).first->second.plan;
}

onnx::OptionsPlan ModelRunner::options_pour(const FormeEntree& forme) const {
  onnx::OptionsPlan o = options_;
  std::size_t n = 1;
  bool trop_grand = false;
  for (auto d : forme) trop_grand |= __builtin_mul_overflow(n, d, &n);
  // One thread, too: the steps of a small input are too short to share out, and workers left
  // waiting at each step's end spin for as long as they work.
  if (!trop_grand && n <= petites_entrees_) {
    o.sans_code_genere = true;
    o.fils = 1;
  }
  return o;
}

Resultat<void, OcrError> ModelRunner::preparer(const FormeEntree& forme) const { return preparer_avant(forme, true); }
Resultat<void, OcrError> ModelRunner::preparer_plan(const FormeEntree& forme) const {
  return preparer_avant(forme, false);
}

void ModelRunner::preparer_poids(const FormeEntree& forme) const {
  if (!model || !plans) return;
  try {
    std::call_once(plans->poids, [&] {
      (void)onnx::preparer_plan(model, onnx::Forme(forme.begin(), forme.end()), options_pour(forme));
    });
  } catch (...) {
    // the first plan makes them
  }
}

Resultat<void, OcrError> ModelRunner::preparer_avant(const FormeEntree& forme, bool memoire) const {
  try {
    auto plan = plan_de(forme);
    VARTEL_PROPAGER(plan);
    if (memoire) onnx::preparer_memoire(**plan);
    return {};
  } catch (const std::exception& e) {  // out of memory: the map is left as it was
    return echec(OcrError{std::string("the model could not run: ") + e.what()});
  }
}

Resultat<std::shared_ptr<const onnx::Plan>, OcrError> ModelRunner::plan_pour(const FormeEntree& forme,
                                                                             std::span<const float> valeurs) const {
  if (!model || !plans) return echec(OcrError{"no model loaded"});
  // Sizes whose product wraps around would let a short input pass for a huge shape.
  std::size_t n = 1;
  bool trop_grand = false;
  for (auto d : forme) trop_grand |= d > static_cast<std::size_t>(INT64_MAX) || __builtin_mul_overflow(n, d, &n);
  if (trop_grand)
    return echec(OcrError{"the input shape [" + std::to_string(forme[0]) + ", " + std::to_string(forme[1]) + ", " +
                          std::to_string(forme[2]) + ", " + std::to_string(forme[3]) + "] is too large"});
  if (valeurs.size() != n)
    return echec(OcrError{"the input holds " + std::to_string(valeurs.size()) + " values for a shape of " +
                          std::to_string(n)});
  return plan_de(forme);
}

namespace {

// The input of a run: read only by it, lent, not copied.
onnx::Tenseur entree_pretee(const FormeEntree& forme, std::span<const float> valeurs) {
  onnx::Tenseur entree;
  entree.forme.assign(forme.begin(), forme.end());
  entree.f = onnx::Valeurs::vue(const_cast<float*>(valeurs.data()), valeurs.size());
  return entree;
}

}  // namespace

Resultat<SortieModele, OcrError> ModelRunner::executer(const FormeEntree& forme, std::span<const float> valeurs) const {
  auto plan = plan_pour(forme, valeurs);
  VARTEL_PROPAGER(plan);
  auto r = onnx::executer(**plan, entree_pretee(forme, valeurs));
  if (!r) return echec(OcrError{r.erreur()});
  if (r->empty()) return echec(OcrError{"no output"});
  auto& t = r->front();
  if (t.type != onnx::TypeElement::F32) return echec(OcrError{"the model's first output is not f32"});
  SortieModele s;
  for (auto d : t.forme) s.forme.push_back(static_cast<std::size_t>(d));
  s.valeurs = std::move(t.f).en_vecteur();
  return s;
}

Resultat<void, OcrError> ModelRunner::run_lu(const FormeEntree& forme, std::span<const float> valeurs,
                                             const LecteurSortie& lire) const {
  try {
    auto plan = plan_pour(forme, valeurs);
    VARTEL_PROPAGER(plan);
    std::optional<OcrError> refus;
    auto r = onnx::executer_et_lire(**plan, entree_pretee(forme, valeurs), [&](std::span<const onnx::Tenseur* const> s) {
      if (s.empty() || s.front()->type != onnx::TypeElement::F32) {
        refus = OcrError{s.empty() ? "no output" : "the model's first output is not f32"};
        return;
      }
      const onnx::Tenseur& t = *s.front();
      std::vector<std::size_t> f;
      for (auto d : t.forme) f.push_back(static_cast<std::size_t>(d));
      lire(f, std::span<const float>(t.f.data(), t.f.size()));
    });
    if (!r) return echec(OcrError{r.erreur()});
    if (refus) return echec(std::move(*refus));
    return {};
  } catch (const std::exception& e) {  // out of memory: the map is left as it was
    return echec(OcrError{std::string("the model could not run: ") + e.what()});
  }
}

void ModelRunner::definir_plafond_plans(std::size_t plafond) {
  if (!plans) return;
  std::lock_guard<std::mutex> l(plans->verrou);
  plans->plafond = plafond;
}

std::size_t ModelRunner::nombre_plans() const {
  if (!plans) return 0;
  std::lock_guard<std::mutex> l(plans->verrou);
  return plans->plans.size();
}

std::size_t ModelRunner::plans_faits() const {
  if (!plans) return 0;
  std::lock_guard<std::mutex> l(plans->verrou);
  return plans->faits;
}

void ModelRunner::oublier_plans() const {
  if (!plans) return;
  decltype(plans->plans) liberes;  // freed once the lock is let go
  std::lock_guard<std::mutex> l(plans->verrou);
  liberes.swap(plans->plans);
}

Resultat<OcrEngine, OcrError> OcrEngine::nouveau(std::span<const std::uint8_t> detection,
                                                  std::span<const std::uint8_t> reconnaissance,
                                                  std::string_view dictionnaire, bool modeles_durables) {
  OcrEngine e;
  e.dictionary = parse_dictionary(dictionnaire);
  if (e.dictionary.size() == 1) return echec(OcrError{"the dictionary is empty"});
  if (e.dictionary.back() != U' ') e.dictionary.push_back(U' ');
  auto d = ModelRunner::load_model(detection, modeles_durables);
  VARTEL_PROPAGER(d);
  auto r = ModelRunner::load_model(reconnaissance, modeles_durables);
  VARTEL_PROPAGER(r);
  e.detection = std::move(*d);
  e.recognition = std::move(*r);
  // A width's plan serves a few lines of a reading: generated code would cost a cold reading
  // more to make than it saves. Lines are read side by side, one thread each (read_boxes).
  onnx::OptionsPlan lignes;
  lignes.sans_code_genere = true;
  lignes.fils = 1;
  e.recognition.definir_options(lignes);
  e.detection.definir_petites_entrees(kValeursDetectionSansCode);
  // Plans stay from one reading to the next, a few MiB each: bounded, so that the running
  // program's memory does not climb with every new page size (detection: the tiles' shape and
  // one page shape; recognition: the widths most lines meet).
  e.detection.definir_plafond_plans(kPlansDetection);
  e.recognition.definir_plafond_plans(kPlansReconnaissance);
  return e;
}

}  // namespace vartel::ocr
