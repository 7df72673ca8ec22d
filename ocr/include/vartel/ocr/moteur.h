#pragma once
// The OCR engine record: two model runners and the character dictionary, with the records
// that pass through a request. Built once by OcrEngine::nouveau, then only read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/onnx/modele.h"
#include "vartel/resultat.h"

namespace vartel::ocr {

struct GrayImage;
struct RgbImage;

// The engine's error: a text, displayed as "OCR model: {}".
struct OcrError {
  std::string message;
  std::string affichage() const;
};

struct OcrOptions {
  std::optional<std::array<float, 4>> region;  // x0, y0, x1, y1 as fractions of the image
  float min_confidence = 55.0f;                // per cent
  static OcrOptions par_defaut() { return {}; }
};

struct TextItem {
  std::string text;             // UTF-8, single spaces, never empty
  std::array<float, 4> bbox{};  // x0, y0, x1 (exclusive), y1 (exclusive) as fractions
};

struct OcrOutput {
  std::vector<TextItem> items;  // in reading order
  float width = 0.0f;
  float height = 0.0f;
  std::uint8_t status = 2;  // 1: at least one word, 2: none
  // Item texts joined with "\n", no line feed after the last.
  std::string text() const;
};

// One model output: shape and f32 values, row-major.
struct SortieModele {
  std::vector<std::size_t> forme;
  std::vector<float> valeurs;
};

using FormeEntree = std::array<std::size_t, 4>;  // N, C, H, W

// One ONNX model and a plan per exact input shape met so far, the least recently used dropped
// beyond a bound when one is set. Copies share the model and the plan map.
class ModelRunner {
 public:
  // Parses the model only; no plan is prepared before the first run. `durables`: the bytes
  // outlive the runner (built into the program), and its weights are read in place.
  static Resultat<ModelRunner, OcrError> load_model(std::span<const std::uint8_t> octets, bool durables = false);

  // Runs the model on one f32 input of exactly `forme`; returns the first output.
  // Thread-safe: the plan is looked up (and prepared on a miss) under the lock, run outside it.
  Resultat<SortieModele, OcrError> run(const FormeEntree& forme, std::span<const float> valeurs) const;
  // The same, the first output given to `lire` (its shape and values) where the run left it,
  // without a copy: called once, during the run, unless the run fails.
  using LecteurSortie = std::function<void(const std::vector<std::size_t>& forme, std::span<const float> valeurs)>;
  Resultat<void, OcrError> run_lu(const FormeEntree& forme, std::span<const float> valeurs,
                                  const LecteurSortie& lire) const;

  // Prepares the plan of `forme` ahead of its first run, under the same lock, then, outside
  // it, the memory of that run; a failure stores nothing, and the run tries again.
  Resultat<void, OcrError> preparer(const FormeEntree& forme) const;
  // The plan only, under the same lock.
  Resultat<void, OcrError> preparer_plan(const FormeEntree& forme) const;
  // Once per runner: what its plans of every shape share (weights folded and packed for the
  // kernels, kept in the model's cache), made by preparing a plan of `forme` that is then
  // dropped; the map of plans is left as it was. The first plan of a page then costs what
  // every other one does.
  void preparer_poids(const FormeEntree& forme) const;

  std::size_t nombre_plans() const;
  // At most this many plans kept (0: no bound); a plan still running when it is dropped
  // ends its run.
  void definir_plafond_plans(std::size_t plafond);
  // Plans made since the runner was loaded, those dropped since included.
  std::size_t plans_faits() const;
  // Drops the plans made so far (runs under way keep theirs): between readings, with the
  // weights they laid out for their kernels.
  void oublier_plans() const;

  // How this runner's plans are prepared, for the plans still to come.
  void definir_options(const onnx::OptionsPlan& options) { options_ = options; }
  // Plans of inputs of at most `valeurs` values are made without generated code, to run on one
  // thread: on a small input, generating the kernels' code costs more than it saves in the
  // run, and threads cost more than they share.
  void definir_petites_entrees(std::size_t valeurs) { petites_entrees_ = valeurs; }
  // The options a plan of `forme` is prepared with.
  onnx::OptionsPlan options_pour(const FormeEntree& forme) const;

 private:
  Resultat<SortieModele, OcrError> executer(const FormeEntree& forme, std::span<const float> valeurs) const;
  Resultat<std::shared_ptr<const onnx::Plan>, OcrError> plan_de(const FormeEntree& forme) const;
  // The input's shape and size checked, then plan_de.
  Resultat<std::shared_ptr<const onnx::Plan>, OcrError> plan_pour(const FormeEntree& forme,
                                                                  std::span<const float> valeurs) const;
  Resultat<void, OcrError> preparer_avant(const FormeEntree& forme, bool memoire) const;

  struct Plans {
    std::mutex verrou;
    struct Entree {
      std::shared_ptr<const onnx::Plan> plan;
      std::uint64_t usage = 0;  // when it was last looked up
    };
    std::map<FormeEntree, Entree> plans;
    std::uint64_t horloge = 0;
    std::size_t plafond = 0;
    std::size_t faits = 0;
    std::once_flag poids;
  };
  std::shared_ptr<const onnx::Modele> model;
  std::shared_ptr<Plans> plans;
  onnx::OptionsPlan options_;
  std::size_t petites_entrees_ = 0;
};

// Class index to character: 0 the CTC blank (U+0000), then the first character of every
// non-empty line, in order. The space is not appended here.
std::vector<char32_t> parse_dictionary(std::string_view texte);

inline constexpr std::size_t kPlansDetection = 2;
inline constexpr std::size_t kPlansReconnaissance = 6;
// Detection inputs up to 128 x 640 pixels (a dialog's few lines): plans without generated
// code on one thread, some tens of milliseconds less for a reading of a small zone, a few
// more in its run.
inline constexpr std::size_t kValeursDetectionSansCode = 3 * 128 * 640;

class OcrEngine {
 public:
  // Parses the dictionary (appending the space), then loads the detection model, then the
  // recognition model; the first failure is returned. `modeles_durables`: as load_model's.
  static Resultat<OcrEngine, OcrError> nouveau(std::span<const std::uint8_t> detection,
                                                std::span<const std::uint8_t> reconnaissance,
                                                std::string_view dictionnaire, bool modeles_durables = false);

  // Grey, straightened, detected, read and put in reading order.
  Resultat<OcrOutput, OcrError> recognize_rgb(const RgbImage& image, const OcrOptions& options) const;
  Resultat<OcrOutput, OcrError> recognize_gray(const GrayImage& image, const OcrOptions& options) const;

  ModelRunner detection;
  ModelRunner recognition;
  std::vector<char32_t> dictionary;
  // Each reading drops its detection plans and their kernels once its boxes are found, for
  // its lines' sake: an engine whose plans do not outlive a reading anyway (the program's).
  bool detection_par_lecture = false;
};

}  // namespace vartel::ocr
