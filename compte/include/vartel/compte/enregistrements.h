#pragma once
// What the account service answers, read strictly: keys matched exactly, unknown keys skipped,
// a key given twice or a required one missing refused, the array form in field order accepted,
// nothing but white space after the value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/resultat.h"

namespace vartel::compte {

struct Connexion {
  std::string fournisseur;
  std::optional<std::string> email;
  bool operator==(const Connexion&) const = default;
};

struct Compte {
  std::optional<std::string> nom;
  std::optional<std::string> email;
  bool emailVerifie = false;
  bool motDePasse = false;
  std::vector<Connexion> connexions;
  bool operator==(const Compte&) const = default;
};

struct Appareil {
  std::optional<std::string> label;
  std::string cree_le;
  std::optional<std::string> vu_le;
  std::optional<std::string> plateforme;
  std::optional<std::string> version;
  bool operator==(const Appareil&) const = default;
};

struct Moi {
  std::vector<Appareil> appareils;
  bool operator==(const Moi&) const = default;
};

struct Maitrise {
  std::uint64_t regles = 0;
  std::uint64_t maitrisees = 0;
  double part = 0.0;
  bool operator==(const Maitrise&) const = default;
};

struct MoiMaitrise {
  Maitrise maitrise;
};

// Replies of the actions.
struct Nom {
  std::string nom;
};
struct EnvoyeA {
  std::string envoyeA;
};
struct MotDePasseAjoute {
  bool emailVerifie = false;
};

// Each reader takes a whole body; the error names the record expected ("struct Compte",
// "struct Compte with 5 elements" for a short array...).
Resultat<Compte> lire_compte(std::string_view corps);
Resultat<Moi> lire_moi(std::string_view corps);
Resultat<MoiMaitrise> lire_moi_maitrise(std::string_view corps);
Resultat<Nom> lire_nom(std::string_view corps);
Resultat<EnvoyeA> lire_envoye_a(std::string_view corps);
Resultat<MotDePasseAjoute> lire_mot_de_passe_ajoute(std::string_view corps);

// Display names of a device and of a sign-in provider.
std::string nom_appareil(const Appareil& appareil);
std::string nom_fournisseur(std::string_view fournisseur);

}  // namespace vartel::compte
