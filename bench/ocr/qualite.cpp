// Sections: validation lines; whole pages; test pages; screen
// pages; line time.
#include "qualite.h"

#include "mesures.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vartel/base/png.h"
#include "vartel/base/utf8.h"
#include "vartel/ocr/facade.h"
#include "vartel/ocr/image.h"
#include "vartel/ocr/modeles.h"
#include "vartel/ocr/moteur.h"
#include "vartel/ocr/reconnaissance.h"
#include "vartel/onnx/modele.h"

namespace fs = std::filesystem;

namespace vartel::bench {

namespace {

using ocr::OcrEngine;

// One line read as the engine reads a box's cut (the confidence rule included).
std::string lire_ligne(const OcrEngine& e, const ocr::GrayImage& cut) {
  const ocr::RecognitionInput entree = ocr::recognition_input(cut);
  auto y = e.recognition.run(entree.forme, entree.valeurs);
  // The decoder is given dimensions 1 and 2 of the output, so any shape without exactly three
  // dimensions is refused. A failed run reads as empty text, which ajouter counts as every
  // character of the line missed.
  if (!y.ok() || y->forme.size() != 3) return {};
  const auto lu = ocr::decode_ctc(y->valeurs, y->forme[1], y->forme[2], e.dictionary);
  // A reading that keep_reading refuses at 0.55 becomes empty too, so a rejected line costs its
  // full length in errors instead of being left out of the rate.
  return ocr::keep_reading(lu, 0.55f) ? lu.text : std::string();
}

// ---- validation lines

// What French prose writes: ASCII, Latin-1, the ligatures and French typography.
bool francaise(const std::string& ligne) {
  // Only characters above U+00FF need listing here, as the test below lets everything up to that
  // point through. "é" (U+00E9) passes, "œ" passes by the list, and "ő" (U+0151) sends its whole
  // line to the symbols.
  static const std::u32string autres = U"œŒŸ‘’“”„–—…€‹›";
  for (char32_t c : points(ligne))
    if (c > 0xFF && autres.find(c) == std::u32string::npos) return false;
  return true;
}

// The lines drawn with fonts and texts held out of training (ocr/entrainement, step atlas):
// French text, and lines drawn from the whole dictionary.
struct Validation {
  Taux texte, symboles;
};

// When the sheet or its text cannot be opened, both rates come back with zero characters and print
// as 0.00 %: the character count printed beside them tells this from a perfect reading.
Validation valider(const OcrEngine& e) {
  Validation t;
  const fs::path dossier = VARTEL_DONNEES_BENCH;
  auto planche = lire_png((dossier / "validation.png").string());
  std::ifstream textes(dossier / "validation.txt");
  if (!planche.ok() || !textes) return t;
  const ocr::GrayImage page = ocr::gris_sur_blanc(*planche);
  std::string ligne;
  // Line i of the text file describes the strip of the sheet that starts at y = 48 * i, so the
  // third line (i = 2) is cut from rows 96 to 143. The two files must keep the same order, with no
  // line skipped.
  for (std::uint32_t i = 0; std::getline(textes, ligne); ++i) {
    // Each line is the strip's width in pixels, a tab, then the true text: "512<TAB>Bonjour" cuts
    // 512 pixels and expects "Bonjour". stoul throws if the line does not begin with a number.
    const auto tab = ligne.find('\t');
    const auto largeur = static_cast<std::uint32_t>(std::stoul(ligne.substr(0, tab)));
    const std::string vrai = ligne.substr(tab + 1);
    (francaise(vrai) ? t.texte : t.symboles).ajouter(lire_ligne(e, ocr::crop(page, 0, 48 * i, largeur, 48)), vrai);
  }
  return t;
}

// ---- whole pages

std::string en_une_ligne(std::string s) {
  // One space replaces one line break, so the length does not change. The truth of the test pages
  // goes through the same function, and a line break read in the right place costs no error.
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// A page file and its text, lines joined by spaces.
using PageLue = std::pair<fs::path, std::string>;

// Pages read as --lire-image reads a file: detection, straightening, recognition, the lines
// joined. False when a page cannot be read.
bool lire_pages(const OcrEngine& e, const std::vector<PageLue>& fichiers, Taux& t) {
  for (const auto& [png, vrai] : fichiers) {
    auto image = lire_png(png.string());
    // An unreadable file stops the whole measure, since a rate over fewer pages would not compare
    // with the other engines'. A recognition that fails on a readable image is instead scored
    // below as empty text: 35 errors for a page of 35 characters.
    if (!image.ok()) {
      std::fprintf(stderr, "%s: %s\n", png.c_str(), image.erreur().c_str());
      return false;
    }
    auto lu = e.recognize_gray(ocr::gris_sur_blanc(*image), ocr::OcrOptions::par_defaut());
    const std::string texte = lu.ok() ? en_une_ligne(lu->text()) : std::string();
    t.ajouter(texte, vrai);
    if (std::getenv("VARTEL_BENCH_TEXTES")) std::printf("  %s\n", texte.c_str());
  }
  return true;
}

// ---- test pages

// The pages of the end-to-end test of --lire-image, drawn the same way.
struct Page {
  std::string texte, police;
  int taille;
  std::string encre, fond;
  std::vector<std::string> options;
};

const std::vector<Page>& pages() {
  static const std::vector<Page> p = {
      {"Bonjour le monde, voici une phrase.", "DejaVuSans.ttf", 28, "black", "white", {}},
      {"Le chat dort sur le canapé de la véranda.", "DejaVuSerif.ttf", 40, "black", "white", {}},
      {"Il fait beau aujourd'hui à Paris.", "DejaVuSansMono.ttf", 18, "black", "white", {}},
      {"Les élèves préparent leur examen.", "DejaVuSans-Bold.ttf", 24, "#202020", "#f4f4f4", {}},
      {"Texte clair sur un fond sombre.", "DejaVuSans.ttf", 30, "white", "#1e2a38", {}},
      {"Merci pour votre réponse rapide.", "DejaVuSans.ttf", 14, "black", "white", {}},
      {"Première ligne du texte\nDeuxième ligne ici\nTroisième et dernière ligne", "DejaVuSerif.ttf", 26, "black",
       "white", {}},
      {"Nous partons demain matin\npour la montagne avec Marie\net ses deux enfants", "DejaVuSans.ttf", 26, "black",
       "white", {"-background", "white", "-rotate", "3"}},
      {"Il faut être prêt pour la fête du village.", "DejaVuSans.ttf", 28, "black", "white", {}},
      {"Ça a été « très » long : 12,50 € — où ?", "DejaVuSans.ttf", 26, "black", "white", {}},
      {"Cœur, sœur, œuvre ; Noël à l'hôtel, maïs grillé.", "DejaVuSerif.ttf", 24, "black", "white", {}},
  };
  return p;
}

bool rendre(const Lanceur& lancer, const Page& p, const fs::path& png) {
  // convert applies its arguments from left to right: the colours, font and spacing must come
  // before "label:", which draws with them, and the border after it. The extra space between lines
  // is half the point size, 13 for a size of 26.
  std::vector<std::string> args = {"convert", "-background", p.fond, "-fill", p.encre, "-font",
                                   std::string(VARTEL_POLICES) + "/" + p.police, "-pointsize",
                                   std::to_string(p.taille), "-interline-spacing", std::to_string(p.taille / 2),
                                   "label:" + p.texte, "-bordercolor", p.fond, "-border", "30"};
  // The page's own options come after the border, so a rotation turns the text together with its
  // margin.
  args.insert(args.end(), p.options.begin(), p.options.end());
  args.push_back(png.string());
  return lancer(args) == 0;
}

// ---- screen pages

// French lines as GTK labels and Chromium draw them (pages_ecran.py), by toolkit: the file
// name's prefix.
struct Boite {
  const char* prefixe;
  const char* nom;
};
constexpr Boite kBoites[] = {{"gtk-", "GTK"}, {"chromium-", "Chromium"}};

// Files are grouped by the prefix of their name; one that matches no prefix is left out. With the
// error_code, a missing directory gives an empty list instead of an exception, and each toolkit is
// then reported with 0 pages.
std::vector<std::vector<PageLue>> pages_ecran() {
  std::vector<fs::path> png;
  std::error_code erreur;
  for (const auto& f : fs::directory_iterator(fs::path(VARTEL_DONNEES_BENCH) / "ecran", erreur))
    if (f.path().extension() == ".png") png.push_back(f.path());
  // A directory is listed in no set order; sorting keeps the order of the pages, and of the texts
  // printed, the same from run to run.
  std::sort(png.begin(), png.end());
  std::vector<std::vector<PageLue>> par_boite(std::size(kBoites));
  for (const fs::path& p : png) {
    std::ifstream f(fs::path(p).replace_extension(".txt"));
    std::string texte, ligne;
    while (std::getline(f, ligne)) texte += (texte.empty() ? "" : " ") + ligne;
    for (std::size_t b = 0; b < std::size(kBoites); ++b)
      if (p.filename().string().starts_with(kBoites[b].prefixe)) par_boite[b].emplace_back(p, texte);
  }
  // The groups are in the order of kBoites, and mesurer_qualite relies on it to name them by
  // index.
  return par_boite;
}

// ---- line time

// Median time of one line per engine, the engines' runs interleaved so that a change of load
// touches them alike.
std::vector<double> ms_ligne(const std::vector<const OcrEngine*>& moteurs, std::size_t largeur) {
  const ocr::FormeEntree forme{1, 3, 48, largeur};
  // A flat input is enough, as the output is dropped and only the time kept. At a width of 320 it
  // holds 3 * 48 * 320 = 46,080 values.
  const std::vector<float> x(3 * 48 * largeur, 0.5f);
  for (const OcrEngine* e : moteurs) (void)e->recognition.run(forme, x);  // the plans
  std::vector<std::vector<double>> t(moteurs.size());
  // An odd count, so the median below is a run really measured: the eleventh of the 21 sorted
  // times, v[10].
  for (int i = 0; i < 21; ++i) {
    for (std::size_t k = 0; k < moteurs.size(); ++k) {
      const auto d = std::chrono::steady_clock::now();
      (void)moteurs[k]->recognition.run(forme, x);
      t[k].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - d).count());
    }
  }
  std::vector<double> medianes;
  for (auto& v : t) {
    std::sort(v.begin(), v.end());
    medianes.push_back(v[v.size() / 2]);
  }
  return medianes;
}

}  // namespace

int mesurer_qualite(const Lanceur& lancer) {
  onnx::definir_nombre_fils(1);  // line times on one thread, as the runner's reference figures
  auto m = moteurs();
  // The process number in the name keeps two runs at the same time from writing over each other's
  // pages.
  const fs::path dossier = fs::temp_directory_path() / ("vartel-bench-qualite-" + std::to_string(getpid()));
  fs::create_directories(dossier);
  std::vector<PageLue> fichiers;
  // The pages are drawn once, before the loop over the engines, so all of them read the same
  // images.
  for (std::size_t i = 0; i < pages().size(); ++i) {
    const fs::path png = dossier / ("page" + std::to_string(i) + ".png");
    if (!rendre(lancer, pages()[i], png)) {
      std::fprintf(stderr, "convert failed\n");
      return 1;
    }
    fichiers.emplace_back(png, en_une_ligne(pages()[i].texte));
  }
  const auto ecran = pages_ecran();
  std::printf("character error rate, plain / accents folded (Tesseract 5 fra on screen text, as recorded "
              "earlier: 0.67 %% / 0.55 %%)\n");
  for (auto& x : m) {
    if (!x.e) continue;
    const Validation v = valider(*x.e);
    Taux p;
    if (!lire_pages(*x.e, fichiers, p)) return 1;
    std::printf("%-34s validation: French text (%zu chars) %5.2f %% / %5.2f %%, dictionary symbols (%zu chars) "
                "%5.2f %% / %5.2f %%\n",
                x.nom, v.texte.caracteres, v.texte.cer(), v.texte.cer_plie(), v.symboles.caracteres, v.symboles.cer(),
                v.symboles.cer_plie());
    std::printf("%-34s test pages of --lire-image (%zu chars) %5.2f %% / %5.2f %%\n", x.nom, p.caracteres, p.cer(),
                p.cer_plie());
    // Errors and characters are summed, not the rates averaged, so each toolkit weighs by its
    // text. 2 errors in 100 characters and 0 in 300 give 2 / 400 = 0.5 %, where the mean of the
    // two rates would be 1 %.
    Taux tout;
    std::size_t n = 0;
    const auto afficher = [&](const char* boite, std::size_t pages, const Taux& t) {
      std::printf("%-34s screen pages, %-12s (%2zu pages, %4zu chars) %5.2f %% / %5.2f %%\n", x.nom, boite, pages,
                  t.caracteres, t.cer(), t.cer_plie());
    };
    for (std::size_t b = 0; b < ecran.size(); ++b) {
      Taux t;
      if (!lire_pages(*x.e, ecran[b], t)) return 1;
      tout += t;
      n += ecran[b].size();
      afficher(kBoites[b].nom, ecran[b].size(), t);
    }
    afficher("all toolkits", n, tout);
  }
  // Filled together with noms, so that index k means the same engine in both lists and in the
  // times from ms_ligne. The pointers lead into m, which must not grow or shrink from here on.
  std::vector<const OcrEngine*> prets;
  std::vector<const char*> noms;
  for (const auto& x : m)
    if (x.e) {
      prets.push_back(&*x.e);
      noms.push_back(x.nom);
    }
  const auto court = ms_ligne(prets, 320), long_ = ms_ligne(prets, 800);
  for (std::size_t k = 0; k < prets.size(); ++k)
    std::printf("%-34s one line, one thread, runs interleaved: 48x320 %.1f ms, 48x800 %.1f ms\n", noms[k], court[k],
                long_[k]);
  fs::remove_all(dossier);
  return 0;
}

}  // namespace vartel::bench
