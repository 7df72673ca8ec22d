/*
 * Turns errno values into fixed French texts through one switch; standard library error codes join
 * it when their category is the system or generic one, and keep their own message otherwise.
 */
#include "vartel/base/erreur_systeme.h"

#include <cerrno>

namespace vartel {

std::string texte_errno(int err) {
  switch (err) {
    case 0: return "aucune erreur";
    case ENOENT: return "fichier ou dossier absent";
    case EACCES: return "accès refusé";
    case EPERM: return "opération non permise";
    case ENOSPC: return "plus de place sur le disque";
    case EDQUOT: return "quota de disque atteint";
    case EROFS: return "système de fichiers en lecture seule";
    case EEXIST: return "le fichier existe déjà";
    case ENOTDIR: return "pas un dossier";
    case EISDIR: return "c'est un dossier";
    case ENOTEMPTY: return "dossier non vide";
    // open also gives ELOOP for a final symbolic link under O_NOFOLLOW, not just for a chain of
    // too many links.
    case ELOOP: return "lien symbolique refusé";
    case ENAMETOOLONG: return "nom trop long";
    case EMFILE: return "trop de fichiers ouverts par le programme";
    case ENFILE: return "trop de fichiers ouverts sur le système";
    case EIO: return "erreur d'entrée-sortie du disque";
    case EBUSY: return "ressource occupée";
    case ETXTBSY: return "fichier exécutable en cours d'utilisation";
    case EXDEV: return "déplacement entre deux systèmes de fichiers impossible";
    // EWOULDBLOCK has the same value on Linux, so this case covers it and a second label would not
    // compile.
    case EAGAIN: return "ressource momentanément indisponible";
    case EINTR: return "appel interrompu";
    case ENOMEM: return "mémoire insuffisante";
    case EFBIG: return "fichier trop grand";
    case EINVAL: return "argument invalide";
    case ENXIO: return "périphérique ou adresse absent";
    case ENODEV: return "périphérique absent";
    case ENOEXEC: return "format d'exécutable inconnu";
    case E2BIG: return "liste d'arguments trop longue";
    case ESRCH: return "processus absent";
    case ECHILD: return "aucun processus enfant";
    case EBADF: return "descripteur de fichier invalide";
    case EPIPE: return "tube fermé de l'autre côté";
    case ETIMEDOUT: return "délai dépassé";
    case ECONNREFUSED: return "connexion refusée";
    case ENOTCONN: return "non connecté";
    case ENOTSUP: return "opération non prise en charge";
    // The number stays in the text so that an unlisted cause can still be looked up: 71 gives
    // "erreur système 71".
    default: return "erreur système " + std::to_string(err);
  }
}

std::string texte_erreur(const std::error_code& code) {
  // Both categories number their values as errno does on Linux, so 28 is ENOSPC from either; in
  // another category 28 could mean something else.
  if (code.category() == std::system_category() || code.category() == std::generic_category())
    return texte_errno(code.value());
  return code.message();
}

}  // namespace vartel
