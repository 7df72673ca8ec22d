#pragma once
// The processor cores a thread runs on.
#include <span>
#include <string>
#include <vector>

namespace vartel::plateforme {

// The cores the calling thread may run on, in increasing order; empty when unknown.
std::vector<int> coeurs_permis();

// What tells this machine's processor from another: its maker, family, model, stepping,
// microcode and features, as the system states them; empty when unknown.
std::string identite_processeur();

// The core the calling thread runs on right now; -1 when unknown.
int coeur_courant();

// Keeps the calling thread on `coeurs` (a single core binds it). False, and nothing changed,
// when the system refuses (a core outside the process's set, an empty list).
bool lier_fil_courant(std::span<const int> coeurs);

}  // namespace vartel::plateforme
