#pragma once
// The errors of the installation side and of the update package, with their French texts.
#include <cstdint>
#include <string>

namespace vartel::maj {

struct ErreurMaj {
  enum class Genre {
    Io,                    // the system's text
    FluxIllisible,         // the JSON reader's text
    AdresseInconnue,       // a text
    ChampInvalide,         // the field's name
    VersionIllisible,      // the text that is not a version
    TelechargementRefuse,  // the transport's text
    Taille,                // recue, attendue
    Empreinte,
    Signature,
    AucunPointeur,  // a folder path
  };
  Genre genre = Genre::Io;
  std::string detail;
  uint64_t recue = 0, attendue = 0;

  std::string texte() const;
  bool operator==(const ErreurMaj&) const = default;
};

ErreurMaj erreur_maj(ErreurMaj::Genre genre, std::string detail = {});

struct ErreurInstallation {
  enum class Genre {
    VariableAbsente,
    DossierSysteme,
    RacineRelative,
    ChampInvalide,
    AucunPointeur,
    IconeIllisible,
    RaccourciImpossible,
    Maj,  // `detail` holds the inner error's own text
    Io,
    CommandeEchouee,
  };
  Genre genre = Genre::Io;
  std::string detail;

  std::string texte() const;
  bool operator==(const ErreurInstallation&) const = default;
};

ErreurInstallation erreur_installation(ErreurInstallation::Genre genre, std::string detail = {});
ErreurInstallation depuis_maj(const ErreurMaj& e);

}  // namespace vartel::maj
