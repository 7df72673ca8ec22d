// The service task threads against the stand-in language service on 127.0.0.1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "donnees/reglages.h"
#include "taches/taches.h"
#include "vartel/essais/essais.h"
#include "vartel/test/serveur_langue.h"

namespace {

using namespace vartel;
using namespace vartel::coquille;
using namespace std::chrono_literals;
using vartel::essais::Environnement;
namespace ev = vartel::coquille::evenement;
namespace srv = vartel::test;

// Runs the service tasks on threads of their own against a local server and checks two things: the
// events a task leaves in its channel and the requests the server received. A test programs the
// replies first, then hands the task a Liaison with the sending end, the repaint counter and a
// time limit, and reads the other end up to Fin. The flag behind requete_en_cours() and the
// settings outlive a single test, so tests that touch them check or restore them at their end.
class ComptePeintures final : public Repeindre {
 public:
  std::atomic<int> demandes{0};
  // The test thread sets this before it starts the task and the task's thread counts it down,
  // hence the atomic. With 1, the first repaint throws and the later ones pass.
  std::atomic<int> pannes{0};  // the next calls that throw, as a broken window would
  // The call is counted before it may throw, so demandes includes failed repaints. Testing pannes
  // and lowering it are two steps, which is enough while a single task runs with pannes above
  // zero.
  void demander() override {
    ++demandes;
    if (pannes > 0) {
      --pannes;
      throw std::runtime_error("fenêtre détruite");
    }
  }
};

class Taches : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no task is started without
    // its server.
    ASSERT_TRUE(serveur.demarrer());
    // The address already ends in /v1/, yet the first test expects the path /v1/geste: the suffix
    // must not be doubled.
    env.poser("VARTEL_API_URL", serveur.url_base() + "/v1/");
    // The blanks around the token must be gone by the time it is sent, since the first test
    // expects exactly "Bearer jeton-essai".
    env.poser("VARTEL_ACCESS_CODE", " jeton-essai ");
  }

  // A task's channel and repaint handle.
  std::pair<Liaison, Recepteur<Evenement>> liaison(std::chrono::milliseconds limite = 10s) {
    // The sending end goes into the Liaison and nowhere else, so the channel closes when the task
    // lets go of it. jusqu_a_la_fin relies on that.
    auto [envoi, reception] = canal<Evenement>();
    return {Liaison{std::move(envoi), peintures, limite}, std::move(reception)};
  }

  // Every event up to and including Fin (which must come).
  static std::vector<Evenement> jusqu_a_la_fin(Recepteur<Evenement>& reception) {
    std::vector<Evenement> recus;
    for (;;) {
      // Longer than the default limit of 10 s, so a task that runs into its limit still has time
      // to report its error and Fin.
      auto r = reception.recevoir_pendant(20s);
      if (!r.ok()) {
        // The ASSERT macros need a function returning void, so the failure is recorded by hand and
        // the events received so far are returned.
        ADD_FAILURE() << "canal sans Fin";
        return recus;
      }
      recus.push_back(std::move(*r));
      if (std::holds_alternative<ev::Fin>(recus.back())) break;
    }
    // Silence is not enough here: a sender still alive after 5 s gives another result than
    // Deconnecte and fails, as does a further event.
    EXPECT_EQ(reception.recevoir_pendant(5s).erreur(), ErreurReception::Deconnecte);  // exactly one Fin
    return recus;
  }

  template <class Corps>
  std::vector<Evenement> executer(Corps corps) {
    auto [l, reception] = liaison();
    // Moving the Liaison into the thread leaves no sender in this frame. The thread can be
    // detached because the reader below waits for the channel to close.
    std::thread(corps, std::move(l)).detach();
    return jusqu_a_la_fin(reception);
  }

  // An index out of range is reported as a failure and gives a null JSON value, so the vector is
  // never read past its end.
  nlohmann::json corps_recu(size_t i = 0) {
    auto recues = serveur.requetes();
    EXPECT_GT(recues.size(), i);
    return recues.size() > i ? nlohmann::json::parse(recues[i].corps) : nlohmann::json();
  }

  srv::ServeurLangue serveur;
  Environnement env;
  std::shared_ptr<ComptePeintures> peintures = std::make_shared<ComptePeintures>();
};

// Joining the pieces lets a test compare the text without depending on how the stream was cut.
// Events of other kinds are skipped.
std::string textes(const std::vector<Evenement>& e) {
  std::string t;
  for (const auto& x : e)
    if (auto* p = std::get_if<ev::Texte>(&x)) t += p->texte;
  return t;
}

TEST_F(Taches, CorrectionTexteReponseExplicationsPuisFin) {
  serveur.programmer(srv::reponse_flux(
      {"§CORRECTED§", "Il a ", "mangé.", "§EXPLANATIONS§",
       R"([{"before":"manger","after":"mangé","rule":"Participe passé","why":"Après avoir."}])"}));
  auto recus = executer([](Liaison l) { tache_corriger(std::move(l), "Il a manger.", false, {"Brumélis"}); });
  // At least one Texte plus Reponse, Explications and Fin makes 4. Stopping here also keeps n - 3
  // from wrapping below zero.
  ASSERT_GE(recus.size(), 4u);
  EXPECT_EQ(textes(recus), "Il a mangé.");
  size_t n = recus.size();
  EXPECT_EQ(recus[n - 3], Evenement(ev::Reponse{"Il a mangé."}));
  // The reply's explanation has four keys, and the fifth member is expected to be false.
  EXPECT_EQ(recus[n - 2],
            Evenement(ev::Explications{{{"manger", "mangé", "Participe passé", "Après avoir.", false}}}));
  EXPECT_EQ(recus[n - 1], Evenement(ev::Fin{}));
  // Adding to i instead of subtracting from n avoids an unsigned wrap. With n = 5, indexes 0 and 1
  // must be Texte.
  for (size_t i = 0; i + 3 < n; ++i) EXPECT_TRUE(std::holds_alternative<ev::Texte>(recus[i]));
  EXPECT_EQ(peintures->demandes, static_cast<int>(n));  // one repaint per event

  auto recues = serveur.requetes();
  ASSERT_EQ(recues.size(), 1u);
  EXPECT_EQ(recues[0].chemin, "/v1/geste");
  EXPECT_EQ(recues[0].entete("Authorization"), "Bearer jeton-essai");
  auto corps = corps_recu();
  EXPECT_EQ(corps["op"], "corriger_flux");
  EXPECT_EQ(corps["langue"], "fr");
  EXPECT_EQ(corps["dictionnaire"], nlohmann::json::array({"Brumélis"}));
  EXPECT_FALSE(requete_en_cours());
}

TEST_F(Taches, ChaqueGesteEnvoieSaRequeteEtRecoitSesMorceaux) {
  // The whole body: each input of the thread lands in its own key.
  struct Cas {
    const char* nom;
    std::function<void(Liaison)> corps;
    std::string requete;
    // These join to "Guten Tag", the text expected of each case. The correction case replaces them
    // to put its marker in front.
    std::vector<std::string> morceaux = {"Gu", "ten ", "Tag"};
  };
  using vartel::core::HistoryRole;
  const std::vector<Cas> cas = {
      {"traduire",
       [](Liaison l) {
         // The target comes before the source in this call: De then Fr must give "cible":"de" and
         // "source":"fr".
         tache_traduire(std::move(l), "Bonjour", {"Brumélis"}, vartel::core::Lang::De, vartel::core::Lang::Fr);
       },
       R"({"op":"traduire","texte":"Bonjour","dictionnaire":["Brumélis"],"source":"fr","cible":"de"})"},
      {"traduire_sans_source",
       [](Liaison l) { tache_traduire(std::move(l), "Bonjour", {}, vartel::core::Lang::Pt, std::nullopt); },
       R"({"op":"traduire","texte":"Bonjour","cible":"pt"})"},
      {"reformuler",
       [](Liaison l) {
         // The examples come before the dictionary; swapped, each list would land under the
         // other's key.
         tache_reformuler(std::move(l), "Salut", "plus court", {"yo", "wesh"}, {"Vartel"},
                          vartel::core::Tone::Decontracte, vartel::core::Channel::Slack);
       },
       R"({"op":"reformuler","texte":"Salut","dictionnaire":["Vartel"],"ton":"decontracte","canal":"slack",)"
       R"("exemples":["yo","wesh"],"consigne":"plus court"})"},
      {"image", [](Liaison l) { tache_image(std::move(l), "Le texte lu dans l'image"); },
       R"({"op":"image","texte":"Le texte lu dans l'image","langue":"fr"})"},
      {"question_flux",
       [](Liaison l) {
         // The question does not contain "conjug", so it goes out as question_flux and not as
         // conjuguer.
         tache_question(std::move(l), "Et ici, pourquoi un accord ?",
                        {{"Accord ?", HistoryRole::User}, {"Oui, avec le sujet.", HistoryRole::Assistant}});
       },
       R"({"op":"question_flux","texte":"Et ici, pourquoi un accord ?","langue":"fr","historique":)"
       R"([{"role":"user","texte":"Accord ?"},{"role":"assistant","texte":"Oui, avec le sujet."}]})"},
      {"corriger_en_anglais", [](Liaison l) { tache_corriger(std::move(l), "I has", true, {}); },
       R"({"op":"corriger_flux","texte":"I has","langue":"en"})",
       {"§CORRECTED§", "Gu", "ten ", "Tag"}},
  };
  for (size_t i = 0; i < cas.size(); ++i) {
    // One reply per turn, programmed before its request. The server keeps the earlier requests, so
    // case i is found at index i out of i + 1.
    serveur.programmer(srv::reponse_flux(cas[i].morceaux));
    auto recus = executer(cas[i].corps);
    EXPECT_EQ(textes(recus), "Guten Tag") << cas[i].nom;
    EXPECT_EQ(recus.back(), Evenement(ev::Fin{})) << cas[i].nom;
    auto recues = serveur.requetes();
    ASSERT_EQ(recues.size(), i + 1) << cas[i].nom;
    // Compared as text and not as parsed JSON, so the order of the keys counts too. An empty
    // dictionary or a missing source must leave no key at all, as in traduire_sans_source.
    EXPECT_EQ(recues[i].corps, cas[i].requete) << cas[i].nom;
  }
}

TEST_F(Taches, QuestionDeConjugaisonDonneLeTableau) {
  serveur.programmer(srv::reponse_entiere(
      R"({"infinitive":"aller","table":[{"tense":"présent","forms":["je vais","tu vas"]}]})"));
  auto recus = executer([](Liaison l) { tache_question(std::move(l), "Comment CONJUGUER aller ?", {}); });
  vartel::core::ConjugationTable table{"aller", {{"présent", {"je vais", "tu vas"}}}};
  // Comparing the whole list also proves that no Texte or Reponse comes with the table.
  EXPECT_EQ(recus, (std::vector<Evenement>{ev::Conjugaison{table}, ev::Fin{}}));
  EXPECT_EQ(corps_recu()["op"], "conjuguer");
}

TEST_F(Taches, SansJetonConnecteToiSansReseau) {
  // A token made of blanks counts as none. This replaces the one set in SetUp.
  env.poser("VARTEL_ACCESS_CODE", "   ");
  auto recus = executer([](Liaison l) { tache_corriger(std::move(l), "texte", false, {}); });
  EXPECT_EQ(recus, (std::vector<Evenement>{ev::Erreur{"Connecte-toi"}, ev::Fin{}}));
  EXPECT_TRUE(serveur.requetes().empty());
}

struct CasErreur {
  const char* nom;
  int statut;
  std::string attendu;  // the whole text, or its start when `debut`
  bool debut = false;
  std::string corps = "corps de l'erreur";
};

class ErreursDuService : public Taches, public testing::WithParamInterface<CasErreur> {};

TEST_P(ErreursDuService, TexteDeLUtilisateurPuisFin) {
  serveur.programmer(srv::reponse_statut(GetParam().statut, GetParam().corps));
  auto recus = executer([](Liaison l) { tache_traduire(std::move(l), "x", {}, vartel::core::Lang::En, {}); });
  ASSERT_EQ(recus.size(), 2u);
  auto* erreur = std::get_if<ev::Erreur>(&recus[0]);
  ASSERT_NE(erreur, nullptr);
  // rfind with position 0 can match only at the start, so this is a prefix test that does not
  // search the rest of the text.
  if (GetParam().debut) {
    EXPECT_EQ(erreur->texte.rfind(GetParam().attendu, 0), 0u) << erreur->texte;
  } else {
    EXPECT_EQ(erreur->texte, GetParam().attendu);
  }
  EXPECT_EQ(recus[1], Evenement(ev::Fin{}));
}

// Shared by statuses 429 and 503 and by a reply that outlasts the task's limit.
const std::string kInjoignable = "Vartel ne joint pas le service. Vérifie ta connexion, puis réessaie.";

// The long 401 body is 2 << 20 = 2,097,152 characters and must still give the session text, while
// "HTTP 401" inside a 403 body must not. The names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cas, ErreursDuService,
    testing::Values(CasErreur{"session_expiree", 401, "Ta session a expiré : reconnecte-toi."},
                    // The status decides, never the text nor its length.
                    CasErreur{"session_expiree_longue_ligne", 401, "Ta session a expiré : reconnecte-toi.", false,
                              std::string(std::size_t{2} << 20, 'x')},
                    CasErreur{"texte_401_sous_un_403", 403, "Réponse invalide : Mistral stream HTTP 403 : HTTP 401", true,
                              "HTTP 401"},
                    CasErreur{"quota", 402, "Ton quota est atteint pour aujourd'hui."},
                    CasErreur{"interdit", 403, "Réponse invalide : Mistral stream HTTP 403 : corps de l'erreur", true},
                    CasErreur{"trop_de_requetes", 429, kInjoignable},
                    CasErreur{"indisponible", 503, kInjoignable}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST_F(Taches, ConjugaisonIllisible) {
  serveur.programmer(srv::reponse_entiere("pas du json"));
  auto recus = executer([](Liaison l) { tache_question(std::move(l), "conjugaison de faire", {}); });
  ASSERT_EQ(recus.size(), 2u);
  auto* erreur = std::get_if<ev::Erreur>(&recus[0]);
  ASSERT_NE(erreur, nullptr);
  EXPECT_EQ(erreur->texte.rfind("Décodage impossible : JSON conjugaison invalide : ", 0), 0u) << erreur->texte;
}

TEST_F(Taches, ServiceMuetAuDelaDeLaLimite) {
  srv::Reponse muette = srv::reponse_flux({"jamais"});
  // The reply waits 5 s and the task is given 300 ms, so the task has to give up long before the
  // text could arrive.
  muette.attente = 5s;
  serveur.programmer(muette);
  auto [l, reception] = liaison(300ms);
  // std::thread cannot deduce a type from a bare {}, so the empty dictionary is spelled out.
  std::thread(tache_corriger, std::move(l), "texte", false, std::vector<std::string>{}).detach();
  auto recus = jusqu_a_la_fin(reception);
  EXPECT_EQ(recus, (std::vector<Evenement>{ev::Erreur{kInjoignable}, ev::Fin{}}));
  EXPECT_FALSE(requete_en_cours());
}

TEST_F(Taches, UneRequeteFinieNeBaissePasLeDrapeauDUneAutre) {
  srv::Reponse lente = srv::reponse_flux({"lent"});
  lente.attente = 1500ms;
  // The replies are served in this order: the first request to arrive gets the slow one.
  serveur.programmer(lente);
  serveur.programmer(srv::reponse_flux({"vite"}));
  auto [la, ra] = liaison();
  std::thread(tache_traduire, std::move(la), "a", std::vector<std::string>{}, vartel::core::Lang::En,
              std::nullopt)
      .detach();
  // Waits up to 200 x 10 ms = 2 s for the first request to arrive. Started earlier, the second
  // task could take the slow reply.
  for (int i = 0; i < 200 && serveur.requetes().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(serveur.requetes().size(), 1u);
  EXPECT_TRUE(requete_en_cours());
  auto [lb, rb] = liaison();
  std::thread(tache_traduire, std::move(lb), "b", std::vector<std::string>{}, vartel::core::Lang::En,
              std::nullopt)
      .detach();
  // The fast task is read first. Reading the slow one first would end both requests and leave
  // nothing for the next check to prove.
  EXPECT_EQ(textes(jusqu_a_la_fin(rb)), "vite");
  EXPECT_TRUE(requete_en_cours());  // the slow one still talks to the service
  EXPECT_EQ(textes(jusqu_a_la_fin(ra)), "lent");
  EXPECT_FALSE(requete_en_cours());
}

TEST_F(Taches, UnePanneDansLeFilFinitQuandMemeParErreurEtFin) {
  // The repaint handle throws once, inside the core's stream callback or in our own send.
  struct Cas {
    const char* nom;
    srv::Reponse reponse;
    std::function<void(Liaison)> corps;
    Evenement premier;
    const char* erreur;
  };
  // The same exception takes two paths: during a stream it ends as the unreachable-service text,
  // during a conjugation as an internal error that carries the exception's own text.
  const std::vector<Cas> cas = {
      {"flux", srv::reponse_flux({"un", "deux"}), [](Liaison l) { tache_image(std::move(l), "texte"); },
       ev::Texte{"un"}, "Vartel ne joint pas le service."},
      {"conjugaison", srv::reponse_entiere(R"({"infinitive":"être","table":[]})"),
       [](Liaison l) { tache_question(std::move(l), "conjugue être", {}); },
       ev::Conjugaison{{"être", {}}}, "Erreur interne de Vartel : fenêtre détruite"},
  };
  for (const auto& c : cas) {
    serveur.programmer(c.reponse);
    peintures->pannes = 1;
    auto recus = executer(c.corps);
    // The first event, then Erreur and Fin. The event is already in the channel when its repaint
    // throws, "deux" never arrives, and the last two repaints pass because pannes is back to 0.
    ASSERT_EQ(recus.size(), 3u) << c.nom;
    EXPECT_EQ(recus[0], c.premier) << c.nom;
    auto* erreur = std::get_if<ev::Erreur>(&recus[1]);
    ASSERT_NE(erreur, nullptr) << c.nom;
    EXPECT_EQ(erreur->texte.rfind(c.erreur, 0), 0u) << erreur->texte;
    EXPECT_FALSE(requete_en_cours());
  }
}

TEST_F(Taches, FenetrePartieLeFilVaJusquAuBout) {
  serveur.programmer(srv::reponse_decoupee(srv::corps_flux({"a", "b", "c"}), {10, 40}, 100ms));
  auto [l, reception] = liaison();
  std::thread(tache_image, std::move(l), "texte").detach();
  // The receiving end must go away while the task is at work, so the test waits for the request
  // before dropping it.
  for (int i = 0; i < 200 && serveur.requetes().empty(); ++i) std::this_thread::sleep_for(10ms);
  { auto partie = std::move(reception); }
  // A detached thread cannot be joined, so the flag tells when the request is over, within about 5
  // s.
  for (int i = 0; i < 500 && requete_en_cours(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(requete_en_cours());
}

TEST_F(Taches, ImageSuitLaLangueDesReglages) {
  REGLAGES().modifier([](Reglages& r) { r.langue_correction = "en"; });
  serveur.programmer(srv::reponse_flux({"ok"}));
  // The text is plainly French, so "en" in the request can only come from the setting.
  executer([](Liaison l) { tache_image(std::move(l), "Un texte tout à fait français, avec des mots."); });
  EXPECT_EQ(corps_recu()["langue"], "en");
  // The settings are shared by the process: left at "en", they would change the language other
  // tests expect.
  REGLAGES().modifier([](Reglages& r) { r.langue_correction = "auto"; });
}

TEST(DemandeConjugaison, CherchConjugSansCasse) {
  EXPECT_TRUE(demande_conjugaison("Peux-tu CONJUGUER venir ?"));
  EXPECT_TRUE(demande_conjugaison("la Conjugaison de voir"));
  EXPECT_FALSE(demande_conjugaison("accord du participe passé"));
}

TEST(AdresseApi, RacineSansSuffixePuisV1) {
  Environnement env;
  // The blanks, the last slash and both /v1 are removed, then a single /v1 is put back.
  env.poser("VARTEL_API_URL", "  http://127.0.0.1:9/v1/v1/ ");
  EXPECT_EQ(adresse_api_v1(), "http://127.0.0.1:9/v1");
}

}  // namespace
