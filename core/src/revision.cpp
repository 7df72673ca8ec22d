// Sections: card keys and lowercase matching · cluster search · context sentences · homophones and
// accents · review cards · cloze and quiz options.
#include "vartel/core/revision.h"

#include <algorithm>
#include <array>

#include "vartel/core/collation.h"
#include "vartel/core/regles.h"
#include "vartel/core/unicode.h"

namespace vartel::core {

namespace {

using Groupe = std::span<const std::string_view>;

constexpr std::string_view G1[] = {"a", "à", "as"};
constexpr std::string_view G2[] = {"la", "là", "l'a"};
constexpr std::string_view G3[] = {"ou", "où", "houx"};
constexpr std::string_view G4[] = {"ça", "sa", "çà"};
constexpr std::string_view G5[] = {"ce", "se", "ceux"};
constexpr std::string_view G6[] = {"ces", "ses", "c'est", "s'est"};
constexpr std::string_view G7[] = {"et", "est", "ait"};
constexpr std::string_view G8[] = {"on", "ont", "on n'"};
constexpr std::string_view G9[] = {"son", "sont"};
constexpr std::string_view G10[] = {"leur", "leurs"};
constexpr std::string_view G11[] = {"sur", "sûr", "sûre"};
constexpr std::string_view G12[] = {"quand", "quant", "qu'en"};
constexpr std::string_view G13[] = {"peu", "peut", "peux"};
constexpr std::string_view G14[] = {"mais", "mes", "met"};
constexpr std::string_view G15[] = {"ni", "n'y"};
constexpr std::string_view G16[] = {"si", "s'y", "ci"};
constexpr std::string_view G17[] = {"dans", "d'en"};
constexpr std::string_view G18[] = {"davantage", "d'avantage"};
// ajouter_homophones stops at the first group holding the word, which loses nothing because no
// word stands in two groups. The entries are compared with a lowercased word, so a new one must be
// lowercase too.
constexpr Groupe HOMOPHONES[] = {G1, G2, G3, G4, G5, G6, G7, G8, G9, G10, G11, G12, G13, G14, G15, G16, G17, G18};

// No ending here is the tail of another, so a word matches at most one of them whatever their
// order.
constexpr std::string_view TERMINAISONS_TESTEES[] = {"ées", "és", "ée", "é", "er", "ez"};
constexpr std::string_view TERMINAISONS_PRODUITES[] = {"é", "és", "ée", "ées", "er"};

struct Echange {
  std::string_view lettre;
  std::array<std::string_view, 2> remplacements;  // an empty second one is absent
};
constexpr Echange ACCENTS[] = {{"é", {"è", "e"}}, {"ê", {"è", "e"}}, {"è", {"é", "e"}}, {"à", {"a", ""}},
                               {"â", {"a", ""}},  {"ù", {"u", ""}},  {"û", {"u", ""}},  {"î", {"i", ""}},
                               {"ô", {"o", ""}},  {"ç", {"c", ""}}};

// Letters that, just before a final "s", rule out the "es" variant: "amis" gets none because of
// its "i".
constexpr std::string_view LETTRES_PLURIEL[] = {"a", "e", "i", "o", "u", "y", "é", "è", "s"};
constexpr std::string_view POINTS_SUSPENSION = "…";

// The card key from the lowercased answers.
std::string cle_de_carte(std::string_view avant_bas, std::string_view apres_bas) {
  // The arrow keeps the two answers apart in one string: "a" and "à" give "a→à". Both arguments
  // must already be trimmed and lowercased, as card_key and is_card_candidate do, or equal cards
  // would get different keys.
  std::string cle(avant_bas);
  cle += "\u2192";
  cle += apres_bas;
  return cle;
}

std::vector<std::string> en_minuscules(std::span<const std::string_view> grappes) {
  std::vector<std::string> bas;
  bas.reserve(grappes.size());
  for (std::string_view g : grappes) bas.push_back(minuscules(g));
  return bas;
}

// Whether a cluster of the text, lowercased, equals a lowercased cluster of the needle;
// single ASCII bytes, by far the most common, are compared in place.
bool egale_en_minuscules(std::string_view grappe, const std::string& cherchee) {
  if (grappe.size() == 1 && static_cast<unsigned char>(grappe[0]) < 0x80) {
    char c = grappe[0];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The needle's cluster may span several bytes, hence the size test: "E" becomes "e" but does
    // not equal "é".
    return cherchee.size() == 1 && cherchee[0] == c;
  }
  return minuscules(grappe) == cherchee;
}

// Positions count clusters, not bytes, from the start of the text even when the search begins at
// `depuis`.
std::optional<std::size_t> chercher(std::span<const std::string_view> botte, const std::vector<std::string>& aiguille,
                                    std::size_t depuis) {
  // An empty needle would otherwise match at every position; refusing it here also spares
  // dans_un_mot from calling front() on an empty span.
  if (aiguille.empty() || aiguille.size() > botte.size()) return std::nullopt;
  for (std::size_t debut = depuis; debut + aiguille.size() <= botte.size(); ++debut) {
    std::size_t i = 0;
    while (i < aiguille.size() && egale_en_minuscules(botte[debut + i], aiguille[i])) ++i;
    if (i == aiguille.size()) return debut;
  }
  return std::nullopt;
}

// The first code point decides for the whole cluster, so a letter followed by combining marks
// still counts as a letter.
bool est_grappe_de_mot(std::string_view grappe) {
  if (grappe.empty()) return false;
  std::size_t pos = 0;
  const char32_t c = decoder_point(grappe, pos);
  return est_alphabetique(c) || est_numerique(c);
}

// A match lies inside a longer word when a letter or digit of the word touches a letter
// or digit of the text on either side.
bool dans_un_mot(std::span<const std::string_view> botte, std::span<const std::string_view> aiguille,
                 std::size_t debut) {
  // Needs a non-empty needle. In "chat", "a" touches "h" and "t" and is inside a word; in "l'a"
  // the apostrophe is neither letter nor digit, so "a" stands alone.
  const std::size_t fin = debut + aiguille.size();
  const bool colle_avant = debut > 0 && est_grappe_de_mot(aiguille.front()) && est_grappe_de_mot(botte[debut - 1]);
  const bool colle_apres = fin < botte.size() && est_grappe_de_mot(aiguille.back()) && est_grappe_de_mot(botte[fin]);
  return colle_avant || colle_apres;
}

// The first whole-word occurrence, else the first occurrence at all: a short word such as
// "a" must not be blanked inside "chat" when it also stands on its own.
std::optional<std::size_t> trouver_mot(std::span<const std::string_view> botte,
                                       std::span<const std::string_view> aiguille) {
  const std::vector<std::string> cherche = en_minuscules(aiguille);
  const std::optional<std::size_t> premiere = chercher(botte, cherche, 0);
  // Each retry starts one cluster after the last match, so overlapping matches are tried too. For
  // "a" in "chat a", position 2 is rejected and 5 is returned.
  for (auto pos = premiere; pos; pos = chercher(botte, cherche, *pos + 1))
    if (!dans_un_mot(botte, aiguille, *pos)) return pos;
  // Reached when each match was glued to a longer word, or when there was none and this is empty.
  return premiere;
}

// No separator is added: the clusters carry their own spaces, so joining a contiguous run restores
// the text as it was.
std::string joindre(std::span<const std::string_view> grappes) {
  std::string texte;
  for (std::string_view g : grappes) texte.append(g);
  return texte;
}

bool termine_phrase(std::string_view g) {
  return g == "." || g == "!" || g == "?" || g == POINTS_SUSPENSION;
}

// Bounds [debut, fin) of the sentence around the match at [pos, pos + longueur).
std::pair<std::size_t, std::size_t> bornes_phrase(std::span<const std::string_view> grappes, std::size_t pos,
                                                  std::size_t longueur) {
  std::size_t debut = 0;
  // The test-then-decrement form lets an unsigned index reach 0 without wrapping. In "Oui. Il a
  // faim! Non", the "a" at 8 gives bounds 4 and 15, that is " Il a faim!"; the caller trims the
  // leading space.
  for (std::size_t i = pos; i-- > 0;) {
    if (grappes[i] == "\n" || termine_phrase(grappes[i])) {
      debut = i + 1;
      break;
    }
  }
  std::size_t fin = grappes.size();
  // Starting after the match keeps punctuation inside the word itself from ending the sentence.
  for (std::size_t i = pos + longueur; i < grappes.size(); ++i) {
    if (grappes[i] == "\n") {
      fin = i;
      break;
    }
    if (termine_phrase(grappes[i])) {
      // The closing mark belongs to the sentence, whereas a newline is left out.
      fin = i + 1;
      break;
    }
  }
  return {debut, fin};
}

// Expects a phrase of more than `limite` clusters, as context_sentence checks before calling;
// first(limite) below relies on it.
std::string raccourcir(std::string_view phrase, std::span<const std::string_view> aiguille, std::size_t limite) {
  const std::vector<std::string_view> grappes_phrase = grappes(phrase);
  // The word is searched again because its position in the full text no longer holds in the
  // trimmed sentence.
  const auto p = trouver_mot(grappes_phrase, aiguille);
  if (!p) return joindre(std::span(grappes_phrase).first(limite)) + std::string(POINTS_SUSPENSION);
  // Half of the room left by the word goes to each side: with a limit of 40 and a word of 4, 18
  // clusters before and 18 after. A word as long as the limit or longer is kept whole, without
  // context. The ellipses come on top of the limit.
  const std::size_t moitie = limite > aiguille.size() ? (limite - aiguille.size()) / 2 : 0;
  // The comparison comes before the subtraction because an unsigned difference below zero would
  // wrap to a huge index.
  const std::size_t debut = *p > moitie ? *p - moitie : 0;
  const std::size_t fin = std::min(grappes_phrase.size(), *p + aiguille.size() + moitie);
  std::string resultat;
  if (*p > moitie) resultat += POINTS_SUSPENSION;
  const std::string fenetre = joindre(std::span(grappes_phrase).subspan(debut, fin - debut));
  resultat += trim_horizontal(fenetre);
  if (fin < grappes_phrase.size()) resultat += POINTS_SUSPENSION;
  return resultat;
}

// The word's clusters with the last `n` left out.
std::string sans_fin(const std::vector<std::string_view>& grappes_mot, std::size_t n) {
  return joindre(std::span(grappes_mot).first(grappes_mot.size() - std::min(n, grappes_mot.size())));
}

// The whole group is appended, the word itself included; quiz_options later drops whatever equals
// one of the two answers.
void ajouter_homophones(std::vector<std::string>& liste, const std::string& bas) {
  for (Groupe groupe : HOMOPHONES) {
    if (std::find(groupe.begin(), groupe.end(), bas) == groupe.end()) continue;
    liste.insert(liste.end(), groupe.begin(), groupe.end());
    return;
  }
}

void ajouter_terminaisons(std::vector<std::string>& liste, const std::string& bas, std::size_t taille,
                          const std::vector<std::string_view>& grappes_mot) {
  for (std::string_view terminaison : TERMINAISONS_TESTEES) {
    // Counted in clusters because sans_fin removes clusters: "ées" is 3 of them but 4 bytes in
    // UTF-8.
    const std::size_t n = grappes(terminaison).size();
    // At least two clusters must remain as a stem: "clé" keeps "cl", while "né" and "mer" are left
    // alone.
    if (!bas.ends_with(terminaison) || taille <= n + 1) continue;
    // Cut from the word as written, not from `bas`, so a capital survives: "Mangé" gives "Mang",
    // then "Mangé", "Mangés" and so on.
    const std::string radical = sans_fin(grappes_mot, n);
    for (std::string_view produite : TERMINAISONS_PRODUITES) liste.push_back(radical + std::string(produite));
    return;
  }
}

// Changes one letter at a time and leaves the others intact: "élève" gives "èlève", "elève",
// "éléve" and "éleve", in that order.
void ajouter_accents(std::vector<std::string>& liste, const std::vector<std::string_view>& grappes_mot) {
  for (std::size_t i = 0; i < grappes_mot.size(); ++i) {
    for (const Echange& e : ACCENTS) {
      if (grappes_mot[i] != e.lettre) continue;
      for (std::string_view r : e.remplacements) {
        if (r.empty()) continue;
        liste.push_back(joindre(std::span(grappes_mot).first(i)) + std::string(r) +
                        joindre(std::span(grappes_mot).subspan(i + 1)));
      }
    }
  }
}

// Puts an "e" before the final "s" of a word of four clusters or more: "chats" gives "chates".
void ajouter_pluriel(std::vector<std::string>& liste, const std::string& bas,
                     const std::vector<std::string_view>& grappes_mot) {
  const std::vector<std::string_view> grappes_bas = grappes(bas);
  if (grappes_bas.size() <= 3 || !bas.ends_with('s')) return;
  const std::string_view avant_derniere = grappes_bas[grappes_bas.size() - 2];
  if (std::find(std::begin(LETTRES_PLURIEL), std::end(LETTRES_PLURIEL), avant_derniere) != std::end(LETTRES_PLURIEL))
    return;
  liste.push_back(sans_fin(grappes_mot, 1) + "es");
}

}  // namespace

// Keeps the order of the explanations and gives each entry the same date. One without both answers
// or without a usable rule is skipped, since no card could be made from it.
std::vector<JournalEntry> entries_from_explanations(std::span<const Explanation> explications,
                                                    std::string_view language, double date) {
  std::vector<JournalEntry> entrees;
  for (const Explanation& e : explications) {
    if (e.before.empty() || e.after.empty() || !has_rule_key(e.rule)) continue;
    entrees.push_back(JournalEntry{date, std::string(language), e.rule, e.why, e.before, e.after, Severity::major});
  }
  return entrees;
}

// The phrase is empty when the text does not contain the word; is_card_candidate then refuses the
// entry through cloze_sentence.
EntreePhrase with_context_phrase(const JournalEntry& entree, std::string_view texte) {
  return EntreePhrase{entree, context_sentence(entree.before, texte, LIMITE_CONTEXTE)};
}

std::string context_sentence(std::string_view mot, std::string_view texte, std::size_t limite) {
  const std::vector<std::string_view> aiguille = grappes(rogner(mot));
  const std::vector<std::string_view> liste = grappes(texte);
  const auto pos = trouver_mot(liste, aiguille);
  if (!pos) return {};
  const auto [debut, fin] = bornes_phrase(liste, *pos, aiguille.size());
  const std::string complete = joindre(std::span(liste).subspan(debut, fin - debut));
  const std::string_view phrase = rogner(complete);
  // The length is measured after trimming, and a sentence of exactly `limite` clusters is returned
  // whole.
  if (grappes(phrase).size() <= limite) return std::string(phrase);
  return raccourcir(phrase, aiguille, limite);
}

// Returns the plain first occurrence, without trouver_mot's preference for whole words: "a" in
// "chat" gives 2.
std::optional<std::size_t> find_graphemes(std::span<const std::string_view> botte,
                                          std::span<const std::string_view> aiguille) {
  return chercher(botte, en_minuscules(aiguille), 0);
}

// Must trim and lowercase each side exactly as is_card_candidate does, or a key computed here
// would not be found among those it inserts.
std::string card_key(std::string_view before, std::string_view after) {
  return cle_de_carte(minuscules(rogner(before)), minuscules(trim_word(after)));
}

std::vector<std::size_t> review_card_indices(std::span<const EntreePhrase> entrees, double cutoff) {
  std::set<std::string> cles;
  std::vector<std::size_t> indices;
  // Walking backwards makes the last entry of the list win among those sharing a key, and returns
  // the indices in descending order.
  for (std::size_t i = entrees.size(); i-- > 0;)
    if (is_card_candidate(entrees[i], cutoff, cles)) indices.push_back(i);
  return indices;
}

bool is_card_candidate(const EntreePhrase& entree, double cutoff, std::set<std::string>& cles) {
  const JournalEntry& e = entree.entree;
  // Written as a negation so that a NaN date, for which comparisons are false, is rejected too.
  if (!(e.date >= cutoff)) return false;
  if (!has_rule_key(e.rule)) return false;
  const std::string_view avant = rogner(e.before);
  const std::string apres = trim_word(e.after);
  if (avant.empty() || apres.empty()) return false;
  if (grappes(avant).size() > LIMITE_CARTE || grappes(apres).size() > LIMITE_CARTE) return false;
  // Two answers that read the same make no question.
  const std::string avant_bas = minuscules(avant);
  const std::string apres_bas = minuscules(apres);
  if (avant_bas == apres_bas) return false;
  // A key already taken fails the last test whatever the phrase: skip the costly one.
  std::string cle = cle_de_carte(avant_bas, apres_bas);
  if (cles.contains(cle)) return false;
  // An empty result means that the word is not in the phrase or that nothing but the blank would
  // be left to read.
  if (cloze_sentence(entree.phrase, e.before).empty()) return false;
  // The key is taken only once all the tests have passed, so a refused entry does not block
  // another one with the same answers.
  cles.insert(std::move(cle));
  return true;
}

std::string cloze_sentence(std::string_view phrase, std::string_view mot) {
  const std::vector<std::string_view> aiguille = grappes(rogner(mot));
  if (phrase.empty() || aiguille.empty()) return {};
  const std::vector<std::string_view> liste = grappes(phrase);
  // Uses the same whole-word preference as context_sentence, so the blank falls on the standalone
  // word when there is one.
  const auto pos = trouver_mot(liste, aiguille);
  if (!pos) return {};
  std::string resultat = joindre(std::span(liste).first(*pos));
  resultat += BLANC;
  resultat += joindre(std::span(liste).subspan(*pos + aiguille.size()));
  // A blank alone gives no clue: phrase "a" with word "a" yields nothing, while "a." still passes.
  if (rogner(resultat) == BLANC) return {};
  return resultat;
}

std::vector<std::string> quiz_distractors(std::string_view mot) {
  const std::string bas = minuscules(mot);
  const std::vector<std::string_view> grappes_mot = grappes(mot);
  const std::size_t taille = grappes(bas).size();
  std::vector<std::string> liste;
  // The order of these calls is a ranking, because quiz_options takes the first usable entry:
  // homophones come before endings, accents and plurals. The list may hold duplicates and the word
  // itself.
  ajouter_homophones(liste, bas);
  ajouter_terminaisons(liste, bas, taille, grappes_mot);
  ajouter_accents(liste, grappes_mot);
  ajouter_pluriel(liste, bas, grappes_mot);
  return liste;
}

// Returns three options, or two when no distractor differs from both answers. With before "a" and
// after "à", the group "a", "à", "as" loses its first two entries and "as" becomes the third
// option.
std::vector<std::string> quiz_options(std::string_view before, std::string_view after) {
  std::string juste = trim_word(after);
  std::string faux(rogner(before));
  const std::string juste_bas = minuscules(juste);
  const std::string faux_bas = minuscules(faux);
  std::vector<std::string> options;
  for (std::string& d : quiz_distractors(juste)) {
    const std::string d_bas = minuscules(d);
    if (d_bas != juste_bas && d_bas != faux_bas) {
      options.push_back(std::move(d));
      break;
    }
  }
  options.push_back(std::move(juste));
  options.push_back(std::move(faux));
  // Sorting makes the order depend on spelling alone; otherwise the right answer would always come
  // just before the wrong one.
  std::sort(options.begin(), options.end(), FrenchLess{});
  return options;
}

}  // namespace vartel::core
