#pragma once
// Test doubles of the desktop facilities: plain in-memory state that a test sets up and
// reads back, with hooks where a test plays the other program.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vartel/plateforme/capture_bureau.h"
#include "vartel/plateforme/clavier.h"
#include "vartel/plateforme/fenetres.h"
#include "vartel/plateforme/notifications.h"
#include "vartel/plateforme/presse_papiers.h"
#include "vartel/plateforme/raccourcis_globaux.h"
#include "vartel/plateforme/selection_primaire.h"

namespace vartel::plateforme::test {

class RaccourcisFactices final : public RaccourcisGlobaux {
 public:
  RaccourcisFactices(Emetteur<PressionRaccourci> pressions, PoigneeRepeindre repeindre = nullptr)
      : pressions_(std::move(pressions)), repeindre_(std::move(repeindre)) {}

  std::set<std::uint32_t> pris_ailleurs;  // identifiers other programs hold
  std::set<std::uint32_t> enregistres;    // what this facility holds now
  std::vector<std::string> appels;        // "+shift+control+alt+KeyC", "-..." in call order

  Resultat<void> enregistrer(const Raccourci& raccourci) override;
  Resultat<void> desenregistrer(const Raccourci& raccourci) override;
  // The user presses the combination: reported only when registered here.
  bool presser(const Raccourci& raccourci);

 private:
  Emetteur<PressionRaccourci> pressions_;
  PoigneeRepeindre repeindre_;
};

class ClavierFactice final : public Clavier {
 public:
  std::vector<std::string> envois;          // "relacher", "ctrl+C", "ctrl+V"
  std::optional<std::string> erreur;        // when set, every call fails with it
  std::function<void(char lettre)> sur_ctrl;  // the window in front reacting to Ctrl+letter
  std::function<void()> sur_effacer;          // ... and to Delete
  bool touches_tenues = false;                // the user's keys stay down: releasing fails

  Resultat<void> relacher_modificateurs() override;
  Resultat<void> envoyer_ctrl_touche(char lettre) override;
  Resultat<void> envoyer_effacer() override;
};

class PressePapiersFactice final : public PressePapiers {
 public:
  std::vector<FormatPressePapiers> formats;
  std::uint64_t sequence = 1;
  std::optional<std::string> indisponible;  // when set, reads and writes fail with it
  bool prive = false;                       // the current text carries the secret hint
  int restaurations = 0;
  int sauvegardes = 0;
  std::function<void()> sur_lecture;  // runs when the text is read (another writer...)

  std::uint64_t servies = 0;  // reads of our content by other programs; tests count them
  std::uint64_t numero_sequence() override { return sequence; }
  std::uint64_t lectures_servies() override { return servies; }
  Resultat<TextePressePapiers> lire_texte() override;
  Resultat<std::optional<std::vector<std::uint8_t>>> lire_image_png() override;
  Resultat<void> ecrire_texte(std::string_view texte, bool prive = false) override;
  std::optional<InstantanePressePapiers> sauver() override;
  Resultat<void> restaurer(const InstantanePressePapiers& copie) override;

  // Another program takes the clipboard with this text.
  void ecrit_par_autre(std::string_view texte);
  std::optional<std::string> texte() const;  // the UTF8_STRING format, when present
};

class SelectionPrimaireFactice final : public SelectionPrimaire {
 public:
  IdFenetre proprietaire = 0;  // the window whose program owns the selection
  std::optional<std::string> texte;
  std::optional<std::string> erreur;
  int lectures = 0;
  bool a_cote = false;  // its program pastes beside its selection

  Resultat<std::optional<std::string>> lire(IdFenetre fenetre) override;
  bool colle_a_cote(IdFenetre fenetre) override { return a_cote && fenetre != 0 && fenetre == proprietaire; }
};

struct FenetreFactice {
  std::optional<std::string> titre;
  std::optional<long> pid;
  std::optional<std::string> exe;
  std::optional<bool> privilege_superieur = false;
  bool terminal = false;
};

class FenetresFactices final : public Fenetres {
 public:
  std::map<IdFenetre, FenetreFactice> fenetres;
  IdFenetre avant = 0;
  std::vector<IdFenetre> activations;
  bool refuser_activation = false;
  // What an accepted activation does; by default the window comes in front at once.
  std::function<void(IdFenetre)> sur_activer;

  IdFenetre fenetre_avant() override { return avant; }
  std::optional<std::string> titre(IdFenetre fenetre) override;
  std::optional<long> processus(IdFenetre fenetre) override;
  std::optional<std::string> executable(long processus) override;
  std::optional<bool> privilege_superieur(long processus) override;
  bool est_terminal(IdFenetre fenetre) override;
  bool activer(IdFenetre fenetre) override;
};

class CaptureFactice final : public CaptureBureau {
 public:
  Resultat<ImageRgba> resultat = ImageRgba{};
  int captures = 0;
  Resultat<ImageRgba> capturer() override {
    ++captures;
    return resultat;
  }
};

class NotificationsFactices final : public Notifications {
 public:
  std::vector<Notification> montrees;
  std::optional<std::string> erreur;
  Resultat<void> montrer(const Notification& notification) override;
};

}  // namespace vartel::plateforme::test
