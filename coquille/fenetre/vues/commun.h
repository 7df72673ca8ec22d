#pragma once
// What several screens share: starting a service task and draining its channel, and the
// body-and-footer layout of the panels with their footer buttons.
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "fenetre/ecran.h"
#include "fenetre/etats.h"
#include "fenetre/panneau_central.h"
#include "vartel/ecrans/theme.h"

namespace vartel::coquille::vues {

// What a screen's drawing gets of the frame.
struct Cadre {
  const ecrans::Palette& palette;
  const TouchesCadre& touches;
  const ServicesEcran& services;
};

inline constexpr std::string_view kReponseVide = "Le service n'a rendu aucun texte. Réessaie.";

bool blanc(std::string_view texte);
// The settings key of a channel's style examples.
std::string cle_canal(core::Channel c);

// ---- service tasks

// A new task channel: the sending side for the thread, the receiver kept by the view.
Liaison nouvelle_liaison(std::optional<Recepteur<Evenement>>& recepteur, ContexteFenetre& fenetre);

// The shared start of a text request; a blank text is only reported on the status line.
bool commencer(const std::string& texte, const char* rien, std::string& resultat, std::optional<std::string>& erreur,
               bool& en_cours, ContexteFenetre& fenetre);

// How a drain ended.
enum class FinDrain { EnCours, Fin, SansFin };

// Applies every waiting event; the receiver is dropped at Fin or when the senders are gone.
template <class Appliquer>
FinDrain vider(std::optional<Recepteur<Evenement>>& recepteur, Appliquer&& appliquer) {
  if (!recepteur) return FinDrain::EnCours;
  for (;;) {
    auto recu = recepteur->essayer_recevoir();
    if (recu.ok()) {
      bool fin = std::holds_alternative<evenement::Fin>(*recu);
      appliquer(std::move(*recu));
      if (fin) {
        recepteur.reset();
        return FinDrain::Fin;
      }
      continue;
    }
    if (recu.erreur() == ErreurReception::Vide) return FinDrain::EnCours;
    recepteur.reset();
    return FinDrain::SansFin;
  }
}

// One event into a text answer (translate, rephrase, the image's request).
void appliquer_texte(std::string& resultat, std::optional<std::string>& erreur, Evenement evenement);

// Translate and rephrase: an answer that ended without any text says so.
void tic_texte(std::optional<Recepteur<Evenement>>& recepteur, std::string& resultat,
               std::optional<std::string>& erreur);

// ---- panel layout

void espace(float points);
std::string rogne(std::string_view texte);

// A button of the footer row; a disabled one is drawn faded and never clicks.
bool bouton(std::string_view libelle, const ecrans::Palette& palette, bool actif = true);

// The footer below a body: the gap, the 4-point space, the button row and, when there is
// one, the error line, each with the spacing between items.
float hauteur_pied(bool ligne_erreur);

void copier(const ServicesEcran& s, ContexteFenetre& fenetre, std::string_view texte, bool fermer);
void remplacer(const ServicesEcran& s, ContexteFenetre& fenetre, std::string_view texte);

// The footer shared by translate and rephrase; `demarrer` is the start flag.
void pied_texte(const char* action, std::string_view resultat, bool complet, bool erreur, bool depuis_capture,
                bool& demarrer, ContexteFenetre& fenetre, const Cadre& cadre);

}  // namespace vartel::coquille::vues
