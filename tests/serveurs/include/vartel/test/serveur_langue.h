#pragma once
// A stand-in for the language service on 127.0.0.1: records every request and answers from a
// script (streamed lines, whole answers, any status, chosen chunk cuts, delays, dropped links).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vartel::test {

using Entetes = std::vector<std::pair<std::string, std::string>>;

struct RequeteRecue {
  std::string methode;
  std::string chemin;
  Entetes entetes;  // in the order they were sent
  std::string corps;

  // The first value of a header, names compared without case; empty when absent.
  std::string entete(std::string_view nom) const;
};

// One write of the answer body, sent after its delay.
struct Morceau {
  std::string octets;
  std::chrono::milliseconds delai{0};
  // Run on the server's thread just before and just after the write (a benchmark holds the
  // stream in `avant` and notes the moment in `apres`).
  std::function<void()> avant = nullptr, apres = nullptr;
};

struct Reponse {
  int statut = 200;
  // Delay before the status line is written.
  std::chrono::milliseconds attente{0};
  std::string type = "application/json";
  Entetes entetes;
  std::vector<Morceau> morceaux;
  // Close the connection after the chunks instead of ending the body.
  bool coupure = false;
  // Close the connection before any answer is written.
  bool coupure_immediate = false;
};

class ServeurLangue {
 public:
  ServeurLangue();
  ~ServeurLangue();
  ServeurLangue(const ServeurLangue&) = delete;
  ServeurLangue& operator=(const ServeurLangue&) = delete;

  // Binds a free port of 127.0.0.1 and serves on a thread of its own.
  bool demarrer();
  void arreter();

  // "http://127.0.0.1:{port}"
  std::string url_base() const;
  int port() const;

  // Answers are given in the order they were queued; with none left, the default answer.
  void programmer(Reponse reponse);
  void reponse_par_defaut(Reponse reponse);
  // With no scripted answer left, answers from `repondeur` instead of the default answer.
  void repondeur(std::function<Reponse(const RequeteRecue&)> repondeur);
  std::vector<RequeteRecue> requetes() const;
  // Waits until at least n requests have arrived; false when the delay ran out first.
  bool attendre_requetes(std::size_t n, std::chrono::milliseconds delai) const;

 private:
  struct Etat;
  std::unique_ptr<Etat> etat_;
};

// "data: {chat delta}" line of one piece, with its line feed.
std::string ligne_delta(std::string_view contenu);
// A whole chat-completion body whose message content is `contenu`.
std::string corps_message(std::string_view contenu);
// The streamed answer of the pieces, one line each, ending with "data: [DONE]".
std::string corps_flux(const std::vector<std::string>& pieces);

// A 200 answer sending `corps` cut at the given byte offsets, `delai` before every chunk but the first.
Reponse reponse_decoupee(std::string corps, const std::vector<std::size_t>& coupures,
                         std::chrono::milliseconds delai = std::chrono::milliseconds(20));
Reponse reponse_flux(const std::vector<std::string>& pieces);
// One write per piece, `delai` apart; the end line goes with the last piece.
Reponse reponse_flux_espacee(const std::vector<std::string>& pieces, std::chrono::milliseconds delai);
Reponse reponse_entiere(std::string_view contenu);
Reponse reponse_statut(int statut, std::string corps);

}  // namespace vartel::test
