/*
 * Gives raw reply text to the explanation reader and compares the whole list it returns. The
 * builders e and objet share the same fixed after, rule and why, so the before text shows which
 * records were kept and in what order. An unsuitable element is skipped inside its array, whereas
 * broken syntax or a bare scalar at the top level ends the reading and keeps what came earlier.
 */
#include "vartel/core/explications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vartel::core::Explanation;
using vartel::core::parse_explanations;

Explanation e(const char* before, bool minor = false) { return {before, "A", "R", "W", minor}; }

// The extra text is pasted in raw after the last field, so it must start with its own comma.
std::string objet(const char* before, const char* extra = "") {
  return std::string(R"({"before":")") + before + R"(","after":"A","rule":"R","why":"W")" + extra + "}";
}

struct Cas {
  // Becomes part of the test name, so it must be unique and hold only ASCII letters, digits and
  // underscores.
  const char* nom;
  std::string texte;
  std::vector<Explanation> attendu;
};

class LectureExplications : public ::testing::TestWithParam<Cas> {};

TEST_P(LectureExplications, GardeCeQuiConvient) { EXPECT_EQ(parse_explanations(GetParam().texte), GetParam().attendu); }

// An array that fails to parse yields nothing, even from complete objects inside it: in
// syntaxe_invalide b2 is lost with its array, and b3 after it isn't read. Only the exact word
// "minor" sets the flag; null or another word leaves it false, but a number rejects the record.
// The array form takes four or five elements, and three or six are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cas, LectureExplications,
    ::testing::Values(
        Cas{"vide", "", {}},
        Cas{"blancs", " \n\t ", {}},
        Cas{"objet_seul", objet("b1"), {e("b1")}},
        Cas{"cloture_json", "```json\n[" + objet("b1") + "]\n```", {e("b1")}},
        Cas{"cloture_simple", "  ```\n" + objet("b1") + "\n```  ", {e("b1")}},
        Cas{"deux_tableaux", "[" + objet("b1") + "]\n[" + objet("b2") + "," + objet("b3") + "]",
            {e("b1"), e("b2"), e("b3")}},
        Cas{"valeurs_collees", objet("b1") + objet("b2"), {e("b1"), e("b2")}},
        Cas{"element_sans_why",
            "[" + objet("b1") + R"(,{"before":"x","after":"y","rule":"r"},)" + objet("b3") + "]",
            {e("b1"), e("b3")}},
        Cas{"objet_puis_prose", objet("b1") + " Voilà les corrections.", {e("b1")}},
        Cas{"prose_puis_cloture", "Voici :\n```json\n[" + objet("b1") + "]\n```", {}},
        Cas{"nombre_avant_tableau", "3 [" + objet("b1") + "]", {}},
        Cas{"null_arrete", objet("b1") + " null " + objet("b2"), {e("b1")}},
        Cas{"tableau_tronque", objet("b1") + "[" + objet("b2"), {e("b1")}},
        Cas{"syntaxe_invalide", objet("b1") + "[" + objet("b2") + ",]" + objet("b3"), {e("b1")}},
        Cas{"gravite_minor", objet("b1", R"(,"severity":"minor")"), {e("b1", true)}},
        Cas{"gravite_Minor", objet("b1", R"(,"severity":"Minor")"), {e("b1")}},
        Cas{"gravite_major", objet("b1", R"(,"severity":"major")"), {e("b1")}},
        Cas{"gravite_nulle", objet("b1", R"(,"severity":null)"), {e("b1")}},
        Cas{"gravite_nombre_rejette", "[" + objet("b1", R"(,"severity":2)") + "," + objet("b2") + "]", {e("b2")}},
        Cas{"cle_inconnue_ignoree", objet("b1", R"(,"extra":[1,2])"), {e("b1")}},
        Cas{"cle_repetee_derniere_valeur", R"({"before":"x","before":"b1","after":"A","rule":"R","why":"W"})",
            {e("b1")}},
        Cas{"type_faux_rejette", R"([{"before":1,"after":"A","rule":"R","why":"W"}])", {}},
        Cas{"tableau_quatre", R"([["b1","A","R","W"]])", {e("b1")}},
        Cas{"tableau_cinq_minor", R"([["b1","A","R","W","minor"]])", {e("b1", true)}},
        Cas{"tableau_cinq_null", R"([["b1","A","R","W",null]])", {e("b1")}},
        Cas{"tableau_six_ignore", R"([["b1","A","R","W","minor","x"],["b2","A","R","W"]])", {e("b2")}},
        Cas{"tableau_trois_ignore", R"([["b1","A","R"]])", {}},
        Cas{"chaine_avec_crochets", R"({"before":"[}{]\"","after":"A","rule":"R","why":"W"})", {e("[}{]\"")}},
        Cas{"echappements_unicode", R"({"before":"\u00e9t\u00e9","after":"A","rule":"R","why":"W"})",
            {e("été")}}),
    [](const auto& info) { return std::string(info.param.nom); });

}  // namespace
