#pragma once
// Reading quality of the built-in recognition model beside the model it was fine-tuned from:
// character error rates, plain and with accents folded, on held-out validation lines, on the
// pages of the end-to-end test and on screen pages drawn by GTK and Chromium, and the time of one
// line of 48 × 320 and 48 × 800.
#include <functional>
#include <string>
#include <vector>

namespace vartel::bench {

// Runs a program from its argument list and returns its exit code.
using Lanceur = std::function<int(const std::vector<std::string>&)>;

// Prints the figures; 0 on success.
int mesurer_qualite(const Lanceur& lancer);

}  // namespace vartel::bench
