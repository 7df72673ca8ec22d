/*
 * Hands a command line of exactly `--lire-image` and one path to executer_lire_image, whose result
 * becomes the exit code; every other one gets the usage text and exit code 2.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "lire_image.h"

namespace {

constexpr const char* kUsage =
    "usage : vartel [--geste corriger|traduire|reformuler|image|question] [--journal] [--reglages] "
    "[--compte] [--accueil] [--visite] [--lire-image <png>] [--apercu <dossier>] [--desinstaller] "
    "[--lien <url>]";

int usage() {
  std::fprintf(stderr, "%s\n", kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--lire-image") return vartel::coquille::executer_lire_image(args[1]);
  return usage();
}
