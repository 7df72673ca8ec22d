// Build step: writes a copy of an ONNX model whose raw tensor data starts at 64-byte
// boundaries, so that the program can read its built-in models' weights where they lie.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "poids_a_part.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MODEL.onnx OUT.onnx\n", argv[0]);
    return 2;
  }
  std::ifstream entree(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> octets((std::istreambuf_iterator<char>(entree)), std::istreambuf_iterator<char>());
  if (!entree.eof() && entree.fail()) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  const auto aligne = vartel::onnx::aligner_poids(octets, 64);
  if (!aligne) {
    std::fprintf(stderr, "%s: not an ONNX model\n", argv[1]);
    return 1;
  }
  const std::string temporaire = std::string(argv[2]) + ".tmp";
  {
    std::ofstream sortie(temporaire, std::ios::binary | std::ios::trunc);
    sortie.write(aligne->data(), static_cast<std::streamsize>(aligne->size()));
    if (!sortie.flush()) {
      std::fprintf(stderr, "%s: cannot be written\n", temporaire.c_str());
      return 1;
    }
  }
  if (std::rename(temporaire.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
