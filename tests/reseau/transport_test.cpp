/*
 * Runs the HTTP transport against a local server that plays programmed answers and records what it
 * receives, so each case can check both what was sent and what the caller got back. The same
 * exchange is often made twice, with send for the whole body and send_lines for a callback per
 * line, because limits and error texts differ between the two. Other cases cover requests refused
 * before sending, broken links, redirects, proxies taken from the environment, and a receiver that
 * stops the transfer. An answer has to be programmed before the request that is to get it.
 */
#include "vartel/reseau/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vartel/core/transport.h"
#include "vartel/test/serveur_langue.h"

namespace {

using namespace std::chrono_literals;
using namespace vartel::core;
using namespace vartel::reseau;
using vartel::HttpRequest;
using vartel::test::Morceau;
using vartel::test::Reponse;
using vartel::test::ServeurLangue;

// Gives each test a freshly started server, so programmed answers and recorded requests do not
// carry over. If the start fails, the test body is not run.
class Transport : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(serveur.demarrer()); }

  // A valid request that sets only address, body and content type; cases then change the one field
  // they are about.
  HttpRequest requete(std::string chemin = "/v1/geste") {
    HttpRequest r;
    r.url = serveur.url_base() + chemin;
    r.body = R"({"op":"corriger_flux","texte":"x"})";
    r.content_type = "application/json";
    return r;
  }

  ServeurLangue serveur;
};

TEST_F(Transport, EnTetesDuServiceDansLOrdre) {
  HttpTransport transport("jeton-123");
  // The builder appends "/geste" to the base it is given, hence the "/v1" here and the path
  // "/v1/geste" checked below.
  const HttpRequest http = build_http_request(serveur.url_base() + "/v1", GestureRequest(Op::Conjuguer, "aller"));
  serveur.programmer(vartel::test::reponse_statut(200, "ok"));
  auto reponse = transport.send(http);
  ASSERT_TRUE(reponse.ok()) << reponse.erreur().message;

  ASSERT_TRUE(serveur.attendre_requetes(1, 1s));
  const auto recues = serveur.requetes();
  ASSERT_EQ(recues.size(), 1u);
  const auto& r = recues[0];
  EXPECT_EQ(r.methode, "POST");
  EXPECT_EQ(r.chemin, "/v1/geste");
  EXPECT_EQ(r.corps, R"({"op":"conjuguer","texte":"aller"})");
  // The action identifier differs for each request built, so the expected value is taken from the
  // request itself.
  const std::vector<std::pair<std::string, std::string>> attendus = {
      {"Authorization", "Bearer jeton-123"}, {"Content-Type", "application/json"},
      {"X-Vartel-Mode", "question"},         {"X-Vartel-Action", *http.action},
      {"X-Vartel-Plateforme", "linux-x64"},  {"X-Vartel-Version", app_version()}};
  std::vector<std::pair<std::string, std::string>> nos_entetes;
  // Keeps the received headers whose name is expected, in order of arrival. Others, such as Host,
  // do not matter, while one of ours sent twice or out of place makes the comparison fail.
  for (const auto& e : r.entetes) {
    for (const auto& a : attendus) {
      if (a.first == e.first) nos_entetes.push_back(e);
    }
  }
  EXPECT_EQ(nos_entetes, attendus);
}

TEST_F(Transport, EnTetesAbsentsNonEnvoyes) {
  HttpRequest r;
  r.url = serveur.url_base() + "/v1/moi";
  // For a posted body libcurl adds a form content type by itself unless told not to, so leaving
  // the field unset is not enough to keep the header out.
  r.body = "x=1";
  serveur.programmer(vartel::test::reponse_statut(200, "ok"));
  ASSERT_TRUE(HttpTransport("j").send(r).ok());
  const auto recues = serveur.requetes();
  ASSERT_EQ(recues.size(), 1u);
  // No type of the client's own stands in for an absent one.
  for (const char* absent : {"Content-Type", "X-Vartel-Mode", "X-Vartel-Action", "Expect"})
    EXPECT_EQ(recues[0].entete(absent), "") << absent;
  EXPECT_EQ(recues[0].entete("Authorization"), "Bearer j");
  EXPECT_EQ(recues[0].entete("X-Vartel-Plateforme"), "linux-x64");
  EXPECT_EQ(recues[0].corps, "x=1");
}

TEST_F(Transport, ChaqueRequeteASonIdentifiantDAction) {
  HttpTransport transport("t");
  // One gesture built into two requests: the identifier belongs to the request built, not to the
  // gesture.
  const GestureRequest g(Op::CorrigerFlux, "x");
  ASSERT_TRUE(transport.send(build_http_request(serveur.url_base(), g)).ok());
  ASSERT_TRUE(transport.send(build_http_request(serveur.url_base(), g)).ok());
  const auto recues = serveur.requetes();
  ASSERT_EQ(recues.size(), 2u);
  EXPECT_NE(recues[0].entete("X-Vartel-Action"), recues[1].entete("X-Vartel-Action"));
  EXPECT_EQ(recues[0].entete("X-Vartel-Mode"), "corriger");
}

TEST_F(Transport, FilsSimultanesChacunSonTransport) {
  constexpr int kFils = 6;
  // The cut at 7 falls between "data: a" and its newline, so every thread has to keep an
  // unfinished line across a pause while the others are receiving.
  serveur.reponse_par_defaut(vartel::test::reponse_decoupee("data: a\ndata: b\n", {7}, 30ms));
  std::vector<std::vector<std::string>> lignes(kFils);
  std::vector<std::thread> fils;
  for (int i = 0; i < kFils; ++i) {
    fils.emplace_back([&, i] {
      HttpTransport transport("jeton-" + std::to_string(i));
      const HttpRequest http = build_http_request(serveur.url_base(), GestureRequest(Op::Traduire, "x"));
      // Each thread touches only its own element of a vector sized beforehand, so no lock is
      // needed; the elements are read after the joins.
      auto r = transport.send_lines(http, [&](const std::string& l) { lignes[static_cast<std::size_t>(i)].push_back(l); });
      // A failure is stored as a line, so its message shows up in the comparison made on the main
      // thread.
      if (!r.ok()) lignes[static_cast<std::size_t>(i)].push_back(r.erreur().message);
    });
  }
  for (auto& f : fils) f.join();
  for (const auto& l : lignes) EXPECT_EQ(l, (std::vector<std::string>{"data: a", "data: b"}));
  // Six different identifiers and six different tokens show that no request went out with another
  // thread's headers.
  std::set<std::string> actions, jetons;
  for (const auto& r : serveur.requetes()) {
    actions.insert(r.entete("X-Vartel-Action"));
    jetons.insert(r.entete("Authorization"));
  }
  EXPECT_EQ(actions.size(), static_cast<std::size_t>(kFils));
  EXPECT_EQ(jetons.size(), static_cast<std::size_t>(kFils));
}

// Descriptors of this process whose socket is connected to 127.0.0.1:port, with their close-on-exec flag.
std::vector<std::pair<int, bool>> sockets_vers(int port) {
  std::vector<std::pair<int, bool>> trouves;
  for (const auto& entree : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entree.path().filename().string());
    sockaddr_in pair{};
    socklen_t taille = sizeof pair;
    // getpeername fails for files and for listening sockets, which drops them. The server's
    // accepted end lives in this process too, but its peer port is the client's, so only the
    // client's end matches.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&pair), &taille) != 0 || pair.sin_family != AF_INET ||
        ntohs(pair.sin_port) != port)
      continue;
    trouves.emplace_back(fd, (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  }
  return trouves;
}

TEST_F(Transport, SocketJamaisHeriteeParUnProcessusLance) {
  // The cut at 8 comes right after the first newline, so the first line reaches the callback while
  // the rest is still on its way.
  serveur.programmer(vartel::test::reponse_decoupee("data: a\ndata: b\n", {8}, 20ms));
  HttpTransport transport("t");
  std::vector<std::pair<int, bool>> pendant;
  // The descriptors are listed from within the callback because the connection is certain to be
  // open only during the exchange.
  auto r = transport.send_lines(requete(), [&](const std::string&) {
    if (pendant.empty()) pendant = sockets_vers(serveur.port());
  });
  ASSERT_TRUE(r.ok()) << r.erreur().message;
  // With no socket found the loop below would check nothing and still succeed.
  ASSERT_FALSE(pendant.empty());
  for (const auto& [fd, ferme_a_l_exec] : pendant) EXPECT_TRUE(ferme_a_l_exec) << "descripteur " << fd;
}

TEST(IdentifiantAction, UuidVersionQuatre) {
  // The third group starts with the version digit 4 and the fourth with 8, 9, a or b, the variant
  // bits of a random UUID.
  const std::regex forme("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> vus;
  for (int i = 0; i < 500; ++i) {
    const std::string id = new_action_id();
    EXPECT_TRUE(std::regex_match(id, forme)) << id;
    vus.insert(id);
  }
  EXPECT_EQ(vus.size(), 500u);
}

TEST(VersionProgramme, CelleDuProgrammeDesLaPremiereLecture) {
  // Nothing sets it: the first request of a process already carries the build's version.
  EXPECT_EQ(app_version(), "0.11.1");
}

// One answer body, the byte offsets at which the server cuts it into separately sent pieces, and
// the lines that the callback must get.
struct CasLignes {
  const char* nom;
  std::string corps;
  std::vector<std::size_t> coupures;
  std::vector<std::string> attendues;
};

// Joins the server fixture to the parameter, so each row gets its own server.
class DecoupeLignes : public Transport, public ::testing::WithParamInterface<CasLignes> {};

TEST_P(DecoupeLignes, LignesCompletesDansLOrdre) {
  const auto& c = GetParam();
  serveur.programmer(vartel::test::reponse_decoupee(c.corps, c.coupures, 15ms));
  HttpTransport transport("t");
  std::vector<std::string> passees;
  auto reponse = transport.send_lines(requete(), [&](const std::string& l) { passees.push_back(l); });
  ASSERT_TRUE(reponse.ok()) << reponse.erreur().message;
  EXPECT_EQ(reponse->status, 200);
  // Passed on once, not kept a second time.
  EXPECT_TRUE(reponse->lines.empty());
  EXPECT_EQ(passees, c.attendues);
}

// A line loses its newline and at most one carriage return before it: "a\r\r\n" gives "a\r". An
// unfinished last line is passed as it stands, so "b\r" keeps its return, and a body ending in a
// newline adds no empty line. Cuts must change nothing: 2 separates "\r" from "\n", and 1, 4 and 7
// fall inside the characters of two, three and four bytes.
INSTANTIATE_TEST_SUITE_P(
    Cas, DecoupeLignes,
    ::testing::Values(
        CasLignes{"crlf", "a\r\nb", {}, {"a", "b"}},
        CasLignes{"ligne_vide", "a\r\n\r\n", {}, {"a", ""}},
        CasLignes{"retour_final_garde", "a\nb\r", {}, {"a", "b\r"}},
        CasLignes{"un_seul_retour_retire", "a\r\r\n", {}, {"a\r"}},
        CasLignes{"crlf_coupe", "a\r\nb\r\n", {2}, {"a", "b"}},
        CasLignes{"longue_ligne_coupee", std::string(5000, 'x') + "\ny", {4096}, {std::string(5000, 'x'), "y"}},
        CasLignes{"coupe_dans_utf8", "é€😀\n", {1, 4, 7}, {"é€😀"}},
        // As received: the stream's reader takes an ill-formed line for a damaged one.
        CasLignes{"utf8_invalide", "a\xff\xfe" "b\n", {}, {"a\xff\xfe" "b"}},
        CasLignes{"entre_data_et_charge", "data:\ndata: x\n", {5, 6}, {"data:", "data: x"}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST_F(Transport, StatutDErreurEstUneReponse) {
  HttpTransport transport("t");
  // An error status is still a successful exchange: the caller reads the status and body from the
  // reply, not from erreur().
  serveur.programmer(vartel::test::reponse_statut(401, "session expirée"));
  auto entiere = transport.send(requete());
  ASSERT_TRUE(entiere.ok()) << entiere.erreur().message;
  EXPECT_EQ(entiere->status, 401);
  EXPECT_EQ(entiere->body, "session expirée");

  // An error answer's lines come back in the reply; none reaches the callback as if it were
  // the answer, whatever its status.
  for (int statut : {503, 201, 404}) {
    // 201 is among them: a success code other than 200 is also kept from the callback.
    serveur.programmer(vartel::test::reponse_statut(statut, "occupé\nréessaie\xff"));
    std::vector<std::string> passees;
    auto lignes = transport.send_lines(requete(), [&](const std::string& l) { passees.push_back(l); });
    ASSERT_TRUE(lignes.ok()) << lignes.erreur().message;
    EXPECT_EQ(lignes->status, statut);
    // As text: an ill-formed byte of an error's text is replaced.
    EXPECT_EQ(lignes->lines, (std::vector<std::string>{"occupé", "réessaie\uFFFD"}));
    EXPECT_TRUE(passees.empty()) << statut;
  }
}

TEST_F(Transport, ReponsesPlafonnees) {
  using Kind = TransportError::Kind;
  // Each body has two expected messages because the line limit applies to send_lines only, while
  // the body limit applies to both calls.
  struct Cas {
    const char* nom;
    std::string corps;
    std::string_view entiere;  // empty: a success
    std::string_view lignes;
    Kind sorte;  // of each failure: callers tell a cap by it
  };
  // The newline does not count towards the limit: kLigneMax characters followed by one pass, and
  // one character more is refused even before any newline.
  const std::string ligne_max = std::string(kLigneMax, 'x') + "\n";
  const std::string bloc(kCorpsMax / 16, 'y');
  std::string corps_max;
  // Each round adds one sixteenth of kCorpsMax, newline included, so 16 rounds fill the body limit
  // exactly with lines short enough not to meet the line limit first.
  for (int i = 0; i < 16; ++i) corps_max += bloc.substr(0, bloc.size() - 1) + "\n";
  // The overlong line is a success for send and a failure for send_lines. In the rows that
  // succeed, the kind is not looked at.
  const Cas cas[] = {
      {"ligne_au_plafond", ligne_max, "", "", Kind::Other},
      {"ligne_trop_longue", std::string(kLigneMax + 1, 'x'), "", kLigneTropLongue, Kind::LineTooLong},
      {"corps_au_plafond", corps_max, "", "", Kind::Other},
      {"corps_trop_long", corps_max + "z", kReponseTropLongue, kReponseTropLongue, Kind::ReplyTooLong},
  };
  HttpTransport transport("t", 20s);
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    serveur.programmer(vartel::test::reponse_decoupee(c.corps, {}));
    auto entiere = transport.send(requete());
    // Success is turned into an empty text, so one comparison covers both outcomes and prints the
    // message when it is not the expected one.
    EXPECT_EQ(entiere.ok() ? std::string_view() : std::string_view(entiere.erreur().message), c.entiere);
    if (!entiere.ok()) {
      EXPECT_EQ(entiere.erreur().kind, c.sorte);
    }
    serveur.programmer(vartel::test::reponse_decoupee(c.corps, {}));
    std::size_t passees = 0;
    auto lignes = transport.send_lines(requete(), [&](const std::string&) { ++passees; });
    EXPECT_EQ(lignes.ok() ? std::string_view() : std::string_view(lignes.erreur().message), c.lignes);
    if (!lignes.ok()) {
      EXPECT_EQ(lignes.erreur().kind, c.sorte);
    }
    // Guards against a success in which the lines were silently dropped.
    if (lignes.ok()) {
      EXPECT_GT(passees, 0u);
    }
  }
  // A caller may allow a larger answer, such as a download of announced size.
  serveur.programmer(vartel::test::reponse_decoupee(std::string(2000, 'z'), {}));
  // The third argument replaces the body limit: 2000 bytes are refused under 1000, and pass below
  // when the limit is exactly 2000.
  auto petit = HttpTransport("t", 5s, 1000).send(requete());
  ASSERT_FALSE(petit.ok());
  EXPECT_EQ(petit.erreur().message, kReponseTropLongue);
  EXPECT_EQ(petit.erreur().kind, Kind::ReplyTooLong);
  serveur.programmer(vartel::test::reponse_decoupee(std::string(2000, 'z'), {}));
  auto grand = HttpTransport("t", 5s, 2000).send(requete());
  ASSERT_TRUE(grand.ok()) << grand.erreur().message;
  EXPECT_EQ(grand->body.size(), 2000u);
}

TEST_F(Transport, EntreeDangereuseRefuseeAvantEnvoi) {
  // The change gets the request and the token, since the token is not part of the request but goes
  // to the transport's constructor.
  struct Cas {
    const char* nom;
    std::function<void(HttpRequest&, std::string&)> changer;
    std::string_view attendu;
  };
  // Line breaks and NUL are refused in anything that becomes a header, since a line break would
  // start another one. The explicit length 3 keeps the NUL inside the string; built from the bare
  // literal it would stop at "a".
  const Cas cas[] = {
      {"methode_avec_espace", [](HttpRequest& r, std::string&) { r.method = "PO ST"; }, kMethodeInvalide},
      {"methode_vide", [](HttpRequest& r, std::string&) { r.method = ""; }, kMethodeInvalide},
      {"jeton_crlf", [](HttpRequest&, std::string& j) { j = "abc\r\nX-Injecte: 1"; }, kRequeteInvalide},
      {"jeton_lf", [](HttpRequest&, std::string& j) { j = "abc\ndef"; }, kRequeteInvalide},
      {"type_cr", [](HttpRequest& r, std::string&) { r.content_type = "text/plain\rX: y"; }, kRequeteInvalide},
      {"action_nul", [](HttpRequest& r, std::string&) { r.action = std::string("a\0b", 3); }, kRequeteInvalide},
      {"http_distant", [](HttpRequest& r, std::string&) { r.url = "http://192.0.2.1/v1/geste"; }, kRequeteInvalide},
      {"schema_fichier", [](HttpRequest& r, std::string&) { r.url = "file:///etc/passwd"; }, kRequeteInvalide},
      {"adresse_invalide", [](HttpRequest& r, std::string&) { r.url = "pas une adresse"; }, kRequeteInvalide},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    HttpRequest r = requete();
    std::string jeton = "t";
    c.changer(r, jeton);
    // Built after the change so that it takes the altered token; a bad token is reported by the
    // exchange, not by the constructor.
    HttpTransport transport(jeton);
    auto entiere = transport.send(r);
    ASSERT_FALSE(entiere.ok());
    EXPECT_EQ(entiere.erreur().message, c.attendu);
    // The callback fails the test if called: a refused request must not yield a line.
    auto lignes = transport.send_lines(r, [](const std::string&) { FAIL(); });
    ASSERT_FALSE(lignes.ok());
    EXPECT_EQ(lignes.erreur().message, c.attendu);
  }
  // The error texts alone would not prove that nothing was sent; the server's empty record does,
  // for the rows addressed to it.
  EXPECT_TRUE(serveur.requetes().empty());
}

TEST(AdresseAutorisee, HttpsOuBoucleLocaleSeulement) {
  const std::pair<const char*, bool> cas[] = {
      {"https://api.exemple.fr/v1/geste", true},
      {"HTTPS://api.exemple.fr", true},
      {"http://127.0.0.1:8080/v1", true},
      {"http://127.45.6.7/", true},
      {"http://localhost:9000/x", true},
      {"http://LocalHost/", true},
      {"http://[::1]:8080/", true},
      {"http://128.0.0.1/", false},
      {"http://127.0.0.1.exemple.fr/", false},
      {"http://localhost.exemple.fr/", false},
      {"http://10.0.0.1/", false},
      {"http://[::2]/", false},
      {"http://api.exemple.fr/", false},
      {"ftp://127.0.0.1/", false},
      {"", false},
  };
  for (const auto& [url, attendu] : cas) EXPECT_EQ(allowed_url(url), attendu) << url;
}

TEST_F(Transport, EchecsDeLEchange) {
  // Expected texts for both calls, plus the cause; an empty cause is not compared.
  struct Cas {
    const char* nom;
    Reponse reponse;
    std::string_view entiere;
    std::string_view lignes;
    std::string_view cause;  // of the exchange's failure, before any body
  };
  // The cut at 8 lets "data: 1" through complete. "data: 2" has no newline, and when the link
  // breaks such a remainder is not passed on, unlike at a normal end of body.
  Reponse coupee = vartel::test::reponse_decoupee("data: 1\ndata: 2", {8});
  coupee.coupure = true;
  Reponse coupee_avant;
  coupee_avant.coupure_immediate = true;
  Reponse muette = vartel::test::reponse_statut(200, "");
  // Well beyond the 400 ms given to the transport below, so the silence, not the answer, ends the
  // exchange; the slow body that follows pauses for as long.
  muette.attente = 2s;
  Reponse lente = vartel::test::reponse_decoupee("data: 1\ndata: 2\n", {8}, 2s);
  Reponse redirection_http = vartel::test::reponse_statut(302, "");
  // The target is this same server, so a redirect that was followed would leave a request for
  // "/ailleurs" in its record, which the last loop looks for.
  redirection_http.entetes = {{"Location", serveur.url_base() + "/ailleurs"}};
  Reponse redirection_sans_cible = vartel::test::reponse_statut(302, "voir ailleurs\n");
  // A link that breaks before any body gives the same text for both calls; once the body has
  // begun, send and send_lines each have their own.
  const Cas cas[] = {
      {"coupure_dans_le_corps", coupee, kLectureInterrompue, kFluxInterrompu, ""},
      {"coupure_avant_reponse", coupee_avant, kTransportEnEchec, kTransportEnEchec, "le serveur n'a rien répondu"},
      {"silence_avant_reponse", muette, kTransportEnEchec, kTransportEnEchec, "délai dépassé"},
      {"silence_dans_le_corps", lente, kLectureInterrompue, kFluxInterrompu, "délai dépassé"},
      {"redirection_hors_https", redirection_http, kTransportEnEchec, kTransportEnEchec,
       "redirection vers une adresse qui n'est pas https"},
      {"redirection_non_suivie", redirection_sans_cible, kTransportEnEchec, kTransportEnEchec,
       "redirection non suivie (statut HTTP 302)"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // A new transport for each row, so a connection broken by one case cannot affect the next.
    HttpTransport transport("t", 400ms);
    serveur.programmer(c.reponse);
    auto entiere = transport.send(requete());
    ASSERT_FALSE(entiere.ok());
    EXPECT_EQ(entiere.erreur().message, c.entiere);
    serveur.programmer(c.reponse);
    std::vector<std::string> passees;
    auto lignes = transport.send_lines(requete(), [&](const std::string& l) { passees.push_back(l); });
    ASSERT_FALSE(lignes.ok());
    EXPECT_EQ(lignes.erreur().message, c.lignes);
    // Its cause in French, beside the fixed text.
    if (!c.cause.empty()) {
      EXPECT_EQ(entiere.erreur().cause, c.cause);
      // texte() joins the fixed message and the cause with " : ", which is what a reader of the
      // error sees.
      EXPECT_EQ(lignes.erreur().texte(), std::string(c.lignes) + " : " + std::string(c.cause));
    }
    // A broken exchange is no cap, whatever it broke on.
    EXPECT_EQ(entiere.erreur().kind, TransportError::Kind::Other);
    EXPECT_EQ(lignes.erreur().kind, TransportError::Kind::Other);
    // Lines already passed on stay passed; a redirect's own body never is.
    if (c.lignes == kFluxInterrompu) EXPECT_EQ(passees, std::vector<std::string>{"data: 1"});
    else EXPECT_TRUE(passees.empty());
  }
  for (const auto& r : serveur.requetes()) EXPECT_NE(r.chemin, "/ailleurs");
}

TEST(TransportSansServeur, ConnexionRefusee) {
  int port = 0;
  {
    // A server is started only to obtain a port that was free, then destroyed at the end of the
    // block, so nothing listens there when the request is made.
    ServeurLangue ferme;
    ASSERT_TRUE(ferme.demarrer());
    port = ferme.port();
  }
  HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/geste";
  HttpTransport transport("t", 2s);
  auto reponse = transport.send(r);
  ASSERT_FALSE(reponse.ok());
  EXPECT_EQ(reponse.erreur().message, kTransportEnEchec);
  EXPECT_EQ(reponse.erreur().texte(), "transport HTTP en échec : connexion refusée");
}

// A proxy on 127.0.0.1 that records the head of every request it receives (a CONNECT, or a
// plain request in proxy form), answers each with `reponse` and hangs up.
class ProxyTemoin {
 public:
  // Port 0 in the zeroed address lets the kernel choose one, which getsockname then reads back. If
  // a step fails, port() stays 0 and no thread is started, so users check it first.
  explicit ProxyTemoin(std::string reponse) : reponse_(std::move(reponse)) {
    ecoute_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t taille = sizeof a;
    if (::bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ecoute_, 4) != 0 ||
        ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &taille) != 0)
      return;
    port_ = ntohs(a.sin_port);
    fil_ = std::thread([this] { servir(); });
  }
  // The order matters: the shutdown wakes the thread blocked in accept, the join waits for it, and
  // only then is the descriptor closed. Closed earlier, its number could be reused while the
  // thread still calls accept on it.
  ~ProxyTemoin() {
    ::shutdown(ecoute_, SHUT_RDWR);
    if (fil_.joinable()) fil_.join();
    ::close(ecoute_);
  }
  int port() const { return port_; }
  // The first line of each request received, in order.
  std::vector<std::string> demandes() {
    // Returns a copy made under the lock, because the serving thread may be adding to the list.
    std::lock_guard garde(verrou_);
    return demandes_;
  }

 private:
  // Serves one client at a time until accept fails, which is how the destructor ends it.
  void servir() {
    for (;;) {
      const int client = ::accept(ecoute_, nullptr, nullptr);
      if (client < 0) return;
      std::string lu;
      char octets[1024];
      // The head may come in several pieces, so reading goes on until its blank line; if the
      // client closes first, what has arrived is recorded.
      while (lu.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(client, octets, sizeof octets);
        if (n <= 0) break;
        lu.append(octets, static_cast<std::size_t>(n));
      }
      {
        // Recorded before the answer is written, so a client that has its answer can count on
        // finding its request in demandes(). The inner block frees the lock before the write.
        std::lock_guard garde(verrou_);
        demandes_.push_back(lu.substr(0, lu.find("\r\n")));
      }
      if (::write(client, reponse_.data(), reponse_.size()) < 0) {}
      ::shutdown(client, SHUT_RDWR);
      ::close(client);
    }
  }

  std::string reponse_;
  int ecoute_ = -1;
  int port_ = 0;
  std::thread fil_;
  std::mutex verrou_;
  std::vector<std::string> demandes_;
};

// A name that is never looked up outside this machine: through a proxy it is never resolved
// here at all, and without one it names the loopback address, where nothing listens on 443.
constexpr const char* kHoteDistant = "service.vartel.localhost";

// libcurl reads the proxy from the environment at every request; any exclusion list is set aside.
class ProxyDansLEnvironnement {
 public:
  // Sets one proxy variable for the object's lifetime. The environment belongs to the whole
  // process, so no other thread should be reading it while this is built or destroyed.
  ProxyDansLEnvironnement(int port, const char* variable = "https_proxy") : variable_(variable) {
    for (auto& [nom, valeur] : exclusions_) {
      // Copied into a string at once, since the pointer from getenv may no longer be valid after
      // the unsetenv that follows.
      if (const char* v = std::getenv(nom)) valeur = v;
      ::unsetenv(nom);
    }
    ::setenv(variable_, ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  }
  ~ProxyDansLEnvironnement() {
    ::unsetenv(variable_);
    // An exclusion list that was not set has no saved value and stays unset.
    for (const auto& [nom, valeur] : exclusions_) {
      if (valeur) ::setenv(nom, valeur->c_str(), 1);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* variable_;
  std::pair<const char*, std::optional<std::string>> exclusions_[2] = {{"no_proxy", {}}, {"NO_PROXY", {}}};
};

TEST_F(Transport, HttpLocalJamaisParUnProxy) {
  serveur.reponse_par_defaut(vartel::test::reponse_statut(200, "service"));
  // The environment's proxy is in effect (an https request goes to it), yet plain http to this
  // machine never does.
  const std::pair<const char*, const char*> cas[] = {{"http_proxy", "https_proxy"}, {"all_proxy", nullptr}};
  // http_proxy does not apply to https, so that row sets https_proxy as well for the control
  // request; all_proxy serves both schemes alone.
  for (const auto& [variable, pour_https] : cas) {
    SCOPED_TRACE(variable);
    ProxyTemoin proxy("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nproxy");
    ASSERT_GT(proxy.port(), 0);
    ProxyDansLEnvironnement environnement(proxy.port(), variable);
    // Built after the first object, which has already saved and cleared the exclusion lists, and
    // destroyed before it. This one therefore restores nothing, and the lists come back once, from
    // the first.
    std::optional<ProxyDansLEnvironnement> environnement_https;
    if (pour_https) environnement_https.emplace(proxy.port(), pour_https);
    for (const std::string hote : {"127.0.0.1", "localhost"}) {
      HttpRequest r = requete();
      r.url = "http://" + hote + ":" + std::to_string(serveur.port()) + "/v1/geste";
      auto reponse = HttpTransport("secret").send(r);
      ASSERT_TRUE(reponse.ok()) << reponse.erreur().message;
      // The two bodies differ, "service" or "proxy", so the text tells who answered.
      EXPECT_EQ(reponse->body, "service") << hote;
    }
    EXPECT_TRUE(proxy.demandes().empty());
    // The control: without a request that does reach the proxy, its empty list above could simply
    // mean that the variable had no effect. The exchange fails because the proxy offers no TLS
    // behind its 200.
    HttpRequest distante = requete();
    distante.url = std::string("https://") + kHoteDistant + "/v1/geste";
    EXPECT_FALSE(HttpTransport("secret", 3s).send(distante).ok());
    EXPECT_EQ(proxy.demandes(), std::vector<std::string>{std::string("CONNECT ") + kHoteDistant + ":443 HTTP/1.1"});
  }
}

TEST(TransportParProxy, TunnelEnEchecNestPasUnCorpsInterrompu) {
  // The first proxy accepts the tunnel and hangs up before any TLS. The second refuses it with a
  // body shaped like a line of an answer, which must not reach the callback. In both cases the
  // service itself never answered, so the failure is the transport's, not an interrupted body.
  const std::pair<const char*, std::string> cas[] = {
      {"tunnel_ouvert_puis_coupe", "HTTP/1.1 200 Connection established\r\n\r\n"},
      {"tunnel_refuse", "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 12\r\n\r\ndata: refus\n"},
  };
  for (const auto& [nom, reponse] : cas) {
    SCOPED_TRACE(nom);
    HttpRequest r;
    r.url = std::string("https://") + kHoteDistant + "/v1/geste";
    r.body = "{}";
    HttpTransport transport("t", 3s);
    for (bool en_lignes : {false, true}) {
      // A new proxy for each call, so its list holds that call's request alone; the transport is
      // kept and has to take up the new port from the environment.
      ProxyTemoin proxy(reponse);
      ASSERT_GT(proxy.port(), 0);
      ProxyDansLEnvironnement environnement(proxy.port());
      std::vector<std::string> passees;
      // Starts as a text that no failure gives, so an unexpected success is seen as a mismatch.
      std::string erreur = "réussite";
      if (en_lignes) {
        auto lignes = transport.send_lines(r, [&](const std::string& l) { passees.push_back(l); });
        if (!lignes.ok()) erreur = lignes.erreur().message;
      } else if (auto entiere = transport.send(r); !entiere.ok()) {
        erreur = entiere.erreur().message;
      }
      EXPECT_EQ(erreur, kTransportEnEchec);
      EXPECT_TRUE(passees.empty());
      EXPECT_EQ(proxy.demandes(), std::vector<std::string>{std::string("CONNECT ") + kHoteDistant + ":443 HTTP/1.1"});
    }
  }
}

// An error answer is its status, whatever its length: its text is cut, never taken for a
// success or for a fault of the link.
TEST_F(Transport, ReponseDErreurLongueResteSonStatut) {
  HttpTransport transport("t", 20s);
  // Ten bytes over the body limit: with status 200 this would be refused as too long, but a 404
  // comes back as a reply with its first kCorpsErreurMax bytes.
  const std::string rembourrage(kCorpsMax + 10, 'x');
  serveur.programmer(vartel::test::reponse_statut(404, rembourrage));
  auto entiere = transport.send(requete());
  ASSERT_TRUE(entiere.ok()) << entiere.erreur().message;
  EXPECT_EQ(entiere->status, 404);
  EXPECT_EQ(entiere->body, rembourrage.substr(0, kCorpsErreurMax));

  // The first line alone is over the line limit. The text is cut at kCorpsErreurMax, still inside
  // that line, so one line comes back and "fin" is lost.
  serveur.programmer(vartel::test::reponse_statut(401, std::string(kLigneMax + 10, 'y') + "\nfin\n"));
  auto lignes = transport.send_lines(requete(), [](const std::string&) { ADD_FAILURE(); });
  ASSERT_TRUE(lignes.ok()) << lignes.erreur().message;
  EXPECT_EQ(lignes->status, 401);
  ASSERT_EQ(lignes->lines.size(), 1u);
  EXPECT_EQ(lignes->lines[0].size(), kCorpsErreurMax);
}

// The receiver stops the exchange by its answer, and sees the status before any byte.
TEST_F(Transport, ReceptionArreteeParSaReponse) {
  HttpTransport transport("t", 20s);
  // Sent as 1000 bytes, 1000 more, then the remaining 98,000, so there is still much to come when
  // the receiver stops.
  serveur.programmer(vartel::test::reponse_decoupee(std::string(100'000, 'z'), {1000, 2000}));
  std::size_t recus = 0;
  std::vector<uint16_t> statuts;
  auto arrete = transport.receive(requete(), [&](uint16_t statut, std::string_view octets) {
    statuts.push_back(statut);
    recus += octets.size();
    // True asks for more. Once the first 1000 bytes are in, 1000 < 1000 is false and the transfer
    // ends.
    return recus < 1000;
  });
  // A stop asked for by the receiver is reported as a failure with the interrupted-reading text,
  // so the caller has to remember that it asked for it.
  ASSERT_FALSE(arrete.ok());
  EXPECT_EQ(arrete.erreur().message, kLectureInterrompue);
  EXPECT_LT(recus, 100'000u);
  EXPECT_EQ(statuts.front(), 200);

  serveur.programmer(vartel::test::reponse_statut(503, "panne"));
  std::optional<uint16_t> vu;
  // With an error status the receiver is called too, and sees 503 before it uses the bytes. Having
  // let the exchange finish, it gets a success whose value carries that status.
  auto refuse = transport.receive(requete(), [&](uint16_t statut, std::string_view) {
    vu = statut;
    return true;
  });
  ASSERT_TRUE(refuse.ok()) << refuse.erreur().message;
  EXPECT_EQ(*refuse, std::optional<uint16_t>(503));
  EXPECT_EQ(vu, std::optional<uint16_t>(503));
}

}  // namespace
