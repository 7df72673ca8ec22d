/*
 * Gathers what the operators share: error text naming the node, typed attribute reading, axis
 * checks, broadcast shapes and strides, and tensor set-up. The attribute readers look a name up
 * through trouver, then try the stored types in turn, so a value of an unusable type reads like a
 * missing one. For an element loop, diffuser fixes the output shape, and pas_contigus and
 * pas_diffuses turn shapes into the strides that parcourir walks.
 */
#include "commun.h"

#include <cmath>
#include <limits>

namespace vartel::onnx::ops {

std::string decrire(const Noeud& noeud) {
  std::string texte = noeud.op + " node";
  if (!noeud.nom.empty()) texte += " '" + noeud.nom + "'";
  return texte;
}

// Puts decrire in front, giving for example "Cast node 'c1': the attribute 'to' is missing".
Echec<std::string> erreur(const Noeud& noeud, const std::string& message) {
  return echec(decrire(noeud) + ": " + message);
}

namespace {

// The pointer refers into the node's own map, so it is good only while that attribute stays there.
const ValeurAttribut* trouver(const Noeud& noeud, const char* nom) {
  auto it = noeud.attributs.find(nom);
  return it == noeud.attributs.end() ? nullptr : &it->second;
}

// Saturating float to integer, NaN giving 0: attribute and tensor values come from files.
std::int64_t vers_entier(double v) {
  if (std::isnan(v)) return 0;
  // Casting a double outside the int64 range is undefined, so the cutoffs sit just inside 2^63
  // (about 9.223e18); values between the two also saturate.
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

bool a_attribut(const Noeud& noeud, const char* nom) { return trouver(noeud, nom) != nullptr; }

std::optional<std::int64_t> attr_entier(const Noeud& noeud, const char* nom) {
  const ValeurAttribut* v = trouver(noeud, nom);
  if (!v) return std::nullopt;
  if (auto e = std::get_if<std::int64_t>(v)) return *e;
  // A float attribute of 2.9 reads as 2, and -2.9 as -2.
  if (auto r = std::get_if<float>(v)) return vers_entier(*r);
  return std::nullopt;
}

std::int64_t attr_entier(const Noeud& noeud, const char* nom, std::int64_t defaut) {
  return attr_entier(noeud, nom).value_or(defaut);
}

float attr_reel(const Noeud& noeud, const char* nom, float defaut) {
  const ValeurAttribut* v = trouver(noeud, nom);
  if (!v) return defaut;
  if (auto r = std::get_if<float>(v)) return *r;
  if (auto e = std::get_if<std::int64_t>(v)) return static_cast<float>(*e);
  return defaut;
}

std::string attr_texte(const Noeud& noeud, const char* nom, const std::string& defaut) {
  const ValeurAttribut* v = trouver(noeud, nom);
  if (!v) return defaut;
  if (auto s = std::get_if<std::string>(v)) return *s;
  return defaut;
}

std::optional<std::vector<std::int64_t>> attr_entiers(const Noeud& noeud, const char* nom) {
  const ValeurAttribut* v = trouver(noeud, nom);
  if (!v) return std::nullopt;
  if (auto e = std::get_if<std::vector<std::int64_t>>(v)) return *e;
  if (auto r = std::get_if<std::vector<float>>(v)) {
    std::vector<std::int64_t> e;
    for (float x : *r) e.push_back(vers_entier(x));
    return e;
  }
  if (auto e = std::get_if<std::int64_t>(v)) return std::vector<std::int64_t>{*e};
  return std::nullopt;
}

std::vector<std::int64_t> attr_entiers(const Noeud& noeud, const char* nom, std::vector<std::int64_t> defaut) {
  auto v = attr_entiers(noeud, nom);
  return v ? std::move(*v) : std::move(defaut);
}

std::optional<std::vector<float>> attr_reels(const Noeud& noeud, const char* nom) {
  const ValeurAttribut* v = trouver(noeud, nom);
  if (!v) return std::nullopt;
  if (auto r = std::get_if<std::vector<float>>(v)) return *r;
  if (auto e = std::get_if<std::vector<std::int64_t>>(v)) return std::vector<float>(e->begin(), e->end());
  if (auto r = std::get_if<float>(v)) return std::vector<float>{*r};
  return std::nullopt;
}

const Tenseur* attr_tenseur(const Noeud& noeud, const char* nom) {
  const ValeurAttribut* v = trouver(noeud, nom);
  return v ? std::get_if<Tenseur>(v) : nullptr;
}

std::vector<std::int64_t> entiers_de(const Tenseur& t) {
  if (t.type == TypeElement::I64) return t.i;
  std::vector<std::int64_t> e;
  e.reserve(t.f.size());
  for (float x : t.f) e.push_back(vers_entier(x));
  return e;
}

std::vector<float> reels_de(const Tenseur& t) {
  if (t.type == TypeElement::F32) return {t.f.begin(), t.f.end()};
  return std::vector<float>(t.i.begin(), t.i.end());
}

// An absent input is a success holding nullopt, so the caller can tell it from an error and apply
// its own default. A present input must be constant and of rank 0 or 1; a scalar gives a list of
// one.
Resultat<std::optional<std::vector<std::int64_t>>> valeurs_constantes(const Noeud& noeud, Infos entrees, std::size_t k,
                                                                      const char* role) {
  const InfoEntree* e = entree(entrees, k);
  if (!e) return std::optional<std::vector<std::int64_t>>{};
  if (!e->valeur)
    return erreur(noeud, std::string("the ") + role + " (input " + std::to_string(k) +
                             ") must be a constant to fix the output shape");
  if (e->forme.size() > 1)
    return erreur(noeud, std::string("the ") + role + " must be a 1-D tensor, got shape " + texte_forme(e->forme));
  return std::optional<std::vector<std::int64_t>>{entiers_de(*e->valeur)};
}

Resultat<std::int64_t> normaliser_axe(const Noeud& noeud, std::int64_t axe, std::int64_t rang) {
  // For rank 3, -1 becomes 2 while 3 and -4 are refused; rank 0 refuses every axis.
  if (axe < -rang || axe >= rang)
    return erreur(noeud, "axis " + std::to_string(axe) + " is out of range for rank " + std::to_string(rang));
  return axe < 0 ? axe + rang : axe;
}

Resultat<std::vector<std::int64_t>> normaliser_axes(const Noeud& noeud, const std::vector<std::int64_t>& axes,
                                                    std::int64_t rang) {
  std::vector<std::int64_t> sortie;
  std::vector<bool> vu(static_cast<std::size_t>(rang), false);
  for (auto a : axes) {
    auto n = normaliser_axe(noeud, a, rang);
    VARTEL_PROPAGER(n);
    // Duplicates are looked for after normalising: with rank 4, the axes {1, -3} both mean 1 and
    // clash.
    if (vu[static_cast<std::size_t>(*n)]) return erreur(noeud, "axis " + std::to_string(a) + " is given twice");
    vu[static_cast<std::size_t>(*n)] = true;
    sortie.push_back(*n);
  }
  return sortie;
}

Resultat<Forme> diffuser(const Noeud& noeud, const Forme& a, const Forme& b) {
  const std::size_t r = std::max(a.size(), b.size());
  Forme sortie(r);
  for (std::size_t k = 0; k < r; ++k) {
    // Shapes are aligned on their last axis and missing leading axes count as 1. For [8,1,6] and
    // [7,1], r is 3 and the result is [8,7,6]. The test adds before subtracting because the sizes
    // are unsigned. An extent of 0 against 1 gives 0.
    const std::int64_t da = k + a.size() >= r ? a[k + a.size() - r] : 1;
    const std::int64_t db = k + b.size() >= r ? b[k + b.size() - r] : 1;
    if (da == db || db == 1) {
      sortie[k] = da;
    } else if (da == 1) {
      sortie[k] = db;
    } else {
      return erreur(noeud, "shapes " + texte_forme(a) + " and " + texte_forme(b) + " do not broadcast");
    }
  }
  return sortie;
}

std::string texte_forme(const Forme& forme) {
  std::string t = "[";
  for (std::size_t k = 0; k < forme.size(); ++k) {
    if (k) t += ", ";
    t += std::to_string(forme[k]);
  }
  return t + "]";
}

std::vector<std::int64_t> pas_contigus(const Forme& forme) {
  std::vector<std::int64_t> pas(forme.size(), 1);
  // Built from the last axis back: [2,3,4] gives [12,4,1]. Ranks 0 and 1 skip the loop.
  for (std::size_t k = forme.size(); k-- > 1;) pas[k - 1] = pas[k] * forme[k];
  return pas;
}

std::vector<std::int64_t> pas_diffuses(const Forme& entree, const Forme& sortie) {
  const auto contigus = pas_contigus(entree);
  std::vector<std::int64_t> pas(sortie.size(), 0);
  // The output rank must be at least the input rank, or this unsigned difference wraps. Reading
  // [3,1] into [2,3,4] gives the strides [0,1,0].
  const std::size_t decalage = sortie.size() - entree.size();
  for (std::size_t k = 0; k < entree.size(); ++k) pas[k + decalage] = entree[k] == 1 ? 0 : contigus[k];
  return pas;
}

// infos gets its full size before any address is taken, so the entries of pointeurs stay valid;
// growing infos later would break them. Absent tensors stay nullptr. The tensors themselves are
// borrowed and must outlive this object.
InfosConnues::InfosConnues(Tenseurs tenseurs) : infos(tenseurs.size()), pointeurs(tenseurs.size(), nullptr) {
  for (std::size_t k = 0; k < tenseurs.size(); ++k) {
    if (!tenseurs[k]) continue;
    infos[k] = InfoEntree{tenseurs[k]->type, tenseurs[k]->forme, tenseurs[k]};
    pointeurs[k] = &infos[k];
  }
}

void preparer(Tenseur& t, TypeElement type, const Forme& forme) {
  t.type = type;
  t.forme = forme;
  const auto n = static_cast<std::size_t>(produit(forme));
  if (type == TypeElement::F32) {
    // Only the vector matching the type is filled; the other is emptied so no values from an
    // earlier use remain.
    t.f.assign(n, 0.0f);
    t.i.clear();
  } else {
    t.i.assign(n, 0);
    t.f.clear();
  }
}

}  // namespace vartel::onnx::ops
