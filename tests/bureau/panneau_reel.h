#pragma once
// The real program's panel on a private desktop, for the panel tests: the fixture under
// openbox or xfwm4, real clients (a GTK 3 editor, xterm, Chromium) beside the Tk text
// application, and what the user sees of the windows (geometry, stacking).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <thread>

#include "bureau_complet.h"

namespace vartel::essais {

using plateforme::test::attendre_que;
using plateforme::test::executer_essai;
using plateforme::test::fenetre_active_essai;
using plateforme::test::GestionnaireEssai;
using plateforme::test::lire_fichier_essai;
using plateforme::test::ProgrammeEssai;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- fixture

const std::string kCorrige = "Il a mangé une pomme.";

// Answers streamed slowly enough (about 1.5 s) to type into the source meanwhile.
inline test::Reponse repondre(const test::RequeteRecue& r) {
  if (r.corps.find("\"corriger_flux\"") != std::string::npos)
    return test::reponse_flux_espacee({"§CORRECTED§\n", "Il a ", "mangé ", "une ", "pomme.", "§EXPLANATIONS§[]"}, 250ms);
  if (r.corps.find("\"question_flux\"") != std::string::npos) return test::reponse_flux_espacee({"Oui."}, 10ms);
  return test::reponse_flux_espacee({"I ate ", "an apple."}, 250ms);
}

struct Rect {
  long x = 0, y = 0, l = 0, h = 0;
};

inline std::optional<Rect> geometrie(unsigned long fenetre) {
  auto r = executer_essai({"xwininfo", "-id", std::to_string(fenetre)});
  if (r.code != 0) return std::nullopt;
  auto valeur = [&](const std::string& nom) {
    auto p = r.sortie.find(nom);
    return p == std::string::npos ? 0L : std::stol(r.sortie.substr(p + nom.size()));
  };
  return Rect{valeur("Absolute upper-left X:"), valeur("Absolute upper-left Y:"), valeur("Width:"), valeur("Height:")};
}

inline bool carte(unsigned long fenetre) {
  return executer_essai({"xwininfo", "-id", std::to_string(fenetre)}).sortie.find("IsViewable") != std::string::npos;
}

// The managed windows from bottom to top, as the window manager stacks them.
inline std::vector<unsigned long> empilement() {
  auto r = executer_essai({"xprop", "-root", "-notype", "_NET_CLIENT_LIST_STACKING"});
  std::vector<unsigned long> v;
  for (auto p = r.sortie.find("0x"); p != std::string::npos; p = r.sortie.find("0x", p + 2))
    v.push_back(std::stoul(r.sortie.substr(p), nullptr, 16));
  return v;
}

// `haut` is stacked above `bas`.
inline bool au_dessus(unsigned long haut, unsigned long bas) {
  auto v = empilement();
  auto h = std::find(v.begin(), v.end(), haut), b = std::find(v.begin(), v.end(), bas);
  return h != v.end() && b != v.end() && h > b;
}

inline std::string trace_pile(unsigned long panneau, unsigned long source) {
  std::ostringstream s;
  s << "panneau 0x" << std::hex << panneau << ", source 0x" << source << ", pile :";
  for (auto w : empilement()) s << " 0x" << w;
  return s.str();
}

inline unsigned long fenetre_nommee(const std::string& nom) {
  unsigned long w = 0;
  attendre_que([&] {
    auto r = executer_essai({"xdotool", "search", "--name", "^" + nom + "$"});
    if (r.code != 0 || r.sortie.empty()) return false;
    w = std::stoul(r.sortie);
    return true;
  });
  return w;
}

struct Panneau : ::testing::TestWithParam<GestionnaireEssai> {
  std::unique_ptr<BureauComplet> b;
  std::vector<std::unique_ptr<ProgrammeEssai>> clients;
  OptionsBureau options;  // what a fixture asks beyond the window manager

  void SetUp() override {
    OptionsBureau o = options;
    o.gestionnaire = GetParam();
    std::string erreur;
    b = BureauComplet::demarrer(VARTEL_EXECUTABLE, o, erreur);
    ASSERT_TRUE(b) << erreur;
    b->langue().repondeur(repondre);
  }
  void TearDown() override {
    clients.clear();
    b.reset();
  }

  unsigned long panneau() const { return b->fenetre_vartel(); }

  void activer(unsigned long w) {
    executer_essai({"xdotool", "windowactivate", "--sync", std::to_string(w)});
    ASSERT_TRUE(attendre_que([&] { return fenetre_active_essai() == w; }, 5s)) << "0x" << std::hex << w;
  }

  // The panel shown with a view whose request has ended.
  std::optional<size_t> reponse_affichee(size_t depuis, const std::string& vue) {
    return b->attendre_cadre(
        depuis, [&](const Cadre& c) { return c.vue == vue && c.visible && !c.attente && (c.octets > 0 || c.erreur); });
  }
  std::optional<size_t> flux_en_cours(size_t depuis, const std::string& vue) {
    return b->attendre_cadre(depuis, [&](const Cadre& c) { return c.vue == vue && c.visible && c.attente; });
  }

  // The GTK editor holding `texte`, all of it selected, in front (the genres of
  // editeur_gtk.py).
  unsigned long editeur_gtk(const std::string& texte, const std::string& genre = "editeur") {
    const auto dossier = b->dossier() / ("gtk-" + genre);
    fs::create_directories(dossier);
    clients.push_back(ProgrammeEssai::lancer({"/usr/bin/python3", EDITEUR_GTK, dossier.string(), texte, genre},
                                             b->dossier() / "gtk.log"));
    EXPECT_TRUE(attendre_que([&] { return fs::exists(dossier / "pret"); })) << lire_fichier_essai(b->dossier() / "gtk.log");
    auto w = fenetre_nommee("Éditeur GTK essai " + genre);
    activer(w);
    return w;
  }
  std::string texte_gtk(const std::string& genre = "editeur") const {
    return lire_fichier_essai(b->dossier() / ("gtk-" + genre) / "texte");
  }

  // Chromium showing a textarea that holds `texte` (read-only with `lecture_seule`), all of
  // it selected with Ctrl+A as a user selects it, in front.
  unsigned long chromium(const std::string& texte, bool lecture_seule = false) {
    std::string encode;
    for (unsigned char c : texte) {
      static const char* hex = "0123456789ABCDEF";
      if (std::isalnum(c)) encode += static_cast<char>(c);
      else encode += {'%', hex[c >> 4], hex[c & 15]};
    }
    const std::string page = std::string("file://") + CHROMIUM_PAGE + "#" +
                             (lecture_seule ? "lecture-seule:" : "editeur:") + encode;
    std::vector<std::string> argv = {"chromium", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                                     "--disable-component-update", "--disable-sync", "--password-store=basic",
                                     "--user-data-dir=" + (b->dossier() / "chromium").string(), "--app=" + page};
    // As root Chromium refuses to start with its sandbox.
    if (::geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
    clients.push_back(ProgrammeEssai::lancer(argv, b->dossier() / "chromium.log"));
    unsigned long w = 0;
    EXPECT_TRUE(attendre_que(
        [&] {
          auto r = executer_essai({"xdotool", "search", "--name", "^Chromium essai:"});
          if (r.code != 0 || r.sortie.empty()) return false;
          w = std::stoul(r.sortie);
          return texte_chromium() == texte;
        },
        40s))
        << lire_fichier_essai(b->dossier() / "chromium.log");
    if (!w) return 0;
    activer(w);
    executer_essai({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    EXPECT_TRUE(attendre_que([&] { return executer_essai({"xclip", "-o", "-selection", "primary"}).sortie == texte; }, 5s))
        << "PRIMARY : " << executer_essai({"xclip", "-o", "-selection", "primary"}).sortie;
    return w;
  }
  // The textarea's text (the page keeps it in its title).
  std::string texte_chromium() const {
    auto r = executer_essai({"xdotool", "search", "--name", "^Chromium essai:", "getwindowname"});
    auto p = r.sortie.find("Chromium essai:");
    if (p == std::string::npos) return "?";
    auto t = r.sortie.substr(p + 15);
    return t.substr(0, t.find('\n'));
  }

  // xterm showing `texte` on its first line, selected by a triple click.
  unsigned long xterm(const std::string& texte) {
    clients.push_back(ProgrammeEssai::lancer(
        {"xterm", "-T", "Terminal essai", "-geometry", "80x10+80+80", "-e", "sh", "-c", "echo '" + texte + "'; sleep 600"}));
    auto w = fenetre_nommee("Terminal essai");
    activer(w);
    std::this_thread::sleep_for(300ms);
    executer_essai({"xdotool", "mousemove", "--window", std::to_string(w), "20", "8", "click", "--repeat", "3", "1"});
    return w;
  }

  // A status line shown since frame `depuis`.
  bool statut_vu(size_t depuis, const std::string& statut) const {
    auto c = b->cadres();
    return std::any_of(c.begin() + std::min(depuis, c.size()), c.end(), [&](const Cadre& k) { return k.statut == statut; });
  }

  // The text the last gesture request carried; empty without one.
  std::string texte_demande(size_t avant) {
    attendre_que([&] { return gestes_recus(b->langue()).size() > avant; }, 10s);
    auto g = gestes_recus(b->langue());
    return g.size() > avant ? g.back().corps : "";
  }
};


}  // namespace vartel::essais
