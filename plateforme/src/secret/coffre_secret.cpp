// The vault on the Secret Service (gnome-keyring, KWallet...) through libsecret. The secret
// lives in the default collection only: nothing is ever written in clear on disk here.
#include <libsecret/secret.h>

#include "vartel/plateforme/coffre.h"

namespace vartel::plateforme {

namespace {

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
    GError* erreur = nullptr;
    std::string texte(secret);
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Vartel : session", texte.c_str(),
                                             nullptr, &erreur, "service", service_.c_str(), "user",
                                             utilisateur_.c_str(), nullptr);
    if (!ok || erreur != nullptr) return echec(texte_de(erreur));
    return {};
  }

  Resultat<void> effacer() override {
    GError* erreur = nullptr;
    secret_password_clear_sync(schema(), nullptr, &erreur, "service", service_.c_str(), "user",
                               utilisateur_.c_str(), nullptr);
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
