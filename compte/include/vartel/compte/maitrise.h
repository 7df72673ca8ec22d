#pragma once
// The account's mastery figure for the journal view, and the mastery line's wording.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "vartel/base/canal.h"
#include "vartel/base/repeindre.h"
#include "vartel/compte/enregistrements.h"

namespace vartel::compte {

inline constexpr std::chrono::milliseconds kLimiteMaitrise{10'000};

// GET "{root}/v1/moi" with the bearer token only; none for any failure, 401 included.
std::optional<Maitrise> lire_maitrise_compte(std::string_view racine, std::string_view jeton,
                                             std::chrono::milliseconds limite = kLimiteMaitrise);
// Thread body: the fetch, one message, one repaint.
void charger_maitrise(std::string racine, std::string jeton, Emetteur<std::optional<Maitrise>> emetteur,
                      PoigneeRepeindre repeindre, std::chrono::milliseconds limite = kLimiteMaitrise);

// The journal view's entry: with a token, asks `lancer_rattrapage`; only when every day is on
// the service starts `charger_maitrise` and returns the receiving end to keep in the view.
std::optional<Recepteur<std::optional<Maitrise>>> entrer_journal_maitrise(const PoigneeRepeindre& repeindre);
// The journal view's frame: takes at most one message. A message or a closed channel ends the
// wait (the receiver is dropped); the account figure is returned when one came.
std::optional<Maitrise> relever_maitrise(std::optional<Recepteur<std::optional<Maitrise>>>& recepteur);

// The share as shown: within [0, 1], 0 when not a number.
double part_bornee(double part);
// The share times 100, rounded half away from zero, within 0 to 100.
int pourcentage(double part);
// "{} % des règles maîtrisées {} ({} sur {})" with "de ton compte" or "sur cet appareil".
std::string ligne_maitrise(double part, std::uint64_t maitrisees, std::uint64_t regles, bool du_compte);

}  // namespace vartel::compte
