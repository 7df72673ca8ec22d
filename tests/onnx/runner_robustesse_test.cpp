// Hostile model bytes and inputs: each gives an error, never a crash, a hang or a huge
// allocation; and many threads on one runner give what one thread gives.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <tuple>

#include "vartel/essais/construire.h"
#include "vartel/ocr/modeles.h"
#include "vartel/ocr/moteur.h"
#include "vartel/onnx/modele.h"

using namespace vartel::onnx;
using vartel::essais::attribut;
using vartel::essais::Construction;

namespace {

// Loads and prepares one plan; the error of the first step that fails, or "" when both pass.
std::string charger_et_preparer(std::span<const std::uint8_t> octets, const Forme& forme) {
  auto m = charger_modele(octets);
  if (!m) return m.erreur();
  auto p = preparer_plan(*m, forme);
  if (!p) return p.erreur();
  return "";
}

std::vector<float> sinus(std::size_t n, float pas) {
  std::vector<float> v(n);
  for (std::size_t k = 0; k < n; ++k) v[k] = std::sin(static_cast<float>(k) * pas);
  return v;
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in KiB; -1 when it cannot be read.
long statut_kio(const std::string& cle) {
  std::ifstream f("/proc/self/status");
  for (std::string ligne; std::getline(f, ligne);)
    if (ligne.rfind(cle + ":", 0) == 0) return std::stol(ligne.substr(cle.size() + 1));
  return -1;
}

// Starts a new peak of resident memory (VmHWM) from the current size.
bool remettre_pic_a_zero() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  return static_cast<bool>(f.flush());
}

}  // namespace

TEST(Robustesse, UnModeleTronqueEstRefuse) {
  const auto det = vartel::ocr::modele_detection();
  for (std::size_t longueur : {std::size_t{1}, std::size_t{17}, det.size() / 3, det.size() / 2, det.size() - 1}) {
    const auto erreur = charger_et_preparer(det.first(longueur), {1, 3, 32, 32});
    EXPECT_FALSE(erreur.empty()) << longueur;
  }
}

// Flipped bytes of the real detection model: loading or preparing fails with a text, or the
// plan runs; whatever the flip, nothing crashes, no model makes the process take more than a
// bounded amount of memory at its peak, and memory does not grow from one model to the next.
TEST(Robustesse, OctetsRetournesDuModeleDeDetection) {
  const auto det = vartel::ocr::modele_detection();
  std::mt19937 alea(2026);
  std::uniform_int_distribution<std::size_t> position(0, det.size() - 1);
  std::uniform_int_distribution<int> octet(0, 255);
  const Forme forme{1, 3, 32, 32};
  const Tenseur x{TypeElement::F32, forme, sinus(3 * 32 * 32, 0.01f), {}};
  int refuses = 0;
#ifdef __SANITIZE_ADDRESS__
  constexpr bool kQuarantaine = true;  // freed blocks wait there: the peak says nothing of ours
#else
  constexpr bool kQuarantaine = false;
#endif
  const bool pic_mesurable = remettre_pic_a_zero() && !kQuarantaine;
  const long depart = statut_kio("VmRSS");
  long apres_rodage = -1;
  for (int essai = 0; essai < 120; ++essai) {
    if (essai == 20) apres_rodage = statut_kio("VmRSS");  // allocator pools and oneDNN caches filled
    std::vector<std::uint8_t> octets(det.begin(), det.end());
    const int flips = 1 + essai % 4;
    for (int k = 0; k < flips; ++k) octets[position(alea)] = static_cast<std::uint8_t>(octet(alea));
    auto m = charger_modele(octets);
    if (!m) {
      EXPECT_FALSE(m.erreur().empty());
      ++refuses;
      continue;
    }
    auto p = preparer_plan(*m, forme);
    if (!p) {
      EXPECT_FALSE(p.erreur().empty());
      ++refuses;
      continue;
    }
    auto r = executer(**p, x);
    if (!r) {
      EXPECT_FALSE(r.erreur().empty());
    }
  }
  EXPECT_GT(refuses, 0);
  const long fin = statut_kio("VmRSS"), pic = statut_kio("VmHWM");
  ASSERT_GT(depart, 0);
  // One model of 4.7 MB, its weights and a 32 × 32 plan stay far below this.
  RecordProperty("pic_kio", static_cast<int>(pic - depart));
  if (pic_mesurable) {
    EXPECT_LT(pic - depart, 256 * 1024) << "peak " << pic << " KiB, start " << depart << " KiB";
  }
  EXPECT_LT(fin - apres_rodage, 32 * 1024) << "after 20 models " << apres_rodage << " KiB, at the end " << fin << " KiB";
}

TEST(Robustesse, GraphesMalFormes) {
  struct Cas {
    std::string nom;
    std::vector<std::uint8_t> octets;
    Forme forme;
    std::string message;  // a part of the error
  };
  std::vector<Cas> cas;

  {  // a -> b -> a
    Construction c;
    c.entree("x", {1, 2}).sortie("b");
    c.noeud("Add", {"x", "b"}, {"a"}).set_name("premier");
    c.noeud("Relu", {"a"}, {"b"});
    cas.push_back({"cycle", c.octets(), {1, 2}, "reads \"b\", which nothing produces"});
  }
  {
    Construction c;
    c.entree("x", {1, 2}).sortie("y");
    c.noeud("Relu", {"jamais"}, {"y"});
    cas.push_back({"entree jamais produite", c.octets(), {1, 2}, "reads \"jamais\""});
  }
  {
    Construction c;
    c.entree("x", {1, 2}).sortie("y");
    c.valeurs("w", {3, 2}, {1, 2, 3, 4, 5});
    c.noeud("Add", {"x", "w"}, {"y"});
    cas.push_back({"donnees plus courtes que les dimensions", c.octets(), {1, 2}, "holds 5 values for 6"});
  }
  {
    Construction c;
    c.entree("x", {1, 2}).sortie("y");
    c.valeurs("w", {std::int64_t{1} << 40}, {1});
    c.noeud("Add", {"x", "w"}, {"y"});
    cas.push_back({"dimension de 2^40", c.octets(), {1, 2}, "tensor w"});
  }
  {
    Construction c;
    c.entree("x", {1, 2}).sortie("y");
    c.valeurs("w", {-2, 2}, {1, 2, 3, 4});
    c.noeud("Add", {"x", "w"}, {"y"});
    cas.push_back({"dimension negative", c.octets(), {1, 2}, "negative size"});
  }
  for (std::vector<std::int64_t> cible : {std::vector<std::int64_t>{5, 2}, {std::int64_t{1} << 40, std::int64_t{1} << 40, -1},
                                          {std::int64_t{1} << 62, 4}, {-3, 2}}) {
    Construction c;
    c.entree("x", {2, 3}).sortie("y");
    c.entiers("cible", cible);
    c.noeud("Reshape", {"x", "cible"}, {"y"});
    cas.push_back({"Reshape " + std::to_string(cible[0]), c.octets(), {2, 3}, "Reshape node"});
  }
  for (std::int64_t opset : {std::int64_t{1}, std::int64_t{8}, std::int64_t{18}, (std::int64_t{1} << 32) + 13}) {
    Construction c(opset);
    c.entree("x", {1}).sortie("y");
    c.noeud("Relu", {"x"}, {"y"});
    cas.push_back({"opset " + std::to_string(opset), c.octets(), {1}, "is outside 9 to 17"});
  }
  {
    Construction c;
    c.entree("x", {1, 2}).sortie("y");
    auto& n = c.noeud("Relu", {"x"}, {"y"});
    n.set_op_type("Gelu");
    n.set_name("activation");
    cas.push_back({"operateur inconnu", c.octets(), {1, 2}, "Gelu node \"activation\""});
  }
  {
    Construction c;
    c.entree("x", {1, 2, -1}).sortie("y");
    c.poids("w", {4, 3, 1});
    c.noeud("Conv", {"x", "w"}, {"y"});
    cas.push_back({"forme que le graphe ne prend pas", c.octets(), {1, 2, 5}, "Conv node"});
  }
  {  // windows that would make outputs of 2^62 values or overflow their arithmetic
    Construction c;
    c.entree("x", {1, 1, 4}).sortie("y");
    c.poids("w", {1, 1, 1});
    attribut(c.noeud("Conv", {"x", "w"}, {"y"}), "pads", std::vector<std::int64_t>{std::int64_t{1} << 62, 1});
    cas.push_back({"marges geantes", c.octets(), {1, 1, 4}, "Conv node"});
  }
  {
    Construction c;
    c.entree("x", {1, 1, 4}).sortie("y");
    c.poids("w", {1, 1, 1});
    attribut(c.noeud("ConvTranspose", {"x", "w"}, {"y"}), "strides", std::vector<std::int64_t>{std::int64_t{1} << 40});
    cas.push_back({"pas geants", c.octets(), {1, 1, 4}, "ConvTranspose node"});
  }
  {
    Construction c;
    c.entree("x", {1, 1, 4, 4}).sortie("y");
    c.valeurs("echelles", {4}, {1, 1, 1e6f, 1e6f});
    c.valeurs("roi", {0}, {});
    c.noeud("Resize", {"x", "roi", "echelles"}, {"y"});
    cas.push_back({"agrandissement geant", c.octets(), {1, 1, 4, 4}, "Resize node"});
  }
  {
    Construction c;
    c.entree("x", {1, 2}).sortie("y");
    c.noeud("Relu", {"x"}, {"y"});
    c.noeud("Sigmoid", {"x"}, {"y"}).set_name("second");
    cas.push_back({"valeur produite deux fois", c.octets(), {1, 2}, "Sigmoid node \"second\" writes \"y\""});
  }
  {
    Construction c;
    c.entree("x", {1, 2}).sortie("x");
    c.noeud("Relu", {"x"}, {"x"}).set_name("boucle");
    cas.push_back({"noeud qui recrit l'entree", c.octets(), {1, 2}, "Relu node \"boucle\" writes \"x\""});
  }
  {  // a computed value under the name of a weight of another shape, read by a convolution
    Construction c;
    c.entree("x", {1, 2, 3, 3}).sortie("y");
    c.poids("w", {4, 2, 3, 3}).poids("huit", {8, 1, 1, 1});
    c.noeud("Mul", {"x", "huit"}, {"w"}).set_name("masque");
    c.noeud("Conv", {"x", "w"}, {"y"});
    cas.push_back({"valeur qui recouvre un poids", c.octets(), {1, 2, 3, 3}, "Mul node \"masque\" writes \"w\""});
  }
  for (const char* nom : {"x", "w"}) {  // a Constant node under the name of the input or of a weight
    Construction c;
    c.entree("x", {1, 2}).sortie("y").valeurs("w", {2}, {1, 2});
    c.noeud("Add", {"x", "w"}, {"y"});
    auto& k = c.noeud("Constant", {}, {nom});
    k.set_name("double");
    attribut(k, "value_float", 1.0f);
    cas.push_back({std::string("constante nommee ") + nom, c.octets(), {1, 2},
                   std::string("Constant node \"double\" writes \"") + nom + "\""});
  }
  {
    Construction c;
    c.entree("x", {1, 2}).sortie("x");
    c.noeud("Shape", {"x"}, {}).set_name("muet");
    cas.push_back({"noeud sans sortie", c.octets(), {1, 2}, "Shape node \"muet\" names no output"});
  }
  {
    Construction c;
    c.entree("x", {1, 2}).sortie("x");
    c.noeud("Shape", {"x"}, {""}).set_name("anonyme");
    cas.push_back({"sortie sans nom", c.octets(), {1, 2}, "Shape node \"anonyme\" names no output"});
  }
  // Channel counts times 2^62 groups overflow.
  for (const auto& [op, x, w] : {std::tuple{"Conv", Forme{1, 4, 4}, Forme{2, 2, 1}},
                                 std::tuple{"ConvTranspose", Forme{1, 0, 4}, Forme{0, 2, 1}}}) {
    Construction c;
    c.entree("x", x).sortie("y");
    c.poids("w", w);
    attribut(c.noeud(op, {"x", "w"}, {"y"}), "group", std::int64_t{1} << 62);
    cas.push_back({std::string(op) + " en 2^62 groupes", c.octets(), x, std::string(op) + " node"});
  }
  {
    Construction c;
    c.entree("x", {1, 1, 4, 4}).sortie("y");
    c.valeurs("roi", {8}, {0, 0, 0, 0, 1, 1, NAN, 1});
    c.valeurs("tailles", {0}, {});
    c.entiers("cibles", {1, 1, 3, 3});
    auto& n = c.noeud("Resize", {"x", "roi", "tailles", "cibles"}, {"y"});
    auto* a = n.add_attribute();
    a->set_name("coordinate_transformation_mode");
    a->set_type(::onnx::AttributeProto::STRING);
    a->set_s("tf_crop_and_resize");
    cas.push_back({"cadre NaN", c.octets(), {1, 1, 4, 4}, "Resize node"});
  }
  for (const auto& c : cas) {
    const auto erreur = charger_et_preparer(c.octets, c.forme);
    EXPECT_NE(erreur.find(c.message), std::string::npos) << c.nom << ": " << erreur;
  }
}

// What the facade's runner gives back for graphs at the edge of its contract.
TEST(Robustesse, SortiesDuRunner) {
  using vartel::ocr::ModelRunner;
  auto lancer = [](const std::vector<std::uint8_t>& octets, const vartel::ocr::FormeEntree& forme,
                   std::vector<float> x) -> vartel::Resultat<vartel::ocr::SortieModele, vartel::ocr::OcrError> {
    auto r = ModelRunner::load_model(octets);
    if (!r) return vartel::echec(r.erreur());
    return r->run(forme, x);
  };
  {  // two outputs: the first is read, whichever is computed last
    Construction c;
    c.entree("x", {1, 1, 1, 2}).sortie("r").sortie("s");
    c.noeud("Relu", {"x"}, {"r"});
    c.noeud("Sigmoid", {"r"}, {"s"});
    auto y = lancer(c.octets(), {1, 1, 1, 2}, {-1, 2});
    ASSERT_TRUE(y.ok()) << y.erreur().message;
    EXPECT_EQ(y->valeurs, (std::vector<float>{0, 2}));
    EXPECT_EQ(y->forme, (std::vector<std::size_t>{1, 1, 1, 2}));
  }
  {  // the f32 output second, an i64 one first
    Construction c;
    c.entree("x", {-1, -1, -1, -1}).sortie("s").sortie("r");
    c.noeud("Shape", {"x"}, {"s"});
    c.noeud("Relu", {"x"}, {"r"});
    auto y = lancer(c.octets(), {1, 1, 1, 1}, {1});
    ASSERT_FALSE(y.ok());
    EXPECT_EQ(y.erreur().message, "the model's first output is not f32");
  }
  {  // an output given as an i64 constant
    Construction c;
    c.entree("x", {1, 1, 1, 1}).sortie("k");
    c.entiers("k", {4});
    auto y = lancer(c.octets(), {1, 1, 1, 1}, {1});
    ASSERT_FALSE(y.ok());
    EXPECT_EQ(y.erreur().message, "the model's first output is not f32");
  }
  {  // the input itself as the output
    Construction c;
    c.entree("x", {1, 1, 1, 2}).sortie("x");
    auto y = lancer(c.octets(), {1, 1, 1, 2}, {3, 4});
    ASSERT_TRUE(y.ok()) << y.erreur().message;
    EXPECT_EQ(y->valeurs, (std::vector<float>{3, 4}));
  }
  {  // sizes whose product wraps around: refused, never run on a wrong count
    Construction c;
    c.entree("x", {-1, -1, -1, -1}).sortie("y");
    c.noeud("Relu", {"x"}, {"y"});
    const std::size_t grand = std::size_t{1} << 32;
    for (const vartel::ocr::FormeEntree& f : {vartel::ocr::FormeEntree{grand, grand, 1, 1},
                                              vartel::ocr::FormeEntree{std::size_t{1} << 63, 2, 1, 1},
                                              vartel::ocr::FormeEntree{SIZE_MAX, 1, 1, 1}}) {
      auto y = lancer(c.octets(), f, {});
      EXPECT_FALSE(y.ok()) << f[0];
    }
    auto y = lancer(c.octets(), {1, 0, 3, 3}, {});
    ASSERT_TRUE(y.ok()) << y.erreur().message;  // zero extent: an empty output
    EXPECT_TRUE(y->valeurs.empty());
    EXPECT_EQ(y->forme, (std::vector<std::size_t>{1, 0, 3, 3}));
  }
}

// Threads running several shapes at once on one runner, plans prepared while others run:
// every result equals the one a lone thread got.
TEST(Robustesse, FilsMelantLesFormes) {
  auto r = vartel::ocr::ModelRunner::load_model(vartel::ocr::modele_detection());
  ASSERT_TRUE(r.ok());
  const std::vector<vartel::ocr::FormeEntree> formes = {{1, 3, 32, 32}, {1, 3, 64, 32}, {1, 3, 32, 96}};
  std::vector<std::vector<float>> entrees, seuls;
  {
    auto seul = vartel::ocr::ModelRunner::load_model(vartel::ocr::modele_detection());
    ASSERT_TRUE(seul.ok());
    for (std::size_t k = 0; k < formes.size(); ++k) {
      const auto& f = formes[k];
      entrees.push_back(sinus(f[0] * f[1] * f[2] * f[3], 0.002f * static_cast<float>(k + 1)));
      auto y = seul->run(f, entrees.back());
      ASSERT_TRUE(y.ok()) << y.erreur().message;
      seuls.push_back(y->valeurs);
    }
  }
  constexpr std::size_t kFils = 6;
  std::vector<int> ecarts(kFils, 0);
  std::vector<std::thread> fils;
  for (std::size_t t = 0; t < kFils; ++t)
    fils.emplace_back([&, t] {
      for (std::size_t tour = 0; tour < 4; ++tour) {
        const std::size_t k = (t + tour) % formes.size();
        auto y = r->run(formes[k], entrees[k]);
        if (!y.ok() || y->valeurs.size() != seuls[k].size()) {
          ++ecarts[t];
          continue;
        }
        for (std::size_t i = 0; i < seuls[k].size(); ++i)
          if (std::fabs(y->valeurs[i] - seuls[k][i]) > 1e-6f) {
            ++ecarts[t];
            break;
          }
      }
    });
  for (auto& f : fils) f.join();
  EXPECT_EQ(ecarts, std::vector<int>(kFils, 0));
  EXPECT_EQ(r->nombre_plans(), formes.size());
}

// Shape takes start and end from opset 15 on; before, a stray start keeps the whole shape.
TEST(Robustesse, ShapeSelonLOpset) {
  for (const auto& [opset, attendu] : {std::pair{13, Forme{2, 3, 4}}, std::pair{15, Forme{}}}) {
    Construction c(opset);
    c.entree("x", {-1, -1, -1}).sortie("y");
    attribut(c.noeud("Shape", {"x"}, {"s"}), "start", std::int64_t{1});
    c.noeud("Reshape", {"x", "s"}, {"r"});
    c.noeud("Relu", {"r"}, {"y"});
    auto m = charger_modele(c.octets());
    ASSERT_TRUE(m.ok()) << m.erreur();
    auto p = preparer_plan(*m, {2, 3, 4});
    if (opset >= 15) {  // 24 values do not fit [3, 4]
      EXPECT_FALSE(p.ok());
      continue;
    }
    ASSERT_TRUE(p.ok()) << p.erreur();
    auto r = executer(**p, Tenseur{TypeElement::F32, {2, 3, 4}, std::vector<float>(24, 1.0f), {}});
    ASSERT_TRUE(r.ok()) << r.erreur();
    EXPECT_EQ(r->front().forme, attendu);
  }
}
