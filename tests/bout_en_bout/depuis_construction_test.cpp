// The program as a new user starts it: from the build tree, with the service's address and an
// access code in the environment. The first start installs into the private home and hands
// over to the installed copy, which must still have the access code; the correction is then
// pasted back into a real Tk application with the validate key, or, when the application
// does not take the paste, left on the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "bureau_complet.h"

namespace vartel::essais {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kFaute = "Il a manger une pomme.";
const std::string kCorrige = "Il a mangé une pomme.";

test::Reponse repondre(const test::RequeteRecue& r) {
  if (r.corps.find("corriger_flux") == std::string::npos) return test::reponse_statut(400, "opération inconnue");
  return test::reponse_flux_espacee(
      {"§CORRECTED§\n", "Il a mangé ", "une pomme.",
       R"(§EXPLANATIONS§[{"before":"manger","after":"mangé","rule":"participe-passe","why":"Après « avoir », le participe passé.","severity":"major"}])"},
      40ms);
}

struct DepuisConstruction : ::testing::Test {
  // Under the test runner's 120 s, whatever the waits of the test.
  vartel::plateforme::test::BudgetAttentes budget{100s};
  std::unique_ptr<BureauComplet> b;

  void demarrer(const std::string& bloc_notes) {
    OptionsBureau o;
    o.depuis_construction = true;
    o.bloc_notes = bloc_notes;
    std::string erreur;
    b = BureauComplet::demarrer(VARTEL_EXECUTABLE, o, erreur);
    ASSERT_TRUE(b) << erreur;
    b->langue().repondeur(repondre);
  }

  // The first start installed and handed over; the instance runs from the installed copy.
  void verifier_installation() {
    EXPECT_EQ(b->code_premier_lancement(), 0);
    const fs::path racine = b->home() / "l" / "Vartel";
    EXPECT_TRUE(fs::exists(racine / "vartel"));
    EXPECT_TRUE(fs::exists(racine / "actuelle.json"));
    EXPECT_EQ(b->executable_instance().string().rfind((racine / "versions").string() + "/", 0), 0u)
        << b->executable_instance();
  }

  // Select the faulty sentence, press the gesture, wait for the whole answer; the service
  // saw the access code given to the first start.
  bool corriger() {
    if (!b->choisir_texte(kFaute)) {
      ADD_FAILURE() << "le bloc-notes n'a pas pris le texte";
      return false;
    }
    const size_t depuis = b->cadres().size();
    b->presser("ctrl+alt+shift+c");
    auto i = b->attendre_cadre(depuis, [](const Cadre& c) {
      return c.vue == "corriger" && c.visible && !c.attente && (c.octets > 0 || c.erreur);
    });
    if (!i) {
      ADD_FAILURE() << "pas de correction affichée\n" << b->diagnostic();
      return false;
    }
    auto requetes = b->langue().requetes();
    auto geste = std::find_if(requetes.begin(), requetes.end(), [](auto& r) { return r.chemin.ends_with("/geste"); });
    if (geste == requetes.end()) {
      ADD_FAILURE() << "aucune requête au service : le code d'accès n'a pas suivi la relance\n" << b->diagnostic();
      return false;
    }
    EXPECT_EQ(geste->entete("Authorization"), "Bearer essai");
    EXPECT_FALSE(b->cadres()[*i].erreur) << b->diagnostic();
    return true;
  }

  // The validate key as the user presses it: on the keyboard, the source application still
  // in front (the panel does not take the keyboard over a captured text); or straight to the
  // panel's window.
  void valider(bool au_clavier = true) {
    std::this_thread::sleep_for(200ms);
    if (au_clavier) {
      b->presser("ctrl+Return");
    } else {
      b->presser_dans_vartel("ctrl+Return");
    }
  }

  // The sentence replaced once in the application, and said so.
  void attendre_remplacement() {
    EXPECT_TRUE(plateforme::test::attendre_que([&] { return b->texte_application() == kCorrige; }, 10s))
        << "texte de l'application : « " << b->texte_application() << " »\n"
        << b->diagnostic();
    EXPECT_TRUE(plateforme::test::attendre_que([&] { return statut_vu("Remplace."); }, 5s)) << b->diagnostic();
  }

  bool statut_vu(const std::string& statut) {
    auto c = b->cadres();
    return std::any_of(c.begin(), c.end(), [&](const Cadre& k) { return k.statut == statut; });
  }
};

// The installed copy still has the access code the first start was given: the correction
// is asked for with it and pasted back.
TEST_F(DepuisConstruction, PremierLancementInstalleRelanceEtGardeLeCodeDAcces) {
  demarrer("remplace");
  verifier_installation();
  if (!corriger()) return;
  valider(false);
  attendre_remplacement();
}

// Tk's own paste inserts beside the selection: the sentence must still end up replaced once,
// with the validate key pressed while the source application is in front.
TEST_F(DepuisConstruction, PremierLancementCorrigeEtRemplaceAvecLaToucheValider) {
  demarrer("tk");
  verifier_installation();
  if (!corriger()) return;
  valider();
  attendre_remplacement();
}

// An application that ignores Ctrl+V never fetches the text: nothing is said to be replaced,
// and the correction waits on the clipboard.
TEST_F(DepuisConstruction, CollageIgnoreLaisseLaCorrectionDansLePressePapiers) {
  demarrer("sourd");
  verifier_installation();
  if (!corriger()) return;
  valider(false);
  EXPECT_TRUE(plateforme::test::attendre_que([&] { return statut_vu("Copie, colle avec Ctrl+V"); }, 10s))
      << b->diagnostic();
  EXPECT_FALSE(statut_vu("Remplace.")) << b->diagnostic();
  EXPECT_EQ(b->presse_papiers(), kCorrige);
  EXPECT_EQ(b->texte_application(), kFaute);
}

}  // namespace
}  // namespace vartel::essais
