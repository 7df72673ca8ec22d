// The account screen in a headless context: what each state draws, which buttons are
// enabled, and what a press does.
#include "vartel/ecrans/ecran_compte.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <thread>

#include "vartel/compte/services.h"
#include "vartel/essais/rendu_logiciel.h"
#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"
#include "vartel/test/serveur_actions_compte.h"
#include "vartel/essais/cadres.h"

namespace vartel::ecrans {
namespace {

using compte::Appareil;
using compte::Compte;
using compte::Connexion;
using compte::EtatCompte;
using compte::Moi;
using compte::SectionCompte;

// Draws the account screen frame by frame in a headless ImGui context, with its services pointed
// at a local test server. The fixture owns the token, the screen state and the context; a test
// edits them between frames, and cadre() draws one frame, presses the named buttons and returns a
// trace of what was drawn. A press changes the state, so a test draws another frame to see its
// effect. Presses that reach the server leave a pending answer, which attendre_reponse() applies
// before the result can be checked.
class EcranCompte : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vartel::essais::creer_contexte_imgui(ImVec2(900, 2000)));
    ASSERT_TRUE(serveur.demarrer());
    serveur.semer(test::compte_exemple());
    compte::ServicesCompte s = compte::services_par_defaut();
    // Reads the member at each call, so a test that resets `jeton` signs the services out without
    // installing them again.
    s.jeton_acces = [this] { return jeton; };
    // The address is read once the server has started, then copied into the lambda.
    const std::string racine = serveur.url_base();
    s.racine_api = [racine] { return racine; };
    s.fermer_session = [this] { jeton.reset(); };
    compte::installer_services(s);
    ctx.statut = &statut;
    // The address known from the session alone; the screen can show it before the account itself
    // has loaded.
    ctx.email_session = [] { return std::optional<std::string>("camille@exemple.fr"); };
  }
  void TearDown() override {
    // The installed services hold lambdas that capture this fixture, so the defaults go back in
    // before it is destroyed.
    compte::installer_services(compte::services_par_defaut());
    ImGui::DestroyContext();
  }

  // One frame of the screen; `presser` names the buttons pressed in it.
  TraceCompte cadre(std::multiset<std::string> presser = {}) {
    TraceCompte trace;
    // A multiset, so that one frame can be given the same button name more than once, as the
    // deletion test does with "Annuler".
    trace.a_presser = std::move(presser);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 2000));
    ImGui::Begin("compte");
    ecran_compte(palette(ctx.sombre), etat, ctx, &trace);
    ImGui::End();
    ImGui::Render();
    return trace;
  }

  // Reads the first button with exactly this text and skips plain text that reads the same. A
  // missing button is recorded as a failure besides returning false, so EXPECT_FALSE(actif(...))
  // cannot pass on a button that was not drawn.
  static bool actif(const TraceCompte& t, std::string_view bouton) {
    for (const auto& e : t.elements) {
      if (e.bouton && e.texte == bouton) return e.actif;
    }
    ADD_FAILURE() << "pas de bouton " << bouton;
    return false;
  }

  // Puts the screen in its loaded, signed-in state without any request. The typed name equals the
  // account's, so "Enregistrer" starts disabled.
  void connecte() {
    etat.jeton = "jeton-camille";
    etat.compte = Compte{"Camille", "camille@exemple.fr", true, true, {{"google", "camille@gmail.com"}}};
    // The second device has no label, no usable date and no system, which brings out the fallback
    // texts "Appareil sans nom" and "Connecté" and a "Révoquer" that stays off.
    etat.moi = Moi{{Appareil{"session:app", "2026-11-02T08:00:00Z", "2026-12-15", "linux", "0.11.1"},
                    Appareil{std::nullopt, "pas une date", std::nullopt, std::nullopt, std::nullopt}}};
    etat.nom_saisi = "Camille";
  }

  // Applies messages from the test's own thread every 10 ms, for 500 rounds or about 5 seconds at
  // most. With no action pending it returns true at once, so true alone does not show that a
  // request was sent.
  bool attendre_reponse() {
    for (int i = 0; i < 500 && etat.reponse_action; ++i) {
      etat.appliquer_messages(nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !etat.reponse_action;
  }

  test::ServeurActionsCompte serveur;
  // The token the services read, apart from `etat.jeton`, which the screen goes by; the last test
  // resets only this one.
  std::optional<std::string> jeton = "jeton-camille";
  std::optional<std::string> statut;
  EtatCompte etat;
  ContexteCompte ctx;
};

TEST_F(EcranCompte, DeconnecteAvecEtSansCode) {
  bool connexion = false;
  std::optional<std::string> code;
  std::optional<std::string> adresse;
  ctx.code_court = [&] { return code; };
  // Derived from `code`, so setting the code below also puts the sign-in in progress. The lambdas
  // capture the locals by reference, and the next frame sees the new values.
  ctx.connexion_en_cours = [&] { return code.has_value(); };
  ctx.adresse_connexion = [&] { return adresse; };
  ctx.erreur_connexion = [] { return std::optional<std::string>("service injoignable"); };
  ctx.commencer_connexion = [&] { connexion = true; };
  ctx.copier_texte = [](const std::string&) { return true; };
  auto t = cadre({"Se connecter"});
  EXPECT_TRUE(connexion);
  EXPECT_TRUE(t.trouver("Se connecter"));
  EXPECT_TRUE(t.trouver("Se connecter par code"));
  EXPECT_FALSE(t.trouver("Copier l’adresse"));
  EXPECT_FALSE(t.trouver("Profil"));
  EXPECT_EQ(t.trouver("service injoignable")->couleur, (compte::Couleur{184, 50, 42}));

  code = "K7P-2QM";
  adresse = "https://vartel.invalid/code";
  t = cadre({"Copier l’adresse"});
  EXPECT_TRUE(t.trouver("Code de connexion"));
  EXPECT_TRUE(t.trouver("K7P-2QM"));
  EXPECT_FALSE(t.trouver("Se connecter par code"));
  // The button is still drawn while a sign-in runs, but off, whereas "Se connecter par code"
  // disappears.
  EXPECT_FALSE(actif(t, "Se connecter"));
  EXPECT_EQ(statut, "Adresse copiée : colle-la dans ton navigateur.");
}

TEST_F(EcranCompte, ConnecteAvantChargement) {
  etat.jeton = "jeton-camille";
  // Nothing is sent through the channel, and `e` lives until the test ends, so the frame sees a
  // load that has not answered.
  auto [e, r] = canal<compte::ChargementCompte>();
  etat.chargement = std::move(r);
  const auto t = cadre();
  // `etat.compte` is still empty: this address comes from `email_session`, and nothing can yet say
  // whether it is verified.
  EXPECT_TRUE(t.trouver("camille@exemple.fr"));
  EXPECT_FALSE(t.contient("✔ Vérifiée"));
  EXPECT_TRUE(t.trouver("…"));
  EXPECT_FALSE(t.trouver("Changer le mot de passe"));
  EXPECT_TRUE(t.trouver("(chargement)"));
  EXPECT_TRUE(actif(t, "Se déconnecter"));
}

TEST_F(EcranCompte, SectionsConnecte) {
  connecte();
  auto t = cadre();
  for (const char* texte : {"Profil", "Connexion", "Appareils", "Données", "Zone sensible", "✔ Vérifiée", "Défini",
                            "Google", "camille@gmail.com",
                            "App Linux", "Connecté le 2 nov. 2026 · vu le 15 déc. 2026 · version 0.11.1",
                            "Appareil sans nom", "Connecté"})
    EXPECT_TRUE(t.trouver(texte)) << texte;
  EXPECT_FALSE(actif(t, "Enregistrer"));  // the same name as the account's
  EXPECT_TRUE(actif(t, "Délier"));        // the verified password is another way in
  // A password counts as another way in only once the address is verified. With the address
  // unverified, Google becomes the only one, and "Délier" goes off although a password is set.
  etat.compte->emailVerifie = false;
  t = cadre();
  EXPECT_FALSE(actif(t, "Délier"));
  EXPECT_TRUE(t.trouver("Pas encore vérifiée"));
  EXPECT_TRUE(t.trouver("Défini, actif une fois ton adresse vérifiée"));
  EXPECT_TRUE(t.trouver("camille@gmail.com · seul moyen de connexion : valide ton adresse avec le lien reçu par "
                        "e-mail pour pouvoir le délier"));
  etat.compte->emailVerifie = true;
  EXPECT_FALSE(t.elements[0].texte.empty());

  // The limit of 40 is inclusive: 41 characters turn the button off and show the red line, 40 turn
  // it on, since the name also differs from "Camille".
  etat.nom_saisi = std::string(41, 'x');
  t = cadre();
  EXPECT_FALSE(actif(t, "Enregistrer"));
  EXPECT_EQ(t.trouver("40 caractères au plus.")->couleur, (compte::Couleur{184, 50, 42}));
  etat.nom_saisi = std::string(40, 'x');
  t = cadre();
  EXPECT_TRUE(actif(t, "Enregistrer"));
  EXPECT_FALSE(t.trouver("40 caractères au plus."));

  // The e-mail form.
  t = cadre({"Changer d’adresse"});
  EXPECT_TRUE(etat.edition_email);
  etat.email_saisi = "sans-arobase";
  t = cadre();
  EXPECT_TRUE(t.trouver("[Nouvelle adresse e-mail]"));
  EXPECT_FALSE(actif(t, "Envoyer le lien"));
  EXPECT_TRUE(t.trouver("Annuler"));

  // The password form.
  t = cadre({"Changer le mot de passe"});
  EXPECT_TRUE(etat.edition_mot_de_passe);
  // Ten characters, exactly the minimum, so the new password is long enough and the empty current
  // one is what keeps the button off.
  etat.nouveau_mot_de_passe = "0123456789";
  t = cadre();
  EXPECT_TRUE(t.trouver("[Mot de passe actuel]"));
  EXPECT_TRUE(t.trouver("[Nouveau mot de passe (10 caractères minimum)]"));
  EXPECT_FALSE(actif(t, "Enregistrer le mot de passe"));
  etat.mot_de_passe_actuel = "ancien-secret";
  EXPECT_TRUE(actif(cadre(), "Enregistrer le mot de passe"));

  // Without a password, linked only to Google.
  etat.compte->motDePasse = false;
  // Closes the form so that the row goes back to its text and its button, now worded for adding a
  // password.
  etat.edition_mot_de_passe = false;
  t = cadre();
  EXPECT_TRUE(t.trouver("Aucun : tu te connectes par Google"));
  EXPECT_TRUE(t.trouver("camille@gmail.com · seul moyen de connexion : ajoute un mot de passe pour pouvoir le délier"));
  EXPECT_TRUE(t.trouver("Ajouter un mot de passe"));
  // A device without a label cannot be revoked; the other can.
  int actifs = 0;
  // Counted by hand because actif() reads only the first button of a given name, and both devices
  // have a "Révoquer".
  for (const auto& e : t.elements) actifs += e.texte == "Révoquer" && e.actif;
  EXPECT_EQ(actifs, 1);
}

// At the view's width, a provider's long "seul moyen de connexion" line wraps before its
// "Délier", which stays in the buttons' column at the right edge, inside the window.
TEST_F(EcranCompte, LesBoutonsDesRangeesRestentAuBordDroit) {
  connecte();
  etat.compte->motDePasse = false;
  std::vector<WidgetNote> notes;
  enregistrer_widgets(&notes);
  for (bool sombre : {false, true}) {
    ctx.sombre = sombre;
    ImGui::GetStyle() = visuels_theme(ImGui::GetStyle(), sombre);
    ImGui::GetIO().DisplaySize = ImVec2(540, 900);
    auto une_image = [&] {
      // Keeps the notes of the latest frame only; the pointers that `note` returns are good until
      // the next clear.
      notes.clear();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(540, 900));
      ImGui::Begin("compte", nullptr, ImGuiWindowFlags_NoDecoration);
      ecran_compte(palette(sombre), etat, ctx, nullptr);
      ImGui::End();
      ImGui::Render();
    };
    une_image();
    // Dear ImGui lays part of a window out from sizes measured in the frame before, so the second
    // frame is the one judged.
    une_image();
    auto note = [&](std::string_view libelle) -> const WidgetNote* {
      for (const auto& n : notes)
        if (n.libelle == libelle) return &n;
      ADD_FAILURE() << "pas de " << libelle;
      return nullptr;
    };
    const WidgetNote* delier = note("Délier");
    const WidgetNote* revoquer = note("Révoquer");
    const WidgetNote* mot_de_passe = note("Ajouter un mot de passe");
    ASSERT_TRUE(delier && revoquer && mot_de_passe);
    EXPECT_LE(delier->x1, 540.0f - 8.0f);  // within the window's margin
    // Right edges are compared because the labels differ in width, which makes the left edges
    // differ too.
    EXPECT_FLOAT_EQ(delier->x1, revoquer->x1);
    EXPECT_FLOAT_EQ(delier->x1, mot_de_passe->x1);
    EXPECT_GT(delier->x1 - delier->x0, 30.0f);  // the whole label, not a cut "D"
    essais::RenduLogiciel rendu;
    EXPECT_TRUE(rendu.ecrire_png(ImGui::GetDrawData(),
                                 std::string(DOSSIER_IMAGES) + "/compte-seul-moyen-" + (sombre ? "sombre" : "clair") +
                                     ".png",
                                 palette(sombre).fond.vec4()));
  }
  enregistrer_widgets(nullptr);
}

TEST_F(EcranCompte, MotDeConfirmationDeLaSuppression) {
  connecte();
  auto t = cadre({"Supprimer mon compte…"});
  EXPECT_TRUE(etat.suppression_demandee);
  t = cadre();
  EXPECT_TRUE(t.trouver("Tape « supprimer » pour confirmer. La suppression est définitive."));
  EXPECT_FALSE(actif(t, "Supprimer définitivement"));
  // Spaces around the word and its case are ignored: this matches « supprimer », as the enabled
  // button shows further down.
  etat.confirmation = "  SUPPRIMER ";
  t = cadre({"Annuler", "Annuler"});
  EXPECT_FALSE(etat.suppression_demandee);
  EXPECT_TRUE(etat.confirmation.empty());

  // Reopens the confirmation without a press. Cancelling emptied the word, so it is typed again.
  demander_suppression(etat);
  etat.confirmation = "  SUPPRIMER ";
  EXPECT_TRUE(actif(cadre(), "Supprimer définitivement"));
  t = cadre({"Supprimer définitivement"});
  ASSERT_TRUE(etat.reponse_action);
  // While the action runs, every button that starts an action or toggles a form is off,
  // "Annuler" of the confirmation aside.
  t = cadre();
  for (const auto& e : t.elements) {
    if (e.bouton) {
      // Checks both ways: "Annuler" has to be on and each other button off.
      EXPECT_EQ(e.actif, e.texte == "Annuler") << e.texte;
    }
  }
  ASSERT_TRUE(attendre_reponse());
  // The answer to the deletion clears the screen's token, which brings back the signed-out view
  // with the success line on it.
  EXPECT_FALSE(etat.jeton);
  t = cadre();
  EXPECT_TRUE(t.trouver("✔ Ton compte est supprimé."));
  EXPECT_TRUE(t.trouver("Se connecter"));
}

TEST_F(EcranCompte, EnregistrerLeNomEtLeLien) {
  connecte();
  etat.nom_saisi = "  Camille Durand  ";
  cadre({"Enregistrer"});
  ASSERT_TRUE(attendre_reponse());
  EXPECT_EQ(etat.nom_saisi, "Camille Durand");
  // The name is trimmed before it is sent, and the field takes the trimmed form too.
  EXPECT_EQ(serveur.requetes().back().corps, R"({"nom":"Camille Durand"})");
  auto t = cadre();
  EXPECT_EQ(t.trouver("✔ Nom enregistré.")->couleur, (compte::Couleur{31, 122, 77}));

  etat.edition_email = true;
  etat.email_saisi = " neuf@exemple.fr ";
  cadre({"Envoyer le lien"});
  ASSERT_TRUE(attendre_reponse());
  EXPECT_EQ(serveur.requetes().back().corps, R"({"email":"neuf@exemple.fr"})");
  EXPECT_FALSE(etat.edition_email);

  jeton.reset();  // signed out elsewhere: no thread, the expired-session line
  // The screen still has its own token and offers the button, but the services find none. The
  // error is written during the press, so there is no answer to wait for.
  cadre({"Télécharger mes données"});
  EXPECT_EQ(etat.resultats[SectionCompte::Donnees].texte, "Ta session a expiré. Reconnecte-toi.");
}

}  // namespace
}  // namespace vartel::ecrans
