#pragma once
// From a finished correction to journal records with their sentence, and from stored
// records to the weekly review's cards: cloze sentence and answer choices.
// Positions are counted in grapheme clusters.
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/core/explications.h"
#include "vartel/core/journal.h"
#include "vartel/core/unicode.h"

namespace vartel::core {

inline constexpr std::size_t LIMITE_CONTEXTE = 140;
inline constexpr std::size_t LIMITE_CARTE = 24;
inline constexpr std::string_view BLANC = "_____";

// One major record per explanation whose before and after are not empty and whose rule
// has a rule key; texts are kept as they are.
std::vector<JournalEntry> entries_from_explanations(std::span<const Explanation> explications,
                                                    std::string_view language, double date);
EntreePhrase with_context_phrase(const JournalEntry& entree, std::string_view texte);
// The sentence of `texte` holding `mot`, shortened around it to `limite` clusters;
// empty when the word is not found. A whole-word occurrence is preferred to one inside
// a longer word.
std::string context_sentence(std::string_view mot, std::string_view texte, std::size_t limite);

// First position where `aiguille` matches `botte` cluster by cluster, lowercased; the
// match may begin or end inside a word.
std::optional<std::size_t> find_graphemes(std::span<const std::string_view> botte,
                                          std::span<const std::string_view> aiguille);

// "{before}→{after}", lowercased, before trimmed, after through trim_word.
std::string card_key(std::string_view before, std::string_view after);

// Indices of the records that make cards, newest first, one per card key.
std::vector<std::size_t> review_card_indices(std::span<const EntreePhrase> entrees, double cutoff);
bool is_card_candidate(const EntreePhrase& entree, double cutoff, std::set<std::string>& cles);

// The phrase with the word replaced by the blank; a whole-word occurrence is preferred.
// Empty when the word is not found or the phrase is the word alone.
std::string cloze_sentence(std::string_view phrase, std::string_view mot);

// The right form, the wrong form and possibly a look-alike, in French order.
std::vector<std::string> quiz_options(std::string_view before, std::string_view after);
std::vector<std::string> quiz_distractors(std::string_view mot);

}  // namespace vartel::core
