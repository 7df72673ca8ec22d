// Build step: writes a copy of an ONNX model whose raw tensor data starts at 64-byte
// boundaries, so that the program can read its built-in models' weights where they lie; with
// --plier N,C,H,W, its normalisations folded into its convolutions first, as plans for that
// input shape fold them; with --ranger, its convolutions' weights also laid out as the
// matrix product reads them.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "plis.h"
#include "poids_a_part.h"

namespace {

// "1,3,48,320": sizes all positive, or nothing.
std::optional<vartel::onnx::Forme> lire_forme(const std::string& texte) {
  vartel::onnx::Forme forme;
  std::istringstream in(texte);
  for (std::string d; std::getline(in, d, ',');) {
    char* fin = nullptr;
    const long long v = std::strtoll(d.c_str(), &fin, 10);
    if (d.empty() || *fin != '\0' || v <= 0) return std::nullopt;
    forme.push_back(v);
  }
  if (forme.empty()) return std::nullopt;
  return forme;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<vartel::onnx::Forme> forme;
  bool ranger = false, compris = true;
  int k = 1;
  for (; k < argc - 2 && compris; ++k) {
    const std::string option = argv[k];
    if (option == "--plier" && k + 1 < argc - 2 && !forme) compris = (forme = lire_forme(argv[++k])).has_value();
    else if (option == "--ranger" && !ranger) ranger = true;
    else compris = false;
  }
  if (!compris || k != argc - 2) {
    std::fprintf(stderr, "usage: %s [--plier N,C,H,W] [--ranger] MODEL.onnx OUT.onnx\n", argv[0]);
    return 2;
  }
  const char* source = argv[argc - 2];
  const char* cible = argv[argc - 1];
  std::ifstream entree(source, std::ios::binary);
  std::vector<std::uint8_t> octets((std::istreambuf_iterator<char>(entree)), std::istreambuf_iterator<char>());
  if (!entree.eof() && entree.fail()) {
    std::fprintf(stderr, "%s: cannot be read\n", source);
    return 1;
  }
  // Folded first: the layouts are of the weights the plans read.
  auto transformer = [&](const vartel::Resultat<std::string>& fait) {
    if (!fait) {
      std::fprintf(stderr, "%s: %s\n", source, fait.erreur().c_str());
      return false;
    }
    octets.assign(fait->begin(), fait->end());
    return true;
  };
  if (forme && !transformer(vartel::onnx::plier_normalisations(octets, *forme))) return 1;
  if (ranger && !transformer(vartel::onnx::ranger_poids_des_convolutions(octets))) return 1;
  const auto aligne = vartel::onnx::aligner_poids(octets, 64);
  if (!aligne) {
    std::fprintf(stderr, "%s: not an ONNX model\n", source);
    return 1;
  }
  const std::string temporaire = std::string(cible) + ".tmp";
  {
    std::ofstream sortie(temporaire, std::ios::binary | std::ios::trunc);
    sortie.write(aligne->data(), static_cast<std::streamsize>(aligne->size()));
    if (!sortie.flush()) {
      std::fprintf(stderr, "%s: cannot be written\n", temporaire.c_str());
      return 1;
    }
  }
  if (std::rename(temporaire.c_str(), cible) != 0) {
    std::fprintf(stderr, "%s: cannot be written\n", cible);
    return 1;
  }
  return 0;
}
