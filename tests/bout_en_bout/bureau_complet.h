#pragma once
// The whole program on a private desktop, for the end-to-end tests and the benchmarks: a
// private Xvfb with openbox, a private home holding an installed copy of the program, the
// stand-in language service, a Tk text application holding the selected text, and the
// program's opt-in frame trace.
//
// Sections: frame trace · the text application · the desktop.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "vartel/plateforme/test/bureau_essai.h"
#include "vartel/test/serveur_langue.h"

namespace vartel::essais {

// ---- frame trace

// One "cadre" line of the trace, with the "peint" (rendered) or "inchange" (the window showed
// it already) line that followed it, when it was shown.
struct Cadre {
  long long ns = 0;
  std::string vue;
  bool visible = false;
  size_t octets = 0;
  bool attente = false, erreur = false;
  std::optional<long long> peint_ns;
  bool rendu = false;
  std::string disposition, fenetre;  // the painted frame's layout size and window size
  std::string statut;                // the status line shown, when one is
};

std::vector<Cadre> lire_trace(const std::filesystem::path& fichier);
long long maintenant_ns();
// The gesture requests received, without the progress uploads that follow a correction.
std::vector<test::RequeteRecue> gestes_recus(test::ServeurLangue& langue);

// ---- the desktop

struct OptionsBureau {
  bool sombre = false;  // run on a private session bus whose settings portal answers dark
  std::string portail;  // the stand-in portal program, for `sombre`
  // Started as a user starts it from the build tree: the first start installs into the
  // private home and hands over to the installed copy; otherwise an installed copy runs.
  bool depuis_construction = false;
  std::string bloc_notes = "remplace";  // how the text application pastes (bloc_notes.tcl)
  plateforme::test::GestionnaireEssai gestionnaire = plateforme::test::GestionnaireEssai::openbox;
};

class BureauComplet {
 public:
  // Everything started and ready; the error says what did not start.
  static std::unique_ptr<BureauComplet> demarrer(const std::string& programme, const OptionsBureau& options,
                                                 std::string& erreur);
  ~BureauComplet();

  test::ServeurLangue& langue() { return langue_; }
  const std::filesystem::path& dossier() const { return dossier_.chemin(); }

  // The frames traced so far.
  std::vector<Cadre> cadres() const { return lire_trace(trace_); }
  // Waits for a traced frame after the first `depuis` frames that passes `condition` and
  // was painted; its index, or none after `limite` (said with the caller's file and line).
  std::optional<size_t> attendre_cadre(size_t depuis, const std::function<bool(const Cadre&)>& condition,
                                       std::chrono::milliseconds limite = std::chrono::seconds(15),
                                       std::source_location ou = std::source_location::current()) const;

  // The text application: select the whole of `texte` in it and bring it to the front.
  bool choisir_texte(const std::string& texte, std::source_location ou = std::source_location::current());
  std::string texte_application() const;
  // Runs a Tcl command in the text application (for instance to refuse its copies).
  bool commande_application(const std::string& tcl, std::source_location ou = std::source_location::current());
  unsigned long fenetre_application() const;
  // Global keys (XTest), the application in front.
  void presser(const std::string& touches);
  // Keys sent to the program's window itself (it does not take the keyboard while it
  // works on a captured text); and typed text.
  void presser_dans_vartel(const std::string& touches);
  void taper(const std::string& texte);
  unsigned long fenetre_vartel() const { return fenetre_vartel_; }
  // A second launch with these arguments, run to its end (it hands its view over).
  int second_lancement(const std::vector<std::string>& arguments);
  // The command line that starts `programme` as the first start did (same environment),
  // and that command run to the end of every process it starts.
  std::vector<std::string> commande(const std::filesystem::path& programme, const std::vector<std::string>& arguments) const;
  int lancement(const std::filesystem::path& programme, const std::vector<std::string>& arguments);
  // A PNG of the program's window.
  bool capturer(const std::filesystem::path& png);
  // From the build tree: the first start's exit code, the private home, and the executable
  // the running instance was started from.
  std::optional<int> code_premier_lancement() const;
  std::filesystem::path home() const { return dossier_.chemin() / "home"; }
  std::filesystem::path racine() const { return home() / "l" / "Vartel"; }
  std::filesystem::path donnees() const { return home() / "l" / "brumelis" / "Vartel" / "data"; }
  int pid_instance() const { return pid_instance_; }
  const std::filesystem::path& executable_instance() const { return exe_instance_; }
  // The running instance's process.
  int pid_programme() const;
  // The clipboard's text, as another program reads it.
  std::string presse_papiers() const;
  std::string diagnostic() const;

 private:
  BureauComplet() = default;
  std::unique_ptr<plateforme::test::ServeurXEssai> x_;
  plateforme::test::DossierEssai dossier_;
  test::ServeurLangue langue_;
  std::filesystem::path trace_, bloc_, sortie_vartel_;
  std::unique_ptr<plateforme::test::ProgrammeEssai> bloc_notes_, vartel_;
  unsigned long fenetre_vartel_ = 0;
  std::string fenetre_bloc_;
  std::vector<std::string> lancement_;  // the environment and the installed copy
  int commandes_ = 0;
  int pid_instance_ = 0;  // started from the build tree: the instance it handed over to
  std::filesystem::path exe_instance_;
};

}  // namespace vartel::essais
