#pragma once
// The account service client: one authenticated call per worker thread, its errors, and the
// one-message channels through which account threads report to the account screen.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vartel/compte/enregistrements.h"
#include "vartel/resultat.h"

namespace vartel::compte {

namespace erreur {
struct Refus {
  std::string texte;
  bool operator==(const Refus&) const = default;
};
struct SessionExpiree {
  bool operator==(const SessionExpiree&) const = default;
};
struct Reseau {
  bool operator==(const Reseau&) const = default;
};
}  // namespace erreur

using ErreurApi = std::variant<erreur::Refus, erreur::SessionExpiree, erreur::Reseau>;

// A success answer (status below 300): its status and whole body.
struct ReponseCompte {
  std::uint16_t statut = 200;
  std::string corps;
};

struct ClientCompte {
  static constexpr std::chrono::milliseconds kLimite{15'000};

  std::string racine;  // without a trailing "/" or "/v1"
  std::string jeton;
  std::chrono::milliseconds limite = kLimite;  // whole call; tests shorten it

  // None without an access token; the root is the service root without its "/v1".
  static std::optional<ClientCompte> depuis_session();

  // One call: "{racine}/{chemin}", bearer token, the body written compactly with sorted keys.
  // 401 is SessionExpiree whatever the body; 300 and up other refusals read "error" or
  // "error"."message", else "le service a refusé ({status})"; no answer is Reseau.
  Resultat<ReponseCompte, ErreurApi> appel(std::string_view methode, std::string_view chemin,
                                           const std::optional<nlohmann::json>& corps = std::nullopt) const;
};

// The refusal of a status of 300 or more, from the answer's body.
ErreurApi erreur_de_statut(std::uint16_t statut, std::string_view corps);

std::string texte_erreur_api(const ErreurApi& erreur);

// The key of a result line on the account screen, also the kind of a pending action.
enum class SectionCompte : std::uint8_t { Profil, MoyensConnexion, Appareils, Donnees, Suppression, Deconnexion };

struct ResultatAction {
  std::string texte;
  bool echec = false;
  bool operator==(const ResultatAction&) const = default;
};

namespace message {
struct Echec {
  ErreurApi erreur;
};
struct Fait {
  std::string texte;
};
struct Recharger {
  std::string texte;
};
struct NouveauNom {
  std::string nom;
};
struct LienEnvoye {
  std::string texte;
};
struct MotDePasseChange {
  std::string texte;
};
struct CompteSupprime {
  std::string texte;
};
}  // namespace message

using MessageCompte = std::variant<message::Echec, message::Fait, message::Recharger, message::NouveauNom,
                                   message::LienEnvoye, message::MotDePasseChange, message::CompteSupprime>;

struct ChargementCompte {
  std::variant<Compte, ErreurApi> compte;
  std::optional<Moi> moi;
};

}  // namespace vartel::compte
