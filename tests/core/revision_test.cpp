/*
 * Checks the path from corrections to review cards: explanations become journal entries, a context
 * sentence is cut around the faulty word, the word is blanked out, and cards are selected and
 * given answer choices. Positions and lengths are counted in grapheme clusters, not bytes. Word
 * searches ignore case and prefer a whole word to a match inside another.
 */
#include "vartel/core/revision.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vartel/core/unicode.h"

namespace vartel::core {
namespace {

std::string repete(std::string_view motif, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += motif;
  return s;
}

TEST(Revision, EntreesDesExplications) {
  // Rows with an empty text on either side, or a rule without a key, give no entry, so the first
  // and last rows remain.
  const std::vector<Explanation> explications = {
      {" la ", " là ", "Homophones", "Parce que.", false},
      {"", "x", "Accord", "", false},
      {"x", "", "Accord", "", false},
      {"a", "b", "()", "", false},
      {"c", "d", "Accord (verbe)", "", true},
  };
  const auto entrees = entries_from_explanations(explications, "fr", 12.5);
  ASSERT_EQ(entrees.size(), 2u);
  // The surrounding spaces are kept in the entry.
  EXPECT_EQ(entrees[0], (JournalEntry{12.5, "fr", "Homophones", "Parce que.", " la ", " là ", Severity::major}));
  EXPECT_EQ(entrees[1].before, "c");
  EXPECT_EQ(entrees[1].severity, Severity::major);
}

TEST(Revision, PhraseDeContexte) {
  struct Cas {
    const char* nom;
    std::string mot;
    std::string texte;
    std::string attendu;
  };
  // A sentence ends at ".", "!", "…" or a line feed, and keeps its closing mark unless that is the
  // line feed. CR LF forms a single cluster, distinct from a lone line feed, so it does not cut. A
  // missing word gives an empty text.
  const std::vector<Cas> cas = {
      {"phrase du milieu", "est", "Il part. Je les est vu! Fin", "Je les est vu!"},
      {"ligne seule", "mot", "avant\n  le mot \napres", "le mot"},
      {"CR LF n'est pas une limite", "mot", "Un\r\nmot ici.", "Un\r\nmot ici."},
      {"points de suspension", "deux", "Un… deux… trois", "deux…"},
      {"absent", "zut", "Rien ici.", ""},
      {"mot rogné et casse ignorée", "  LES ", "Je vois les chats.", "Je vois les chats."},
      {"mot entier préféré", "a", "Le chat dort. Il a faim.", "Il a faim."},
      {"à défaut, dans un mot", "ha", "Le chat dort.", "Le chat dort."},
  };
  for (const Cas& c : cas) EXPECT_EQ(context_sentence(c.mot, c.texte, LIMITE_CONTEXTE), c.attendu) << c.nom;
}

TEST(Revision, PhraseRaccourcieAutourDuMot) {
  // A sentence of 300 clusters with a 4-cluster word; the window holds 68 clusters on each side.
  const std::string mot = "MOTS";
  struct Cas {
    std::size_t position;
    bool points_avant;
    bool points_apres;
    std::size_t grappes_fenetre;
  };
  // A 140-cluster window less the word leaves 136, or 68 per side. At position 68 the left side
  // just fits and gets no ellipsis. At 10 the window is 10 + 4 + 68 = 82, and at 296 it is 68 + 4
  // = 72: room unused on one side is not given to the other.
  const std::vector<Cas> cas = {{150, true, true, 140}, {68, false, true, 140}, {10, false, true, 82}, {296, true, false, 72}};
  for (const Cas& c : cas) {
    // Before and after add up to 296, so the sentence keeps 300 clusters wherever the word stands.
    const std::string phrase = repete("x", c.position) + mot + repete("y", 296 - c.position);
    const std::string resultat = context_sentence(mot, phrase, LIMITE_CONTEXTE);
    const std::string_view points = "…";
    EXPECT_EQ(resultat.starts_with(points), c.points_avant) << c.position;
    EXPECT_EQ(resultat.ends_with(points), c.points_apres) << c.position;
    // An ellipsis is one cluster and is added outside the window, so it is taken off the count.
    const std::size_t n = grappes(resultat).size() - (c.points_avant ? 1 : 0) - (c.points_apres ? 1 : 0);
    EXPECT_EQ(n, c.grappes_fenetre) << c.position;
    EXPECT_NE(resultat.find(mot), std::string::npos);
  }
}

TEST(Revision, RechercheDeGrappes) {
  const auto botte = grappes("Le ÉTÉ chaud");
  // Clusters are numbered from zero: "Le " fills 0 to 2, and the match ignores case.
  EXPECT_EQ(find_graphemes(botte, grappes("été")), 3u);
  EXPECT_EQ(find_graphemes(botte, grappes("a")), 9u);  // inside a word
  // An empty search finds nothing, where std::string::find would return 0.
  EXPECT_EQ(find_graphemes(botte, grappes("")), std::nullopt);
  EXPECT_EQ(find_graphemes(botte, grappes("Le ÉTÉ chaud!")), std::nullopt);
  // A decomposed é is one cluster that differs from the precomposed one.
  EXPECT_EQ(find_graphemes(grappes("e\xCC\x81t\xC3\xA9"), grappes("e")), std::nullopt);
}

TEST(Revision, PhraseATrous) {
  struct Cas {
    const char* nom;
    std::string phrase;
    std::string mot;
    std::string attendu;
  };
  // The blank replaces the word alone, leaving spaces and punctuation in place. An apostrophe
  // bounds a word, so the "a" of "l'a" counts as whole. If nothing but the word would remain, the
  // result is empty, as a blank alone gives no clue.
  const std::vector<Cas> cas = {
      {"mot entier plutôt que dans chat", "Le chat a faim.", "a", "Le chat _____ faim."},
      {"et dans cette", "Cette fille et moi.", "et", "Cette fille _____ moi."},
      {"on dans pour", "Pour eux, on verra.", "on", "Pour eux, _____ verra."},
      {"seulement dans un mot", "Le chat dort.", "a", "Le ch_____t dort."},
      {"casse ignorée, espaces gardés", "  Les  Chats  ", "chats", "  Les  _____  "},
      {"élision : le mot qui touche une apostrophe compte", "Il l'a vu.", "a", "Il l'_____ vu."},
      {"phrase qui n'est que le mot", "  est ", "est", ""},
      {"absent", "Rien.", "zut", ""},
      {"phrase vide", "", "a", ""},
      {"mot vide", "Un texte.", "  ", ""},
  };
  for (const Cas& c : cas) EXPECT_EQ(cloze_sentence(c.phrase, c.mot), c.attendu) << c.nom;
}

EntreePhrase carte(double date, std::string avant, std::string apres, std::string phrase, std::string regle = "Accord") {
  return EntreePhrase{JournalEntry{date, "fr", std::move(regle), "", std::move(avant), std::move(apres), Severity::major},
                      std::move(phrase)};
}

TEST(Revision, CandidatsAuxCartes) {
  const double seuil = 1'000.0;
  struct Cas {
    const char* nom;
    EntreePhrase entree;
    bool carte;
  };
  // The threshold date itself is accepted. The length limit is 24 clusters, and 24 "é" pass
  // although they take 48 bytes. "Ces" and "ces," read the same once trimmed and lowercased, so
  // they offer no choice. NaN fails every ordered comparison, so it must not slip through as
  // recent.
  const std::vector<Cas> cas = {
      {"bonne carte", carte(seuil, "a", "à", "Il a la maison."), true},
      {"trop ancienne", carte(seuil - 1, "a", "à", "Il a la maison."), false},
      {"règle sans clé", carte(seuil, "a", "à", "Il a la maison.", "()"), false},
      {"avant vide une fois rogné", carte(seuil, "  ", "à", "Il a la maison."), false},
      {"après vide une fois rogné", carte(seuil, "a", " ,;", "Il a la maison."), false},
      {"avant de 25 grappes", carte(seuil, repete("é", 25), "x", "Mot " + repete("é", 25) + "."), false},
      {"après de 25 grappes", carte(seuil, "x", repete("a", 25), "Un x ici."), false},
      {"24 grappes", carte(seuil, repete("é", 24), "x", "Mot " + repete("é", 24) + "."), true},
      {"avant égal à après", carte(seuil, "ces", "ces", "Je vois ces gens."), false},
      {"deux réponses qui se lisent pareil", carte(seuil, "Ces", "ces,", "Ces gens."), false},
      {"mot absent de la phrase", carte(seuil, "ces", "ses", "Rien."), false},
      {"phrase réduite au mot", carte(seuil, "ces", "ses", " ces "), false},
      {"date NaN", carte(std::numeric_limits<double>::quiet_NaN(), "a", "à", "Il a vu."), false},
  };
  for (const Cas& c : cas) {
    // An accepted card records its key in this set, so each row starts with an empty one; a
    // refused card must leave no key behind.
    std::set<std::string> cles;
    EXPECT_EQ(is_card_candidate(c.entree, seuil, cles), c.carte) << c.nom;
    EXPECT_EQ(cles.size(), c.carte ? 1u : 0u) << c.nom;
  }
}

TEST(Revision, IndicesDesCartes) {
  const std::vector<EntreePhrase> j = {
      carte(5'000, "Ces", "ses", "Ces amis."),      // 0: same key as 2, older
      carte(100, "a", "à", "Il a vu."),              // 1: too old
      carte(5'000, "ces", "Ses", "Voici ces amis."), // 2
      carte(5'000, "et", "est", "Il et là."),        // 3
      carte(5'000, "son", "sont", "Pas ici."),       // 4: word not in its phrase
  };
  // The result runs from the end of the journal: 4 is refused, 3 and 2 are kept, 1 is too old, and
  // 0 repeats the key of 2.
  EXPECT_EQ(review_card_indices(j, 1'000), (std::vector<std::size_t>{3, 2}));
  EXPECT_EQ(card_key(" Ces ", "Ses."), "ces\u2192ses");
  EXPECT_TRUE(review_card_indices({}, 0).empty());
}

TEST(Revision, Distracteurs) {
  struct Cas {
    std::string mot;
    std::vector<std::string> attendu;
  };
  // Endings in the é family are exchanged first, then accents are altered one at a time, with the
  // capital of "Parlez" kept. The list may contain the word itself, as for "mangées", or a repeat,
  // as "ou" for "où".
  const std::vector<Cas> cas = {
      {"mangées", {"mangé", "mangés", "mangée", "mangées", "manger", "mangèes", "mangees"}},
      {"petits", {"petites"}},
      {"amis", {}},
      {"bus", {}},
      {"À", {"a", "à", "as"}},  // the group is found from the lowercase; capitals are not swapped
      {"où", {"ou", "où", "houx", "ou"}},
      {"Parlez", {"Parlé", "Parlés", "Parlée", "Parlées", "Parler"}},
      {"été", {"été", "étés", "étée", "étées", "éter", "èté", "eté", "étè", "éte"}},
      {"ée", {"èe", "ee"}},  // too short for an ending
      {"forêts", {"forèts", "forets", "forêtes"}},
      {"garçons", {"garcons", "garçones"}},
  };
  for (const Cas& c : cas) EXPECT_EQ(quiz_distractors(c.mot), c.attendu) << c.mot;
}

TEST(Revision, ChoixDeReponses) {
  struct Cas {
    std::string avant;
    std::string apres;
    std::vector<std::string> attendu;
  };
  // The choices hold both answers, trimmed, plus at most one distractor, without repeats. "à"
  // stands before "as", which plain byte order would reverse.
  const std::vector<Cas> cas = {
      {"a", "à", {"a", "à", "as"}},
      {" ces", "ses,", {"c'est", "ces", "ses"}},
      {"chevals", "chevaux", {"chevals", "chevaux"}},  // no distractor at all
      {"houx", "ou", {"houx", "ou", "où"}},
      {"pr", "sont", {"pr", "son", "sont"}},
  };
  for (const Cas& c : cas) EXPECT_EQ(quiz_options(c.avant, c.apres), c.attendu) << c.apres;
}

}  // namespace
}  // namespace vartel::core
