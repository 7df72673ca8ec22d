// Reading the detected boxes. Sections: a box's cut and its input; a box read, and read again cut
// round its lone ink or, for its accents, cut other ways; the step's class and CTC decoding; the
// plans and the columns of the lines in flight; the boxes read side by side; the whole pass.
#include "vartel/ocr/reconnaissance.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include "vartel/base/fils.h"
#include "vartel/core/unicode.h"
#include "vartel/ocr/detection.h"
#include "vartel/ocr/modeles.h"
#include "vartel/ocr/ordre_lecture.h"
#include "vartel/onnx/modele.h"

namespace vartel::ocr {

namespace {

constexpr float kPlusPetitNormal = 1.1754944e-38f;

std::uint32_t moins_sature(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

// The part of the page a box covers, clipped to the page; none when nothing is left.
struct Decoupe {
  std::uint32_t gauche, haut, largeur, hauteur;
};

std::optional<Decoupe> decoupe(const GrayImage& page, const DetectedBox& b) {
  const std::uint32_t gauche = std::min(b.x0, page.width), haut = std::min(b.y0, page.height);
  const std::uint32_t largeur = std::min(moins_sature(b.x1, b.x0), page.width - gauche);
  const std::uint32_t hauteur = std::min(moins_sature(b.y1, b.y0), page.height - haut);
  if (largeur == 0 || hauteur == 0) return std::nullopt;
  return Decoupe{gauche, haut, largeur, hauteur};
}

// The model's input for a box, as recognition_input makes it from the box's cut.
std::optional<FormeEntree> forme_boite(const GrayImage& page, const DetectedBox& b) {
  const auto d = decoupe(page, b);
  if (!d) return std::nullopt;
  return FormeEntree{1, 3, kHauteurLigne, recognition_bucket(recognition_width(d->largeur, d->hauteur))};
}

// A capital of Latin-1 with an accent (UTF-8 C3 80 to C3 9E, but for C3 97, the sign ×).
bool capitale_accentuee(const std::string& t) {
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    const auto suite = static_cast<unsigned char>(t[i + 1]);
    if (static_cast<unsigned char>(t[i]) == 0xC3 && suite < 0x9F && suite != 0x97) return true;
  }
  return false;
}

// The ASCII letters of a text and its count of characters.
std::string squelette(const std::string& t) {
  std::string s;
  std::size_t n = 0;
  for (unsigned char c : t) {
    if (c < 0x80) s += static_cast<char>(c);
    if ((c & 0xC0) != 0x80) ++n;
  }
  return s + "/" + std::to_string(n);
}

// The model's reading of one input.
Resultat<Decoded, OcrError> decoder_entree(const OcrEngine& engine, const RecognitionInput& entree) {
  // The scores are decoded where the run left them: megabytes per line, read once.
  std::optional<Decoded> decode;
  std::string forme_refusee;
  auto run = engine.recognition.run_lu(
      entree.forme, entree.valeurs, [&](const std::vector<std::size_t>& forme, std::span<const float> valeurs) {
        const bool admise = (forme.size() == 2 || (forme.size() == 3 && forme[0] == 1)) && forme.back() > 0;
        if (!admise) forme_refusee = format_shape(forme);
        else decode = decode_ctc(valeurs, forme[forme.size() - 2], forme.back(), engine.dictionary);
      });
  VARTEL_PROPAGER(run);
  if (!decode) return echec(OcrError{"recognition gave a shape of " + forme_refusee});
  return std::move(*decode);
}

std::optional<TextItem> element(const GrayImage& page, const DetectedBox& b, std::string texte) {
  const float w = static_cast<float>(page.width), h = static_cast<float>(page.height);
  return TextItem{std::move(texte),
                  {static_cast<float>(b.x0) / w, static_cast<float>(b.y0) / h, static_cast<float>(b.x1) / w,
                   static_cast<float>(b.y1) / h}};
}

// The model tells the accents of small capitals apart (É È Ê Ë, À Â) by a hair, and which it
// reads changes with a pixel of the cut: a short line (a label, a title, a button, where capitals
// gather; at most kCaracteresRelus, which bounds the cost) is read again cut six other ways, and
// of the readings that differ only outside ASCII, the one of the greatest summed confidence is
// kept: the accents most cuts agree on.
constexpr std::uint32_t kCaracteresRelus = 32;

Resultat<Decoded, OcrError> relire_accents(const OcrEngine& engine, const GrayImage& page, const DetectedBox& b,
                                           Decoded lu) {
  const std::uint32_t h = b.y1 - b.y0, w = b.x1 - b.x0;
  auto moins = [](std::uint32_t v, std::uint32_t d) { return v > d ? v - d : 0; };
  std::vector<DetectedBox> variantes = {
      {b.x0, moins(b.y0, h / 10), b.x1, b.y1},                                  // more paper above
      {b.x0, moins(b.y0, h / 5), b.x1, std::min(page.height, b.y1 + h / 10)},  // more above and below
      {moins(b.x0, h / 4), b.y0, std::min(page.width, b.x1 + h / 4), b.y1},    // wider sides
      {b.x0, b.y0 + 1, b.x1, b.y1 > b.y0 + 2 ? b.y1 - 1 : b.y1}};             // a row less each way
  if (w > h / 2) variantes.push_back({b.x0 + h / 8, b.y0, b.x1 - h / 8, b.y1});  // narrower sides
  if (w > h) variantes.push_back({b.x0 + h / 4, b.y0, b.x1 - h / 4, b.y1});
  const std::string forme = squelette(lu.text);
  std::map<std::string, float> voix{{lu.text, lu.confidence}};
  for (const DetectedBox& v : variantes) {
    const auto d = decoupe(page, v);
    if (!d) continue;
    auto autre = decoder_entree(engine, recognition_input(crop(page, d->gauche, d->haut, d->largeur, d->hauteur)));
    VARTEL_PROPAGER(autre);
    if (squelette(autre->text) == forme) voix[autre->text] += autre->confidence;
  }
  // the first reading keeps its confidence: the one the threshold was met with
  lu.text = std::max_element(voix.begin(), voix.end(), [](const auto& a, const auto& c) { return a.second < c.second; })->first;
  return lu;
}

// One box read with the recognition model from its input; none when the reading is unsure
// or empty. The map's box round a lone character is often cut badly (too much paper, a cell's
// border): a reading it loses, or gives as one rare character (a 7 read as ▼), is tried
// again cut round the ink. A longer reading is a word's, which the map cuts well.
Resultat<std::optional<TextItem>, OcrError> lire_entree(const OcrEngine& engine, const GrayImage& page,
                                                        const DetectedBox& b, const RecognitionInput& entree,
                                                        float min_confidence) {
  auto lu = decoder_entree(engine, entree);
  VARTEL_PROPAGER(lu);
  const bool garde = keep_reading(*lu, min_confidence) && (!b.lone_ink || keep_lone_ink_reading(*lu));
  if ((!garde || (lu->rare && lu->characters == 1)) && !b.lone_ink) {
    if (const auto r = lone_ink_recut(page, b)) {
      if (const auto d = decoupe(page, *r)) {
        auto autre = decoder_entree(engine, recognition_input(crop(page, d->gauche, d->haut, d->largeur, d->hauteur)));
        VARTEL_PROPAGER(autre);
        if (keep_reading(*autre, min_confidence) && keep_lone_ink_reading(*autre))
          return element(page, *r, std::move(autre->text));
      }
    }
  }
  if (!garde) return std::optional<TextItem>{};
  if ((capitale_accentuee(lu->text) || lu->rare) && lu->characters <= kCaracteresRelus) {
    auto meilleure = relire_accents(engine, page, b, std::move(*lu));
    VARTEL_PROPAGER(meilleure);
    return element(page, b, std::move(meilleure->text));
  }
  return element(page, b, std::move(lu->text));
}

// The first class of highest value (NaN never wins; none above the lowest float gives class
// 0): the largest value in one pass the compiler vectorises, then its first place.
std::pair<std::size_t, float> plus_probable(const float* pas, std::size_t classes) {
  float p = std::numeric_limits<float>::lowest();
#pragma omp simd reduction(max : p)
  for (std::size_t i = 0; i < classes; ++i) p = pas[i] > p ? pas[i] : p;
  if (p == std::numeric_limits<float>::lowest()) return {0, p};
  std::size_t k = 0;
  while (!(pas[k] == p)) ++k;
  return {k, p};
}

// What screens write every day: ASCII, Latin-1 and French typography. Other classes (Greek,
// superscripts, circled digits, shapes...) are rare on a screen; their look-alikes are not.
bool courant(char32_t c) {
  static constexpr std::u32string_view kFrancais = U"œŒŸ‘’‚“”„–—…€•‹›™";
  return c <= 0xFF || kFrancais.find(c) != std::u32string_view::npos;
}

// A rare class wins a step only when it beats the best other class by kAvanceRare times: a
// Greek Ω is read for a Q, a ⑧ for a © only when the model is sure of it.
constexpr float kAvanceRare = 2.0f;

std::pair<std::size_t, float> classe_du_pas(const float* pas, std::size_t classes, const std::vector<char32_t>& dictionary) {
  auto meilleure = plus_probable(pas, classes);
  if (meilleure.first == 0 || meilleure.first >= dictionary.size() || courant(dictionary[meilleure.first]))
    return meilleure;
  std::pair<std::size_t, float> autre{0, pas[0]};
  for (std::size_t i = 1; i < classes && i < dictionary.size(); ++i)
    if (courant(dictionary[i]) && pas[i] > autre.second) autre = {i, pas[i]};
  return meilleure.second >= kAvanceRare * autre.second ? meilleure : autre;
}

}  // namespace

bool keep_reading(const Decoded& reading, float min_confidence) {
  return !(min_confidence > reading.confidence) && !reading.text.empty();
}

bool keep_lone_ink_reading(const Decoded& reading) {
  return !reading.rare && reading.characters <= kCaracteresEncreSeule;
}

std::uint32_t recognition_width(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t l = u32_sature(std::round(static_cast<float>(width) * 48.0f / static_cast<float>(height)));
  return std::clamp<std::uint32_t>(l, 1, kLargeurLigneMax);
}

std::uint32_t recognition_bucket(std::uint32_t width) {
  const auto it = std::lower_bound(kLargeursEntree.begin(), kLargeursEntree.end(), width);
  return it == kLargeursEntree.end() ? kLargeursEntree.back() : *it;
}

RecognitionInput recognition_input(const GrayImage& cut) {
  const std::uint32_t cible = recognition_width(cut.width, cut.height);
  const GrayImage ligne = resize(cut, cible, kHauteurLigne, Filter::Lanczos3);
  const std::size_t pw = recognition_bucket(cible);
  RecognitionInput e;
  e.forme = {1, 3, kHauteurLigne, pw};
  const std::size_t plan = kHauteurLigne * pw;
  const std::uint8_t papier = edge_median(ligne, 0, 0, ligne.width, ligne.height);
  e.valeurs.assign(3 * plan, static_cast<float>(papier) / 127.5f - 1.0f);
  for (std::uint32_t y = 0; y < kHauteurLigne; ++y) {
    for (std::uint32_t x = 0; x < cible; ++x) {
      const float v = static_cast<float>(ligne.at(x, y)) / 127.5f - 1.0f;
      for (std::size_t p = 0; p < 3; ++p) e.valeurs[p * plan + y * pw + x] = v;
    }
  }
  return e;
}

Decoded decode_ctc(std::span<const float> values, std::size_t steps, std::size_t classes,
                   const std::vector<char32_t>& dictionary) {
  std::string brut;
  float somme_log = 0.0f;
  std::uint32_t compte = 0;
  std::size_t precedente = 0;
  bool rare = false;
  for (std::size_t t = 0; t < steps && classes > 0 && (t + 1) * classes <= values.size(); ++t) {
    const float* pas = values.data() + t * classes;
    const auto [k, p] = classe_du_pas(pas, classes, dictionary);
    if (k != 0 && k != precedente && k < dictionary.size()) {
      core::ajouter_utf8(brut, dictionary[k]);
      somme_log += std::log(std::max(p, kPlusPetitNormal));
      ++compte;
      rare = rare || !courant(dictionary[k]);
    }
    precedente = k;
  }
  Decoded d;
  d.characters = compte;
  d.rare = rare;
  d.confidence = compte > 0 ? std::exp(somme_log / static_cast<float>(compte)) : 0.0f;
  d.text = core::espaces_normalises(brut);
  return d;
}

namespace {

constexpr std::size_t kLignesGardantLesSources = 4;

// The plans of the lines' shapes, prepared one after the other in the order the lines are
// taken, on a thread of its own (read_boxes); line i of that order waits for its plan.
class PlansDesLignes {
 public:
  void preparer(const OcrEngine& engine, const GrayImage& page, std::span<const DetectedBox> boxes,
                const std::vector<std::size_t>& ordre, const std::atomic<std::size_t>& premier_echec) {
    try {
      // A few lines' reading holds little memory, and each further width's plan would fold
      // the weights again: their sources go once every plan is made.
      const bool garder_sources = ordre.size() <= kLignesGardantLesSources;
      bool sources_rendues = false;
      for (std::size_t i = 0; i < ordre.size(); prets_.store(++i), prets_.notify_all()) {
        if (ordre[i] > premier_echec) continue;
        const auto forme = forme_boite(page, boxes[ordre[i]]);
        if (!forme || !engine.recognition.preparer_plan(*forme).ok() || garder_sources || sources_rendues) continue;
        sources_rendues = true;
        oublier_sources_des_poids();
      }
    } catch (...) {
      // the runs prepare what is missing
    }
    tous_prets();
    oublier_sources_des_poids();
  }
  // The first plan lays out the weights every other one takes: what they were made from (the
  // folded weights, the models' pages in the program file) is not read again while the lines
  // run, and a plan that needs it reads it again.
  static void oublier_sources_des_poids() {
    onnx::oublier_poids_sources();
    rendre_pages_des_modeles();
  }
  void tous_prets() {
    prets_.store(std::numeric_limits<std::size_t>::max());
    prets_.notify_all();
  }
  void attendre(std::size_t i) const {
    for (std::size_t p = prets_.load(); p <= i; p = prets_.load()) prets_.wait(p);
  }

 private:
  std::atomic<std::size_t> prets_{0};  // the lines of the order before this have their plan
};

// Lines in flight hold their activations, about 6 KiB a column of their input, and their
// input: at most kColonnesEnVol columns at once (some 48 MiB; a lone line wider than that goes
// alone), so that the memory of a reading grows neither with the page nor with the machine's
// cores. Within that, a line's run waits for the memory the detection left rather than fault
// in more beside it (memoire_pour): on a small page fewer lines run side by side.
constexpr std::size_t kColonnesEnVol = 8192;

class ColonnesEnVol {
 public:
  class Prises {
   public:
    Prises(ColonnesEnVol& c, std::size_t n) : c_(c), n_(n) {
      std::unique_lock<std::mutex> l(c_.verrou_);
      c_.libere_.wait(l, [&] { return c_.prises_ == 0 || c_.prises_ + n_ <= kColonnesEnVol; });
      c_.prises_ += n_;
    }
    ~Prises() {
      {
        std::lock_guard<std::mutex> l(c_.verrou_);
        c_.prises_ -= n_;
      }
      c_.libere_.notify_all();
    }
    Prises(const Prises&) = delete;
    Prises& operator=(const Prises&) = delete;

   private:
    ColonnesEnVol& c_;
    std::size_t n_;
  };

 private:
  std::mutex verrou_;
  std::condition_variable libere_;
  std::size_t prises_ = 0;
};

}  // namespace

// The lines are read side by side, one thread per core and one more per core that other
// programs keep busy (onnx::nombre_fils_independants), each line's plan on one thread: whole
// lines share out far better than the steps of one line, and a thread that waits for a core
// holds up no other, so a busy machine slows the reading down instead of stalling it; lines
// in flight hold at most kColonnesEnVol columns, whatever the page or the cores. The
// longest lines go first (a line's work grows with its width once brought to the model's
// height), so that no thread is left alone at the end with a long one. Results, errors and
// exceptions come out in box order, as one thread reading the boxes one after the other
// would give them: after a failure, only the boxes before it are still read.
//
// A page's lines meet a few widths of kLargeursEntree, each a plan the runner prepares one
// after the other. A thread of their own prepares them in the order the lines are taken,
// without a pause, while the readers cut and scale their lines: readers that took turns at
// the runner's lock each waited for a core before preparing theirs on a busy machine, and the
// longest line's plan came whenever its reader got the lock. A reader whose plan is not ready
// yet waits for it; a plan that failed is tried again by the run, which reports it.
Resultat<std::vector<TextItem>, OcrError> read_boxes(const OcrEngine& engine, const GrayImage& page,
                                                     std::span<const DetectedBox> boxes, float min_confidence) {
  using Lu = Resultat<std::optional<TextItem>, OcrError>;
  std::vector<std::optional<Lu>> lus(boxes.size());
  std::vector<std::exception_ptr> exceptions(boxes.size());
  std::vector<std::size_t> ordre(boxes.size());
  std::iota(ordre.begin(), ordre.end(), std::size_t{0});
  auto longueur = [&](std::size_t k) {
    const DetectedBox& b = boxes[k];
    return static_cast<double>(moins_sature(b.x1, b.x0)) / std::max<std::uint32_t>(1, moins_sature(b.y1, b.y0));
  };
  std::stable_sort(ordre.begin(), ordre.end(), [&](std::size_t a, std::size_t b) { return longueur(a) > longueur(b); });
  std::atomic<std::size_t> suivant{0};
  std::atomic<std::size_t> premier_echec{boxes.size()};
  auto echec_en = [&](std::size_t k) {
    for (std::size_t p = premier_echec; k < p && !premier_echec.compare_exchange_weak(p, k);) {
    }
  };
  PlansDesLignes plans;
  ColonnesEnVol en_vol;
  auto lire = [&] {
    for (std::size_t i; (i = suivant++) < ordre.size();) {
      const std::size_t k = ordre[i];
      if (k > premier_echec) continue;
      try {
        const auto d = decoupe(page, boxes[k]);
        if (!d) {
          lus[k].emplace(std::optional<TextItem>{});
          continue;
        }
        // The columns are taken before the input is made: readers waiting for their turn
        // hold no input.
        plans.attendre(i);
        const ColonnesEnVol::Prises prises(en_vol, recognition_bucket(recognition_width(d->largeur, d->hauteur)));
        const RecognitionInput entree = recognition_input(crop(page, d->gauche, d->haut, d->largeur, d->hauteur));
        lus[k].emplace(lire_entree(engine, page, boxes[k], entree, min_confidence));
        if (!lus[k]->ok()) echec_en(k);
      } catch (...) {
        exceptions[k] = std::current_exception();
        echec_en(k);
      }
    }
  };
  FilsJoints aides;
  if (!aides.lancer([&] { plans.preparer(engine, page, boxes, ordre, premier_echec); }))
    plans.tous_prets();  // no thread: each run prepares its plan
  const std::size_t lecteurs =
      std::min<std::size_t>(boxes.size(), static_cast<std::size_t>(onnx::nombre_fils_independants()));
  for (std::size_t n = 1; n < lecteurs; ++n)
    if (!aides.lancer(lire)) break;  // fewer threads: the others read their lines
  lire();
  aides.joindre();
  std::vector<TextItem> items;
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    if (exceptions[k]) std::rethrow_exception(exceptions[k]);
    if (!lus[k]) break;  // only after a failure, met just before
    VARTEL_PROPAGER(*lus[k]);
    if (**lus[k]) items.push_back(std::move(***lus[k]));
  }
  return items;
}

Resultat<OcrOutput, OcrError> detect_and_recognize(const OcrEngine& engine, const GrayImage& page,
                                                   float min_confidence) {
  auto boites = detect_boxes(engine, page);
  VARTEL_PROPAGER(boites);
  // A reading detects once: its detection plans and their kernels (some ten megabytes, code
  // included) would stay beside its lines for nothing; the next reading makes its own.
  if (engine.detection_par_lecture) {
    engine.detection.oublier_plans();
    onnx::oublier_noyaux_sans_plan();
  }
  auto items = read_boxes(engine, page, *boites, min_confidence);
  VARTEL_PROPAGER(items);
  OcrOutput sortie;
  sortie.items = reading_order(std::move(*items));
  sortie.width = static_cast<float>(page.width);
  sortie.height = static_cast<float>(page.height);
  sortie.status = 1;
  return sortie;
}

}  // namespace vartel::ocr
