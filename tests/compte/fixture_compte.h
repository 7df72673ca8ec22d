/*
 * Swaps the process-wide services for lambdas that share one `Simule` object with the test, and
 * puts the defaults back in TearDown. Background work may call these lambdas while the test runs,
 * so they reach `Simule` under its mutex or through atomics. The server has to be started before
 * installer(), which reads its address.
 */
#pragma once
// The stand-in account service with the process-wide services pointed at it, a temporary
// data folder and Downloads folder, and a session token the test changes at will.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "vartel/base/repeindre.h"
#include "vartel/compte/client.h"
#include "vartel/compte/services.h"
#include "vartel/essais/essais.h"
#include "vartel/test/serveur_actions_compte.h"

namespace vartel::compte {

// Counts repaint requests in an atomic, since they may come from a thread other than the test's.
class CompteRepeint final : public Repeindre {
 public:
  void demander() override { ++fois; }
  std::atomic<int> fois{0};
};

class FixtureCompte : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(serveur.demarrer());
    serveur.semer(test::compte_exemple());
    installer();
  }
  void TearDown() override {
    installer_services(services_par_defaut());
  }

  void installer() {
    // Starts from the defaults, so a service that isn't replaced below keeps its usual behaviour.
    ServicesCompte s = services_par_defaut();
    // The lambdas hold the shared pointer and not `this`, so a thread that outlives the test still
    // finds a living object.
    auto etat = etat_;
    s.jeton_acces = [etat] {
      std::lock_guard g(etat->m);
      return etat->jeton;
    };
    s.email_session = [etat] {
      std::lock_guard g(etat->m);
      return etat->email;
    };
    s.fermer_session = [etat] {
      std::lock_guard g(etat->m);
      etat->jeton.reset();
      etat->email.reset();
      ++etat->deconnexions;
    };
    s.ecrire_nom_affiche = [etat](std::optional<std::string> nom, std::optional<std::string> email) {
      std::lock_guard g(etat->m);
      etat->noms.emplace_back(nom, email);
    };
    // The API root ends in /v1/, whereas client() below is given the bare address.
    const std::string racine = serveur.url_base();
    s.racine_api = [racine] { return racine + "/v1/"; };
    const auto d = dossier;
    s.dossier_donnees = [d] { return std::optional(d / "donnees"); };
    s.dossier_telechargements = [d] { return std::optional(d / "Téléchargements"); };
    s.partage_progression = [etat] { return etat->partage.load(); };
    s.charger_journal = [etat] {
      std::lock_guard g(etat->m);
      return etat->journal;
    };
    s.maintenant = [etat] { return etat->maintenant.load(); };
    s.limite_progression = std::chrono::milliseconds(2'000);
    installer_services(std::move(s));
  }

  // signer(std::nullopt) takes away the token alone: the address falls back to its default value.
  void signer(std::optional<std::string> jeton, std::optional<std::string> email = "camille@exemple.fr") {
    std::lock_guard g(etat_->m);
    etat_->jeton = std::move(jeton);
    etat_->email = std::move(email);
  }

  ClientCompte client(std::string jeton = "jeton-camille") const {
    return ClientCompte{serveur.url_base(), std::move(jeton), std::chrono::milliseconds(3'000)};
  }

  // The mutex guards the plain fields; `partage` and `maintenant` are atomics and are read without
  // it.
  struct Simule {
    std::mutex m;
    std::optional<std::string> jeton = "jeton-camille";
    std::optional<std::string> email = "camille@exemple.fr";
    int deconnexions = 0;
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> noms;
    std::atomic<bool> partage{true};
    std::vector<core::JournalEntry> journal;
    std::atomic<std::int64_t> maintenant{1'797'000'000};
  };

  test::ServeurActionsCompte serveur;
  essais::DossierTemporaire temporaire_;
  // Initialised from `temporaire_`, so it must stay declared after it.
  const std::filesystem::path dossier = temporaire_.chemin();
  std::shared_ptr<Simule> etat_ = std::make_shared<Simule>();
  std::shared_ptr<CompteRepeint> repeint = std::make_shared<CompteRepeint>();
};

}  // namespace vartel::compte
