/*
 * Turns the account service's JSON bodies into typed records, and names providers and devices for
 * display. Each record is described by a table of Champ entries whose readers write straight into
 * the target's members. lire_corps parses the body, lire_record matches the values to the table,
 * and nested records and lists go through the same path. The first failure stops the reading and
 * reaches the caller as text, without a partial record.
 */
#include "vartel/compte/enregistrements.h"

#include <array>
#include <functional>
#include <span>

#include <nlohmann/json.hpp>

#include "vartel/compte/client.h"
#include "vartel/core/json_strict.h"
#include "vartel/core/unicode.h"

namespace vartel::compte {

namespace {

using nlohmann::json;

// One field of a record: its key, whether it may be missing or null, and how its value is read.
struct Champ {
  std::string_view cle;
  bool optionnel;
  // The readers built below hold a reference to the member they fill, so a Champ must not outlive
  // its record.
  std::function<Resultat<void>(const json&)> lire;
};

std::string elements(std::size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

// Reads an object by its keys, or an array by position; every field's reader runs at most once.
Resultat<void> lire_record(const json& valeur, std::string_view nom, std::span<const Champ> champs) {
  const std::string attendu = "invalid type: expected struct " + std::string(nom);
  // One slot per field, in table order, pointing into valeur; a slot left null means the key was
  // absent.
  std::vector<const json*> trouves(champs.size(), nullptr);
  if (valeur.is_object()) {
    for (auto it = valeur.begin(); it != valeur.end(); ++it) {
      for (std::size_t i = 0; i < champs.size(); ++i) {
        // Keys that match no field are passed over without an error.
        if (it.key() == champs[i].cle) trouves[i] = &it.value();
      }
    }
  } else if (valeur.is_array()) {
    // Position is all an array has to go by, so its length must match exactly. Optional fields
    // need an explicit null: ["google", null] is a Connexion without an email, while ["google"]
    // fails with "invalid length 1, expected struct Connexion with 2 elements".
    if (valeur.size() != champs.size())
      return echec("invalid length " + std::to_string(valeur.size()) + ", expected struct " + std::string(nom) +
                   " with " + elements(champs.size()));
    for (std::size_t i = 0; i < champs.size(); ++i) trouves[i] = &valeur[i];
  } else {
    return echec(attendu);
  }
  // Fields are checked in table order, whatever their order in the body, so the first faulty one
  // in the table decides the error.
  for (std::size_t i = 0; i < champs.size(); ++i) {
    const json* v = trouves[i];
    if (v == nullptr || v->is_null()) {
      // The target member is left untouched, keeping the value it had before the read.
      if (champs[i].optionnel) continue;
      return echec("missing field `" + std::string(champs[i].cle) + "` in struct " + std::string(nom));
    }
    // Null was dealt with above, so a reader called from here never receives it.
    VARTEL_PROPAGER(champs[i].lire(*v));
  }
  return {};
}

// A field reader: the value must pass `accepte`, then `prendre` stores it.
template <class Accepte, class Prendre>
auto lecteur(Accepte accepte, const char* attendu, Prendre prendre) {
  // The two functions are captured by copy because the returned reader outlives this call; attendu
  // is kept as a bare pointer, which suits the string literals passed here.
  return [accepte, attendu, prendre](const json& v) -> Resultat<void> {
    if (!accepte(v)) return echec(std::string("invalid type: expected ") + attendu);
    prendre(v);
    return {};
  };
}

// Cible is a template parameter so that one reader serves both plain and optional text members.
template <class Cible>
auto texte(Cible& cible) {
  return lecteur([](const json& v) { return v.is_string(); }, "a string",
                 [&cible](const json& v) { cible = v.get<std::string>(); });
}
auto booleen(bool& cible) {
  return lecteur([](const json& v) { return v.is_boolean(); }, "a boolean",
                 [&cible](const json& v) { cible = v.get<bool>(); });
}
// Integers only: a fraction, an exponent, a sign or a value past 64 bits is refused.
auto entier(std::uint64_t& cible) {
  return lecteur([](const json& v) { return v.is_number_unsigned(); }, "u64",
                 [&cible](const json& v) { cible = v.get<std::uint64_t>(); });
}
// Whole numbers are accepted too, so a part sent as 1 is stored as 1.0.
auto nombre(double& cible) {
  return lecteur([](const json& v) { return v.is_number(); }, "f64",
                 [&cible](const json& v) { cible = v.get<double>(); });
}
template <class T, class Lecteur>
auto liste(std::vector<T>& cible, Lecteur lire_un) {
  return [&cible, lire_un](const json& v) -> Resultat<void> {
    if (!v.is_array()) return echec(std::string("invalid type: expected a sequence"));
    // Emptied first, so the result holds just the elements of this array, in their order.
    cible.clear();
    for (const json& element : v) {
      T un;
      // One bad element fails the whole list; nothing is skipped. A null element is not filtered
      // here either and goes to lire_un, which refuses it as not being a record.
      VARTEL_PROPAGER(lire_un(element, un));
      cible.push_back(std::move(un));
    }
    return {};
  };
}

Resultat<void> lire_connexion(const json& v, Connexion& c) {
  const Champ champs[] = {{"fournisseur", false, texte(c.fournisseur)}, {"email", true, texte(c.email)}};
  return lire_record(v, "Connexion", champs);
}

// The order of this table is also the order expected when the record comes as an array, so moving
// a line changes which inputs are accepted. The same holds for the other tables.
Resultat<void> lire_compte_valeur(const json& v, Compte& c) {
  const Champ champs[] = {{"nom", true, texte(c.nom)},
                          {"email", true, texte(c.email)},
                          {"emailVerifie", false, booleen(c.emailVerifie)},
                          {"motDePasse", false, booleen(c.motDePasse)},
                          {"connexions", false, liste(c.connexions, lire_connexion)}};
  return lire_record(v, "Compte", champs);
}

Resultat<void> lire_appareil(const json& v, Appareil& a) {
  const Champ champs[] = {{"label", true, texte(a.label)},
                          {"cree_le", false, texte(a.cree_le)},
                          {"vu_le", true, texte(a.vu_le)},
                          {"plateforme", true, texte(a.plateforme)},
                          {"version", true, texte(a.version)}};
  return lire_record(v, "Appareil", champs);
}

Resultat<void> lire_moi_valeur(const json& v, Moi& m) {
  // The list itself is required, but it may be empty.
  const Champ champs[] = {{"appareils", false, liste(m.appareils, lire_appareil)}};
  return lire_record(v, "Moi", champs);
}

Resultat<void> lire_maitrise(const json& v, Maitrise& m) {
  const Champ champs[] = {{"regles", false, entier(m.regles)},
                          {"maitrisees", false, entier(m.maitrisees)},
                          {"part", false, nombre(m.part)}};
  return lire_record(v, "Maitrise", champs);
}

// The whole body as one record.
template <class T, class Lecteur>
Resultat<T> lire_corps(std::string_view corps, Lecteur lire) {
  // The parsed value must stay alive until the read ends, since lire_record works with pointers
  // into it.
  VARTEL_PRENDRE(const json valeur, core::lire_json_strict(corps));
  T record;
  VARTEL_PROPAGER(lire(valeur, record));
  return record;
}

}  // namespace

Resultat<Compte> lire_compte(std::string_view corps) { return lire_corps<Compte>(corps, lire_compte_valeur); }
Resultat<Moi> lire_moi(std::string_view corps) { return lire_corps<Moi>(corps, lire_moi_valeur); }

Resultat<MoiMaitrise> lire_moi_maitrise(std::string_view corps) {
  return lire_corps<MoiMaitrise>(corps, [](const json& v, MoiMaitrise& m) {
    // The inner record needs its own reader: the lambda binds m.maitrise and hands the nested
    // value to lire_maitrise.
    const Champ champs[] = {{"maitrise", false, [&m](const json& x) { return lire_maitrise(x, m.maitrise); }}};
    return lire_record(v, "MoiMaitrise", champs);
  });
}

Resultat<Nom> lire_nom(std::string_view corps) {
  return lire_corps<Nom>(corps, [](const json& v, Nom& n) {
    const Champ champs[] = {{"nom", false, texte(n.nom)}};
    return lire_record(v, "Nom", champs);
  });
}

Resultat<EnvoyeA> lire_envoye_a(std::string_view corps) {
  return lire_corps<EnvoyeA>(corps, [](const json& v, EnvoyeA& e) {
    const Champ champs[] = {{"envoyeA", false, texte(e.envoyeA)}};
    return lire_record(v, "EnvoyeA", champs);
  });
}

Resultat<MotDePasseAjoute> lire_mot_de_passe_ajoute(std::string_view corps) {
  return lire_corps<MotDePasseAjoute>(corps, [](const json& v, MotDePasseAjoute& m) {
    const Champ champs[] = {{"emailVerifie", false, booleen(m.emailVerifie)}};
    return lire_record(v, "MotDePasseAjoute", champs);
  });
}

std::string nom_fournisseur(std::string_view fournisseur) {
  if (fournisseur == "apple") return "Apple";
  if (fournisseur == "google") return "Google";
  if (fournisseur == "github") return "GitHub";
  // An unknown provider still gets a presentable name: "gitlab" becomes "Gitlab".
  return core::majuscule_initiale(fournisseur);
}

std::string nom_appareil(const Appareil& appareil) {
  if (!appareil.label) return "Appareil sans nom";
  const std::string& label = *appareil.label;
  // The two exact labels are tested before the general "session:" prefix, which would otherwise
  // catch them and present "app" or "web" as a provider.
  if (label == "session:app") {
    if (!appareil.plateforme) return "App Vartel";
    const std::string p = core::minuscules(*appareil.plateforme);
    if (p == "mac" || p == "macos") return "App Mac";
    if (p == "ios") return "App iPhone";
    if (p == "linux") return "App Linux";
    if (p == "windows") return "App Windows";
    if (p == "android") return "App Android";
    // An unknown platform is shown in its received spelling; the lowercase copy serves for
    // comparison only.
    return "App " + *appareil.plateforme;
  }
  if (label == "session:web") return "Navigateur";
  constexpr std::string_view prefixe = "session:";
  // What follows the prefix is taken as a provider, so "session:github" gives "Connexion GitHub".
  if (label.starts_with(prefixe)) return "Connexion " + nom_fournisseur(std::string_view(label).substr(prefixe.size()));
  return label;
}

}  // namespace vartel::compte
