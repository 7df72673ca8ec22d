// The heap's huge page advice and the pages given back, read from /proc/self/smaps: the
// advice comes off the heap when its free pages go back (advised, a freed stretch came back
// as huge pages and the heap grew with every later gesture), and returns with the next
// advice; library code pages go and come back when run.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vartel/plateforme/memoire.h"

namespace {

struct Projection {
  std::string nom, droits, drapeaux;
  long rss_kio = 0;
};

std::vector<Projection> projections() {
  std::ifstream f("/proc/self/smaps");
  std::vector<Projection> v;
  std::string ligne;
  while (std::getline(f, ligne)) {
    std::istringstream l(ligne);
    std::string premier;
    l >> premier;
    if (premier == "VmFlags:" && !v.empty()) {
      std::getline(l, v.back().drapeaux);
      v.back().drapeaux += " ";
    } else if (premier == "Rss:" && !v.empty()) {
      l >> v.back().rss_kio;
    } else if (premier.find('-') != std::string::npos && premier.back() != ':') {
      Projection p;
      std::string champ;
      l >> p.droits >> champ >> champ >> champ;
      std::getline(l >> std::ws, p.nom);
      v.push_back(p);
    }
  }
  return v;
}

// How many parts of the heap carry the flag ("hg": advised for huge pages; "nh": not).
int parts_du_tas(const std::string& drapeau) {
  int n = 0;
  for (const auto& p : projections())
    if (p.nom == "[heap]" && p.drapeaux.find(" " + drapeau + " ") != std::string::npos) ++n;
  return n;
}

}  // namespace

TEST(Tas, LeConseilDesPagesEnormesTombeQuandLeTasEstRenduEtRevientEnsuite) {
  vartel::plateforme::regler_tas_programme();  // a heap of whole huge pages, advised
  EXPECT_GT(parts_du_tas("hg"), 0);
  vartel::plateforme::rendre_tas_libre();
  EXPECT_EQ(parts_du_tas("hg"), 0);
  // A reading's memory, in the heap (under the program's mmap threshold): advised again.
  std::vector<char> lecture(std::size_t{8} << 20);
  vartel::plateforme::conseiller_tas();
  EXPECT_GT(parts_du_tas("hg"), 0);
  EXPECT_EQ(parts_du_tas("nh"), 0);
}

TEST(Tas, LesPagesDeCodeDUneBibliothequeSontRendues) {
  auto code = [] {
    long kio = 0;
    for (const auto& p : projections())
      if (p.nom.find("libstdc++") != std::string::npos && p.droits == "r-xp") kio += p.rss_kio;
    return kio;
  };
  const long avant = code();
  ASSERT_GT(avant, 0) << "libstdc++ is not mapped";
  vartel::plateforme::rendre_pages_bibliotheques({"libstdc++"});
  EXPECT_LT(code(), avant);
  // And runs on: its pages come back from the file.
  std::ostringstream texte;
  texte << 42 << std::string("!");
  EXPECT_EQ(texte.str(), "42!");
}
