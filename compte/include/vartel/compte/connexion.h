#pragma once
// The two sign-in roads: the browser with a PKCE challenge and the return through the
// "vartel://" scheme, or a short code confirmed on the site; and the web-space link.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vartel::compte {

// 0: Google ("auth/google/start"); any other value: e-mail ("auth/start").
using MethodeConnexion = uint8_t;
inline constexpr MethodeConnexion kMethodeGoogle = 0;
inline constexpr MethodeConnexion kMethodeEmail = 1;

// The URL scheme was registered at start-up: the browser can come back to us. Set once
// before the watcher starts; without it every sign-in takes the short-code road.
void poser_schema(bool pose);
bool schema_pose();

// Starts a browser sign-in (or the short-code one without the scheme) and returns at once;
// refused without effect while one is pending.
void commencer_connexion(MethodeConnexion methode, const std::optional<std::string>& invitation);

// Thread body: opens the sign-in page; a failure clears the pending sign-in and sets the error.
void ouvrir_page_connexion(const std::string& racine, MethodeConnexion methode, const std::string& defi,
                           const std::optional<std::string>& invitation);

// A link is a short line: the watcher of "lien-entrant" takes no larger file, so `--lien`
// writes none (bytes, once trimmed).
inline constexpr std::size_t kTailleMaxLien = 4096;

// One turn of the watcher over "lien-entrant" in `dossier`: deadline check, then the link,
// if any (an invitation starts a sign-in; a return is exchanged and opens the session).
void tour_lien_entrant(const std::filesystem::path& dossier);
// Thread body: a turn every 500 ms for the life of the process, on the session's data folder
// (ends at once without one).
void surveiller_lien_entrant();

// Starts a short-code run unless one is active.
void lancer_connexion_par_code(const std::optional<std::string>& invitation);

// How long the short-code road waits: between polls, and in all once the code is shown.
struct ReglagesCodeCourt {
  std::chrono::milliseconds pause{2'000};
  std::chrono::milliseconds duree{600'000};
};
// Tests shorten the waits.
void regler_code_court(ReglagesCodeCourt reglages);

// Thread body of the tray's web-space item: opens the user's space on the site, signed in
// through a one-time link when a token exists, else the site's "/moi" page.
void ouvrir_espace();
// The web site's root ("https://host", a build setting) and its host name.
std::string racine_site();
std::string hote_site();
// The site's page used when no one-time link can be had.
std::string adresse_espace_repli();

}  // namespace vartel::compte
