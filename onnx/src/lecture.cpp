// Reading ONNX bytes into a Modele: nodes, weights (initializers and Constant nodes), inputs.
// Sections: raw values and weights kept in place · constants and graph inputs · graph checks · the
// weights cache · loading.
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>

#include "graphe.h"
#include "poids_a_part.h"
#include "preparation.h"
#include "onnx.pb.h"

namespace vartel::onnx {

namespace {

// Both ends are accepted; charger tests the version against them before narrowing it to int.
constexpr int kOpsetMin = 9;
constexpr int kOpsetMax = 17;

// Copies with memcpy because the view may start at an address not aligned for T. The division
// drops trailing bytes that do not fill a value: 10 bytes read as float give 2 values.
template <class T>
std::vector<T> lire_brut(std::string_view brut) {
  std::vector<T> v(brut.size() / sizeof(T));
  if (!v.empty()) std::memcpy(v.data(), brut.data(), v.size() * sizeof(T));
  return v;
}

// f32 raw data read where it lies: bytes that outlive the model, on a little-endian machine,
// at a place a float may be read from; none otherwise.
std::optional<Valeurs> en_place(std::string_view brut, bool durables) {
  // With no view, lire_tenseur falls back to copying the same bytes, so a refusal here costs
  // memory and never fails the load.
  if (!durables || std::endian::native != std::endian::little || brut.size() % sizeof(float) != 0 ||
      reinterpret_cast<std::uintptr_t>(brut.data()) % alignof(float) != 0)
    return std::nullopt;
  // Only read: the weights are const tensors, and the bytes may lie in read-only memory.
  return Valeurs::vue(const_cast<float*>(reinterpret_cast<const float*>(brut.data())), brut.size() / sizeof(float));
}

// `a_part`: the raw data when it was left out of the parsed bytes, a view of the model's.
Resultat<Tenseur> lire_tenseur(const ::onnx::TensorProto& t, std::optional<std::string_view> a_part = std::nullopt,
                               bool durables = false) {
  // Turns one tensor message into a Tenseur holding its values either in `f` (F32) or in `i`
  // (I64), whatever the stored width. The sizes are checked first, then the number of values read
  // is compared with them.
  Tenseur r;
  for (auto d : t.dims()) {
    if (d < 0) return echec("tensor " + t.name() + " has a negative size");
    r.forme.push_back(d);
  }
  const auto borne = produit_borne(r.forme);
  if (!borne) return echec("tensor " + t.name() + " is too large");
  const std::int64_t n = *borne;
  if (t.data_location() == ::onnx::TensorProto::EXTERNAL) return echec("tensor " + t.name() + " keeps its data outside the model");
  // Data set aside wins over the message's own field, which no longer carries it. A view that is
  // present but empty still counts as raw data, so the typed lists are not consulted.
  const bool brut = a_part || t.has_raw_data();
  const std::string_view donnees = a_part ? *a_part : std::string_view(t.raw_data());
  using TP = ::onnx::TensorProto;
  switch (t.data_type()) {
    case TP::FLOAT:
      r.type = TypeElement::F32;
      // Only data set aside may be viewed in place. The message's own raw_data belongs to the
      // proto, a local of charger, and a view of it would dangle once loading returns.
      if (auto v = a_part ? en_place(donnees, durables) : std::nullopt) r.f = std::move(*v);
      else r.f = brut ? lire_brut<float>(donnees) : std::vector<float>(t.float_data().begin(), t.float_data().end());
      break;
    // Doubles are narrowed to float, so precision beyond 32 bits is lost.
    case TP::DOUBLE: {
      r.type = TypeElement::F32;
      std::vector<double> d = brut ? lire_brut<double>(donnees)
                                   : std::vector<double>(t.double_data().begin(), t.double_data().end());
      r.f.assign(d.begin(), d.end());
      break;
    }
    case TP::INT64:
      r.type = TypeElement::I64;
      r.i = brut ? lire_brut<std::int64_t>(donnees)
                 : std::vector<std::int64_t>(t.int64_data().begin(), t.int64_data().end());
      break;
    case TP::INT32:
    case TP::INT16:
    case TP::INT8:
    case TP::UINT8:
    case TP::UINT16:
    case TP::BOOL: {
      r.type = TypeElement::I64;
      // Protobuf keeps all these narrow types in int32_data, one entry per element, so without raw
      // data a single copy serves them all.
      if (!brut) {
        r.i.assign(t.int32_data().begin(), t.int32_data().end());
        break;
      }
      // Raw data is packed at the element's own width, so both width and sign must match before
      // widening to 64 bits: the byte 0xFF becomes -1 as INT8 but 255 as UINT8. The last branch
      // takes UINT8 and BOOL, one byte each.
      const std::string_view b = donnees;
      if (t.data_type() == TP::INT32) {
        auto v = lire_brut<std::int32_t>(b);
        r.i.assign(v.begin(), v.end());
      } else if (t.data_type() == TP::INT16) {
        auto v = lire_brut<std::int16_t>(b);
        r.i.assign(v.begin(), v.end());
      } else if (t.data_type() == TP::UINT16) {
        auto v = lire_brut<std::uint16_t>(b);
        r.i.assign(v.begin(), v.end());
      } else if (t.data_type() == TP::INT8) {
        auto v = lire_brut<std::int8_t>(b);
        r.i.assign(v.begin(), v.end());
      } else {
        auto v = lire_brut<std::uint8_t>(b);
        r.i.assign(v.begin(), v.end());
      }
      break;
    }
    default:
      return echec("tensor " + t.name() + " has an unsupported element type " + std::to_string(t.data_type()));
  }
  // A FLOAT tensor of shape {2, 3} needs 6 values, so 24 raw bytes pass and 20 bytes, giving 5,
  // are refused. Past this check the stored length agrees with the shape.
  const std::int64_t lu = r.type == TypeElement::F32 ? static_cast<std::int64_t>(r.f.size())
                                                     : static_cast<std::int64_t>(r.i.size());
  if (lu != n)
    return echec("tensor " + t.name() + " holds " + std::to_string(lu) + " values for " + std::to_string(n));
  return r;
}

// `a_part` and `durables` matter only to a TENSOR attribute, which goes through lire_tenseur. An
// attribute of a type not listed fails the whole load instead of being skipped, and charger puts
// the node's name before the error.
Resultat<ValeurAttribut> lire_attribut(const ::onnx::AttributeProto& a, std::optional<std::string_view> a_part,
                                       bool durables) {
  using AP = ::onnx::AttributeProto;
  switch (a.type()) {
    case AP::INT: return ValeurAttribut{static_cast<std::int64_t>(a.i())};
    case AP::FLOAT: return ValeurAttribut{a.f()};
    case AP::STRING: return ValeurAttribut{a.s()};
    case AP::INTS: return ValeurAttribut{std::vector<std::int64_t>(a.ints().begin(), a.ints().end())};
    case AP::FLOATS: return ValeurAttribut{std::vector<float>(a.floats().begin(), a.floats().end())};
    case AP::TENSOR: {
      auto t = lire_tenseur(a.t(), a_part, durables);
      VARTEL_PROPAGER(t);
      return ValeurAttribut{std::move(*t)};
    }
    default: return echec("attribute " + a.name() + " has an unsupported type");
  }
}

}  // namespace

// Names a node for error messages: its own name, else its first output, else an empty string. It
// is called before the outputs are checked, so it must cope with a node that has none.
std::string designer(const Noeud& n) {
  return n.op + " node \"" + (n.nom.empty() ? (n.sorties.empty() ? std::string() : n.sorties[0]) : n.nom) + "\"";
}

namespace {

// The value of a Constant node, whichever attribute carries it.
// Takes the value out of the node, which is dropped: weights are not copied again.
Resultat<Tenseur> valeur_constante(Noeud& n) {
  // Name and held type must both match; an attribute that fits neither is passed over. Single
  // values get the empty shape {}, while lists get one dimension: three floats give the shape {3}.
  // After a tensor is moved out, the node's "value" attribute must not be read again.
  for (auto& [nom, v] : n.attributs) {
    if (nom == "value" && std::holds_alternative<Tenseur>(v)) return std::move(std::get<Tenseur>(v));
    if (nom == "value_float" && std::holds_alternative<float>(v))
      return Tenseur{TypeElement::F32, {}, {std::get<float>(v)}, {}};
    if (nom == "value_int" && std::holds_alternative<std::int64_t>(v))
      return Tenseur{TypeElement::I64, {}, {}, {std::get<std::int64_t>(v)}};
    if (nom == "value_floats" && std::holds_alternative<std::vector<float>>(v)) {
      const auto& f = std::get<std::vector<float>>(v);
      return Tenseur{TypeElement::F32, {static_cast<std::int64_t>(f.size())}, f, {}};
    }
    if (nom == "value_ints" && std::holds_alternative<std::vector<std::int64_t>>(v)) {
      const auto& i = std::get<std::vector<std::int64_t>>(v);
      return Tenseur{TypeElement::I64, {static_cast<std::int64_t>(i.size())}, {}, i};
    }
  }
  return echec(designer(n) + " has no value this runner can read");
}

// Graph inputs accept FLOAT and INT64 only, a narrower choice than for weights, where lire_tenseur
// converts other types.
Resultat<ValeurGraphe> lire_entree(const ::onnx::ValueInfoProto& v) {
  ValeurGraphe e;
  e.nom = v.name();
  if (!v.type().has_tensor_type()) return echec("input " + v.name() + " is not a tensor");
  const auto& tt = v.type().tensor_type();
  if (tt.elem_type() == ::onnx::TensorProto::FLOAT) e.type = TypeElement::F32;
  else if (tt.elem_type() == ::onnx::TensorProto::INT64) e.type = TypeElement::I64;
  else return echec("input " + v.name() + " has an unsupported element type " + std::to_string(tt.elem_type()));
  // A dimension with a symbolic name or no value becomes -1: {1, 3, H, W} is stored as {1, 3, -1,
  // -1}. An input without any shape keeps an empty `forme`, the same as one declared with no
  // dimensions.
  if (tt.has_shape())
    for (const auto& d : tt.shape().dim()) e.forme.push_back(d.has_dim_value() ? d.dim_value() : -1);
  return e;
}

// One pass in node order: `connus` starts with weights and graph inputs and grows with each node's
// outputs. A node reading a value made later, or by itself, is therefore refused, which is what
// guarantees the topological order of `noeuds`.
Resultat<void> verifier_graphe(const Modele& m) {
  std::unordered_set<std::string> connus;
  for (const auto& [nom, p] : m.poids) connus.insert(nom);
  for (const auto& e : m.entrees) connus.insert(e.nom);
  for (const auto& n : m.noeuds) {
    // An empty name stands for an optional input left out, so it needs no producer.
    for (const auto& e : n.entrees)
      if (!e.empty() && !connus.count(e)) return echec(designer(n) + " reads \"" + e + "\", which nothing produces");
    // Every value has one producer: a second one would leave the plan's shapes and constants
    // describing a tensor other than the one computed.
    if (n.sorties.empty() || n.sorties[0].empty()) return echec(designer(n) + " names no output");
    // insert reports false for a name already known, so this also refuses a node that overwrites a
    // weight or a graph input. Outputs after the first may be unnamed.
    for (const auto& s : n.sorties)
      if (!s.empty() && !connus.insert(s).second)
        return echec(designer(n) + " writes \"" + s + "\", which is already produced");
  }
  if (m.sorties.empty()) return echec("the graph has no output");
  for (const auto& s : m.sorties)
    if (!connus.count(s)) return echec("the graph output \"" + s + "\" is produced by nothing");
  return {};
}

}  // namespace

namespace {

// Every model's cache, for the sources dropped between readings. Never destroyed: a model
// may outlive the other statics.
struct Caches {
  // Guards `tous`. oublier takes this lock first and then each cache's `verrou_`; taking them in
  // the opposite order elsewhere could deadlock.
  std::mutex verrou;
  std::set<const CachePoids*> tous;
};
Caches& caches() {
  static auto* c = new Caches;
  return *c;
}

}  // namespace

CachePoids::CachePoids() {
  std::lock_guard<std::mutex> l(caches().verrou);
  caches().tous.insert(this);
}

// Waits for any oublier in progress, so the walk over `tous` never meets a cache already
// destroyed.
CachePoids::~CachePoids() {
  std::lock_guard<std::mutex> l(caches().verrou);
  caches().tous.erase(this);
}

// Returns null when the key is absent. The pointer is copied under the lock, so the value stays
// alive for the caller even if oublier then drops the entry.
std::shared_ptr<const void> CachePoids::trouver(const std::string& cle) const {
  std::lock_guard<std::mutex> l(verrou_);
  auto it = valeurs_.find(cle);
  return it == valeurs_.end() ? nullptr : it->second.valeur;
}

std::shared_ptr<const void> CachePoids::ranger(const std::string& cle, std::shared_ptr<const void> valeur) const {
  return ranger(cle, std::move(valeur), false);
}

std::shared_ptr<const void> CachePoids::ranger_source(const std::string& cle, std::shared_ptr<const void> valeur) const {
  return ranger(cle, std::move(valeur), true);
}

// try_emplace leaves an existing entry untouched, its `source` flag included, and the value passed
// in is then discarded. Callers must go on with the returned pointer to share one copy.
std::shared_ptr<const void> CachePoids::ranger(const std::string& cle, std::shared_ptr<const void> valeur,
                                               bool source) const {
  std::lock_guard<std::mutex> l(verrou_);
  return valeurs_.try_emplace(cle, Valeur{std::move(valeur), source}).first->second.valeur;
}

void CachePoids::oublier_l_inutile() { oublier(false); }
void CachePoids::oublier_sources() { oublier(true); }

// Sources are dropped even while someone holds them; their holders keep them alive. Other values
// go only when the cache is the sole owner: one held by the cache and one plan has a count of 2
// and stays. With `sources_seules`, they stay in either case.
void CachePoids::oublier(bool sources_seules) {
  // Freed once the locks are let go.
  std::vector<std::shared_ptr<const void>> liberees;
  std::lock_guard<std::mutex> l(caches().verrou);
  for (const CachePoids* c : caches().tous) {
    std::lock_guard<std::mutex> lc(c->verrou_);
    for (auto it = c->valeurs_.begin(); it != c->valeurs_.end();)
      if (it->second.source || (!sources_seules && it->second.valeur.use_count() == 1)) {
        // Moved out before the erase, which would otherwise run the value's destructor under both
        // locks.
        liberees.push_back(std::move(it->second.valeur));
        it = c->valeurs_.erase(it);
      } else {
        ++it;
      }
  }
}

// Counts attributes by has_t, the same test charger uses to advance through the data set aside;
// the two must stay alike for positions to match.
static std::size_t attributs_tenseurs(const ::onnx::GraphProto& g) {
  std::size_t n = 0;
  for (const auto& noeud : g.node())
    for (const auto& a : noeud.attribute()) n += a.has_t();
  return n;
}

namespace {

Resultat<std::shared_ptr<const Modele>> charger(std::span<const std::uint8_t> octets, bool durables) {
  garder_la_memoire_liberee();  // the parser's copy of the weights is reused by the first runs
  ::onnx::ModelProto proto;
  // The upper bound keeps the cast to int in ParseFromArray from overflowing.
  if (octets.empty() || octets.size() > static_cast<std::size_t>(INT32_MAX))
    return echec(std::string("the bytes are not an ONNX model"));
  // The weights are copied once at most, from the bytes into the runner's tensors.
  auto a_part = mettre_poids_a_part(octets);
  // Data set aside is matched to tensors by position alone, so it is used only if both counts
  // agree with the parsed graph.
  bool lu = a_part && proto.ParseFromString(a_part->modele) &&
            static_cast<std::size_t>(proto.graph().initializer_size()) == a_part->initialiseurs.size() &&
            attributs_tenseurs(proto.graph()) == a_part->attributs.size();
  if (!lu) {
    // Cleared so that the reads below take raw data from the full parse. Weights are then copied
    // even when the bytes are durable.
    a_part.reset();
    lu = proto.ParseFromArray(octets.data(), static_cast<int>(octets.size()));
  }
  if (!lu) return echec(std::string("the bytes are not an ONNX model"));
  if (!proto.has_graph()) return echec(std::string("the model has no graph"));

  auto m = std::make_shared<Modele>();
  // Without any import the version is 1, and with imports for other domains only it stays 0; both
  // fall below kOpsetMin and are refused.
  std::int64_t opset = proto.opset_import_size() == 0 ? 1 : 0;
  for (const auto& o : proto.opset_import()) {
    if (!o.domain().empty() && o.domain() != "ai.onnx") continue;
    opset = o.version();
  }
  // Checked at full width: a version of 2^32 + 13 is not opset 13.
  if (opset < kOpsetMin || opset > kOpsetMax)
    return echec("the model's operator set " + std::to_string(opset) + " is outside " + std::to_string(kOpsetMin) +
                 " to " + std::to_string(kOpsetMax));
  m->opset = static_cast<int>(opset);

  const auto& g = proto.graph();
  for (int k = 0; k < g.initializer_size(); ++k) {
    const auto& init = g.initializer(k);
    auto t = lire_tenseur(init, a_part ? a_part->initialiseurs[static_cast<std::size_t>(k)] : std::nullopt, durables);
    VARTEL_PROPAGER(t);
    m->poids[init.name()] = std::make_shared<const Tenseur>(std::move(*t));
  }
  for (const auto& v : g.input()) {
    // Relies on the initializers having been read into `poids` above.
    if (m->poids.count(v.name())) continue;  // older exporters list initializers as inputs
    auto e = lire_entree(v);
    VARTEL_PROPAGER(e);
    m->entrees.push_back(std::move(*e));
  }
  for (const auto& v : g.output()) m->sorties.push_back(v.name());

  // Runs across all nodes, not per node: each tensor attribute must advance it once, even when its
  // entry holds no data, or later tensors would receive another's bytes.
  std::size_t attribut_suivant = 0;
  for (const auto& np : g.node()) {
    Noeud n;
    n.op = np.op_type();
    n.nom = np.name();
    n.entrees.assign(np.input().begin(), np.input().end());
    n.sorties.assign(np.output().begin(), np.output().end());
    if (!np.domain().empty() && np.domain() != "ai.onnx")
      return echec(designer(n) + " belongs to the unsupported domain " + np.domain());
    for (const auto& a : np.attribute()) {
      std::optional<std::string_view> brut;
      if (a_part && a.has_t()) brut = a_part->attributs[attribut_suivant++];
      auto v = lire_attribut(a, brut, durables);
      if (!v) return echec(designer(n) + ": " + v.erreur());
      n.attributs[a.name()] = std::move(*v);
    }
    // The constant joins `poids` and its node is dropped. Graph inputs are searched separately
    // because they are not in `poids`; emplace catches a clash with an initializer or an earlier
    // constant.
    if (n.op == "Constant") {
      auto t = valeur_constante(n);
      VARTEL_PROPAGER(t);
      if (n.sorties.size() != 1 || n.sorties[0].empty()) return echec(designer(n) + " must have one output");
      const bool entree = std::any_of(m->entrees.begin(), m->entrees.end(),
                                      [&](const ValeurGraphe& e) { return e.nom == n.sorties[0]; });
      if (entree || !m->poids.emplace(n.sorties[0], std::make_shared<const Tenseur>(std::move(*t))).second)
        return echec(designer(n) + " writes \"" + n.sorties[0] + "\", which is already produced");
      continue;
    }
    m->noeuds.push_back(std::move(n));
  }
  // Inputs that are also initializers were skipped, so a graph listing only those is refused here.
  if (m->entrees.empty()) return echec(std::string("the graph has no input"));
  auto v = verifier_graphe(*m);
  VARTEL_PROPAGER(v);
  return std::shared_ptr<const Modele>(std::move(m));
}

}  // namespace

// Weights are copied, so the caller may release the bytes once this returns.
Resultat<std::shared_ptr<const Modele>> charger_modele(std::span<const std::uint8_t> octets) {
  return charger(octets, false);
}
// F32 weights may point straight into `octets`, so the caller must keep those bytes in place and
// unchanged for as long as the model or any of its tensors is in use.
Resultat<std::shared_ptr<const Modele>> charger_modele_en_place(std::span<const std::uint8_t> octets) {
  return charger(octets, true);
}

}  // namespace vartel::onnx
