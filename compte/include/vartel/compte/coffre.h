#pragma once
// The session token's entry in the credential vault.
#include <functional>
#include <memory>
#include <string>

#include "vartel/plateforme/coffre.h"
#include "vartel/resultat.h"

namespace vartel::compte {

// The service name of the entry (a build setting); the user name is "session".
std::string_view service_coffre();

// The entry, or "coffre indisponible : {}".
Resultat<std::unique_ptr<plateforme::EntreeCoffre>> entree_coffre();
// True when the entry can be made and reading it succeeds or finds no entry.
bool coffre_disponible();
// Deletes the entry; a missing entry counts as success.
Resultat<void> effacer_jeton_coffre();

// Replaces how entries are made (tests: a vault in memory, or none at all). An empty
// function puts the desktop's Secret Service back.
using FabriqueCoffre = std::function<Resultat<std::unique_ptr<plateforme::EntreeCoffre>>()>;
void remplacer_coffre(FabriqueCoffre fabrique);

}  // namespace vartel::compte
