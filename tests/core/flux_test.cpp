/*
 * Checks the parser that turns a reply arriving in pieces into text deltas, one corrected text and
 * a list of explanations. Pieces go through feed in order on a single parser, then finish gives
 * what is still pending. Events are turned into strings so that expected results can be written as
 * plain text. The remaining tests cover custom markers and the grapheme helpers, and compare the
 * parser's deltas with a slow reference built on those helpers.
 */
#include "vartel/core/flux_correction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vartel::core;
using Evenements = std::vector<StreamEvent>;

std::string decrire(const StreamEvent& e) {
  if (const auto* d = std::get_if<Delta>(&e)) return "Delta(" + d->texte + ")";
  if (const auto* c = std::get_if<Corrected>(&e)) return "Corrected(" + c->texte + ")";
  // Reached when the event is neither of the two kinds above; std::get throws if the variant then
  // holds anything but Explanations.
  std::string texte = "Explanations(";
  for (const auto& x : std::get<Explanations>(e).liste) texte += x.before + ">" + x.after + ";";
  return texte + ")";
}

std::vector<std::string> decrire(const Evenements& liste) {
  std::vector<std::string> sortie;
  for (const auto& e : liste) sortie.push_back(decrire(e));
  return sortie;
}

struct CasFlux {
  // Used as the test name suffix, so it needs to be unique and limited to ASCII letters, digits
  // and underscores.
  const char* nom;
  std::vector<std::string> pieces;
  std::vector<std::vector<std::string>> apres_chaque;  // events of each feed
  std::vector<std::string> a_la_fin;
};

class AnalyseFlux : public ::testing::TestWithParam<CasFlux> {};

TEST_P(AnalyseFlux, EvenementsDeChaqueMorceau) {
  const auto& c = GetParam();
  // The loop indexes apres_chaque by piece number, so a mismatch must stop the test here instead
  // of reading past the end.
  ASSERT_EQ(c.pieces.size(), c.apres_chaque.size());
  // One parser serves the whole case, because a marker or a cluster may be spread over several
  // pieces.
  StreamParser analyseur;
  for (std::size_t i = 0; i < c.pieces.size(); ++i)
    EXPECT_EQ(decrire(analyseur.feed(c.pieces[i])), c.apres_chaque[i]) << "morceau " << i;
  EXPECT_EQ(decrire(analyseur.finish()), c.a_la_fin);
}

const std::string kExplications = R"([{"before":"sa","after":"ça","rule":"homophones","why":"pronom"}])";

// Text from the latest § onward is held back, since it may begin the end marker. In
// paragraphe_dans_le_texte "a§b" releases "a", "cd" releases nothing, and the next § proves the
// first was plain text, so "§bcd" comes out. Deltas keep outer white space while the corrected
// text is trimmed. When the end marker completes, the Corrected event alone is given, with no
// delta for text in that same piece. Without a start marker the whole reply becomes the corrected
// text at finish.
INSTANTIATE_TEST_SUITE_P(
    Cas, AnalyseFlux,
    ::testing::Values(
        CasFlux{"marqueurs_coupes",
                {"Voici §CORR", "ECTED§\nLe ch", "at dort.§EXP", "LANATIONS§" + kExplications},
                {{}, {"Delta(\nLe ch)"}, {"Delta(at dort.)"}, {"Corrected(Le chat dort.)"}},
                {"Explanations(sa>ça;)"}},
        CasFlux{"fin_et_texte_dans_le_meme_morceau",
                {"§CORRECTED§abc", "def§EXPLANATIONS§[]"},
                {{"Delta(abc)"}, {"Corrected(abcdef)"}},
                {"Explanations()"}},
        CasFlux{"rien_apres_corrected",
                {"§CORRECTED§a§EXPLANATIONS§", "```json\n" + kExplications, "\n```"},
                {{"Corrected(a)"}, {}, {}},
                {"Explanations(sa>ça;)"}},
        CasFlux{"paragraphe_dans_le_texte",
                {"§CORRECTED§a§b", "cd", "§EXPL", "ANATIONS§"},
                {{"Delta(a)"}, {}, {"Delta(§bcd)"}, {"Corrected(a§bcd)"}},
                {"Explanations()"}},
        CasFlux{"sans_marqueur_de_debut",
                {"Bonjour", " toi \n"},
                {{}, {}},
                {"Corrected(Bonjour toi)", "Explanations()"}},
        CasFlux{"coupe_apres_le_debut",
                {"préambule§CORRECTED§ texte\u00a0"},
                {{"Delta( texte\u00a0)"}},
                {"Corrected(texte)", "Explanations()"}},
        CasFlux{"accent_combinant_jamais_seul",
                {"§CORRECTED§e", "\u0301 x"},
                {{"Delta(e)"}, {"Delta( x)"}},
                {"Corrected(e\u0301 x)", "Explanations()"}},
        CasFlux{"drapeau_en_deux_morceaux",
                {"§CORRECTED§\U0001F1EB", "\U0001F1F7!"},
                {{"Delta(\U0001F1EB)"}, {"Delta(!)"}},
                {"Corrected(\U0001F1EB\U0001F1F7!)", "Explanations()"}},
        CasFlux{"c_cedille_nest_pas_un_paragraphe",
                {"§CORRECTED§ça", "!"},
                {{"Delta(ça)"}, {"Delta(!)"}},
                {"Corrected(ça!)", "Explanations()"}},
        CasFlux{"morceau_vide",
                {"", "§CORRECTED§", "", "x"},
                {{}, {}, {}, {"Delta(x)"}},
                {"Corrected(x)", "Explanations()"}},
        CasFlux{"marqueur_octet_par_octet",
                {"\xC2", "\xA7" "CORRECTED", "\xC2", "\xA7", "ok", "\xC2", "\xA7" "EXPLANATIONS", "\xC2", "\xA7"},
                {{}, {}, {}, {}, {"Delta(ok)"}, {}, {}, {}, {"Corrected(ok)"}},
                {"Explanations()"}},
        CasFlux{"explications_illisibles",
                {"§CORRECTED§ok§EXPLANATIONS§Aucune."},
                {{"Corrected(ok)"}},
                {"Explanations()"}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(AnalyseFluxMarqueurs, MarqueursDonnesALaConstruction) {
  StreamParser analyseur("<<", ">>");
  // Text before the start marker is dropped: "x" appears in no event.
  EXPECT_EQ(decrire(analyseur.feed("x<<ab")), std::vector<std::string>{"Delta(ab)"});
  EXPECT_EQ(decrire(analyseur.feed(">>[]")), std::vector<std::string>{"Corrected(ab)"});
}

TEST(Graphemes, CompteEtSaut) {
  // Counts are in clusters, not code points. Four regional indicators make two flags, so skipping
  // one leaves the second whole; CR LF counts as one, so "a\r\nb" has three clusters and skipping
  // two leaves "b". Skipping more than there are gives an empty rest.
  const struct {
    const char* texte;
    std::size_t compte;
    std::size_t saut;
    const char* reste;
  } cas[] = {
      {"", 0, 0, ""},
      {"abc", 3, 1, "bc"},
      {"e\u0301x", 2, 1, "x"},
      {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 2, 1, "\U0001F1E9\U0001F1EA"},
      {"a\r\nb", 3, 2, "b"},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", 2, 1, "!"},
      {"ab", 2, 5, ""},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(grapheme_count(c.texte), c.compte) << c.texte;
    EXPECT_EQ(skip_graphemes(c.texte, c.saut), c.reste) << c.texte;
  }
}

}  // namespace

namespace {

// The deltas the parser must give, straight from their definition: every piece re-counts the
// whole visible text.
std::vector<std::string> deltas_de_reference(const std::vector<std::string>& pieces) {
  std::string recu;
  // Counts clusters already given out, not bytes.
  std::size_t emis = 0;
  std::vector<std::string> deltas;
  for (const auto& piece : pieces) {
    recu += piece;
    const auto debut = recu.find(kStartMarker);
    if (debut == std::string::npos) continue;
    // This view points into recu and is good only until the next append, which may move the
    // buffer; the delta is copied out before then.
    const std::string_view corps = std::string_view(recu).substr(debut + kStartMarker.size());
    // The last § may be the start of the end marker, so the visible text stops just before it.
    const auto paragraphe = corps.rfind("§");
    const std::string_view visible = paragraphe == std::string_view::npos ? corps : corps.substr(0, paragraphe);
    const std::size_t n = grapheme_count(visible);
    // A code point that joins the last cluster leaves the count unchanged, so it yields no delta.
    // With "e" followed by U+0301 the count stays at 1 and the accent is not sent.
    if (n <= emis) continue;
    const std::string_view nouveau = skip_graphemes(visible, emis);
    emis = n;
    if (!nouveau.empty()) deltas.emplace_back(nouveau);
  }
  return deltas;
}

// Clusters that run long or hang on more than the code point before: fed one code point at a
// time, the parser gives the deltas of the definition.
TEST(AnalyseFluxGrappesLongues, MemesDeltasQueLaDefinition) {
  // Some literals are cut in two, as in "\xA7" "b", because a \x escape swallows all the hex
  // digits that follow and would take the b too. In drapeaux the first, third and fifth indicators
  // each open a cluster and give a delta, while the second and fourth complete a flag and give
  // none.
  const std::pair<const char*, std::string> cas[] = {
      {"marques_combinantes", "e" + [] { std::string m; for (int i = 0; i < 50; ++i) m += "\xCC\x81"; return m; }() + "x"},
      {"emoji_zwj", "a\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" "b"},
      {"zwj_sans_pictogramme", "a\xE2\x80\x8D\xF0\x9F\x91\xA9"},
      {"drapeaux", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAB z"},
      {"hangul", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8\xE1\x84\x80" "a"},
      {"crlf", "a\r\n\r\nb\r"},
      {"controle_puis_marque", "a\x01\xCC\x81" "b"},
      {"devanagari", "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF x"},
  };
  for (const auto& [nom, texte] : cas) {
    SCOPED_TRACE(nom);
    // The marker goes first as a piece of its own, so the code points after it are visible text.
    std::vector<std::string> pieces = {std::string(kStartMarker)};
    for (std::size_t pos = 0; pos < texte.size();) {
      const std::size_t debut = pos;
      // Called for its effect on pos, which moves past one code point; the loop relies on that to
      // end.
      decoder_point(texte, pos);
      pieces.push_back(texte.substr(debut, pos - debut));
    }
    StreamParser analyseur;
    std::vector<std::string> deltas;
    for (const auto& piece : pieces) {
      // No end marker is fed and finish is not called, so deltas are the only events expected;
      // std::get throws on another kind.
      for (const auto& e : analyseur.feed(piece)) deltas.push_back(std::get<Delta>(e).texte);
    }
    EXPECT_EQ(deltas, deltas_de_reference(pieces));
  }
}

}  // namespace
