#pragma once
// What the desktop tests need around them: a private X server (and a window manager) for
// this test process, helper programs that end when the test does, and small waits.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

namespace vartel::plateforme::test {

// A program started for a test; stopped (SIGTERM, then SIGKILL) when destroyed.
class ProgrammeEssai {
 public:
  // `sortie`: file receiving its standard output and errors (none: /dev/null).
  static std::unique_ptr<ProgrammeEssai> lancer(const std::vector<std::string>& argv,
                                                const std::optional<std::filesystem::path>& sortie = std::nullopt);
  ~ProgrammeEssai();
  bool en_cours();
  int pid() const { return pid_; }

 private:
  friend class ServeurXEssai;
  explicit ProgrammeEssai(int pid) : pid_(pid) {}
  int pid_;
};

// A busy machine of the caller's own: `n` child processes that spin on a core each, killed
// when the object ends. Fewer when fork fails.
class ProcessusOccupes {
 public:
  explicit ProcessusOccupes(unsigned n);
  ~ProcessusOccupes();
  ProcessusOccupes(const ProcessusOccupes&) = delete;
  ProcessusOccupes& operator=(const ProcessusOccupes&) = delete;
  std::size_t nombre() const { return enfants_.size(); }

 private:
  std::vector<int> enfants_;
};

struct SortieEssai {
  int code = -1;  // exit code; -1 when it had to be stopped
  std::string sortie;
};

// Runs a program (found on PATH) to its end and returns its standard output; stopped
// after `limite` and never past the budget of the test's waits (below), saying so with
// where it was run ("file:line").
SortieEssai executer_essai(const std::vector<std::string>& argv,
                           std::chrono::milliseconds limite = std::chrono::seconds(10),
                           std::source_location ou = std::source_location::current());

// A fresh folder under the temporary folder, removed with the object.
class DossierEssai {
 public:
  DossierEssai();
  ~DossierEssai();
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

enum class GestionnaireEssai { openbox, xfwm4 };
std::string nom_gestionnaire(GestionnaireEssai g);

// An Xvfb of this process's own (-displayfd), named in DISPLAY for the process and its
// children from then on.
class ServeurXEssai {
 public:
  static std::unique_ptr<ServeurXEssai> demarrer(int largeur = 1280, int hauteur = 800);
  // Starts the window manager and waits until it manages the screen; false when it does
  // not. xfwm4 runs without its compositor, with its settings daemon on a private session
  // bus of its own (whose configuration activates no installed service).
  bool demarrer_gestionnaire(GestionnaireEssai g = GestionnaireEssai::openbox);
  const std::string& affichage() const { return affichage_; }
  // The server's X resources say `dpi` (Xft.dpi), which programs started from then on read
  // as their content scale (dpi / 96); false when the server cannot be reached.
  bool poser_dpi(int dpi);
  ~ServeurXEssai();

 private:
  bool demarrer_xfwm4();
  std::unique_ptr<ProgrammeEssai> xvfb_, gestionnaire_, bus_, xfconfd_;
  std::optional<DossierEssai> dossier_gestionnaire_;
  std::string affichage_;
  void* ressources_ = nullptr;  // the connection that holds the resources
};

// Waits for `condition`, at most `limite` and never past the budget of the test's waits (below).
// When it gives up it says where it waited ("file:line"), for how long, and why it stopped.
bool attendre_que(const std::function<bool()>& condition, std::chrono::milliseconds limite = std::chrono::seconds(15),
                  std::source_location ou = std::source_location::current());

// The budget of a test's waits, from its making to its end: every attendre_que meanwhile stops
// by then, so that a test with many waits fails saying which one, before the test runner's
// limit kills it without a word. Keep it well under that limit.
class BudgetAttentes {
 public:
  explicit BudgetAttentes(std::chrono::milliseconds total);
  ~BudgetAttentes();
  BudgetAttentes(const BudgetAttentes&) = delete;
  BudgetAttentes& operator=(const BudgetAttentes&) = delete;
};
std::string lire_fichier_essai(const std::filesystem::path& fichier);
void ecrire_fichier_essai(const std::filesystem::path& fichier, const std::string& contenu);

// The window in front as the window manager says, 0 without one.
unsigned long fenetre_active_essai();

// Whether another program could take this combination for itself now (a grab of the key on
// the root window, as a desktop shortcut takes it): false while some client holds it.
// `touche` is an X key name ("Escape", "Return", "c") with the modifiers held.
bool combinaison_libre_essai(const std::string& touche, bool ctrl = false, bool alt = false, bool maj = false);

}  // namespace vartel::plateforme::test
