// The vault on the Secret Service (gnome-keyring, KWallet...) through libsecret. The secret
// lives in the default collection only: nothing is ever written in clear on disk here.
#include <libsecret/secret.h>

#include "vartel/base/lien_differe.h"
#include "vartel/plateforme/coffre.h"

// Its functions are stubs (libsecret.symboles); this says whether they can be called.
VARTEL_LIEN_DIFFERE_DISPONIBLE(vartel_lien_secret);

namespace vartel::plateforme {

namespace {

// libsecret and the GLib stack under it are opened at the first use of the vault, not at
// every start of the program. False when the library or one of its functions is missing.
bool libsecret_prete() {
  static const bool prete = vartel_lien_secret_disponible();
  return prete;
}

constexpr const char* kSansBibliotheque = "libsecret introuvable : le coffre du bureau est inaccessible";

const SecretSchema* schema() {
  static const SecretSchema s = {"fr.vartel.Session",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string texte_de(GError* erreur) {
  std::string t = erreur != nullptr && erreur->message != nullptr ? erreur->message : "erreur inconnue du coffre";
  if (erreur != nullptr) g_error_free(erreur);
  return t;
}

class EntreeSecret final : public EntreeCoffre {
 public:
  EntreeSecret(std::string service, std::string utilisateur)
      : service_(std::move(service)), utilisateur_(std::move(utilisateur)) {}

  Resultat<std::string, ErreurCoffre> lire() override {
    if (!libsecret_prete()) return echec(ErreurCoffre{false, kSansBibliotheque});
    GError* erreur = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &erreur, "service", service_.c_str(), "user",
                                                utilisateur_.c_str(), nullptr);
    if (erreur != nullptr) return echec(ErreurCoffre{false, texte_de(erreur)});
    if (secret == nullptr) return echec(ErreurCoffre{true, "aucune entrée"});
    std::string valeur(secret);
    secret_password_free(secret);
    return valeur;
  }

  Resultat<void> ranger(std::string_view secret) override {
    if (!libsecret_prete()) return echec(std::string(kSansBibliotheque));
    GError* erreur = nullptr;
    std::string texte(secret);
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Vartel : session", texte.c_str(),
                                             nullptr, &erreur, "service", service_.c_str(), "user",
                                             utilisateur_.c_str(), nullptr);
    if (!ok || erreur != nullptr) return echec(texte_de(erreur));
    return {};
  }

  Resultat<void> effacer() override {
    if (!libsecret_prete()) return echec(std::string(kSansBibliotheque));
    GError* erreur = nullptr;
    secret_password_clear_sync(schema(), nullptr, &erreur, "service", service_.c_str(), "user", utilisateur_.c_str(),
                               nullptr);
    if (erreur != nullptr) return echec(texte_de(erreur));
    return {};
  }

 private:
  std::string service_, utilisateur_;
};

}  // namespace

Resultat<std::unique_ptr<EntreeCoffre>> entree_coffre_systeme(std::string_view service, std::string_view utilisateur) {
  if (service.empty() || utilisateur.empty()) return echec(std::string("nom de service ou d'utilisateur vide"));
  return std::unique_ptr<EntreeCoffre>(new EntreeSecret(std::string(service), std::string(utilisateur)));
}

}  // namespace vartel::plateforme
