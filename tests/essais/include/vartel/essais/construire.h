/*
 * Builds one protobuf model step by step: inputs, outputs, constant tensors and nodes are added to
 * its graph, then octets() serialises whatever is there. Most calls return the builder so that
 * they chain, while noeud returns the new node for the attribut functions to complete. The tensor
 * helpers all end in ranger, which stores the tensor as an initializer or as the value of a
 * Constant node. Nothing checks the graph along the way.
 */
#pragma once
// Small ONNX models built in the tests, serialised to bytes as a file would hold them.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "onnx.pb.h"

namespace vartel::essais {

class Construction {
 public:
  explicit Construction(std::int64_t opset = 13) {
    m_.set_ir_version(7);
    auto* o = m_.add_opset_import();
    o->set_domain("");
    o->set_version(opset);
  }

  Construction& entree(const std::string& nom, std::vector<std::int64_t> forme) {
    auto* v = m_.mutable_graph()->add_input();
    v->set_name(nom);
    auto* t = v->mutable_type()->mutable_tensor_type();
    t->set_elem_type(::onnx::TensorProto::FLOAT);
    // An empty shape never enters this loop, so the input gets an element type but no shape field.
    for (auto d : forme) {
      auto* dim = t->mutable_shape()->add_dim();
      // Unknown sizes all share the symbol "n", so two of them are declared equal: {-1, 3, -1}
      // becomes n, 3, n.
      if (d < 0) dim->set_dim_param("n"); else dim->set_dim_value(d);
    }
    return *this;
  }
  Construction& sortie(const std::string& nom) {
    m_.mutable_graph()->add_output()->set_name(nom);
    return *this;
  }
  // A weight with random values in [-1, 1], as an initializer or a Constant node.
  Construction& poids(const std::string& nom, std::vector<std::int64_t> forme, bool constante = false,
                      float bas = -1.0f, float haut = 1.0f) {
    // Starting from 1 lets an empty shape give one value, a scalar; {2, 3} gives 6 and a zero size
    // gives none.
    std::int64_t n = 1;
    for (auto d : forme) n *= d;
    std::uniform_real_distribution<float> u(bas, haut);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (auto& x : v) x = u(alea_);
    return valeurs(nom, forme, v, constante);
  }
  Construction& valeurs(const std::string& nom, std::vector<std::int64_t> forme, const std::vector<float>& v,
                        bool constante = false) {
    ::onnx::TensorProto t;
    t.set_name(nom);
    t.set_data_type(::onnx::TensorProto::FLOAT);
    for (auto d : forme) t.add_dims(d);
    // The floats' bytes are copied as they lie in memory; v must hold as many values as the
    // product of forme.
    t.set_raw_data(std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float)));
    ranger(nom, t, constante);
    return *this;
  }
  // A tensor written by hand, in a form the helpers above do not write.
  Construction& tenseur(const ::onnx::TensorProto& t, bool constante = false) {
    ranger(t.name(), t, constante);
    return *this;
  }
  Construction& entiers(const std::string& nom, std::vector<std::int64_t> v) {
    ::onnx::TensorProto t;
    t.set_name(nom);
    t.set_data_type(::onnx::TensorProto::INT64);
    // One dimension, the number of values: {1, -1, 4} is stored with dims {3}.
    t.add_dims(static_cast<std::int64_t>(v.size()));
    for (auto x : v) t.add_int64_data(x);
    ranger(nom, t, false);
    return *this;
  }
  ::onnx::NodeProto& noeud(const std::string& op, std::vector<std::string> entrees, std::vector<std::string> sorties) {
    auto* n = m_.mutable_graph()->add_node();
    n->set_op_type(op);
    // The count already includes this node, so the first one, if a Relu, is named Relu_1.
    n->set_name(op + "_" + std::to_string(m_.graph().node_size()));
    for (auto& e : entrees) n->add_input(e);
    for (auto& s : sorties) n->add_output(s);
    return *n;
  }
  std::vector<std::uint8_t> octets() const {
    std::string s = m_.SerializeAsString();
    return {s.begin(), s.end()};
  }

 private:
  void ranger(const std::string& nom, const ::onnx::TensorProto& t, bool constante) {
    if (!constante) {
      *m_.mutable_graph()->add_initializer() = t;
      return;
    }
    // The Constant takes its place in the node list now, so add it before the nodes that read it:
    // ONNX wants them in topological order.
    auto& n = noeud("Constant", {}, {nom});
    auto* a = n.add_attribute();
    a->set_name("value");
    a->set_type(::onnx::AttributeProto::TENSOR);
    *a->mutable_t() = t;
  }
  ::onnx::ModelProto m_;
  // Fixed seed: the same calls to poids give the same weights, but one more call in between
  // changes those drawn after it.
  std::mt19937 alea_{7};
};

inline void attribut(::onnx::NodeProto& n, const std::string& nom, std::vector<std::int64_t> v) {
  auto* a = n.add_attribute();
  a->set_name(nom);
  a->set_type(::onnx::AttributeProto::INTS);
  for (auto x : v) a->add_ints(x);
}
// The argument's type picks the overload; a plain int or double fits this one and the float one
// equally and does not compile, so write std::int64_t{1} or 0.5f.
inline void attribut(::onnx::NodeProto& n, const std::string& nom, std::int64_t v) {
  auto* a = n.add_attribute();
  a->set_name(nom);
  a->set_type(::onnx::AttributeProto::INT);
  a->set_i(v);
}
inline void attribut(::onnx::NodeProto& n, const std::string& nom, float v) {
  auto* a = n.add_attribute();
  a->set_name(nom);
  a->set_type(::onnx::AttributeProto::FLOAT);
  a->set_f(v);
}

}  // namespace vartel::essais
