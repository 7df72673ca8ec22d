/*
 * Runs whole update checks against a local feed server and a temporary installation root, from the
 * request headers to the pointer on disk. Each test publishes a feed document and an artefact,
 * starts a check, then looks at three things: the returned outcome, the requests the server
 * received, and what is left in the versions and download folders. The later tests add what
 * surrounds a check: rollback after failed starts, waiting for a busy program, an uninstalled
 * root, and the cleaning done at start-up.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "cles_essai.h"
#include "vartel/essais/aide_verrou.h"
#include "vartel/essais/essais.h"
#include "vartel/maj/flux.h"
#include "vartel/maj/pointeur.h"
#include "vartel/maj/telechargement.h"
#include "vartel/maj/verification.h"
#include "vartel/plateforme/processus.h"
#include "vartel/test/serveur_flux.h"

namespace fs = std::filesystem;
using namespace vartel::maj;
using vartel::test::ReponseFlux;

namespace {

// The stand-in speaks plain http on loopback: addresses the feed gives as https are taken
// there, so the feed's own https check stays in force.
class ClientVersBoucle final : public ClientMaj {
 public:
  vartel::Resultat<ReponseMaj> obtenir(const std::string& url, const EnTetes& e, std::chrono::milliseconds l,
                                       std::size_t p) override {
    return vrai_->obtenir(local(url), e, l, p);
  }
  vartel::Resultat<uint16_t> telecharger(const std::string& url, std::chrono::milliseconds l,
                                         const std::function<bool(std::string_view)>& m) override {
    return vrai_->telecharger(local(url), l, m);
  }

 private:
  static std::string local(const std::string& url) {
    const std::string https = "https://127.0.0.1:";
    return url.rfind(https, 0) == 0 ? "http://127.0.0.1:" + url.substr(https.size()) : url;
  }
  std::unique_ptr<ClientMaj> vrai_ = client_maj_http();
};

// One feed document before it is turned into text, so a test can falsify a single field and keep
// the others coherent. taille has no initial value and must be filled in before document() reads
// it.
struct ChampsFlux {
  std::string version = "0.12.0";
  std::string url;
  uint64_t taille;
  std::string sha256, signature;
};

// Values are inserted without escaping, so a quote or a backslash in a field would break the JSON
// itself instead of testing that field.
std::string document(const ChampsFlux& c) {
  return R"({"version": ")" + c.version + R"(", "url": ")" + c.url + R"(", "taille": )" + std::to_string(c.taille) +
         R"(, "sha256": ")" + c.sha256 + R"(", "signature": ")" + c.signature + R"(", "publie_le": "2026-12-01"})";
}

class MiseAJour : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sodium_init() >= 0, true);
    // The artefacts are signed with cles_, whose public half comes second in the list. A good
    // build is therefore accepted only if the check goes on past the first key when that one does
    // not match.
    contexte_.configuration = {"https://127.0.0.1:" + std::to_string(serveur_.port()) + "/download/flux",
                               {autre_.texte(), cles_.texte()}, "linux-x64"};
    contexte_.client = std::make_shared<ClientVersBoucle>();
    ASSERT_TRUE(installer_version(racine_, "0.11.1", "ancienne").ok());
    // The launcher's presence tells a check that the program is still installed; without this file
    // every check would be refused before the feed is asked.
    std::ofstream(racine_ / "vartel") << "lanceur";
  }

  // Size, digest and signature are all computed from artefact_, so the document agrees with the
  // bytes that publier() serves.
  ChampsFlux bons_champs() const {
    return {"0.12.0", "https://127.0.0.1:" + std::to_string(serveur_.port()) + "/artefacts/vartel", artefact_.size(),
            empreinte_sha256(artefact_), cles_.signer(artefact_)};
  }
  // The artefact served is the good one whatever the fields say: a falsified document disagrees
  // with the bytes, not the reverse.
  void publier(const ChampsFlux& c) {
    serveur_.servir(kCheminFlux, vartel::test::reponse_flux(200, document(c)));
    serveur_.servir("/artefacts/vartel", vartel::test::reponse_flux(200, artefact_));
  }
  vartel::Resultat<IssueMaj> verifier() { return verifier_maj(racine_, "stable", contexte_); }
  std::set<std::string> versions() const { return vartel::essais::noms(racine_ / "versions"); }
  // A missing folder and an empty one both give the empty set, so the tests ask only that no file
  // remains, not whether the folder was created.
  std::set<std::string> telechargements() const {
    return fs::exists(racine_ / "telechargements") ? vartel::essais::noms(racine_ / "telechargements")
                                                   : std::set<std::string>{};
  }

  // Must match the address built from the base, the platform in SetUp and the channel in
  // verifier(); change them together.
  static constexpr const char* kCheminFlux = "/download/flux/linux-x64/stable.json";
  vartel::essais::DossierTemporaire dossier_;
  // Built from dossier_, which must stay declared above it: members are initialised in declaration
  // order.
  fs::path racine_ = dossier_.chemin() / "Vartel";
  vartel::test::ServeurFlux serveur_;
  Cles cles_, autre_;
  std::string artefact_ = "#!/bin/sh\necho nouvelle\n";
  ContexteMaj contexte_;
};

}  // namespace

TEST_F(MiseAJour, AJourSur204AvecLesEntetesDuPoste) {
  serveur_.servir(kCheminFlux, vartel::test::reponse_flux(204));
  auto r = verifier();
  ASSERT_TRUE(r.ok()) << r.erreur();
  EXPECT_EQ(*r, IssueMaj(issue_maj::AJour{}));
  const auto requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  const auto& e = requetes[0].entetes;
  const std::string appareil = e.at("x-vartel-appareil");
  EXPECT_EQ(appareil.size(), 24u);
  EXPECT_EQ(appareil.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(e.at("x-vartel-plateforme"), "linux-x64");
  EXPECT_EQ(e.at("x-vartel-version"), "0.11.1");
  // The check identifies the machine, not an account: no credentials go with it.
  EXPECT_EQ(e.count("authorization"), 0u);
  EXPECT_EQ(vartel::essais::contenu(racine_ / "donnees" / "appareil.txt"), appareil + "\n");

  // The identifier is reused; anything not of its form is replaced, never sent.
  ASSERT_TRUE(verifier().ok());
  EXPECT_EQ(serveur_.requetes().back().entetes.at("x-vartel-appareil"), appareil);
  // Sent as it stands, this text would end the header at its CR LF and start another one, X-Autre.
  // The checks below want a fresh 24-character identifier and no such header.
  std::ofstream(racine_ / "donnees" / "appareil.txt") << "x\r\nX-Autre: 1\n";
  ASSERT_TRUE(verifier().ok());
  const std::string neuf = serveur_.requetes().back().entetes.at("x-vartel-appareil");
  EXPECT_EQ(neuf.size(), 24u);
  EXPECT_EQ(serveur_.requetes().back().entetes.count("x-autre"), 0u);
}

TEST_F(MiseAJour, PlusRecenteInstalleeEtAnnoncee) {
  publier(bons_champs());
  auto r = verifier();
  ASSERT_TRUE(r.ok()) << r.erreur();
  EXPECT_EQ(*r, IssueMaj(issue_maj::Installee{"0.12.0"}));
  const auto p = **lire_pointeur(racine_);
  EXPECT_EQ(p.courante, "0.12.0");
  EXPECT_EQ(p.precedente, "0.11.1");
  EXPECT_EQ(vartel::essais::contenu(dossier_version(racine_, "0.12.0") / "vartel"), artefact_);
  // The verified download does not stay behind once its bytes are in the version folder.
  EXPECT_EQ(telechargements(), std::set<std::string>{});
  // The running version sent from now on is the pointer's.
  auto encore = verifier();
  ASSERT_TRUE(encore.ok());
  // The server still offers 0.12.0 with its full document, so this outcome comes from comparing
  // versions and not from a 204.
  EXPECT_EQ(*encore, IssueMaj(issue_maj::AJour{}));
  EXPECT_EQ(serveur_.requetes().back().entetes.at("x-vartel-version"), "0.12.0");
}

TEST_F(MiseAJour, ChaqueChampFalsifieEstRefuseSansRienLaisser) {
  const auto bons = bons_champs();
  const std::string http = "http://127.0.0.1:" + std::to_string(serveur_.port());
  struct Cas {
    const char* nom;
    std::function<void(ChampsFlux&)> changer;
    std::string erreur;
  };
  // The artefact is 24 bytes long, hence the 25 and 23 in the size errors. The digest row swaps
  // one hex digit for a different one. The signature row uses a key the configuration accepts, but
  // over other text: a genuine signature that does not belong to these bytes must still fail.
  const Cas cas[] = {
      {"taille_plus", [](ChampsFlux& c) { c.taille += 1; }, "téléchargement refusé : taille recue 24 octets, attendue 25"},
      {"taille_moins", [](ChampsFlux& c) { c.taille -= 1; }, "téléchargement refusé : taille recue 24 octets, attendue 23"},
      {"empreinte", [](ChampsFlux& c) { c.sha256[10] = c.sha256[10] == '0' ? '1' : '0'; },
       "téléchargement refusé : empreinte SHA-256 differente de celle du flux"},
      {"signature", [this](ChampsFlux& c) { c.signature = autre_.signer("autre chose"); },
       "téléchargement refusé : signature Ed25519 refusee"},
      {"version", [](ChampsFlux& c) { c.version = "1.2"; }, "version « 1.2 » illisible"},
      {"url", [&](ChampsFlux& c) { c.url = http + "/artefacts/vartel"; }, "champ « url » invalide"},
  };
  for (const auto& c : cas) {
    // A fresh copy for each row, so that one falsified field does not carry over into the next
    // case.
    ChampsFlux champs = bons;
    c.changer(champs);
    publier(champs);
    auto r = verifier();
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(r.erreur(), c.erreur) << c.nom;
    // A refusal must leave the disk as it was: no new version folder, no partial download, and the
    // pointer still on 0.11.1.
    EXPECT_EQ(versions(), std::set<std::string>{"0.11.1"}) << c.nom;
    EXPECT_EQ(telechargements(), std::set<std::string>{}) << c.nom;
    EXPECT_EQ((*lire_pointeur(racine_))->courante, "0.11.1");
  }
}

TEST_F(MiseAJour, ReponsesDuServeurRefusees) {
  publier(bons_champs());
  const std::string http = "http://127.0.0.1:" + std::to_string(serveur_.port());
  const auto R = [](int statut, std::string corps = {}, std::string location = {}, std::chrono::milliseconds pause = {}) {
    return vartel::test::reponse_flux(statut, std::move(corps), std::move(location), pause);
  };
  const struct {
    const char* chemin;
    ReponseFlux reponse;
    std::string debut;
  } cas[] = {
      // Each failure says its cause once, in French.
      {"/artefacts/vartel", R(302, "", http + "/artefacts/autre"),
       "téléchargement refusé : transport HTTP en échec : redirection vers une adresse qui n'est pas https"},
      {"/artefacts/vartel", R(404, "absent"), "téléchargement refusé : statut HTTP 404"},
      {kCheminFlux, R(500, "panne"), "flux injoignable : statut HTTP 500"},
      {kCheminFlux, R(200, "{\"version\": \"0.12.0\""), "flux JSON illisible : "},
      {kCheminFlux, R(302, "", http + kCheminFlux),
       "flux injoignable : transport HTTP en échec : redirection vers une adresse qui n'est pas https"},
      {kCheminFlux, R(204, "", "", std::chrono::milliseconds(1500)),
       "flux injoignable : transport HTTP en échec : délai dépassé"},
  };
  // Shorter than the 1500 ms pause of the last row, which must therefore end in a timeout.
  contexte_.limite_flux = std::chrono::milliseconds(500);
  for (const auto& c : cas) {
    // Each row replaces one answer on the server; publishing again first restores both addresses,
    // so the failure seen belongs to this row alone.
    publier(bons_champs());
    // The redirect's target holds the right bytes, so the refusal can only come from its http
    // address.
    serveur_.servir("/artefacts/autre", vartel::test::reponse_flux(200, artefact_));
    serveur_.servir(c.chemin, c.reponse);
    auto r = verifier();
    ASSERT_FALSE(r.ok()) << c.chemin << " " << c.reponse.statut;
    // Only the beginning is compared, since the JSON row's message goes on with the parser's own
    // detail.
    EXPECT_EQ(r.erreur().substr(0, c.debut.size()), c.debut) << r.erreur();
    EXPECT_EQ(versions(), std::set<std::string>{"0.11.1"});
    EXPECT_EQ(telechargements(), std::set<std::string>{});
  }
}

TEST_F(MiseAJour, ReplisApresDeuxDemarragesRatesEtVersionJamaisReprise) {
  publier(bons_champs());
  ASSERT_TRUE(verifier().ok());
  ASSERT_EQ((*lire_pointeur(racine_))->courante, "0.12.0");
  // Two starts of 0.12.0 never confirmed; the third rolls back.
  EXPECT_TRUE(std::holds_alternative<issue::Normale>(*demarrer_avec_repli(racine_)));
  EXPECT_TRUE(std::holds_alternative<issue::Normale>(*demarrer_avec_repli(racine_)));
  // The first version is the one returned to, the second the one given up.
  EXPECT_EQ(*demarrer_avec_repli(racine_), IssueDemarrage(issue::Repli{"0.11.1", "0.12.0"}));
  const auto avant = serveur_.requetes().size();
  auto r = verifier();
  ASSERT_TRUE(r.ok()) << r.erreur();
  // The feed still offers 0.12.0, which is newer than the restored 0.11.1. The check must
  // nevertheless report nothing to do, or the version that failed to start would be installed
  // again.
  EXPECT_EQ(*r, IssueMaj(issue_maj::AJour{}));
  const auto requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), avant + 1);  // the feed only: the given-up version is not fetched
  EXPECT_EQ(requetes.back().entetes.at("x-vartel-version"), "0.11.1");
  EXPECT_EQ((*lire_pointeur(racine_))->courante, "0.11.1");
}

TEST_F(MiseAJour, BuildSansClesRefuseToutEtRequeteEnCoursAttend) {
  publier(bons_champs());
  // Only a line end is left where each key should be, which reads as 0 bytes. The 64 expected are
  // the hex digits of a 32-byte Ed25519 public key.
  contexte_.configuration.cles = {"\r\n", "\r\n"};
  auto r = verifier();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), "cle publique de 0 octets, 64 attendus");
  EXPECT_EQ(versions(), std::set<std::string>{"0.11.1"});

  contexte_.requete_en_cours = [] { return true; };
  EXPECT_EQ(*verifier(), IssueMaj(issue_maj::Occupee{}));
  // The single request is the feed's, from the refused check above: the missing keys stopped that
  // check before the artefact was fetched.
  EXPECT_TRUE(serveur_.requetes().size() == 1u);  // nothing sent while busy
  // The waiting form runs the check once the request has ended.
  int appels = 0;
  // Answers busy for calls 1 to 3 and free on the fourth. The total of 4 checked below also shows
  // that nothing asks again once the check has run.
  contexte_.requete_en_cours = [&] { return ++appels < 4; };
  contexte_.configuration.cles = {autre_.texte(), cles_.texte()};
  auto attendu = verifier_quand_libre(racine_, "stable", contexte_, std::chrono::milliseconds(5));
  ASSERT_TRUE(attendu.ok()) << attendu.erreur();
  EXPECT_EQ(*attendu, IssueMaj(issue_maj::Installee{"0.12.0"}));
  EXPECT_EQ(appels, 4);
  // A request made while nobody waits is kept for the next wait.
  reveiller_maj();
  // The first wait uses up the request, so the second, with no time to wait either, finds none.
  EXPECT_TRUE(attendre_maj(std::chrono::seconds(0)));
  EXPECT_FALSE(attendre_maj(std::chrono::seconds(0)));
}

// Uninstalled under a running instance: its update thread puts nothing back.
TEST_F(MiseAJour, LanceurDisparuRienNEstInstalle) {
  publier(bons_champs());
  // Only the launcher goes; the pointer and the versions folder remain, so its absence alone must
  // be enough to stop the check.
  fs::remove(racine_ / "vartel");
  auto r = verifier();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), "Vartel a été désinstallé : rien n'est installé");
  EXPECT_EQ(versions(), std::set<std::string>{"0.11.1"});
  fs::remove_all(racine_);
  ASSERT_FALSE(verifier().ok());
  // With the whole root gone, the check must not recreate it, not even for the device identifier
  // or a lock file.
  EXPECT_FALSE(fs::exists(racine_));
  // Neither check reached the server: the launcher is looked for before the feed is asked.
  EXPECT_TRUE(serveur_.requetes().empty());
}

// A kill between the verified download and the pointer leaves the download and a complete
// version folder nobody points to: the next start removes both, and every other folder that
// is neither current nor previous, unless a check of another process is under way.
TEST_F(MiseAJour, NettoyageAuDemarrageSaufPendantUneVerification) {
  ASSERT_TRUE(installer_version(racine_, "0.12.0", "nouvelle").ok());  // precedente 0.11.1
  // Two folders the pointer does not name: 0.13.0 holds a program, 0.10.0 is empty. Both must go,
  // while 0.12.0 and 0.11.1 stay as current and previous.
  fs::create_directories(dossier_version(racine_, "0.13.0"));
  std::ofstream(dossier_version(racine_, "0.13.0") / "vartel") << "jamais pointee";
  fs::create_directories(dossier_version(racine_, "0.10.0"));
  fs::create_directories(racine_ / "telechargements" / "reste");
  std::ofstream(racine_ / "telechargements" / "vartel") << artefact_;
  std::ofstream(racine_ / "telechargements" / ".vartel.4312.0.part") << "coupe";
  const fs::path dehors = dossier_.chemin() / "dehors";
  fs::create_directories(dehors);
  std::ofstream(dehors / "garde") << "x";
  // The cleaning must remove this link itself and not follow it: the file in the folder it leads
  // to is checked at the end.
  fs::create_symlink(dehors, racine_ / "telechargements" / "lien");

  // A check running in another process holds its lock: nothing is touched.
  auto autre = vartel::plateforme::ProcessusEnfant::lancer(
      vartel::essais::aide_verrou(), {(racine_ / std::string(kNomVerrouVerification)).string()});
  ASSERT_TRUE(autre.ok());
  // Waiting for this line ensures the other process already holds the lock; without it, the
  // cleaning could run first and remove everything.
  ASSERT_EQ(autre->lire_ligne(), "tenu");
  nettoyer_au_demarrage(racine_);
  EXPECT_EQ(versions(), (std::set<std::string>{"0.10.0", "0.11.1", "0.12.0", "0.13.0"}));
  // The four entries are the subfolder, the finished download, the partial one and the link.
  EXPECT_EQ(telechargements().size(), 4u);
  // The helper must have ended, and its lock with it, before the second cleaning can do its work.
  autre->attendre();

  nettoyer_au_demarrage(racine_);
  EXPECT_EQ(versions(), (std::set<std::string>{"0.11.1", "0.12.0"}));
  EXPECT_EQ(telechargements(), std::set<std::string>{});
  EXPECT_EQ(vartel::essais::contenu(dehors / "garde"), "x");
  EXPECT_EQ((*lire_pointeur(racine_))->courante, "0.12.0");
}
