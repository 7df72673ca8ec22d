#pragma once
// The command line: exactly one option, with its value where it takes one.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vues/vues.h"

namespace vartel::coquille {

namespace commande {
struct Normale {
  std::optional<Vue> vue;  // none: no view asked
  bool operator==(const Normale&) const = default;
};
struct LireImage {
  std::string png;
  bool operator==(const LireImage&) const = default;
};
struct Apercu {
  std::string dossier;
  bool operator==(const Apercu&) const = default;
};
struct Desinstaller {
  bool operator==(const Desinstaller&) const = default;
};
struct Lien {
  std::string url;
  bool operator==(const Lien&) const = default;
};
struct Usage {
  bool operator==(const Usage&) const = default;
};
struct GesteInconnu {
  std::string nom;
  bool operator==(const GesteInconnu&) const = default;
};
}  // namespace commande

using Commande = std::variant<commande::Normale, commande::LireImage, commande::Apercu, commande::Desinstaller,
                              commande::Lien, commande::Usage, commande::GesteInconnu>;

// The arguments after the program path.
Commande lire_ligne_commande(const std::vector<std::string>& arguments);

// Prints the usage line on stderr.
void ecrire_usage();

}  // namespace vartel::coquille
