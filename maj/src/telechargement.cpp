/*
 * Fetches an update's artefact and hands it over once its size, SHA-256 digest and Ed25519
 * signature have been checked. telecharger_artefact validates its arguments before the request,
 * keeps the body in memory, and writes it to the download folder after the last check. The file
 * comparisons serve the installation, which skips a copy when the bytes are already in place. The
 * functions here that call libsodium first run its initialisation, which takes place once per
 * process.
 */
#include "vartel/maj/telechargement.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <mutex>

#include "etat_processus.h"
#include "vartel/maj/flux.h"
#include "vartel/plateforme/dossier_sur.h"
#include "vartel/plateforme/fichiers.h"

namespace vartel::maj {

namespace fs = std::filesystem;
using G = ErreurMaj::Genre;

namespace {

// sodium_init returns 1 when the library was already initialised, so a negative value alone is a
// failure, and it ends the process.
void initialiser_sodium() {
  std::call_once(processus::sodium_pret(), [] {
    if (sodium_init() < 0) std::abort();
  });
}

std::string minuscules_ascii(std::string_view t) {
  std::string s(t);
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

// Drops the characters outside the list and replaces none: `a b/c.bin` becomes `abc.bin`. The
// result can be empty or `..`, which nom_artefact handles.
std::string nom_fichier_sur(std::string_view texte) {
  std::string s;
  for (const char c : texte) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_') s += c;
  }
  return s;
}

std::string nom_artefact(std::string_view url) {
  // Cut before the last slash is sought, since a query may contain one: `x/app.bin?d=/tmp` must
  // give `app.bin`.
  url = url.substr(0, url.find_first_of("?#"));
  const auto barre = url.rfind('/');
  std::string nom = nom_fichier_sur(barre == std::string_view::npos ? url : url.substr(barre + 1));
  if (nom.empty() || nom == "." || nom == "..") return "vartel-artefact";
  return nom;
}

std::string empreinte_sha256(std::string_view octets) {
  initialiser_sodium();
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(octets.data()), octets.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  // High half first: the byte 0x3f gives `3f`. The digits are in lower case, which
  // telecharger_artefact relies on to compare.
  for (const unsigned char o : d) {
    s += kHex[o >> 4];
    s += kHex[o & 15];
  }
  return s;
}

namespace {

std::optional<std::uintmax_t> taille_reguliere(const fs::path& fichier) {
  std::error_code ec;
  const auto etat = fs::symlink_status(fichier, ec);
  if (ec || !fs::is_regular_file(etat)) return std::nullopt;
  const auto taille = fs::file_size(fichier, ec);
  if (ec) return std::nullopt;
  return taille;
}

// Whether `fichier` holds `taille` bytes each piece of which, read in order, is what `egal`
// accepts at its offset. Compared piece by piece, stopping at the first difference: an
// executable's digest would cost more than the copy it spares.
bool octets_egaux(const fs::path& fichier, std::uintmax_t taille,
                  const std::function<bool(std::string_view, std::uintmax_t)>& egal) {
  // An absent file or a link has no size, which differs from any number, so the comparison ends
  // before the file is opened.
  if (taille_reguliere(fichier) != taille) return false;
  std::ifstream f(fichier, std::ios::binary);
  std::string morceau(std::size_t{1} << 20, '\0');
  for (std::uintmax_t lu = 0; lu < taille;) {
    const auto n = static_cast<std::size_t>(std::min<std::uintmax_t>(morceau.size(), taille - lu));
    if (!f.read(morceau.data(), static_cast<std::streamsize>(n)) || !egal(std::string_view(morceau.data(), n), lu))
      return false;
    lu += n;
  }
  // A file that grew after its size was read still has bytes left, and is refused.
  return f.peek() == std::char_traits<char>::eof();
}

}  // namespace

bool memes_octets(const fs::path& fichier, std::string_view contenu) {
  return octets_egaux(fichier, contenu.size(), [&](std::string_view morceau, std::uintmax_t depuis) {
    return morceau == contenu.substr(static_cast<std::size_t>(depuis), morceau.size());
  });
}

// The model is read from inside the callback, which ignores the offset: octets_egaux must
// therefore ask for the pieces in order and skip none.
bool memes_fichiers(const fs::path& fichier, const fs::path& modele) {
  const auto taille = taille_reguliere(modele);
  if (!taille) return false;
  std::ifstream m(modele, std::ios::binary);
  std::string attendu;
  return octets_egaux(fichier, *taille, [&](std::string_view morceau, std::uintmax_t) {
    attendu.resize(morceau.size());
    return m.read(attendu.data(), static_cast<std::streamsize>(attendu.size())) && morceau == attendu;
  });
}

// One invalid key refuses the whole list, even if the others are usable.
Resultat<std::vector<ClePublique>, ErreurMaj> lire_cles_publiques(const std::vector<ClePublique>& cles) {
  initialiser_sodium();
  for (const auto& c : cles) {
    if (crypto_core_ed25519_is_valid_point(c.data()) != 1) return echec(erreur_maj(G::ChampInvalide, "cle_publique"));
  }
  return cles;
}

// One key that matches is enough, so two keys can be in service together. With an empty list no
// signature passes.
Resultat<void, ErreurMaj> verifier_signature(std::string_view contenu, std::string_view signature,
                                             const std::vector<ClePublique>& cles) {
  initialiser_sodium();
  VARTEL_PRENDRE(const auto sig, decoder_signature(signature));
  for (const auto& c : cles) {
    if (crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(contenu.data()), contenu.size(),
                                    c.data()) == 0)
      return {};
  }
  return echec(erreur_maj(G::Signature));
}

Resultat<ArtefactTelecharge, ErreurMaj> telecharger_artefact(ClientMaj& client, const std::string& url,
                                                             std::string_view sha256, std::string_view signature,
                                                             const std::vector<ClePublique>& cles_donnees, uint64_t taille,
                                                             const fs::path& dossier, std::chrono::milliseconds limite) {
  if (cles_donnees.empty()) return echec(erreur_maj(G::ChampInvalide, "cle_publique"));
  VARTEL_PRENDRE(const auto cles, lire_cles_publiques(cles_donnees));
  VARTEL_PROPAGER(decoder_sha256(sha256));
  VARTEL_PROPAGER(decoder_signature(signature));
  if (taille > kTailleMaximale) return echec(erreur_maj(G::ChampInvalide, "taille"));
  // Never through a link at the download folder.
  auto ouvert = plateforme::ouvrir_dossier_sous(dossier.parent_path(), dossier.filename(), true);
  if (!ouvert.ok()) return echec(erreur_maj(G::Io, ouvert.erreur().detail));

  // The body stays in memory, capped at the announced size: the bytes checked below are the
  // bytes installed, and a failed download leaves nothing on disk.
  std::string contenu;
  uint64_t total = 0;
  bool trop = false;
  auto statut = client.telecharger(url, limite, [&](std::string_view morceau) {
    total += morceau.size();
    // Tested before the append, so the body kept never exceeds `taille`. For 1000 bytes announced
    // and two pieces of 600, the second is dropped, the transfer stopped and 1200 reported as
    // received.
    if (total > taille) {
      trop = true;
      return false;
    }
    contenu.append(morceau);
    return true;
  });
  // Looked at before the status: a transfer stopped by the callback is a size error, whatever the
  // client says of it.
  if (trop) {
    ErreurMaj e = erreur_maj(G::Taille);
    e.recue = total, e.attendue = taille;
    return echec(e);
  }
  if (!statut.ok()) return echec(erreur_maj(G::TelechargementRefuse, statut.erreur()));
  // A body shorter than announced is refused as well.
  if (total != taille) {
    ErreurMaj e = erreur_maj(G::Taille);
    e.recue = total, e.attendue = taille;
    return echec(e);
  }
  // The expected digest may come with blanks or capitals; empreinte_sha256 gives neither.
  const std::string attendu = minuscules_ascii(sans_blancs(sha256));
  if (empreinte_sha256(contenu) != attendu) return echec(erreur_maj(G::Empreinte));
  VARTEL_PROPAGER(verifier_signature(contenu, signature, cles));

  const fs::path chemin = dossier / nom_artefact(url);
  if (auto ecrit = plateforme::remplacer_fichier(ouvert->chemin() / chemin.filename(), contenu); !ecrit.ok())
    return echec(erreur_maj(G::Io, ecrit.erreur()));
  return ArtefactTelecharge{chemin, attendu, total, std::move(contenu)};
}

}  // namespace vartel::maj
