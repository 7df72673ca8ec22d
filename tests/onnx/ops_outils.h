#pragma once
// Small builders for the operator tests: tensors, nodes, and calls through the public entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <span>
#include <vector>

#include "operateurs.h"

namespace vartel::onnx::essai {

inline Tenseur tf(Forme forme, Valeurs valeurs) {
  Tenseur t;
  t.type = TypeElement::F32;
  t.forme = std::move(forme);
  t.f = std::move(valeurs);
  return t;
}

inline Tenseur ti(Forme forme, std::vector<std::int64_t> valeurs) {
  Tenseur t;
  t.type = TypeElement::I64;
  t.forme = std::move(forme);
  t.i = std::move(valeurs);
  return t;
}

// 0, 1, 2, ... in the given shape.
inline Tenseur suite(Forme forme, float debut = 0.0f, float pas = 1.0f) {
  std::vector<float> v(static_cast<std::size_t>(produit(forme)));
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = debut + pas * static_cast<float>(k);
  return tf(std::move(forme), std::move(v));
}

inline Noeud noeud(std::string op, std::map<std::string, ValeurAttribut> attributs = {}, std::string nom = "n") {
  Noeud n;
  n.op = std::move(op);
  n.nom = std::move(nom);
  n.attributs = std::move(attributs);
  n.sorties = {"y"};
  return n;
}

using Ints = std::vector<std::int64_t>;
using Floats = std::vector<float>;

// Inputs are given as optional tensors: nullopt is an absent input.
using Entrees = std::vector<std::optional<Tenseur>>;

inline std::vector<const Tenseur*> pointeurs(const Entrees& entrees) {
  std::vector<const Tenseur*> p;
  for (const auto& e : entrees) p.push_back(e ? &*e : nullptr);
  return p;
}

inline Resultat<std::vector<Tenseur>> executer(const Noeud& n, const Entrees& entrees, int opset) {
  const auto p = pointeurs(entrees);
  return executer_reference(n, p, opset);
}

// Shape inference where `constantes[k]` says whether input k's value is known.
inline Resultat<std::vector<InfoSortie>> inferer(const Noeud& n, const Entrees& entrees, int opset,
                                                 std::vector<bool> constantes = {}) {
  std::vector<InfoEntree> infos(entrees.size());
  std::vector<const InfoEntree*> p(entrees.size(), nullptr);
  for (std::size_t k = 0; k < entrees.size(); ++k) {
    if (!entrees[k]) continue;
    const bool connue = k < constantes.size() ? constantes[k] : true;
    infos[k] = {entrees[k]->type, entrees[k]->forme, connue ? &*entrees[k] : nullptr};
    p[k] = &infos[k];
  }
  return inferer_sorties(n, p, opset);
}

// Runs a node that must succeed and gives its first output; shape inference must agree with it.
inline Tenseur un(const Noeud& n, const Entrees& entrees, int opset) {
  auto r = executer(n, entrees, opset);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.erreur());
  if (!r.ok() || r->empty()) return {};
  auto s = inferer(n, entrees, opset);
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.erreur());
  if (s.ok()) {
    EXPECT_EQ((*s)[0].forme, (*r)[0].forme);
    EXPECT_EQ((*s)[0].type, (*r)[0].type);
  }
  return (*r)[0];
}

inline void attendre_proche(std::span<const float> obtenu, std::span<const float> attendu, float tolerance = 1e-5f) {
  ASSERT_EQ(obtenu.size(), attendu.size());
  for (std::size_t k = 0; k < obtenu.size(); ++k) {
    if (std::isnan(attendu[k])) {
      EXPECT_TRUE(std::isnan(obtenu[k])) << "at " << k;
      continue;
    }
    EXPECT_NEAR(obtenu[k], attendu[k], tolerance * std::max(1.0f, std::fabs(attendu[k]))) << "at " << k;
  }
}
inline void attendre_proche(std::span<const float> obtenu, std::initializer_list<float> attendu,
                            float tolerance = 1e-5f) {
  attendre_proche(obtenu, std::span<const float>(attendu.begin(), attendu.size()), tolerance);
}

// The error text of a node that must fail, checked to name the node.
inline std::string erreur_de(const Noeud& n, const Entrees& entrees, int opset) {
  auto r = executer(n, entrees, opset);
  EXPECT_FALSE(r.ok());
  if (r.ok()) return {};
  EXPECT_NE(r.erreur().find(n.op), std::string::npos) << r.erreur();
  if (!n.nom.empty()) {
    EXPECT_NE(r.erreur().find("'" + n.nom + "'"), std::string::npos) << r.erreur();
  }
  return r.erreur();
}

// One node run, compared with values computed by hand.
struct Cas {
  const char* titre;
  Noeud noeud;
  Entrees entrees;
  int opset;
  Tenseur attendu;
};

inline void verifier(const std::vector<Cas>& cas) {
  for (const auto& c : cas) {
    SCOPED_TRACE(c.titre);
    const Tenseur y = un(c.noeud, c.entrees, c.opset);
    EXPECT_EQ(y.type, c.attendu.type);
    EXPECT_EQ(y.forme, c.attendu.forme);
    attendre_proche(y.f, c.attendu.f);
    EXPECT_EQ(y.i, c.attendu.i);
  }
}

// One node that must fail, with a piece of the expected error text.
struct CasErreur {
  const char* titre;
  Noeud noeud;
  Entrees entrees;
  int opset;
  const char* texte;
};

inline void verifier_erreurs(const std::vector<CasErreur>& cas) {
  for (const auto& c : cas) {
    SCOPED_TRACE(c.titre);
    const std::string e = erreur_de(c.noeud, c.entrees, c.opset);
    EXPECT_NE(e.find(c.texte), std::string::npos) << e;
  }
}

}  // namespace vartel::onnx::essai
