/*
 * Checks the exact JSON text sent for a request and the conversion of settings texts to
 * enumerations. Requests are built through public fields and chained with_ calls, then written by
 * the serialiser and compared as whole strings. The remaining tests cover the replacement of
 * lists, the codes of enumerations, the comma handling shared by the field writers, and the
 * fallback values of the parsers.
 */
#include "vartel/core/requete.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace vartel::core;

// The serialiser writes into a string owned by the caller, so this helper starts from an empty one
// and returns it for comparison.
std::string json_de(const GestureRequest& r) {
  std::string sortie;
  serialize_gesture_request(r, sortie);
  return sortie;
}

// requete is a callable and not a finished request, so a row can use several statements and its
// request is built when its test runs.
struct CasEcriture {
  const char* nom;
  std::function<GestureRequest()> requete;
  const char* attendu;
};

class EcritureRequete : public ::testing::TestWithParam<CasEcriture> {};

// The comparison is on text, not on parsed JSON, so key order, spacing and the absence of a field
// are all part of the expected value.
TEST_P(EcritureRequete, FormeCompacteExacte) { EXPECT_EQ(json_de(GetParam().requete()), GetParam().attendu); }

INSTANTIATE_TEST_SUITE_P(
    Cas, EcritureRequete,
    ::testing::Values(
        CasEcriture{"texte_vide", [] { return GestureRequest(Op::CorrigerFlux, ""); },
                    R"({"op":"corriger_flux","texte":""})"},
        CasEcriture{"correction_courte",
                    [] {
                      GestureRequest r(Op::CorrigerFlux, "Il mange des pomme.");
                      r.langue = Lang::Fr;
                      r.with_dictionary({"Vartel"});
                      return r;
                    },
                    R"({"op":"corriger_flux","texte":"Il mange des pomme.","langue":"fr","dictionnaire":["Vartel"]})"},
        CasEcriture{"dictionnaire_vide_absent",
                    [] {
                      GestureRequest r(Op::Image, "x");
                      r.langue = Lang::En;
                      // An empty list must leave the dictionnaire key out and not write an empty
                      // array.
                      r.with_dictionary({});
                      return r;
                    },
                    R"({"op":"image","texte":"x","langue":"en"})"},
        CasEcriture{"consigne_espace_ecrite",
                    [] { return GestureRequest(Op::Reformuler, "t").with_style(Channel::Libre, {}, " "); },
                    R"({"op":"reformuler","texte":"t","canal":"libre","consigne":" "})"},
        CasEcriture{"consigne_vide_absente",
                    [] { return GestureRequest(Op::Reformuler, "t").with_style(Channel::Mail, {}, ""); },
                    R"({"op":"reformuler","texte":"t","canal":"mail"})"},
        CasEcriture{"traduction_sans_source",
                    [] { return GestureRequest(Op::Traduire, "bonjour").with_languages(std::nullopt, Lang::De); },
                    R"({"op":"traduire","texte":"bonjour","cible":"de"})"},
        CasEcriture{"traduction_avec_source",
                    [] { return GestureRequest(Op::Traduire, "hola").with_languages(Lang::Es, Lang::Pt); },
                    R"({"op":"traduire","texte":"hola","source":"es","cible":"pt"})"},
        CasEcriture{"historique_question_reponse",
                    [] {
                      GestureRequest r(Op::QuestionFlux, "Et au pluriel ?");
                      r.langue = Lang::Fr;
                      // Entries are written in the order given, with the role before the text.
                      r.with_history({{"Accord de « chevaux » ?", HistoryRole::User}, {"Pluriel en -aux.", HistoryRole::Assistant}});
                      return r;
                    },
                    R"({"op":"question_flux","texte":"Et au pluriel ?","langue":"fr","historique":[{"role":"user","texte":"Accord de « chevaux » ?"},{"role":"assistant","texte":"Pluriel en -aux."}]})"},
        CasEcriture{"reformulation_complete",
                    [] {
                      GestureRequest r(Op::Reformuler, "salut");
                      r.ton = Tone::Decontracte;
                      // The style is set before the dictionary here, yet dictionnaire comes before
                      // ton and canal in the expected text: the key order does not follow the
                      // order of the calls.
                      r.with_style(Channel::Whatsapp, {"yo", "ok"}, "court").with_dictionary({"Zoé"});
                      return r;
                    },
                    R"({"op":"reformuler","texte":"salut","dictionnaire":["Zoé"],"ton":"decontracte","canal":"whatsapp","exemples":["yo","ok"],"consigne":"court"})"},
        CasEcriture{"corrige_et_changements",
                    [] {
                      GestureRequest r(Op::CorrigerTexte, "a");
                      r.corrige = "b";
                      // A change is written as an array of two texts, not as an object with keys.
                      r.changements = {{"a", "b"}};
                      return r;
                    },
                    R"({"op":"corriger_texte","texte":"a","corrige":"b","changements":[["a","b"]]})"},
        CasEcriture{"echappements",
                    [] { return GestureRequest(Op::Question, "\"\\\n\r\t\b\f\x01\x1f/é€😀"); },
                    "{\"op\":\"question\",\"texte\":\"\\\"\\\\\\n\\r\\t\\b\\f\\u0001\\u001f/é€😀\"}"},
        CasEcriture{"utf8_invalide_remplace",
                    [] { return GestureRequest(Op::Question, "a\xff" "b\xc3"); },
                    "{\"op\":\"question\",\"texte\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"}"}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(RequeteConstructeurs, RemplacentLaListePrecedente) {
  GestureRequest r(Op::CorrigerFlux, "t");
  // A second call replaces the list and does not append, so "a" and "b" must be gone.
  r.with_dictionary({"a", "b"}).with_dictionary({"c"});
  // Passing an empty list is therefore the way to clear an earlier history.
  r.with_history({{"q", HistoryRole::User}}).with_history({});
  EXPECT_EQ(r.dictionnaire, std::vector<std::string>{"c"});
  EXPECT_TRUE(r.historique.empty());
}

TEST(RequeteTextes, CodesDesEnumerations) {
  const std::pair<Op, const char*> ops[] = {
      {Op::CorrigerFlux, "corriger_flux"}, {Op::CorrigerTexte, "corriger_texte"}, {Op::Expliquer, "expliquer"},
      {Op::Question, "question"},          {Op::QuestionFlux, "question_flux"},   {Op::Conjuguer, "conjuguer"},
      {Op::Traduire, "traduire"},          {Op::Reformuler, "reformuler"},        {Op::Image, "image"}};
  for (const auto& [op, texte] : ops) {
    std::string sortie;
    // The writer adds the quotes itself, which is why the expected text is wrapped in them below.
    serialize_op(op, sortie);
    EXPECT_EQ(sortie, std::string("\"") + texte + "\"");
  }
  EXPECT_EQ(channel_text(Channel::Libre), "libre");
  EXPECT_EQ(channel_text(Channel::Slack), "slack");
  EXPECT_EQ(tone_text(Tone::Shorter), "shorter");
}

TEST(RequeteChamps, PremierChampSansVirgule) {
  std::string sortie = "{";
  // premier is shared by the successive writers: the first field finds it true and writes no
  // comma, and the later ones must find it false.
  bool premier = true;
  serialize_string_field(sortie, premier, "a", "x");
  // The flag selects "minor" when true and "major" when false, as the field "t" below shows.
  serialize_severity_field(sortie, premier, "s", true);
  // These two writers emit null for a missing value, so here the key stays present.
  serialize_code_field(sortie, premier, "c", std::nullopt);
  serialize_optional_string_field(sortie, premier, "o", std::nullopt);
  serialize_severity_field(sortie, premier, "t", false);
  sortie += "}";
  EXPECT_EQ(sortie, R"({"a":"x","s":"minor","c":null,"o":null,"t":"major"})");
}

// One settings text with the result expected from each of the four parsers, since the same text is
// given to all of them.
struct CasReglage {
  const char* texte;
  std::optional<Lang> langue;
  std::optional<Tone> ton;
  AnswerLanguage reponse;
  EntryLanguage entree;
};

TEST(RequeteReglages, TextesExactsEtRepli) {
  // Matching is exact: "FR", " fr" and "Shorter" are not recognised. The first two parsers then
  // return nullopt, while the other two fall back to Automatic and Other. "pt" is a known language
  // but still gets both fallbacks.
  const CasReglage cas[] = {
      {"fr", Lang::Fr, std::nullopt, AnswerLanguage::French, EntryLanguage::French},
      {"en", Lang::En, std::nullopt, AnswerLanguage::English, EntryLanguage::English},
      {"pt", Lang::Pt, std::nullopt, AnswerLanguage::Automatic, EntryLanguage::Other},
      {"FR", std::nullopt, std::nullopt, AnswerLanguage::Automatic, EntryLanguage::Other},
      {"auto", std::nullopt, std::nullopt, AnswerLanguage::Automatic, EntryLanguage::Other},
      {"", std::nullopt, std::nullopt, AnswerLanguage::Automatic, EntryLanguage::Other},
      {"shorter", std::nullopt, Tone::Shorter, AnswerLanguage::Automatic, EntryLanguage::Other},
      {"Shorter", std::nullopt, std::nullopt, AnswerLanguage::Automatic, EntryLanguage::Other},
      {"decontracte", std::nullopt, Tone::Decontracte, AnswerLanguage::Automatic, EntryLanguage::Other},
      {"slack", std::nullopt, Tone::Slack, AnswerLanguage::Automatic, EntryLanguage::Other},
      {" fr", std::nullopt, std::nullopt, AnswerLanguage::Automatic, EntryLanguage::Other},
  };
  for (const auto& c : cas) {
    // Four checks share one row, so the trace names the text that failed.
    SCOPED_TRACE(c.texte);
    EXPECT_EQ(parse_lang_code(c.texte), c.langue);
    EXPECT_EQ(parse_tone(c.texte), c.ton);
    EXPECT_EQ(parse_answer_language(c.texte), c.reponse);
    EXPECT_EQ(parse_entry_language(c.texte), c.entree);
  }
}

}  // namespace
