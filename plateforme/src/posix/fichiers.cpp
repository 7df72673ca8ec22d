// Sections: reading (lire_fichier_regulier, setting an unusable file aside, hand-off files),
// atomic rewrites through a fresh temporary file (remplacer_fichier) or a second name of a
// file (remplacer_par_lien_dur), leftovers of dead writers, private folders, setting aside.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "vartel/base/erreur_systeme.h"
#include "vartel/base/diagnostic.h"
#include "vartel/plateforme/fichiers.h"
#include "vartel/plateforme/fichiers_surs.h"
#include "vartel/plateforme/processus.h"

namespace vartel::plateforme {

namespace fs = std::filesystem;

namespace {

// Reads `fd` to its end, at most `taille_max` bytes; one byte more is an error.
Resultat<std::string, ErreurLecture> lire_descripteur(int fd, std::size_t taille_max) {
  std::string contenu;
  char tampon[65536];
  for (;;) {
    ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0) {
      if (errno == EINTR) continue;
      return echec(ErreurLecture{false, texte_errno(errno)});
    }
    if (n == 0) return contenu;
    if (static_cast<std::size_t>(n) > taille_max - contenu.size())
      return echec(ErreurLecture{false, "plus de " + std::to_string(taille_max) + " octets"});
    contenu.append(tampon, static_cast<std::size_t>(n));
  }
}

struct Descripteur {
  int fd = -1;
  ~Descripteur() {
    if (fd >= 0) ::close(fd);
  }
};

Resultat<void> ecrire_tout(int fd, std::string_view contenu) {
  const char* p = contenu.data();
  size_t reste = contenu.size();
  while (reste > 0) {
    ssize_t n = ::write(fd, p, reste);
    if (n < 0) {
      if (errno == EINTR) continue;
      return echec(texte_errno(errno));
    }
    p += n;
    reste -= static_cast<size_t>(n);
  }
  return {};
}

void synchroniser_dossier(const fs::path& dossier) {
  int fd = ::open(dossier.empty() ? "." : dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// "{name}.{pid}.tmp", then "{name}.{pid}.{n}.tmp": the first that does not exist yet, created
// by this call alone (O_EXCL), never through a link planted at that name.
constexpr unsigned kEssaisTemporaires = 1000;

Resultat<int> creer_temporaire(const fs::path& cible, fs::path& temporaire) {
  std::string base = cible.filename().string() + "." + std::to_string(identifiant_processus());
  for (unsigned n = 0; n < kEssaisTemporaires; ++n) {
    temporaire = cible.parent_path() / (n == 0 ? base + ".tmp" : base + "." + std::to_string(n) + ".tmp");
    int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return echec(texte_errno(errno));
  }
  return echec(texte_errno(EEXIST));
}

Resultat<void> ecrire_et_synchroniser(int fd, std::string_view contenu) {
  VARTEL_PROPAGER(ecrire_tout(fd, contenu));
  if (::fsync(fd) != 0) return echec(texte_errno(errno));
  return {};
}

// The writer's process id of a name "{name}.{pid}.tmp" or "{name}.{pid}.{n}.tmp".
std::optional<long> pid_du_temporaire(std::string_view nom) {
  constexpr std::string_view kFin = ".tmp";
  if (nom.size() <= kFin.size() || nom.substr(nom.size() - kFin.size()) != kFin) return std::nullopt;
  nom.remove_suffix(kFin.size());
  auto nombre_final = [](std::string_view& n) -> std::optional<long> {
    auto point = n.rfind('.');
    if (point == std::string_view::npos || point == 0 || point + 1 == n.size()) return std::nullopt;
    long v = 0;
    auto chiffres = n.substr(point + 1);
    auto [fin, err] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), v);
    if (err != std::errc() || fin != chiffres.data() + chiffres.size() || v <= 0) return std::nullopt;
    n = n.substr(0, point);
    return v;
  };
  auto dernier = nombre_final(nom);
  if (!dernier) return std::nullopt;
  std::string_view reste = nom;
  if (auto avant = nombre_final(reste)) return avant;  // "{pid}.{n}"
  return dernier;
}

bool processus_vivant(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

IdentiteFichier identite_de(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// What this thread's last read found, and where: the set-aside that follows a failed read
// moves that file only.
struct DerniereLecture {
  fs::path fichier;
  std::optional<IdentiteFichier> identite;
};
thread_local DerniereLecture derniere_lecture;

void noter_lecture(const fs::path& fichier, std::optional<IdentiteFichier> identite) {
  derniere_lecture.fichier = fichier;
  derniere_lecture.identite = identite;
}

// What the name refers to now, as a link itself when it is one.
std::optional<IdentiteFichier> identite_actuelle(const fs::path& fichier) {
  struct stat st {};
  if (::lstat(fichier.c_str(), &st) != 0) return std::nullopt;
  return identite_de(st);
}

}  // namespace

Resultat<std::string, ErreurLecture> lire_fichier_regulier(const fs::path& fichier, std::size_t taille_max, Lien lien) {
  // Neither a link nor a FIFO can make this wait or read elsewhere.
  const int suivre = lien == Lien::suivi ? 0 : O_NOFOLLOW;
  Descripteur d{::open(fichier.c_str(), O_RDONLY | suivre | O_NONBLOCK | O_CLOEXEC)};
  if (d.fd < 0) {
    int err = errno;
    // Not opened (a link, no permission): what is at the name is what was found.
    noter_lecture(fichier, identite_actuelle(fichier));
    return echec(ErreurLecture{err == ENOENT || err == ENOTDIR, texte_errno(err)});
  }
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) {
    noter_lecture(fichier, std::nullopt);
    return echec(ErreurLecture{false, texte_errno(errno)});
  }
  noter_lecture(fichier, identite_de(st));
  if (!S_ISREG(st.st_mode)) return echec(ErreurLecture{false, "pas un fichier ordinaire"});
  if (static_cast<std::uintmax_t>(st.st_size) > taille_max)
    return echec(ErreurLecture{false, "plus de " + std::to_string(taille_max) + " octets"});
  return lire_descripteur(d.fd, taille_max);
}

std::optional<IdentiteFichier> identite_lue(const fs::path& fichier) {
  if (derniere_lecture.fichier != fichier) return std::nullopt;
  return derniere_lecture.identite;
}

namespace {

// `lue`: the file a failed read found there, the only one to move; none: whatever is there.
std::string ecarter(const fs::path& fichier, std::string_view nom, std::optional<IdentiteFichier> lue) {
  const std::string affiche = nom.empty() ? fichier.filename().string() : std::string(nom);
  auto ecarte = mettre_de_cote(fichier, nom, lue);
  if (!ecarte.ok()) return affiche + " illisible et non mis de côté : " + ecarte.erreur();
  return affiche + " illisible, gardé sous " + ecarte->string();
}

}  // namespace

std::string ecarter_illisible(const fs::path& fichier, std::string_view nom) {
  return ecarter(fichier, nom, identite_lue(fichier));
}

void signaler_ecarte(const fs::path& fichier, std::string_view sujet) {
  signaler(sujet, ecarter_illisible(fichier));
}

std::optional<std::string> lire_prise(const fs::path& pris, const fs::path& fichier, std::size_t taille_max,
                                      const std::function<bool(std::string_view)>& valide) {
  auto texte = lire_fichier_regulier(pris, taille_max);
  if (texte.ok() && valide(*texte)) {
    ::unlink(pris.c_str());
    return std::move(*texte);
  }
  if (!texte.ok() && texte.erreur().absent) return std::nullopt;
  // Neither delivered nor left in the way of the next hand-off.
  auto dit = ecarter_illisible(pris, fichier.filename().string());
  signaler(dit);
  if (existe_sans_suivre(pris)) (void)retirer_sans_suivre(pris);
  return std::nullopt;
}

std::optional<std::string> prendre_fichier_depose(const fs::path& fichier, const fs::path& pris, std::size_t taille_max,
                                                  const std::function<bool(std::string_view)>& valide) {
  // Something at the claim name (a folder would make every rename fail) is set aside first,
  // whatever it is: the last read under that name was of an earlier hand-off's file.
  if (existe_sans_suivre(pris)) signaler(ecarter(pris, fichier.filename().string(), std::nullopt));
  // The rename moves a link itself, never its target.
  if (::rename(fichier.c_str(), pris.c_str()) != 0) return std::nullopt;
  return lire_prise(pris, fichier, taille_max, valide);
}

Resultat<void> remplacer_fichier(const fs::path& cible, std::string_view contenu) {
  return remplacer_fichier_exclusif(cible, contenu, 0600);
}

Resultat<void> remplacer_fichier_exclusif(const fs::path& cible, std::string_view contenu, unsigned mode) {
  fs::path temporaire;
  VARTEL_PRENDRE(int fd, creer_temporaire(cible, temporaire));
  // Created 0600; the mode asked for (0700 for an executable) is set before the rename.
  auto ecrit = mode == 0600 || ::fchmod(fd, mode) == 0 ? ecrire_et_synchroniser(fd, contenu)
                                                       : Resultat<void>(echec(texte_errno(errno)));
  if (::close(fd) != 0 && ecrit.ok()) ecrit = echec(texte_errno(errno));
  if (ecrit.ok() && ::rename(temporaire.c_str(), cible.c_str()) != 0) ecrit = echec(texte_errno(errno));
  if (!ecrit.ok()) {
    ::unlink(temporaire.c_str());
    return ecrit;
  }
  synchroniser_dossier(cible.parent_path());
  return {};
}

Resultat<void> remplacer_par_lien_dur(const fs::path& source, const fs::path& cible) {
  // The link gets a temporary name of the same form as a rewrite's, so a kill leaves
  // nothing the next start does not sweep.
  const std::string base = cible.filename().string() + "." + std::to_string(identifiant_processus());
  for (unsigned n = 0; n < kEssaisTemporaires; ++n) {
    const fs::path temporaire =
        cible.parent_path() / (n == 0 ? base + ".tmp" : base + "." + std::to_string(n) + ".tmp");
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temporaire.c_str(), 0) != 0) {
      if (errno == EEXIST) continue;
      return echec(texte_errno(errno));
    }
    if (::rename(temporaire.c_str(), cible.c_str()) != 0) {
      const int err = errno;
      ::unlink(temporaire.c_str());
      return echec(texte_errno(err));
    }
    synchroniser_dossier(cible.parent_path());
    return {};
  }
  return echec(texte_errno(EEXIST));
}

bool meme_fichier(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int supprimer_temporaires_abandonnes(const fs::path& dossier) {
  Descripteur d{::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (d.fd < 0) return 0;
  DIR* flux = ::fdopendir(d.fd);
  if (flux == nullptr) return 0;
  d.fd = -1;  // closedir closes it
  int supprimes = 0;
  const long moi = identifiant_processus();
  while (dirent* e = ::readdir(flux)) {
    auto pid = pid_du_temporaire(e->d_name);
    if (!pid || *pid == moi || processus_vivant(*pid)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(flux), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(flux), e->d_name, 0) == 0) ++supprimes;
  }
  ::closedir(flux);
  return supprimes;
}

Resultat<void> creer_dossier_prive(const fs::path& dossier) {
  fs::path courant;
  for (const auto& morceau : dossier) {
    courant /= morceau;
    if (::mkdir(courant.c_str(), 0700) != 0 && errno != EEXIST) return echec(texte_errno(errno));
  }
  struct stat st {};
  if (::stat(dossier.c_str(), &st) != 0) return echec(texte_errno(errno));
  if (!S_ISDIR(st.st_mode)) return echec(texte_errno(ENOTDIR));
  if ((st.st_mode & 07777) != 0700 && ::chmod(dossier.c_str(), 0700) != 0) return echec(texte_errno(errno));
  return {};
}

Resultat<fs::path> mettre_de_cote(const fs::path& fichier, std::string_view nom, std::optional<IdentiteFichier> lue) {
  std::string base = (nom.empty() ? fichier.filename().string() : std::string(nom)) + ".illisible";
  fs::path cible = fichier.parent_path() / base;
  // A rename that never replaces: a name taken meanwhile by another writer is skipped.
  for (unsigned n = 2;; ++n) {
    // A good file written over the bad one since it was read stays where it is.
    if (lue && identite_actuelle(fichier) != lue) return echec(std::string("remplacé depuis sa lecture"));
    if (::renameat2(AT_FDCWD, fichier.c_str(), AT_FDCWD, cible.c_str(), RENAME_NOREPLACE) == 0) return cible;
    if (errno != EEXIST) return echec(texte_errno(errno));
    cible = fichier.parent_path() / (base + "." + std::to_string(n));
  }
}

}  // namespace vartel::plateforme
