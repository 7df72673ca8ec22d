/*
 * Fetches the account's mastery figure in the background and words it for display.
 * entrer_journal_maitrise starts the fetch and returns the receiver, charger_maitrise sends the
 * answer from the thread, and relever_maitrise polls for it without blocking. A failed request or
 * an unreadable answer travels as an empty value, not as an error.
 */
#include "vartel/compte/maitrise.h"

#include <algorithm>
#include <cmath>

#include <thread>

#include "http.h"
#include "vartel/base/fils.h"
#include "vartel/compte/progression.h"
#include "vartel/compte/services.h"
#include "vartel/core/racine.h"

namespace vartel::compte {

std::optional<Maitrise> lire_maitrise_compte(std::string_view racine, std::string_view jeton,
                                             std::chrono::milliseconds limite) {
  std::string base(racine);
  while (base.ends_with("/")) base.pop_back();
  detail::RequeteHttp r;
  r.methode = "GET";
  r.url = base + "/v1/moi";
  r.jeton = std::string(jeton);
  r.limite = limite;
  auto reponse = detail::echanger(r);
  // A redirect that was not followed is a failure like any other.
  if (!reponse || reponse->statut >= 300) return std::nullopt;
  auto lu = lire_moi_maitrise(reponse->corps);
  if (!lu) return std::nullopt;
  return lu->maitrise;
}

void charger_maitrise(std::string racine, std::string jeton, Emetteur<std::optional<Maitrise>> emetteur,
                      PoigneeRepeindre repeindre, std::chrono::milliseconds limite) {
  try {
    emetteur.envoyer(lire_maitrise_compte(racine, jeton, limite));
  } catch (...) {
    // A closed channel ends the view's wait with the device figure.
  }
  // Asked for after the send, so that the repaint finds the message waiting.
  if (repeindre) repeindre->demander();
}

std::optional<Recepteur<std::optional<Maitrise>>> entrer_journal_maitrise(const PoigneeRepeindre& repeindre) {
  const ServicesCompte s = services();
  auto jeton = s.jeton_acces();
  // The second test also acts: it may start a catch-up. It is true only when no day is left to
  // send; until then the account figure could lag behind this device, and no fetch starts.
  if (!jeton || !lancer_rattrapage()) return std::nullopt;
  auto [emetteur, recepteur] = canal<std::optional<Maitrise>>();
  lancer_fil("maîtrise du compte", [racine = core::sans_suffixe_v1(s.racine_api()), jeton = std::move(*jeton),
                                     emetteur = std::move(emetteur), repeindre]() mutable {
    charger_maitrise(std::move(racine), std::move(jeton), std::move(emetteur), repeindre, kLimiteMaitrise);
  });
  // The move is spelled out because a structured binding is not moved implicitly on return.
  return std::move(recepteur);
}

// None means either "still waiting" or "no figure"; the caller tells them apart by whether the
// receiver is still set.
std::optional<Maitrise> relever_maitrise(std::optional<Recepteur<std::optional<Maitrise>>>& recepteur) {
  if (!recepteur) return std::nullopt;
  auto recu = recepteur->essayer_recevoir();
  if (!recu && recu.erreur() == ErreurReception::Vide) return std::nullopt;
  recepteur.reset();
  return recu ? *recu : std::nullopt;
}

double part_bornee(double part) {
  // NaN is handled apart because std::clamp would let it through; it gives 0, as minus infinity
  // does, and plus infinity gives 1.
  if (!std::isfinite(part)) return std::isnan(part) ? 0.0 : (part > 0 ? 1.0 : 0.0);
  return std::clamp(part, 0.0, 1.0);
}

// Rounds to the nearest whole: 0.996 gives 100, and so does 2.5 once bounded.
int pourcentage(double part) {
  // Bounded first, so the conversion to an integer is always in range.
  return static_cast<int>(std::round(part_bornee(part) * 100.0));
}

std::string ligne_maitrise(double part, std::uint64_t maitrisees, std::uint64_t regles, bool du_compte) {
  return std::to_string(pourcentage(part)) + " % des règles maîtrisées " +
         (du_compte ? "de ton compte" : "sur cet appareil") + " (" + std::to_string(maitrisees) + " sur " +
         std::to_string(regles) + ")";
}

}  // namespace vartel::compte
