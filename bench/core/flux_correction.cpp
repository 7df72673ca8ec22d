// Stream parser speed: a streamed correction fed in 3-byte pieces must stay linear in its size.
#include <chrono>
#include <cstdio>
#include <string>

#include "vartel/core/flux_correction.h"

namespace {

// Builds synthetic corrections and feeds them to a StreamParser in tiny pieces, at two sizes ten
// times apart, for ordinary text and for one endless accented letter. Each measure returns a
// throughput, and main prints the large-to-small ratio, so the machine's speed largely cancels
// out. The parser is used in order: feed for the pieces, then finish once.
std::string document(std::size_t taille) {
  const std::string phrase = "Les élèves ont réussi l'examen malgré la difficulté ; ça leur a plu. ";
  std::string texte = "Voici la correction.\n§CORRECTED§\n";
  while (texte.size() < taille) texte += phrase;
  // taille is a lower bound: the loop stops at the first whole sentence that reaches it, and this
  // tail comes on top.
  return texte + "\n§EXPLANATIONS§\n[{\"before\":\"réussit\",\"after\":\"réussi\",\"rule\":\"participe\",\"why\":\"accord\"}]";
}

double mesurer(std::size_t taille) {
  const std::string doc = document(taille);
  const auto debut = std::chrono::steady_clock::now();
  vartel::core::StreamParser analyseur;
  std::size_t evenements = 0;
  // A step of 3 bytes also cuts inside two-byte characters such as "é" and inside the markers, so
  // the parser has to carry partial input over. substr shortens the last piece by itself.
  for (std::size_t i = 0; i < doc.size(); i += 3) evenements += analyseur.feed(std::string_view(doc).substr(i, 3)).size();
  evenements += analyseur.finish().size();
  const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  std::printf("%7zu octets en morceaux de 3 : %8.3f ms, %6.1f Mo/s (%zu événements)\n", doc.size(),
              secondes * 1e3, static_cast<double>(doc.size()) / secondes / 1e6, evenements);
  return static_cast<double>(doc.size()) / secondes;
}

// One letter followed by `marques` combining accents, one per piece: a single cluster that
// never ends, whose every piece must cost the same whatever came before.
double mesurer_grappe_longue(std::size_t marques) {
  // UTF-8 bytes of U+0301, the combining acute accent, which attaches to the letter before it.
  const std::string accent = "\xCC\x81";
  const auto debut = std::chrono::steady_clock::now();
  vartel::core::StreamParser analyseur;
  std::size_t evenements = analyseur.feed("§CORRECTED§e").size();
  for (std::size_t i = 0; i < marques; ++i) evenements += analyseur.feed(accent).size();
  evenements += analyseur.finish().size();
  const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  std::printf("e + %6zu marques combinantes, une par morceau : %8.3f ms, %6.2f µs par morceau (%zu événements)\n",
              marques, secondes * 1e3, secondes * 1e6 / static_cast<double>(marques), evenements);
  return static_cast<double>(marques) / secondes;
}

}  // namespace

int main() {
  const double petit = mesurer(20'000);
  const double grand = mesurer(200'000);
  // Ten times the input in ten times the time gives 1; a quadratic parser would take a hundred
  // times as long and give about 0.1.
  std::printf("rapport des débits 200 Ko / 20 Ko : %.2f (1 = linéaire)\n", grand / petit);
  const double peu = mesurer_grappe_longue(4'000);
  const double beaucoup = mesurer_grappe_longue(40'000);
  std::printf("rapport des débits 40 000 / 4 000 marques : %.2f (1 = linéaire)\n", beaucoup / peu);
  return 0;
}
