#pragma once
// The download of an offered executable, kept only when its size, SHA-256 digest and Ed25519
// signature all check out.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/maj/client.h"
#include "vartel/maj/erreurs.h"
#include "vartel/resultat.h"

namespace vartel::maj {

using ClePublique = std::array<unsigned char, 32>;

struct ArtefactTelecharge {
  std::filesystem::path chemin;
  std::string sha256;  // the feed's text, trimmed, lower case
  uint64_t taille = 0;
  std::string contenu;  // the verified bytes: what gets installed
};

// Larger announced sizes are refused before anything is downloaded.
inline constexpr uint64_t kTailleMaximale = uint64_t{1} << 30;

Resultat<ArtefactTelecharge, ErreurMaj> telecharger_artefact(ClientMaj& client, const std::string& url,
                                                             std::string_view sha256, std::string_view signature,
                                                             const std::vector<ClePublique>& cles, uint64_t taille,
                                                             const std::filesystem::path& dossier,
                                                             std::chrono::milliseconds limite = std::chrono::minutes(5));
Resultat<std::vector<ClePublique>, ErreurMaj> lire_cles_publiques(const std::vector<ClePublique>& cles);
std::string empreinte_sha256(std::string_view octets);
// Whether the regular file at `fichier` (a link is not followed) holds exactly `contenu`:
// the sizes first, then the bytes.
bool memes_octets(const std::filesystem::path& fichier, std::string_view contenu);
// The same with the bytes of the regular file `modele`.
bool memes_fichiers(const std::filesystem::path& fichier, const std::filesystem::path& modele);
Resultat<void, ErreurMaj> verifier_signature(std::string_view contenu, std::string_view signature,
                                             const std::vector<ClePublique>& cles);
std::string nom_fichier_sur(std::string_view texte);
// The final file name the URL gives, or "vartel-artefact".
std::string nom_artefact(std::string_view url);

}  // namespace vartel::maj
