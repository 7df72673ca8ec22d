#pragma once
// Screen cases beside Tesseract 5: lone characters, accented capitals, dense pages of 0.5 to 8
// megapixels read whole, peak memory and cold CPU time of whole processes.
#include <functional>
#include <string>
#include <vector>

#include "qualite.h"

namespace vartel::bench {

// One program run: its exit code, peak resident size and CPU time (user and system).
struct Processus {
  int code = -1;
  long pic_kio = 0;
  double cpu_ms = 0;
};
using LanceurMesure = std::function<Processus(const std::vector<std::string>&)>;

// Prints the figures; 0 on success. `cellules_seules`: only the lone characters and the labels.
int mesurer_cas(const Lanceur& lancer, const LanceurMesure& mesurer, bool cellules_seules);
// Only the cold one-image readings beside Tesseract's, over `tours` interleaved rounds.
int mesurer_froid(const Lanceur& lancer, const LanceurMesure& mesurer, int tours);

}  // namespace vartel::bench
