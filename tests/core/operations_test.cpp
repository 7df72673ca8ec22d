/*
 * Scripts replies on a local test server, sends client operations to it over the real HTTP
 * transport, and compares the results, the errors and the requests the server received. A test
 * first programs a reply, then makes the call that consumes it, then inspects what came back. The
 * pieces a streamed call hands to its callback gather in a vector of the fixture, so a test that
 * makes several calls sees them add up unless it clears them. Fake transports stand in for the
 * server where the outcome wanted is a chosen transport error or a reply without a status.
 */
#include "vartel/core/operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vartel/core/racine.h"
#include "vartel/reseau/http.h"
#include "vartel/test/serveur_langue.h"

namespace {

using namespace std::chrono_literals;
using namespace vartel::core;
using vartel::reseau::HttpTransport;
namespace t = vartel::test;
using Kind = ApiError::Kind;

// Googletest builds a fresh fixture for each test, so neither the server, its programmed replies
// nor the recorded pieces pass from one test to the next. Members are built in the order they are
// declared: the client takes the transport in its initialiser, so the transport must stay above
// it.
class Operations : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with a server that
  // did not start. The address is read after the start, and the client's default root is replaced
  // before any call is made.
  void SetUp() override {
    ASSERT_TRUE(serveur.demarrer());
    client.base_url = serveur.url_base() + "/v1";
  }

  // Grows across all the calls of one test that are given `noter`; a test that checks it after
  // several calls must clear it between them or expect the sum.
  std::vector<std::string> pieces_recues;
  // Captures the fixture by pointer, so it may be called as long as the test is running.
  ChunkCallback noter = [this](const std::string& p) { pieces_recues.push_back(p); };

  t::ServeurLangue serveur;
  // The token comes back in the Authorization header that the request tests check. The two seconds
  // must stay below the three-second wait of the slow reply in EchecsDuTransportDuFlux, or that
  // reply would no longer count as a failure.
  HttpTransport transport{"jeton", 2s};
  ApiClient client{transport};
};

// Needs no server: it reads the address a new client starts with, which the fixture overwrites for
// the other tests.
TEST(ClientApi, RacineIntegreeVersionnee) {
  HttpTransport transport("x");
  ApiClient client(transport);
  EXPECT_EQ(client.base_url, std::string(racine_api_integree()) + "/v1");
}

// Each kind puts its own French prefix before the message. No status is given here, and the text
// shows none.
TEST(ErreurApi, TextesAffiches) {
  EXPECT_EQ((ApiError{Kind::Unavailable, "m"}).fmt(), "Moteur indisponible : m");
  EXPECT_EQ((ApiError{Kind::InvalidReply, "m"}).fmt(), "Réponse invalide : m");
  EXPECT_EQ((ApiError{Kind::Decoding, "m"}).fmt(), "Décodage impossible : m");
}

// Two pieces must survive, "Bonjour" and " !". The field name is case-sensitive, so the "DATA:"
// line and its "non" are passed over. Spaces and tabs around a payload are dropped, but the space
// inside the JSON string " !" is kept. The end marker is written twice, once against the colon and
// once padded with blanks, and the bare "data" left after it does no harm.
TEST_F(Operations, LignesDeFluxFiltrees) {
  // Lines that carry no piece (a comment, a role, an end reason, usage, a null or empty
  // content) are passed over; they leave the answer whole.
  std::string corps = t::ligne_delta("Bonjour") + "\n: commentaire\n" + "data:" + R"({"choices":[{"delta":{"content":""}}]})" +
                      "\n" + "DATA: " + R"({"choices":[{"delta":{"content":"non"}}]})" + "\n" +
                      "data: " + R"({"choices":[{"delta":{"role":"assistant"}}]})" + "\n" +
                      "data: " + R"({"choices":[{"delta":{"content":null}}]})" + "\n" +
                      "data: " + R"({"choices":[]})" + "\n" + "data:\t " + R"({"choices":[{"delta":{"content":" !"}}]})" +
                      " \t\n" + "data: " + R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})" + "\n" +
                      "data: " + R"({"choices":[],"usage":{"total_tokens":9}})" + "\n" + "data:[DONE]\n" +
                      "data: \t[DONE] \t\n" + "data";
  // The cuts fall at byte positions that ignore line ends, two of them one byte apart, so the
  // lines have to be put together again from several chunks.
  serveur.programmer(t::reponse_decoupee(corps, {3, 20, 21, 60}));
  auto r = ask_stream(client, "Salut ?", false, {}, noter);
  ASSERT_TRUE(r.ok()) << r.erreur().fmt();
  EXPECT_EQ(*r, (std::vector<std::string>{"Bonjour", " !"}));
  // The callback and the returned vector must tell the same story: same pieces, same order.
  EXPECT_EQ(pieces_recues, *r);
}

// A payload line that cannot be read leaves a hole in the answer: the answer fails as a
// broken stream does, even when it ends with its end marker, and nothing after the hole is
// passed on.
TEST_F(Operations, LigneIllisiblePerceLaReponse) {
  // Puts any payload on a data line, valid JSON or not.
  const auto donnee = [](std::string charge) { return "data: " + charge + "\n"; };
  const auto contenu = [&](std::string texte) { return donnee(R"({"choices":[{"delta":{"content":")" + texte + R"("}}]})"); };
  // The payloads fail at different depths: bytes that are not UTF-8, JSON that is cut or followed
  // by more text, and JSON that parses but has the wrong shape. A missing `choices` is a hole,
  // whereas the empty list in LignesDeFluxFiltrees is passed over. The split cases spread one
  // character over two lines: \xC3 and \xA9 form "é" when joined, but each line is judged alone,
  // so the first half already fails.
  const std::pair<const char*, std::string> cas[] = {
      {"octet_nul", donnee(std::string(R"({"choices":[{"delta":{"content":"au)") + '\0' + R"( "}}]})")},
      {"json_coupe", donnee(R"({"choices":[{"delta":{"content":"au )")},
      {"contenu_pas_texte", donnee(R"({"choices":[{"delta":{"content":3}}]})")},
      {"contenu_objet", donnee(R"({"choices":[{"delta":{"content":{"texte":"au "}}}]})")},
      {"utf8_mal_forme", contenu("au \xff")},
      // The two halves of "é" in two lines: JSON text is UTF-8, neither line is one.
      {"caractere_coupe_entre_deux_lignes", contenu("au march\xC3") + contenu("\xA9 hier.")},
      {"demi_paires_de_substitution", contenu("au \\ud83d") + contenu("\\ude00")},
      {"choices_pas_liste", donnee(R"({"choices":{"delta":{"content":"au "}}})")},
      {"delta_pas_objet", donnee(R"({"choices":[{"delta":"au "}]})")},
      {"sans_choices", donnee(R"({"error":{"message":"panne"}})")},
      {"pas_un_objet", donnee("42")},
      {"reste_apres_le_json", donnee(R"({"choices":[{"delta":{"content":"au "}}]} x)")},
  };
  // The same error as for a connection cut in mid-stream, so a caller cannot tell the two apart
  // and handles them alike.
  const ApiError coupe{Kind::Unavailable, "Mistral injoignable — flux HTTP interrompu"};
  for (const auto& [nom, abimee] : cas) {
    SCOPED_TRACE(nom);
    // The damaged line sits between two good ones and the end marker follows, so neither the later
    // text nor a proper ending may rescue the answer.
    const std::string corps = t::ligne_delta("Je suis allé ") + abimee + t::ligne_delta("marché hier.") + "data: [DONE]\n";
    // The cases share one fixture; without this the first piece of earlier cases would still be
    // there and the equality below would fail from the second case on.
    pieces_recues.clear();
    serveur.programmer(t::reponse_decoupee(corps, {}));
    auto r = ask_stream(client, "q", false, {}, noter);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), coupe);
    EXPECT_EQ(pieces_recues, std::vector<std::string>{"Je suis allé "});
    // U+FFFD in UTF-8: malformed bytes must not be replaced and passed on as text.
    for (const auto& p : pieces_recues) EXPECT_EQ(p.find("\xEF\xBF\xBD"), std::string::npos);
  }
  // A correction with a hole gives neither its whole text nor its explanations.
  const std::string correction = t::ligne_delta("§CORRECTED§\nJe suis allé ") + cas[0].second +
                                 t::ligne_delta("marché hier.§EXPLANATIONS§[]") + "data: [DONE]\n";
  // Takes the null byte case as its hole. It falls after the corrected text has begun and before
  // the explanations marker.
  serveur.programmer(t::reponse_decoupee(correction, {}));
  std::vector<StreamEvent> vus;
  auto c = correct_stream(client, "x", false, {}, [&](const StreamEvent& e) { vus.push_back(e); });
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.erreur(), coupe);
  // Deltas sent before the hole are allowed, since they left before it was met; a Corrected or
  // Explanations event would present a partial text as finished.
  for (const auto& e : vus) EXPECT_TRUE(std::holds_alternative<Delta>(e));
}

// One refused status: the body the server sends with it, and the kind and full message the client
// must make of them.
struct CasStatut {
  int statut;
  std::string corps;
  Kind kind;
  std::string message;
};

// 429 and the 5xx statuses give Unavailable, the others here InvalidReply, including 204, which is
// a success in HTTP but brings no stream. The excerpt of the body depends on the status too: of
// 700 characters, 401 keeps 300 and 503 keeps 200.
TEST_F(Operations, StatutsDuFlux) {
  const std::string long700(700, 'x');
  std::string lignes;
  // Each line is two characters but three bytes before its line feed, since "é" takes two bytes.
  // An excerpt of 300 characters therefore holds 150 lines; counting bytes would stop after 100.
  for (int i = 0; i < 400; ++i) lignes += "é" + std::to_string(i % 10) + "\n";
  const CasStatut cas[] = {
      {401, long700, Kind::InvalidReply, "Mistral stream HTTP 401 : " + long700.substr(0, 300)},
      {503, long700, Kind::Unavailable, "Mistral stream HTTP 503 : " + long700.substr(0, 200)},
      {429, "trop", Kind::Unavailable, "Mistral stream HTTP 429 : trop"},
      {500, "panne", Kind::Unavailable, "Mistral stream HTTP 500 : panne"},
      {404, "absent", Kind::InvalidReply, "Mistral stream HTTP 404 : absent"},
      {402, "quota\natteint", Kind::InvalidReply, "Mistral stream HTTP 402 : quotaatteint"},
      {204, "", Kind::InvalidReply, "Mistral stream HTTP 204 : "},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.statut);
    serveur.programmer(t::reponse_statut(c.statut, c.corps));
    auto r = translate_stream(client, "x", std::nullopt, Lang::En, {}, noter);
    ASSERT_FALSE(r.ok());
    // The status travels in the error as a number as well as in its text, and the comparison
    // covers both.
    EXPECT_EQ(r.erreur(), (ApiError{c.kind, c.message, static_cast<uint16_t>(c.statut)}));
  }
  // Lines are joined without their line feeds; characters, not bytes, are counted.
  serveur.programmer(t::reponse_statut(400, lignes));
  auto r = translate_stream(client, "x", std::nullopt, Lang::En, {}, noter);
  ASSERT_FALSE(r.ok());
  std::string attendu;
  for (int i = 0; i < 150; ++i) attendu += "é" + std::to_string(i % 10);
  EXPECT_EQ(r.erreur().message, "Mistral stream HTTP 400 : " + attendu);
  // Holds for all the calls above: the body of a refused request goes into the error and not to
  // the callback.
  EXPECT_TRUE(pieces_recues.empty());
}

// Three failures give Unavailable with different texts: a stream cut after it began, a reply that
// comes too late, and a request that is not accepted as valid.
TEST_F(Operations, EchecsDuTransportDuFlux) {
  t::Reponse coupee = t::reponse_decoupee(t::ligne_delta("début") + t::ligne_delta("suite"), {40});
  // Taking three bytes off the last chunk leaves the second line unfinished. That is why "début"
  // is passed on and "suite" is not, even though most of its line arrived.
  coupee.morceaux.back().octets.resize(coupee.morceaux.back().octets.size() - 3);
  coupee.coupure = true;
  serveur.programmer(coupee);
  auto r = ask_stream(client, "q", true, {}, noter);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), (ApiError{Kind::Unavailable, "Mistral injoignable — flux HTTP interrompu"}));
  EXPECT_EQ(pieces_recues, std::vector<std::string>{"début"});

  t::Reponse lente = t::reponse_flux({"a"});
  // Longer than the two seconds given to the fixture's transport, so the call fails before the
  // reply is sent.
  lente.attente = 3s;
  serveur.programmer(lente);
  r = ask_stream(client, "q", true, {}, noter);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), (ApiError{Kind::Unavailable, "Mistral injoignable — transport HTTP en échec"}));

  // This address ends in an invalid request, unlike the closed local port of
  // ConjugaisonServiceInjoignable, which is tried and ends in a failed transport.
  client.base_url = "http://192.0.2.1/v1";
  r = ask_stream(client, "q", true, {}, noter);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), (ApiError{Kind::Unavailable, "Mistral injoignable — requête HTTP invalide"}));
}

// A 200 answer is a stream only when it holds payload lines, and a complete one only with its
// end marker.
TEST_F(Operations, FluxSansDonneesOuSansFin) {
  // Expected when no payload line was seen at all: what came was not a stream, so the reply is
  // invalid.
  const ApiError vide{Kind::InvalidReply, "réponse Mistral stream vide"};
  // Expected when payload lines came but the end marker did not: the stream had begun, so the
  // fault lies with the link.
  const ApiError coupe{Kind::Unavailable, "Mistral injoignable — flux HTTP interrompu"};
  // The 100,000 bytes without a line feed stay below the line cap of 1 Mio, so this case ends as
  // an empty stream and not as a line that is too long.
  const std::pair<const char*, std::pair<std::string, ApiError>> cas[] = {
      {"page_html", {"<!doctype html>\n<html><body>Bienvenue</body></html>\n", vide}},
      {"objet_d_erreur", {R"({"error":{"message":"quota"}})", vide}},
      {"corps_vide", {"", vide}},
      {"sans_fin_de_ligne", {std::string(100'000, 'a'), vide}},
      {"coupe_avant_la_fin", {t::ligne_delta("Bon") + t::ligne_delta("jour"), coupe}},
  };
  for (const auto& [nom, attente] : cas) {
    SCOPED_TRACE(nom);
    serveur.programmer(t::reponse_decoupee(attente.first, {}));
    auto r = ask_stream(client, "q", false, {}, noter);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), attente.second);
    // Programmed again because the call above used up the first reply.
    serveur.programmer(t::reponse_decoupee(attente.first, {}));
    // Runs with no callback, which the streamed operations accept; the result alone carries the
    // outcome.
    auto c = correct_stream(client, "x", false, {}, nullptr);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.erreur(), attente.second);
  }
  // Nothing but the end marker is an empty answer, not a failure.
  serveur.programmer(t::reponse_flux({}));
  // A stream holding the end marker and no piece succeeds with an empty vector, unlike the empty
  // body above, which fails.
  auto r = translate_stream(client, "x", std::nullopt, Lang::En, {}, noter);
  ASSERT_TRUE(r.ok()) << r.erreur().fmt();
  EXPECT_TRUE(r->empty());
}

// A transport that fails every exchange with one error.
class TransportEnEchec final : public Transport {
 public:
  explicit TransportEnEchec(TransportError erreur) : erreur_(std::move(erreur)) {}
  // Returns a copy of the stored error, so one instance can fail several exchanges in the same
  // way.
  TransportResult<HttpReply> send(const HttpRequest&) override { return vartel::echec(erreur_); }
  // Leaves the line callback uncalled, so the failure comes before any line was read.
  TransportResult<LinesReply> send_lines(const HttpRequest&, const LineCallback&) override {
    return vartel::echec(erreur_);
  }

 private:
  TransportError erreur_;
};

// A streamed and a whole operation both end with `attendu`.
void echoue_en_flux_et_en_entier(ApiClient& client, const ApiError& attendu, const ChunkCallback& morceau) {
  // A failed ASSERT leaves this function and not the test that called it, so a caller looping over
  // cases goes on to the next one. The macro also requires the function to return void.
  auto flux = ask_stream(client, "q", false, {}, morceau);
  ASSERT_FALSE(flux.ok());
  EXPECT_EQ(flux.erreur(), attendu);
  // Takes the other path through the transport, a whole reply instead of lines. Both must turn the
  // same transport error into the same ApiError.
  auto entier = conjugate(client, "q", false);
  ASSERT_FALSE(entier.ok());
  EXPECT_EQ(entier.erreur(), attendu);
}

// The line cap is met for real, by a line one byte over kLigneMax sent by the server. The reply
// cap is met through a transport that reports it, so no body of that size has to be sent.
TEST_F(Operations, ReponsesTropLonguesInvalides) {
  serveur.programmer(t::reponse_decoupee(std::string(vartel::kLigneMax + 1, 'x') + "\n", {}));
  auto r = ask_stream(client, "q", false, {}, noter);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), (ApiError{Kind::InvalidReply, "ligne de réponse Mistral trop longue (plus de 1 Mio)"}));
  TransportEnEchec trop_long({TransportError::Kind::ReplyTooLong, std::string(vartel::kReponseTropLongue)});
  ApiClient client_trop_long(trop_long);
  const ApiError attendu{Kind::InvalidReply, "réponse Mistral trop longue (plus de 16 Mio)"};
  echoue_en_flux_et_en_entier(client_trop_long, attendu, noter);
}

// A cap is told by the failure's kind: a failure of another kind is the link's, whatever its
// text says.
TEST(OperationsEnEchec, ErreurDuTransportSelonSaSorte) {
  using Sorte = TransportError::Kind;
  // The texts that go with the two caps, used below both with their own kind and with the kind
  // Other.
  const std::string ligne(vartel::kLigneTropLongue), reponse(vartel::kReponseTropLongue);
  // With a cap's kind, the transport's text is replaced by a message naming the limit, and the
  // reply is invalid. With Other, the text is kept after "Mistral injoignable — " and the service
  // counts as unavailable, even when the words are those of a cap.
  const std::pair<TransportError, ApiError> cas[] = {
      {{Sorte::LineTooLong, ligne}, {Kind::InvalidReply, "ligne de réponse Mistral trop longue (plus de 1 Mio)"}},
      {{Sorte::ReplyTooLong, reponse}, {Kind::InvalidReply, "réponse Mistral trop longue (plus de 16 Mio)"}},
      {{Sorte::Other, ligne}, {Kind::Unavailable, "Mistral injoignable — ligne HTTP trop longue"}},
      {{Sorte::Other, reponse}, {Kind::Unavailable, "Mistral injoignable — réponse HTTP trop longue"}},
      {{Sorte::Other, std::string(vartel::kTransportEnEchec)},
       {Kind::Unavailable, "Mistral injoignable — transport HTTP en échec"}},
  };
  for (const auto& [erreur, attendu] : cas) {
    SCOPED_TRACE(erreur.message);
    TransportEnEchec transport(erreur);
    ApiClient client(transport);
    echoue_en_flux_et_en_entier(client, attendu, nullptr);
  }
}

// A transport whose replies carry no HTTP status.
class TransportSansStatut final : public Transport {
 public:
  // To the transport this exchange succeeded, so it falls to the operation to notice that there is
  // no status and refuse the reply.
  TransportResult<HttpReply> send(const HttpRequest&) override { return HttpReply{}; }
  TransportResult<LinesReply> send_lines(const HttpRequest&, const LineCallback&) override { return LinesReply{}; }
};

// The two paths word the same refusal differently: the streamed one has "stream" in its message,
// the whole one does not.
TEST(OperationsSansHttp, ReponseNonHttp) {
  TransportSansStatut transport;
  ApiClient client(transport);
  auto flux = ask_stream(client, "q", false, {}, nullptr);
  ASSERT_FALSE(flux.ok());
  EXPECT_EQ(flux.erreur(), (ApiError{Kind::InvalidReply, "réponse Mistral stream non-HTTP"}));
  auto entier = conjugate(client, "q", false);
  ASSERT_FALSE(entier.ok());
  EXPECT_EQ(entier.erreur(), (ApiError{Kind::InvalidReply, "réponse Mistral non-HTTP"}));
}

// One streamed operation with the request it must produce. `appel` hides the differing argument
// lists behind one signature, so a single test body can run them all. `corps` is compared as text,
// so key order and spacing count.
struct CasRequete {
  const char* nom;
  std::function<ApiResult<std::vector<std::string>>(ApiClient&, const ChunkCallback&)> appel;
  const char* corps;
  const char* mode;
};

// Adds the case to the server fixture; each case runs as a test of its own, with its own server
// and an empty list of pieces.
class RequetesDesOperations : public Operations, public ::testing::WithParamInterface<CasRequete> {};

// The reply is the same for each case, "Hal" then "lo", since what varies is the request. The
// server must have received exactly one, so a repeated send would fail here.
TEST_P(RequetesDesOperations, CorpsModeEtMorceaux) {
  serveur.programmer(t::reponse_flux({"Hal", "lo"}));
  auto r = GetParam().appel(client, noter);
  ASSERT_TRUE(r.ok()) << r.erreur().fmt();
  EXPECT_EQ(pieces_recues, (std::vector<std::string>{"Hal", "lo"}));
  const auto recues = serveur.requetes();
  ASSERT_EQ(recues.size(), 1u);
  // The four operations share this path; the "op" key in the body tells them apart.
  EXPECT_EQ(recues[0].chemin, "/v1/geste");
  EXPECT_EQ(recues[0].corps, GetParam().corps);
  // The mode is not simply a copy of "op": the question case sends "question_flux" in the body and
  // "question" in this header.
  EXPECT_EQ(recues[0].entete("X-Vartel-Mode"), GetParam().mode);
  EXPECT_EQ(recues[0].entete("Authorization"), "Bearer jeton");
}

// Optional arguments left empty give no key: the translation without a source language has none in
// its body, and the empty string and list of the rephrasing leave no trace. The language flag
// becomes "en" when true and "fr" when false. The last lambda names the tests after `nom`, which
// must therefore be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cas, RequetesDesOperations,
    ::testing::Values(
        CasRequete{"question",
                   [](ApiClient& c, const ChunkCallback& f) {
                     // The history must keep its order, with each role written in lower case.
                     return ask_stream(c, "Et ça ?", true, {{"Q", HistoryRole::User}, {"R", HistoryRole::Assistant}}, f);
                   },
                   R"({"op":"question_flux","texte":"Et ça ?","langue":"en","historique":[{"role":"user","texte":"Q"},{"role":"assistant","texte":"R"}]})",
                   "question"},
        CasRequete{"traduction",
                   [](ApiClient& c, const ChunkCallback& f) {
                     return translate_stream(c, "Bonjour", std::nullopt, Lang::De, {"Vartel"}, f);
                   },
                   R"({"op":"traduire","texte":"Bonjour","dictionnaire":["Vartel"],"cible":"de"})", "traduire"},
        CasRequete{"reformulation",
                   [](ApiClient& c, const ChunkCallback& f) {
                     return rephrase_stream(c, "Salut", Tone::Formel, Channel::Mail, {"Cordialement"}, "", {}, f);
                   },
                   R"({"op":"reformuler","texte":"Salut","ton":"formel","canal":"mail","exemples":["Cordialement"]})",
                   "reformuler"},
        CasRequete{"image",
                   [](ApiClient& c, const ChunkCallback& f) { return image_text_stream(c, "Texte lu", false, f); },
                   R"({"op":"image","texte":"Texte lu","langue":"fr"})", "image"}),
    [](const auto& info) { return std::string(info.param.nom); });

// Both markers are split between pieces, so their halves must be held back until the rest arrives
// and must not show up in a delta. "Voici la correction. " comes before the first marker and is
// dropped.
TEST_F(Operations, CorrectionDeBoutEnBout) {
  // The document is cut inside "é", inside a marker and between "data:" and its payload.
  const std::vector<std::string> pieces = {"Voici la correction. §CORR", "ECTED§\nIl a mangé", " des pommes.§EXPL",
                                           "ANATIONS§```json\n[{\"before\":\"manger\",\"after\":\"mangé\","
                                           "\"rule\":\"participe passé\",\"why\":\"après avoir\"}]\n```"};
  const std::string corps = t::corps_flux(pieces);
  // The body may hold "é" escaped or as raw bytes, so both spellings are looked for. Five bytes
  // past the start of "mang" is one byte into the character: after the backslash of the escape, or
  // between the two bytes of the raw form.
  const std::size_t e_aigu = corps.find("mang\\u00e9") != std::string::npos ? corps.find("mang\\u00e9") + 5
                                                                          : corps.find("mangé") + 5;
  // Searching from byte 10 skips a "data:" at the very start and finds the next one; adding 5 puts
  // the cut just after its colon.
  const std::size_t entre = corps.find("data:", 10) + 5;
  serveur.programmer(t::reponse_decoupee(corps, {entre, e_aigu, corps.size() - 9}));
  std::vector<StreamEvent> vus;
  auto r = correct_stream(client, "Il a manger des pommes.", false, {"Zoé"},
                          [&](const StreamEvent& e) { vus.push_back(e); });
  ASSERT_TRUE(r.ok()) << r.erreur().fmt();
  // The events seen by the callback and those returned must be the same, in the same order.
  EXPECT_EQ(vus, *r);
  std::string delta;
  for (const auto& e : vus) {
    if (const auto* d = std::get_if<Delta>(&e)) delta += d->texte;
  }
  // The deltas keep the line feed that follows the marker, while the Corrected text below has lost
  // it.
  EXPECT_EQ(delta, "\nIl a mangé des pommes.");
  // Two deltas, "\nIl a mangé" and " des pommes.", then the whole text, then the explanations. The
  // fixed indexes below rely on this count.
  ASSERT_EQ(vus.size(), 4u);
  EXPECT_EQ(std::get<Corrected>(vus[2]).texte, "Il a mangé des pommes.");
  // The explanations are read although they come inside a ```json fence, which conjugate refuses
  // in its "cloture" case.
  EXPECT_EQ(std::get<Explanations>(vus[3]).liste,
            (std::vector<Explanation>{{"manger", "mangé", "participe passé", "après avoir", false}}));
  const auto recues = serveur.requetes();
  ASSERT_EQ(recues.size(), 1u);
  EXPECT_EQ(recues[0].corps,
            R"({"op":"corriger_flux","texte":"Il a manger des pommes.","langue":"fr","dictionnaire":["Zoé"]})");
  EXPECT_EQ(recues[0].entete("X-Vartel-Mode"), "corriger");
}

// The link drops inside the second line, before the explanations marker. The finished first line
// still gives its delta, "Il a" without the marker, but no Corrected event follows because the
// text never reached its end.
TEST_F(Operations, CorrectionEnEchecSansFin) {
  t::Reponse coupee = t::reponse_decoupee(t::ligne_delta("§CORRECTED§Il a") + t::ligne_delta(" mangé"), {10});
  coupee.morceaux.back().octets.resize(coupee.morceaux.back().octets.size() - 4);
  coupee.coupure = true;
  serveur.programmer(coupee);
  std::vector<StreamEvent> vus;
  auto r = correct_stream(client, "x", true, {}, [&](const StreamEvent& e) { vus.push_back(e); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().kind, Kind::Unavailable);
  ASSERT_EQ(vus.size(), 1u);
  EXPECT_EQ(std::get<Delta>(vus[0]).texte, "Il a");
}

// A reply and what conjugate must make of it: the table, or the exact error.
struct CasConjugaison {
  const char* nom;
  t::Reponse reponse;
  ApiResult<ConjugationTable> attendu;
};

// Shared by the object form, the array form and the case with repeated ignored keys, which must
// all decode to this one table. "futur" has no forms, so an empty list is valid.
const ConjugationTable kAller{"aller", {{"présent", {"vais", "vas"}}, {"futur", {}}}};

// Builds the error expected for content that is not a valid table. The caller passes the excerpt
// already cut to its limit.
ApiError decodage(const std::string& contenu) {
  return {Kind::Decoding, "JSON conjugaison invalide : " + contenu};
}

// Sends a body as it stands, for the cases where the envelope around the content is itself wrong
// or the status is a refusal.
t::Reponse corps_brut(int statut, std::string corps) { return t::reponse_statut(statut, std::move(corps)); }

class Conjugaison : public Operations, public ::testing::WithParamInterface<CasConjugaison> {};

// Success or failure must agree first, since reading the value of a failed result, or the error of
// a good one, would make no sense. The request checks at the end apply to failures too: a bad
// reply does not cause a second request.
TEST_P(Conjugaison, TableOuErreur) {
  serveur.programmer(GetParam().reponse);
  auto r = conjugate(client, "Conjugue aller", false);
  const auto& attendu = GetParam().attendu;
  ASSERT_EQ(r.ok(), attendu.ok()) << (r.ok() ? "" : r.erreur().fmt());
  if (attendu.ok())
    EXPECT_EQ(*r, *attendu);
  else
    EXPECT_EQ(r.erreur(), attendu.erreur());
  const auto recues = serveur.requetes();
  ASSERT_EQ(recues.size(), 1u);
  EXPECT_EQ(recues[0].corps, R"({"op":"conjuguer","texte":"Conjugue aller","langue":"fr"})");
  // Conjugation has its own "op" in the body but goes under the question mode.
  EXPECT_EQ(recues[0].entete("X-Vartel-Mode"), "question");
}

// Valid JSON inside a fence. It is refused as it stands, and the error quotes it whole because it
// is shorter than 200 characters.
const std::string kFence = "```json\n{\"infinitive\":\"aller\",\"table\":[]}\n```";
// Parses as a list holding one number, so it is the shape that fails. At 303 characters it is
// longer than the excerpt, which keeps "[" and 199 spaces.
const std::string kLongue = "[" + std::string(300, ' ') + "1]";

// A fault in the envelope gives InvalidReply, a fault in the content inside it gives Decoding.
// Objects may have their keys in any order and carry unknown ones, even repeated, but a known key
// repeated or missing is refused; arrays go by position and must have the exact length. The
// explicit length 2 keeps the null byte and the "x" after it, which a plain literal would lose. In
// a refused status, an invalid byte becomes U+FFFD in the message, whereas in a stream it breaks
// the answer.
INSTANTIATE_TEST_SUITE_P(
    Cas, Conjugaison,
    ::testing::Values(
        CasConjugaison{"objets",
                       t::reponse_entiere(R"( {"infinitive":"aller","extra":1,"table":[{"tense":"présent","forms":["vais","vas"]},{"forms":[],"tense":"futur"}]} )"),
                       kAller},
        CasConjugaison{"tableaux", t::reponse_entiere(R"(["aller",[["présent",["vais","vas"]],["futur",[]]]])"), kAller},
        CasConjugaison{"cloture", t::reponse_entiere(kFence), vartel::echec(decodage(kFence))},
        CasConjugaison{"cle_repetee", t::reponse_entiere(R"({"infinitive":"a","infinitive":"b","table":[]})"),
                       vartel::echec(decodage(R"({"infinitive":"a","infinitive":"b","table":[]})"))},
        CasConjugaison{"cle_ignoree_repetee",
                       t::reponse_entiere(R"({"infinitive":"aller","note":1,"note":{"tense":1,"tense":2},"table":[{"tense":"présent","forms":["vais","vas"],"x":0,"x":0},{"tense":"futur","forms":[]}]})"),
                       kAller},
        CasConjugaison{"temps_repete", t::reponse_entiere(R"({"infinitive":"a","table":[{"tense":"p","forms":[],"tense":"q"}]})"),
                       vartel::echec(decodage(R"({"infinitive":"a","table":[{"tense":"p","forms":[],"tense":"q"}]})"))},
        CasConjugaison{"temps_repete_dans_un_tableau",
                       t::reponse_entiere(R"(["a",[{"tense":"p","forms":[]},{"forms":[],"forms":[]}]])"),
                       vartel::echec(decodage(R"(["a",[{"tense":"p","forms":[]},{"forms":[],"forms":[]}]])"))},
        CasConjugaison{"cle_manquante", t::reponse_entiere(R"({"infinitive":"a"})"),
                       vartel::echec(decodage(R"({"infinitive":"a"})"))},
        CasConjugaison{"type_faux", t::reponse_entiere(R"({"infinitive":"a","table":[{"tense":"p","forms":[1]}]})"),
                       vartel::echec(decodage(R"({"infinitive":"a","table":[{"tense":"p","forms":[1]}]})"))},
        CasConjugaison{"octet_nul_apres_la_reponse",
                       corps_brut(200, t::corps_message(R"({"infinitive":"aller","table":[]})") + std::string("\0x", 2)),
                       vartel::echec(ApiError{Kind::InvalidReply, "structure de réponse Mistral inattendue"})},
        CasConjugaison{"tableau_trop_long", t::reponse_entiere(R"(["a",[],1])"), vartel::echec(decodage(R"(["a",[],1])"))},
        CasConjugaison{"prose_apres", t::reponse_entiere(R"({"infinitive":"a","table":[]} voilà)"),
                       vartel::echec(decodage(R"({"infinitive":"a","table":[]} voilà)"))},
        CasConjugaison{"extrait_de_200", t::reponse_entiere(kLongue), vartel::echec(decodage(kLongue.substr(0, 200)))},
        CasConjugaison{"corps_illisible", corps_brut(200, "pas du json"),
                       vartel::echec(ApiError{Kind::InvalidReply, "structure de réponse Mistral inattendue"})},
        CasConjugaison{"choix_vides", corps_brut(200, R"({"choices":[]})"),
                       vartel::echec(ApiError{Kind::InvalidReply, "structure de réponse Mistral inattendue"})},
        CasConjugaison{"contenu_nombre", corps_brut(200, R"({"choices":[{"message":{"content":4}}]})"),
                       vartel::echec(ApiError{Kind::InvalidReply, "structure de réponse Mistral inattendue"})},
        CasConjugaison{"corps_suivi_de_texte", corps_brut(200, t::corps_message("x") + " x"),
                       vartel::echec(ApiError{Kind::InvalidReply, "structure de réponse Mistral inattendue"})},
        CasConjugaison{"statut_402", corps_brut(402, "quota"),
                       vartel::echec(ApiError{Kind::InvalidReply, "Mistral HTTP 402 : quota", 402})},
        CasConjugaison{"statut_500", corps_brut(500, std::string(250, 'e')),
                       vartel::echec(ApiError{Kind::Unavailable, "Mistral HTTP 500 : " + std::string(200, 'e'), 500})},
        CasConjugaison{"statut_403_utf8_invalide", corps_brut(403, "non\xff"),
                       vartel::echec(ApiError{Kind::InvalidReply, "Mistral HTTP 403 : non\xEF\xBF\xBD", 403})}),
    [](const auto& info) { return std::string(info.param.nom); });

// Nothing is expected to listen on this port, so the connection itself fails. The whole operation
// then gives the same text as the streamed one does for a reply that comes too late.
TEST_F(Operations, ConjugaisonServiceInjoignable) {
  client.base_url = "http://127.0.0.1:1/v1";
  auto r = conjugate(client, "q", true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), (ApiError{Kind::Unavailable, "Mistral injoignable — transport HTTP en échec"}));
}

}  // namespace
