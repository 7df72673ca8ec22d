// Folding a model's batch normalisations and per-channel scales into its convolutions once,
// when the program is built: every plan of the built-in models made that fold again, some
// milliseconds of copies and products per process for each model. The folded weights are the
// ones a plan computes, by the same code, so the plans of the folded model run the same sums.
// The convolutions' weights are laid out for the matrix product then too, beside them: a
// process laid out about ten megabytes of them, into fresh memory, at each start.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "commun.h"
#include "onnx.pb.h"
#include "plis.h"
#include "preparation.h"
#include "produit_matrices.h"

namespace vartel::onnx {

namespace {

void ajouter_tenseur(::onnx::GraphProto& g, const std::string& nom, const Tenseur& t) {
  auto* init = g.add_initializer();
  init->set_name(nom);
  init->set_data_type(::onnx::TensorProto::FLOAT);
  for (auto d : t.forme) init->add_dims(d);
  std::string brut(t.f.size() * sizeof(float), '\0');
  std::memcpy(brut.data(), t.f.data(), brut.size());
  init->set_raw_data(std::move(brut));
}

// Each fold: the convolution takes the last absorbed node's output, and its folded weights.
Resultat<void> appliquer(::onnx::GraphProto& g, const std::vector<PliAffine>& plis) {
  std::unordered_map<std::string, int> producteur;
  for (int k = 0; k < g.node_size(); ++k)
    if (g.node(k).output_size() > 0) producteur[g.node(k).output(0)] = k;
  std::unordered_set<int> retires;
  for (const auto& p : plis) {
    const auto it = producteur.find(p.sortie);
    if (it == producteur.end() || p.absorbees.empty()) return echec("no node writes \"" + p.sortie + "\"");
    for (const auto& a : p.absorbees) {
      const auto j = producteur.find(a);
      if (j == producteur.end()) return echec("no node writes \"" + a + "\"");
      retires.insert(j->second);
    }
    auto* conv = g.mutable_node(it->second);
    conv->set_output(0, p.absorbees.back());
    if (!p.poids || !p.biais) continue;
    const std::string w = p.sortie + "#poids_plies", b = p.sortie + "#biais_plie";
    ajouter_tenseur(g, w, *p.poids);
    ajouter_tenseur(g, b, *p.biais);
    conv->set_input(1, w);
    if (conv->input_size() > 2) conv->set_input(2, b);
    else conv->add_input(b);
  }
  google::protobuf::RepeatedPtrField<::onnx::NodeProto> gardes;
  for (int k = 0; k < g.node_size(); ++k)
    if (!retires.count(k)) gardes.Add()->Swap(g.mutable_node(k));
  g.mutable_node()->Swap(&gardes);
  return {};
}

// Constants and initializers nothing reads any longer (the weights before folding, the
// normalisations' parameters), and the graph inputs that named them.
void retirer_constantes_lues_par_rien(::onnx::GraphProto& g) {
  std::unordered_set<std::string> lus;
  for (const auto& n : g.node())
    for (const auto& e : n.input()) lus.insert(e);
  for (const auto& s : g.output()) lus.insert(s.name());
  google::protobuf::RepeatedPtrField<::onnx::NodeProto> noeuds;
  for (auto& n : *g.mutable_node())
    if (n.op_type() != "Constant" || n.output_size() != 1 || lus.count(n.output(0))) noeuds.Add()->Swap(&n);
  g.mutable_node()->Swap(&noeuds);
  std::unordered_set<std::string> retires;
  google::protobuf::RepeatedPtrField<::onnx::TensorProto> inits;
  for (auto& t : *g.mutable_initializer()) {
    if (lus.count(t.name())) inits.Add()->Swap(&t);
    else retires.insert(t.name());
  }
  g.mutable_initializer()->Swap(&inits);
  google::protobuf::RepeatedPtrField<::onnx::ValueInfoProto> entrees;
  for (auto& v : *g.mutable_input())
    if (!retires.count(v.name())) entrees.Add()->Swap(&v);
  g.mutable_input()->Swap(&entrees);
}

}  // namespace

Resultat<std::string> ranger_poids_des_convolutions(std::span<const std::uint8_t> octets) {
  try {
    auto modele = charger_modele(octets);
    VARTEL_PROPAGER(modele);
    const auto& poids = (*modele)->poids;  // initializers and Constant nodes' values, by name
    std::vector<std::pair<std::string, const Tenseur*>> a_ranger;
    std::unordered_set<std::string> vus;
    for (const auto& n : (*modele)->noeuds) {
      if (n.op != "Conv" || n.entrees.size() < 2 || ops::attr_entier(n, "group", 1) != 1) continue;
      const auto it = poids.find(n.entrees[1]);
      if (it == poids.end() || !vus.insert(n.entrees[1]).second) continue;
      const Tenseur& w = *it->second;
      if (w.type != TypeElement::F32 || w.forme.size() != 4 ||
          std::any_of(w.forme.begin(), w.forme.end(), [](std::int64_t d) { return d <= 0; }))
        continue;
      if (!poids.count(nom_poids_ranges(n.entrees[1]))) a_ranger.emplace_back(n.entrees[1], &w);
    }
    ::onnx::ModelProto proto;
    if (!proto.ParseFromArray(octets.data(), static_cast<int>(octets.size())))
      return echec(std::string("the bytes are not an ONNX model"));
    for (const auto& [nom, w] : a_ranger) {
      Tenseur r;
      r.f = ranger_poids_convolution(w->f.data(), w->forme[0], w->forme[1], w->forme[2], w->forme[3]);
      r.forme = {static_cast<std::int64_t>(r.f.size())};
      ajouter_tenseur(*proto.mutable_graph(), nom_poids_ranges(nom), r);
    }
    std::string sortie;
    if (!proto.SerializeToString(&sortie)) return echec(std::string("the model cannot be written"));
    return sortie;
  } catch (const std::exception& e) {
    return echec(std::string("laying out the weights failed: ") + e.what());
  }
}

Resultat<std::string> plier_normalisations(std::span<const std::uint8_t> octets, const Forme& forme) {
  try {
    auto modele = charger_modele(octets);
    VARTEL_PROPAGER(modele);
    GrapheEnPreparation graphe;
    auto rempli = remplir_graphe(graphe, **modele, forme);
    VARTEL_PROPAGER(rempli);
    const auto plis = plis_affines(graphe);
    ::onnx::ModelProto proto;
    if (!proto.ParseFromArray(octets.data(), static_cast<int>(octets.size())))
      return echec(std::string("the bytes are not an ONNX model"));
    auto applique = appliquer(*proto.mutable_graph(), plis);
    VARTEL_PROPAGER(applique);
    retirer_constantes_lues_par_rien(*proto.mutable_graph());
    std::string sortie;
    if (!proto.SerializeToString(&sortie)) return echec(std::string("the folded model cannot be written"));
    return sortie;
  } catch (const std::exception& e) {
    return echec(std::string("folding failed: ") + e.what());
  }
}

}  // namespace vartel::onnx
