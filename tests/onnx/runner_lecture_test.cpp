// Reading models: the forms weights take in a file, the checks on the graph, and the plan
// passes that fold shape arithmetic into constants and drop what no output needs.
#include <gtest/gtest.h>

#include <cstring>

#include "graphe.h"
#include "poids_a_part.h"
#include "vartel/essais/construire.h"
#include "vartel/ocr/modeles.h"
#include "vartel/onnx/modele.h"

using namespace vartel::onnx;
using vartel::essais::attribut;
using vartel::essais::Construction;

namespace {

// Loads the model, prepares a plan for the input shape, runs it and returns the first output's
// floats. Failures are recorded with EXPECT, because gtest's ASSERT macros need a function
// returning void; the empty vector handed back then makes the caller's comparison fail as well.
std::vector<float> lancer(const std::vector<std::uint8_t>& octets, const Forme& f, const std::vector<float>& x) {
  auto m = charger_modele(octets);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.erreur());
  if (!m.ok()) return {};
  auto p = preparer_plan(*m, f);
  EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.erreur());
  if (!p.ok()) return {};
  // The braces follow the tensor's field order: type, shape, floats, integers. The integers stay
  // empty for an F32 input.
  auto r = executer(**p, Tenseur{TypeElement::F32, f, x, {}});
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.erreur());
  return r.ok() ? std::move(r->front().f).en_vecteur() : std::vector<float>{};
}

// y = x + w with w = {1, 2, 3} stored in the given way.
std::vector<std::uint8_t> addition(const std::string& forme_poids) {
  // Callers pass one of five names. Any other would reach the last branch with a tensor that has
  // neither type nor values.
  Construction c;
  c.entree("x", {3}).sortie("y");
  ::onnx::TensorProto t;
  t.set_name("w");
  t.add_dims(3);
  if (forme_poids == "float_data") {
    t.set_data_type(::onnx::TensorProto::FLOAT);
    for (float v : {1.0f, 2.0f, 3.0f}) t.add_float_data(v);
  } else if (forme_poids == "double_data") {
    // Doubles must be narrowed to F32 on loading, since they are added to a float input.
    t.set_data_type(::onnx::TensorProto::DOUBLE);
    for (double v : {1.0, 2.0, 3.0}) t.add_double_data(v);
  }
  if (forme_poids == "raw" || forme_poids == "constant") {
    c.valeurs("w", {3}, {1.0f, 2.0f, 3.0f}, forme_poids == "constant");
  } else if (forme_poids == "value_floats") {
    // This attribute is a bare list of floats without dimensions, so the shape {3} has to come
    // from its length.
    auto& n = c.noeud("Constant", {}, {"w"});
    auto* a = n.add_attribute();
    a->set_name("value_floats");
    a->set_type(::onnx::AttributeProto::FLOATS);
    for (float v : {1.0f, 2.0f, 3.0f}) a->add_floats(v);
  } else {
    c.tenseur(t);
  }
  c.noeud("Add", {"x", "w"}, {"y"});
  return c.octets();
}

}  // namespace

TEST(Lecture, LesPoidsSousToutesLeursFormes) {
  // Exact equality is sound here: sums such as 10 + 1 = 11 are small integers, which a float holds
  // without rounding.
  for (const char* forme : {"raw", "constant", "value_floats", "float_data", "double_data"})
    EXPECT_EQ(lancer(addition(forme), {3}, {10, 20, 30}), (std::vector<float>{11, 22, 33})) << forme;
}

// ONNX defines the shape input of Reshape as 64-bit integers; here it is stored in 32 bits, so the
// loader has to widen the values before the plan can use them.
TEST(Lecture, EntiersEnInt32PourUneForme) {
  Construction c;
  c.entree("x", {2, 3}).sortie("y");
  ::onnx::TensorProto t;
  t.set_name("forme");
  t.set_data_type(::onnx::TensorProto::INT32);
  t.add_dims(2);
  const std::int32_t v[2] = {3, 2};
  // The length is given because the eight bytes contain zeros, which would end a C string early.
  // They are copied in host order, which matches ONNX's little-endian raw data on a little-endian
  // machine.
  t.set_raw_data(std::string(reinterpret_cast<const char*>(v), sizeof(v)));
  c.tenseur(t).noeud("Reshape", {"x", "forme"}, {"y"});
  auto mod = charger_modele(c.octets());
  ASSERT_TRUE(mod.ok()) << mod.erreur();
  auto p = preparer_plan(*mod, {2, 3});
  ASSERT_TRUE(p.ok()) << p.erreur();
  auto r = executer(**p, Tenseur{TypeElement::F32, {2, 3}, {1, 2, 3, 4, 5, 6}, {}});
  ASSERT_TRUE(r.ok()) << r.erreur();
  EXPECT_EQ(r->front().forme, (Forme{3, 2}));
}

TEST(Lecture, ModelesRefuses) {
  struct Cas {
    std::string nom;
    std::vector<std::uint8_t> octets;
    std::string message;
  };
  // One valid Relu model in which the operator set alone varies, so a refusal at 8 or 18 can come
  // from nothing else.
  auto opset = [](int v) {
    Construction c(v);
    c.entree("x", {1}).sortie("y");
    c.noeud("Relu", {"x"}, {"y"});
    return c.octets();
  };
  Construction orphelin;
  orphelin.entree("x", {1}).sortie("y");
  // The node is named because the expected message quotes its name along with the missing input.
  orphelin.noeud("Add", {"x", "absent"}, {"y"}).set_name("somme");
  Construction sans_sortie;
  sans_sortie.entree("x", {1});
  sans_sortie.noeud("Relu", {"x"}, {"y"});
  Construction sortie_inconnue;
  sortie_inconnue.entree("x", {1}).sortie("z");
  sortie_inconnue.noeud("Relu", {"x"}, {"y"});
  // In both graphs the output is the input itself, so no node is needed and the weight w is the
  // sole thing to refuse. One declares 4 values and holds 3. The other declares 2^30 * 2^30 = 2^60
  // and holds 1; it must be reported as too large, not as short of values.
  Construction court, geant;
  court.entree("x", {1}).sortie("x").valeurs("w", {4}, {1, 2, 3});
  geant.entree("x", {1}).sortie("x").valeurs("w", {1 << 30, 1 << 30}, {1});
  const std::vector<Cas> cas = {
      {"poids trop courts", court.octets(), "tensor w holds 3 values for 4"},
      {"poids geants", geant.octets(), "tensor w is too large"},
      {"octets quelconques", {0xff, 0x00, 0x13, 0x37}, "the bytes are not an ONNX model"},
      {"vide", {}, "the bytes are not an ONNX model"},
      {"opset 8", opset(8), "the model's operator set 8 is outside 9 to 17"},
      {"opset 18", opset(18), "the model's operator set 18 is outside 9 to 17"},
      {"entree sans producteur", orphelin.octets(), "Add node \"somme\" reads \"absent\", which nothing produces"},
      {"sans sortie", sans_sortie.octets(), "the graph has no output"},
      {"sortie sans producteur", sortie_inconnue.octets(), "the graph output \"z\" is produced by nothing"},
  };
  for (const auto& c : cas) {
    auto m = charger_modele(c.octets);
    ASSERT_FALSE(m.ok()) << c.nom;
    // Whole messages are compared, so a change of wording in the loader must be made here too.
    EXPECT_EQ(m.erreur(), c.message) << c.nom;
  }
  // The two ends of the range and two sets between them load, which shows that the bounds
  // themselves are accepted.
  for (int v : {9, 11, 14, 17}) EXPECT_TRUE(charger_modele(opset(v)).ok()) << v;
}

TEST(Plan, LeCalculDeFormeDevientConstantEtLeReste) {
  // y = Reshape(x, Concat(Shape(x)[0], -1)), plus a branch no output reads.
  Construction c;
  // The first extent is free and the other two are fixed, which the refusals at the end of the
  // test rely on.
  c.entree("x", {-1, 2, 3}).sortie("y");
  c.entiers("zero", {0}).entiers("moins_un", {-1});
  c.noeud("Shape", {"x"}, {"s"});
  attribut(c.noeud("Gather", {"s", "zero"}, {"n"}), "axis", std::int64_t{0});
  // For an input of {4, 2, 3}, Shape gives {4, 2, 3}, Gather takes {4} and Concat gives {4, -1};
  // Reshape then deduces 24 / 4 = 6.
  attribut(c.noeud("Concat", {"n", "moins_un"}, {"f"}), "axis", std::int64_t{0});
  c.noeud("Reshape", {"x", "f"}, {"y"});
  c.noeud("Relu", {"x"}, {"mort"});
  auto m = charger_modele(c.octets());
  ASSERT_TRUE(m.ok()) << m.erreur();
  // One loaded model serves several plans. The batch size is known once a plan is prepared, which
  // is what lets the target shape become a constant.
  for (std::int64_t n : {1, 4}) {
    auto p = preparer_plan(*m, {n, 2, 3});
    ASSERT_TRUE(p.ok()) << p.erreur();
    // Shape, Gather and Concat are folded away and the unread Relu is dropped, so a single
    // operation is left to run.
    EXPECT_EQ(bilan(**p).ops, (std::vector<std::string>{"Reshape"}));
    std::vector<float> x(static_cast<std::size_t>(n * 6), 1.0f);
    auto r = executer(**p, Tenseur{TypeElement::F32, {n, 2, 3}, x, {}});
    ASSERT_TRUE(r.ok()) << r.erreur();
    EXPECT_EQ(r->front().forme, (Forme{n, 6}));
  }
  EXPECT_FALSE(preparer_plan(*m, {1, 3, 3}).ok());      // the input's fixed sizes hold
  EXPECT_FALSE(preparer_plan(*m, {1, 2, 3, 1}).ok());   // and its rank
  auto p = preparer_plan(*m, {1, 2, 3});
  ASSERT_TRUE(p.ok());
  // The shape matches the plan but holds 2 values where 1 * 2 * 3 = 6 are needed; the run must
  // refuse rather than read past them.
  EXPECT_FALSE(executer(**p, Tenseur{TypeElement::F32, {1, 2, 3}, {1, 2}, {}}).ok());  // too few values
}

TEST(Plan, UneEtendueNulleDonneUneSortieVide) {
  Construction c;
  c.entree("x", {1, 2, 4, -1}).sortie("y");
  c.poids("w", {4, 2, 3, 3});
  // With one pixel of padding on each side, a 3x3 kernel keeps the extents: 4 + 2 - 3 + 1 = 4 and
  // 0 + 2 - 3 + 1 = 0. The result {1, 4, 4, 0} then has its last axis moved to second place,
  // giving {1, 0, 4, 4}.
  attribut(c.noeud("Conv", {"x", "w"}, {"a"}), "pads", std::vector<std::int64_t>{1, 1, 1, 1});
  c.noeud("Relu", {"a"}, {"r"});
  attribut(c.noeud("Transpose", {"r"}, {"y"}), "perm", std::vector<std::int64_t>{0, 3, 1, 2});
  auto m = charger_modele(c.octets());
  ASSERT_TRUE(m.ok()) << m.erreur();
  // The two values of the option must agree on the empty result.
  for (bool reference : {false, true}) {
    auto p = preparer_plan(*m, {1, 2, 4, 0}, OptionsPlan{reference});
    ASSERT_TRUE(p.ok()) << p.erreur();
    auto r = executer(**p, Tenseur{TypeElement::F32, {1, 2, 4, 0}, {}, {}});
    ASSERT_TRUE(r.ok()) << r.erreur();
    EXPECT_EQ(r->front().forme, (Forme{1, 0, 4, 4}));
    EXPECT_TRUE(r->front().f.empty());
  }
}

// Zeros of a target computed from an empty tensor: copies where that keeps the result
// empty, literal zeros from the last one back otherwise.
TEST(Plan, RemodelerUnTenseurVide) {
  struct Cas {
    Forme entree;
    std::vector<std::int64_t> cible;
    Forme attendu;
  };
  // In the first row, copying both zeros would give {1, 1, 120, 120}, which is not empty; the last
  // zero is therefore taken literally while the first still copies the 1. In the second row the
  // copied 2 leaves 0 / 2 = 0 for -1. In the third the copied extent is already 0.
  const std::vector<Cas> cas = {
      {{1, 0, 120}, {0, 1, 0, 120}, {1, 1, 0, 120}},
      {{2, 0}, {0, -1}, {2, 0}},
      {{0, 4}, {0, 2, 2}, {0, 2, 2}},
  };
  for (const auto& c : cas) {
    Construction b;
    // Every extent is left free, so the same builder fits inputs of rank 2 and 3.
    b.entree("x", std::vector<std::int64_t>(c.entree.size(), -1)).sortie("y");
    b.entiers("cible", c.cible);
    b.noeud("Reshape", {"x", "cible"}, {"y"});
    auto m = charger_modele(b.octets());
    ASSERT_TRUE(m.ok()) << m.erreur();
    auto p = preparer_plan(*m, c.entree);
    ASSERT_TRUE(p.ok()) << p.erreur();
    auto r = executer(**p, Tenseur{TypeElement::F32, c.entree, {}, {}});
    ASSERT_TRUE(r.ok()) << r.erreur();
    EXPECT_EQ(r->front().forme, c.attendu);
  }
}

// The weights are taken straight from the model's bytes, around the parser: they must be
// exactly what the parser itself reads, on the two real models.
TEST(Lecture, LesPoidsDesModelesIntegresSontCeuxDuFichier) {
  for (const auto octets : {vartel::ocr::modele_detection(), vartel::ocr::modele_reconnaissance()}) {
    ::onnx::ModelProto proto;
    ASSERT_TRUE(proto.ParseFromArray(octets.data(), static_cast<int>(octets.size())));
    auto m = charger_modele(octets);
    ASSERT_TRUE(m.ok()) << m.erreur();
    std::size_t comptes = 0;
    // The lambda returns void, so its ASSERT is allowed, but it leaves the lambda alone and the
    // loop goes on with the next tensor. Tensors that are not raw floats are passed over and not
    // counted.
    auto comparer = [&](const std::string& nom, const ::onnx::TensorProto& lu) {
      if (!lu.has_raw_data() || lu.data_type() != ::onnx::TensorProto::FLOAT) return;
      const Tenseur& t = *(*m)->poids.at(nom);
      // The sizes must agree first, or memcmp could read past the shorter buffer.
      ASSERT_EQ(t.f.size() * sizeof(float), lu.raw_data().size()) << nom;
      EXPECT_EQ(std::memcmp(t.f.data(), lu.raw_data().data(), lu.raw_data().size()), 0) << nom;
      ++comptes;
    };
    for (const auto& init : proto.graph().initializer()) comparer(init.name(), init);
    for (const auto& n : proto.graph().node())  // these models keep their weights in Constant nodes
      if (n.op_type() == "Constant" && n.attribute_size() == 1 && n.attribute(0).has_t()) comparer(n.output(0), n.attribute(0).t());
    // Without a minimum count, the test would pass even if no tensor had suited the comparison.
    EXPECT_GT(comptes, 100u);
    // and the parser was handed the graph alone, the weights left where they are
    auto a_part = mettre_poids_a_part(octets);
    ASSERT_TRUE(a_part);
    // What the parser receives must be under a tenth of the file, which can hold only if the bulk
    // of the weights was left out.
    EXPECT_LT(a_part->modele.size(), octets.size() / 10);
    std::size_t tenseurs = 0;
    for (const auto& n : proto.graph().node())
      for (const auto& a : n.attribute()) tenseurs += a.has_t();
    // One entry is expected for each tensor attribute, whatever its node, so that the list can be
    // matched with the attributes by position.
    EXPECT_EQ(a_part->attributs.size(), tenseurs);
  }
}

// The build writes the built-in models with their raw data on aligned places: the padding
// is skipped by the parser and by the weights' own reading, and the model computes the same.
TEST(Lecture, LesPoidsAlignesSeLisentCommeLesAutres) {
  for (const char* forme : {"raw", "constant"}) {
    SCOPED_TRACE(forme);
    const auto octets = addition(forme);
    for (std::size_t alignement : {4u, 64u}) {
      const auto aligne = aligner_poids(octets, alignement);
      ASSERT_TRUE(aligne);
      // A view into the aligned buffer, not a copy; that buffer has to outlive the separated
      // weights, whose addresses are measured against it below.
      const std::span<const std::uint8_t> vue(reinterpret_cast<const std::uint8_t*>(aligne->data()), aligne->size());
      ::onnx::ModelProto proto;
      ASSERT_TRUE(proto.ParseFromArray(aligne->data(), static_cast<int>(aligne->size())));
      auto a_part = mettre_poids_a_part(vue);
      ASSERT_TRUE(a_part);
      std::size_t bruts = 0;
      // The braces copy the two lists, but their entries still point into the file's bytes, so the
      // subtraction below stays within one buffer.
      for (const auto& listes : {a_part->initialiseurs, a_part->attributs})
        for (const auto& b : listes)
          if (b) {
            ++bruts;
            // The place is measured from the start of the file, not as a memory address: at 64, an
            // offset of 128 passes and 132 does not.
            EXPECT_EQ(static_cast<std::size_t>(b->data() - aligne->data()) % alignement, 0u);
          }
      // The model has one weight, so one raw block must be found across both lists; with none, the
      // alignment check above would not have run.
      EXPECT_EQ(bruts, 1u);
      EXPECT_EQ(lancer({vue.begin(), vue.end()}, {3}, {10, 20, 30}), (std::vector<float>{11, 22, 33}));
    }
    // With three bytes cut from the end, a declared length runs past the data, and the result must
    // be empty rather than a partly written model.
    const std::vector<std::uint8_t> tronque(octets.begin(), octets.end() - 3);
    EXPECT_FALSE(aligner_poids(tronque, 64));
  }
}
