// Time of one streamed correction round trip against the stand-in language service on loopback.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "vartel/core/operations.h"
#include "vartel/reseau/http.h"
#include "vartel/test/serveur_langue.h"

// Starts a local test server with a canned streamed answer, points an ApiClient at it and times
// complete correct_stream calls one after the other. The server must be running before its address
// is read, and a failed call ends the run with an error.
int main() {
  vartel::test::ServeurLangue serveur;
  if (!serveur.demarrer()) {
    std::fprintf(stderr, "serveur de test impossible à démarrer\n");
    return 1;
  }
  // The answer has 62 pieces: the opening marker, 60 sentences, then the explanations as JSON.
  std::vector<std::string> pieces = {"§CORRECTED§\n"};
  for (int i = 0; i < 60; ++i) pieces.push_back("Les élèves ont réussi. ");
  pieces.push_back("§EXPLANATIONS§[{\"before\":\"a\",\"after\":\"à\",\"rule\":\"accent\",\"why\":\"préposition\"}]");
  serveur.reponse_par_defaut(vartel::test::reponse_flux(pieces));

  vartel::reseau::HttpTransport transport("jeton");
  vartel::core::ApiClient client(transport);
  client.base_url = serveur.url_base() + "/v1";
  constexpr int kTours = 50;
  double total = 0, meilleur = 1e9;
  // The bound is inclusive: 51 calls are made and the first is dropped, which leaves the 50 that
  // the mean divides by.
  for (int i = 0; i <= kTours; ++i) {
    const auto debut = std::chrono::steady_clock::now();
    auto r = vartel::core::correct_stream(client, "Les eleves ont reussi.", false, {}, nullptr);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
    if (!r.ok()) {
      std::fprintf(stderr, "échec : %s\n", r.erreur().fmt().c_str());
      return 1;
    }
    if (i == 0) continue;  // the first call pays for libcurl's start-up
    total += ms;
    meilleur = std::min(meilleur, ms);
  }
  std::printf("correction en flux (%zu morceaux) : %.2f ms en moyenne, %.2f ms au mieux sur %d tours\n",
              pieces.size(), total / kTours, meilleur, kTours);
  return 0;
}
