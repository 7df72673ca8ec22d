#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "vartel/base/environnement.h"
#include "vartel/base/erreur_systeme.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/navigateur.h"
#include "vartel/plateforme/processus.h"

namespace vartel::plateforme {

namespace {

bool commence_sans_casse(std::string_view texte, std::string_view debut) {
  if (texte.size() < debut.size()) return false;
  for (size_t i = 0; i < debut.size(); ++i) {
    char c = texte[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != debut[i]) return false;
  }
  return true;
}

// Well-formed UTF-8 (no check of overlong forms: the value only names a file).
bool utf8_valide(std::string_view texte) {
  for (size_t i = 0; i < texte.size();) {
    auto c = static_cast<unsigned char>(texte[i]);
    size_t suite = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : 4;
    if (suite == 4 || (suite > 0 && i + suite >= texte.size())) return false;
    for (size_t k = 1; k <= suite; ++k)
      if ((static_cast<unsigned char>(texte[i + k]) >> 6) != 0x2) return false;
    i += suite + 1;
  }
  return true;
}

bool blanc(std::string_view texte) {
  return texte.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The whole address written through the name, into what it names; no folder is created.
Resultat<void> ecrire_a_travers(const char* fichier, std::string_view adresse) {
  int fd = ::open(fichier, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return echec(texte_errno(errno));
  size_t fait = 0;
  while (fait < adresse.size()) {
    ssize_t n = ::write(fd, adresse.data() + fait, adresse.size() - fait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return echec(texte_errno(err));
    }
    fait += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return echec(texte_errno(errno));
  return {};
}

// A plain file, or none yet, is written aside and renamed over: whoever watches it never
// reads it there but still empty. A link, a pipe or a device is written through, into what
// it names.
Resultat<void> deposer(const std::filesystem::path& fichier, std::string_view adresse) {
  std::error_code ec;
  const auto genre = std::filesystem::symlink_status(fichier, ec).type();
  if (ec || genre == std::filesystem::file_type::not_found || genre == std::filesystem::file_type::regular)
    return remplacer_fichier(fichier, adresse);
  return ecrire_a_travers(fichier.c_str(), adresse);
}

}  // namespace

bool adresse_web(std::string_view adresse) {
  size_t apres;
  if (commence_sans_casse(adresse, "https://")) apres = 8;
  else if (commence_sans_casse(adresse, "http://")) apres = 7;
  else return false;
  if (adresse.size() == apres || adresse[apres] == '/') return false;
  for (unsigned char c : adresse)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

Resultat<void> ouvrir_dans_navigateur(std::string_view adresse) {
  if (!adresse_web(adresse)) return echec(std::string("adresse refusée : ni http ni https"));
  // Some launchers stay until the browser closes: a launcher still running after a few
  // seconds has done its part.
  VARTEL_PRENDRE(auto code, lancer_et_attendre("xdg-open", {std::string(adresse)}, std::chrono::seconds(5)));
  if (code && *code != 0) return echec("xdg-open a échoué (code " + std::to_string(*code) + ")");
  return {};
}

Resultat<void> ouvrir_adresse(std::string_view adresse) {
  auto depot = lire_environnement("VARTEL_ADRESSE_DEPOT");
  if (depot && utf8_valide(*depot) && !blanc(*depot)) return deposer(*depot, adresse);
  return ouvrir_dans_navigateur(adresse);
}

}  // namespace vartel::plateforme
