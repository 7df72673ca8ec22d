/*
 * Turns the arguments into one Commande value, and prints the usage text. The number of arguments
 * alone picks the reader: none is a plain start, one goes through the options without a value, two
 * through those with one. An option given with the wrong count therefore ends as Usage: "--lien"
 * alone does, and so does "--journal x". Nothing is run here.
 */
#include "demarrage/ligne_commande.h"

#include <cstdio>
#include <string_view>
#include <utility>

namespace vartel::coquille {

namespace {

constexpr std::pair<std::string_view, Vue> kOptionsVue[] = {
    {"--journal", Vue::journal}, {"--reglages", Vue::reglages}, {"--compte", Vue::compte},
    {"--accueil", Vue::accueil}, {"--visite", Vue::visite},
};

Commande une_option(const std::string& option) {
  for (const auto& [texte, vue] : kOptionsVue)
    if (option == texte) return commande::Normale{vue};
  if (option == "--desinstaller") return commande::Desinstaller{};
  return commande::Usage{};
}

Commande option_et_valeur(const std::string& option, const std::string& valeur) {
  if (option == "--geste") {
    // A known name becomes a normal start on that gesture's view; an unknown one is carried back
    // in GesteInconnu, so that the caller can tell it from a wrong option.
    if (auto geste = geste_depuis_nom(valeur)) return commande::Normale{vue_du_geste(*geste)};
    return commande::GesteInconnu{valeur};
  }
  if (option == "--lire-image") return commande::LireImage{valeur};
  if (option == "--apercu") return commande::Apercu{valeur};
  if (option == "--lien") return commande::Lien{valeur};
  return commande::Usage{};
}

}  // namespace

Commande lire_ligne_commande(const std::vector<std::string>& arguments) {
  switch (arguments.size()) {
    case 0: return commande::Normale{};
    case 1: return une_option(arguments[0]);
    case 2: return option_et_valeur(arguments[0], arguments[1]);
    default: return commande::Usage{};
  }
}

void ecrire_usage() {
  std::fprintf(stderr, "%s\n",
               "usage : vartel [--geste corriger|traduire|reformuler|image|question] [--journal] [--reglages] "
               "[--compte] [--accueil] [--visite] [--lire-image <png>] [--apercu <dossier>] [--desinstaller] "
               "[--lien <url>]");
}

}  // namespace vartel::coquille
