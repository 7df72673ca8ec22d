// Stream parser speed: a streamed correction fed in 3-byte pieces must stay linear in its size.
#include <chrono>
#include <cstdio>
#include <string>

#include "vartel/core/flux_correction.h"

namespace {

std::string document(std::size_t taille) {
  const std::string phrase = "Les élèves ont réussi l'examen malgré la difficulté ; ça leur a plu. ";
  std::string texte = "Voici la correction.\n§CORRECTED§\n";
  while (texte.size() < taille) texte += phrase;
  return texte + "\n§EXPLANATIONS§\n[{\"before\":\"réussit\",\"after\":\"réussi\",\"rule\":\"participe\",\"why\":\"accord\"}]";
}

double mesurer(std::size_t taille) {
  const std::string doc = document(taille);
  const auto debut = std::chrono::steady_clock::now();
  vartel::core::StreamParser analyseur;
  std::size_t evenements = 0;
  for (std::size_t i = 0; i < doc.size(); i += 3) evenements += analyseur.feed(std::string_view(doc).substr(i, 3)).size();
  evenements += analyseur.finish().size();
  const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  std::printf("%7zu octets en morceaux de 3 : %8.3f ms, %6.1f Mo/s (%zu événements)\n", doc.size(),
              secondes * 1e3, static_cast<double>(doc.size()) / secondes / 1e6, evenements);
  return static_cast<double>(doc.size()) / secondes;
}

}  // namespace

int main() {
  const double petit = mesurer(20'000);
  const double grand = mesurer(200'000);
  std::printf("rapport des débits 200 Ko / 20 Ko : %.2f (1 = linéaire)\n", grand / petit);
  return 0;
}
