// The tray's texts, icon and menu rules, over a menu that only records its rows.
#include "zone/zone.h"

#include <gtest/gtest.h>

#include "vartel/essais/diagnostics.h"

namespace vartel::coquille {
namespace {

namespace st = compte::statut;

TEST(LigneEtat, EveryStatus) {
  // The token matters only when the session is signed out: it turns "déconnecté" into "connecté"
  // with no address. In the last row the token is set too, yet the session's address and its "non
  // gardée" suffix still stand.
  const std::tuple<compte::StatutSession, bool, const char*> cas[] = {
      {st::Deconnecte{}, false, "État : déconnecté"},
      {st::Deconnecte{}, true, "État : connecté"},
      {st::Connecte{}, false, "État : connecté"},
      {st::Connecte{"a@b.fr"}, false, "État : connecté : a@b.fr"},
      {st::ConnecteNonGarde{}, false, "État : connecté (session non gardée)"},
      {st::ConnecteNonGarde{"a@b.fr"}, true, "État : connecté : a@b.fr (session non gardée)"},
  };
  for (const auto& [statut, jeton, texte] : cas) EXPECT_EQ(ligne_etat(statut, jeton), texte);
}

// The expected alphas fit 15.5 minus the distance to the centre (15.5, 15.5), clamped to 0..1 and
// scaled to 255. Pixel (26, 26) lies 14.849 away, so 0.651 * 255 gives 166; pixel (31, 15) lies
// 15.508 away and gets 0.
TEST(IconeZone, DiscWithASoftEdge) {
  const auto image = image_icone_zone();
  ASSERT_EQ(image.pixels.size(), 32u * 32u * 4u);
  // Rows of 32 pixels, four bytes each with alpha last: (30, 15) reads byte (15 * 32 + 30) * 4 + 3
  // = 2043.
  auto alpha = [&](int x, int y) { return image.pixels[static_cast<std::size_t>(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(15, 15), 255);
  EXPECT_EQ(alpha(30, 15), 253);
  EXPECT_EQ(alpha(31, 15), 0);
  EXPECT_EQ(alpha(26, 26), 166);
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(alpha(x, y), 0);
  // This corner has alpha 0 yet keeps its full colour: the colour bytes are not multiplied by
  // alpha.
  EXPECT_EQ(image.pixels[0], 125);
  EXPECT_EQ(image.pixels[1], 175);
  EXPECT_EQ(image.pixels[2], 222);
}

// An id is the row's index written in decimal, so the setters find their row by parsing it back.
// Rows must never be inserted or removed after the ids are built.
struct MenuEnregistre final : plateforme::ZoneNotification {
  std::vector<plateforme::LigneMenu> lignes;
  std::vector<std::string> ids;
  const std::vector<std::string>& identifiants() const override { return ids; }
  void changer_texte(const std::string& id, const std::string& t) override { lignes[std::stoul(id)].texte = t; }
  void changer_actif(const std::string& id, bool a) override { lignes[std::stoul(id)].actif = a; }
  // Skipping separators turns the 19 rows into 14 states, so positions here differ from row ids.
  std::vector<bool> actifs() const {
    std::vector<bool> v;
    for (const auto& l : lignes)
      if (!l.separateur) v.push_back(l.actif);
    return v;
  }
};

// The status callback captures this and reads statut at each call, so a test changes the session
// by assigning the field. An Essai must therefore stay where it was built and outlive the calls
// that use its services.
struct Essai {
  MenuEnregistre* menu = nullptr;
  compte::StatutSession statut = st::Deconnecte{};
  std::optional<Emetteur<std::string>> choix;
  ServicesZone services{[] {}, [] {}, [] {}, [this] { return statut; }};

  std::optional<Zone> creer(bool jeton) {
    return creer_zone(
        [this](plateforme::DescriptionZone d, Emetteur<std::string> e)
            -> Resultat<std::unique_ptr<plateforme::ZoneNotification>, plateforme::ErreurZone> {
          auto m = std::make_unique<MenuEnregistre>();
          m->lignes = std::move(d.lignes);
          // Separators get an id too, which keeps each id equal to its row index.
          for (std::size_t i = 0; i < m->lignes.size(); ++i) m->ids.push_back(std::to_string(i));
          // Taken before ownership moves into the result: menu only observes, and dangles once the
          // Zone holding the menu is gone.
          menu = m.get();
          choix.emplace(std::move(e));
          return std::unique_ptr<plateforme::ZoneNotification>(std::move(m));
        },
        nullptr, jeton, services);
  }
};

// Enabled states of the 14 items, top to bottom (separators left out).
const std::vector<bool> DECONNECTE = {false, true, false, false, false, false, false, false,
                                      false, true, false, true,  true,  true};
// Signed in, only the status line and "Se connecter" are disabled.
const std::vector<bool> CONNECTE = {false, false, true, true, true, true, true, true, true, true, true, true, true, true};

TEST(MenuZone, SignedOutOnlyTheSignInIsOffered) {
  Essai e;
  vartel::essais::DiagnosticsEcoutes erreurs;
  auto z = e.creer(false);
  ASSERT_TRUE(z);
  ASSERT_EQ(e.menu->lignes.size(), 19u);
  EXPECT_EQ(e.menu->lignes[0].texte, "État : déconnecté");
  EXPECT_EQ(e.menu->lignes[13].texte, "Mon espace sur vartel.invalid...");
  EXPECT_EQ(e.menu->actifs(), DECONNECTE);
  EXPECT_EQ(z->entrees.size(), 11u);

  // Signing in shows at the next frame; choices come back in order, session items aside.
  e.statut = st::Connecte{"a@b.fr"};
  // Ids count from zero and include separators, so the fifteenth row is "14".
  e.choix->envoyer("14");  // Réglages
  e.choix->envoyer("2");   // Se connecter: run by the tray itself
  e.choix->envoyer("5");   // Corriger
  e.choix->envoyer("99");  // nowhere: ignored
  // One call drains the four queued choices and also refreshes the status line and the enabled
  // states. Choices "2" and "99" yield no action.
  auto actions = servir_zone(*z, e.services);
  EXPECT_EQ(actions, (std::vector<std::pair<ActionMenu, uint8_t>>{{ActionMenu::Vue, 7}, {ActionMenu::Geste, 0}}));
  EXPECT_EQ(e.menu->lignes[0].texte, "État : connecté : a@b.fr");
  EXPECT_EQ(e.menu->actifs(), CONNECTE);
  EXPECT_EQ(erreurs.str(), "");
}

// A menu opened before a sign-in ended still offers "Se connecter": its click starts no
// second sign-in, while signed out it does.
TEST(MenuZone, SignInClickedFromAStaleMenuStartsNothingOnceSignedIn) {
  Essai e;
  int connexions = 0;
  e.services.connexion = [&] { ++connexions; };
  auto z = e.creer(false);
  ASSERT_TRUE(z);
  e.choix->envoyer("2");
  (void)servir_zone(*z, e.services);
  EXPECT_EQ(connexions, 1);
  // The status changes before the click is queued, and the choice still reaches servir_zone, so
  // the refusal rests on the current status and not on the row being disabled.
  e.statut = st::Connecte{"a@b.fr"};
  e.choix->envoyer("2");
  (void)servir_zone(*z, e.services);
  EXPECT_EQ(connexions, 1);
}

TEST(MenuZone, TheEnvironmentsTokenCountsAsSignedIn) {
  Essai e;
  vartel::essais::DiagnosticsEcoutes erreurs;
  auto z = e.creer(true);
  ASSERT_TRUE(z);
  EXPECT_EQ(e.menu->lignes[0].texte, "État : connecté");
  EXPECT_EQ(e.menu->actifs(), CONNECTE);
  EXPECT_TRUE(z->jeton_externe);
  (void)servir_zone(*z, e.services);
  // The session status is still Deconnecte here, so a refresh that forgot the token would disable
  // the gestures again.
  EXPECT_EQ(e.menu->actifs(), CONNECTE);
}

TEST(MenuZone, FailuresAreSaidAndLeaveNoTray) {
  // The stage of the failure picks the message's wording, and the error's own text follows it.
  for (auto [etape, message] : {std::pair{plateforme::ErreurZone::Etape::Menu, "menu de zone incomplet : x\n"},
                                {plateforme::ErreurZone::Etape::Icone, "icone de zone indisponible : x\n"}}) {
    // Declared inside the loop so that each case compares only its own output.
    vartel::essais::DiagnosticsEcoutes erreurs;
    auto z = creer_zone(
        [etape = etape](plateforme::DescriptionZone, Emetteur<std::string>)
            -> Resultat<std::unique_ptr<plateforme::ZoneNotification>, plateforme::ErreurZone> {
          return echec(plateforme::ErreurZone{etape, "x"});
        },
        nullptr, false, {});
    EXPECT_FALSE(z);
    EXPECT_EQ(erreurs.str(), message);
  }
}

}  // namespace
}  // namespace vartel::coquille
