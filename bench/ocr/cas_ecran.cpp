// Screen cases beside Tesseract 5 (run as a program, never linked): lone characters in table
// cells, accented capitals in labels (alone, under a widget's border, in tight lines), dense
// pages of 0.5 to 8 megapixels, and the peak memory and CPU time of whole processes.
// Sections: drawing; reading; lone characters and capitals; pages; processes.
#include "cas_ecran.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mesures.h"
#include "vartel/base/png.h"
#include "vartel/ocr/detection.h"
#include "vartel/ocr/facade.h"
#include "vartel/ocr/image.h"
#include "vartel/ocr/redressement.h"

namespace fs = std::filesystem;

namespace vartel::bench {

namespace {

// ---- drawing

const char* const kPolices[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",         "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",     "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",     "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf",
};
struct Theme {
  const char *encre, *fond, *bord;
};
constexpr Theme kThemes[] = {{"#1a1a1a", "#ffffff", "#b0b0b0"}, {"#e8e8e8", "#2b2b2b", "#5a5a5a"}};

std::vector<const char*> polices_presentes() {
  std::vector<const char*> p;
  for (const char* f : kPolices)
    if (fs::exists(f)) p.push_back(f);
  return p;
}

// A label as a toolkit lays it out: the font's whole line height, a margin of paper around.
std::vector<std::string> etiquette(const std::string& texte, const char* police, int taille, const Theme& t) {
  return {"convert", "-background", t.fond, "-fill", t.encre, "-font", police, "-pointsize", std::to_string(taille),
          "label:" + texte};
}

// ---- reading

std::string lire(const ocr::OcrEngine& e, const fs::path& png) {
  auto image = lire_png(png.string());
  if (!image.ok()) return {};
  auto lu = e.recognize_gray(ocr::gris_sur_blanc(*image), ocr::OcrOptions::par_defaut());
  if (!lu.ok()) return {};
  std::string s = lu->text();
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// With VARTEL_BENCH_DETAIL set, each case read wrong: what was drawn, what was read, and the
// boxes the detection gave, so failures can be sorted into boxes, decoding and the model; the
// drawn files are then kept for a look.
void detailler(const ocr::OcrEngine& e, const fs::path& png, const std::string& lu, const std::string& vrai) {
  if (!std::getenv("VARTEL_BENCH_DETAIL")) return;
  std::printf("  %s: drawn \"%s\", read \"%s\", boxes", png.filename().c_str(), vrai.c_str(), lu.c_str());
  auto image = lire_png(png.string());
  if (image.ok()) {
    const ocr::GrayImage gris = ocr::gris_sur_blanc(*image);
    const ocr::GrayImage page = ocr::deskew(gris);
    std::printf(" (page %ux%u, skew %.1f°)", page.width, page.height, ocr::estimate_skew_degrees(gris));
    if (auto boites = ocr::detect_boxes(e, page); boites.ok())
      for (const auto& b : *boites) {
        std::printf(" [%u,%u %u,%u]%s", b.x0, b.y0, b.x1, b.y1, b.lone_ink ? " (ink)" : "");
        if (const auto r = b.lone_ink ? std::nullopt : ocr::lone_ink_recut(page, b))
          std::printf(" recut [%u,%u %u,%u]", r->x0, r->y0, r->x1, r->y1);
      }
  }
  std::printf("\n");
}

std::string tesseract(const Lanceur& lancer, const fs::path& png, int psm) {
  const fs::path base = fs::path(png).replace_extension("");
  if (lancer({"tesseract", png.string(), base.string(), "-l", "fra", "--psm", std::to_string(psm)}) != 0) return {};
  std::ifstream f(base.string() + ".txt");
  std::stringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str(), sortie;
  std::istringstream mots(s);
  for (std::string m; mots >> m;) sortie += (sortie.empty() ? "" : " ") + m;
  return sortie;
}

// ---- lone characters and capitals

struct Score {
  std::size_t justes = 0, total = 0;
  double pc() const { return 100.0 * justes / std::max<std::size_t>(1, total); }
};

const char* const kSeuls[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "12", "42", "100", "7,5", "–",
                              "-", "+", "%", "=", "€", "x", "3 €", "OK", "#", "—", "0,5", "99", "/"};

// Each case drawn in a table cell: a border of the cell's grey around a centred value.
std::vector<std::pair<fs::path, std::string>> cellules(const Lanceur& lancer, const fs::path& dossier) {
  const auto polices = polices_presentes();
  std::vector<std::pair<fs::path, std::string>> c;
  std::size_t k = 0;
  for (const char* s : kSeuls) {
    for (int v = 0; v < 6; ++v, ++k) {
      const Theme& t = kThemes[k % 2];
      const int taille = 12 + 2 * static_cast<int>(k % 3);
      const fs::path png = dossier / ("cellule" + std::to_string(k) + ".png");
      std::vector<std::string> a = {"convert", "-size", "72x" + std::to_string(2 * taille + 6), "xc:" + std::string(t.fond),
                                    "-fill", "none", "-stroke", t.bord, "-draw",
                                    "rectangle 0,0 71," + std::to_string(2 * taille + 5), "-stroke", "none", "-fill",
                                    t.encre, "-font", polices[k % polices.size()], "-pointsize", std::to_string(taille),
                                    "-gravity", "center", "-annotate", "+0+0", s, png.string()};
      if (lancer(a) != 0) return {};
      c.emplace_back(png, s);
    }
  }
  return c;
}

const char* const kCapitales[] = {"RÉSUMÉ",  "ÉTÉ",   "À PROPOS", "ÉDITION", "ÇA VA",  "CRÉER",   "ÎLE",  "ÊTRE",
                                  "FENÊTRE", "OÙ",    "ÉCRAN",    "DÉJÀ",    "NOËL",   "PRÉFÉRENCES", "AÏE", "ÉLÈVE"};

bool capitale_accentuee(char32_t c) { return c >= U'À' && c <= U'Ý' && c != U'×' && plier(std::u32string(1, c))[0] != c; }

// Accented capitals of the truth found in the reading, counted by letter.
void compter_capitales(const std::string& lu, const std::string& vrai, Score& s) {
  std::map<char32_t, int> l;
  for (char32_t c : points(lu)) ++l[c];
  for (char32_t c : points(vrai)) {
    if (!capitale_accentuee(c)) continue;
    ++s.total;
    if (l[c]-- > 0) ++s.justes;
  }
}

// Alone in a label, under a widget's border line, and in two tight lines.
std::vector<std::pair<fs::path, std::string>> etiquettes(const Lanceur& lancer, const fs::path& dossier) {
  const auto polices = polices_presentes();
  std::vector<std::pair<fs::path, std::string>> e;
  std::size_t k = 0;
  for (std::size_t i = 0; i < std::size(kCapitales); ++i) {
    for (int v = 0; v < 6; ++v, ++k) {
      const Theme& t = kThemes[k % 2];
      const int taille = 13 + static_cast<int>(k % 4) * 2;
      std::string texte = kCapitales[i];
      const int genre = v % 3;
      if (genre == 2) texte += "\n" + std::string(kCapitales[(i + 5) % std::size(kCapitales)]);
      const fs::path png = dossier / ("etiquette" + std::to_string(k) + ".png");
      auto a = etiquette(texte, polices[k % polices.size()], taille, t);
      if (genre == 2) a.insert(a.end() - 1, {"-interline-spacing", "-3"});
      a.insert(a.end(), {"-bordercolor", t.fond, "-border", "8x2"});
      if (genre == 1) a.insert(a.end(), {"-background", t.bord, "-splice", "0x1"});
      a.insert(a.end(), {"-bordercolor", t.fond, "-border", "12x10", png.string()});
      if (lancer(a) != 0) return {};
      std::replace(texte.begin(), texte.end(), '\n', ' ');
      e.emplace_back(png, texte);
    }
  }
  return e;
}

// ---- pages

// Dense lines of French prose (the screen pages' texts), in columns of about 1,000 pixels.
std::vector<std::string> prose() {
  std::vector<std::string> mots;
  for (const auto& f : fs::directory_iterator(fs::path(VARTEL_DONNEES_BENCH) / "ecran"))
    if (f.path().extension() == ".txt") {
      std::ifstream in(f.path());
      for (std::string m; in >> m;) mots.push_back(m);
    }
  return mots;
}

struct PageDense {
  fs::path png;
  std::string texte;
};

bool page_dense(const Lanceur& lancer, std::uint32_t w, std::uint32_t h, const fs::path& png, PageDense& p) {
  static const std::vector<std::string> mots = prose();
  constexpr int kTaille = 15, kPas = 22, kColonne = 1000;
  const int colonnes = std::max(1, static_cast<int>(w) / (kColonne + 40));
  std::vector<std::string> a = {"convert", "-size", std::to_string(w) + "x" + std::to_string(h), "xc:white", "-fill",
                                "#202020", "-font", kPolices[0], "-pointsize", std::to_string(kTaille)};
  std::size_t k = 0;
  p = {png, {}};
  for (int c = 0; c < colonnes; ++c)
    for (int y = 30; y + kPas < static_cast<int>(h) - 10; y += kPas) {
      std::string ligne;
      while (ligne.size() < 105) ligne += (ligne.empty() ? "" : " ") + mots[k++ % mots.size()];
      a.insert(a.end(), {"-annotate", "+" + std::to_string(30 + c * (kColonne + 40)) + "+" + std::to_string(y), ligne});
      p.texte += (p.texte.empty() ? "" : " ") + ligne;
    }
  a.push_back(png.string());
  return lancer(a) == 0;
}

// Words of the truth found in the reading, whatever their order (columns may be read across).
Score mots_lus(const std::string& lu, const std::string& vrai) {
  std::map<std::string, int> l;
  std::istringstream a(lu), b(vrai);
  for (std::string m; a >> m;) ++l[m];
  Score s;
  for (std::string m; b >> m;) {
    ++s.total;
    if (l[m]-- > 0) ++s.justes;
  }
  return s;
}

struct TaillePage {
  const char* nom;
  std::uint32_t w, h;
};
constexpr TaillePage kPages[] = {{"0.5 MP", 1000, 500},  {"1 MP", 1280, 800},  {"2 MP", 1920, 1080},
                                 {"4 MP", 2560, 1600}, {"8 MP", 3266, 2449}};

// ---- processes

// Resident memory of this process now, in KiB.
long residente_kio() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, residentes = 0;
  f >> pages >> residentes;
  return residentes * (sysconf(_SC_PAGESIZE) / 1024);
}

// The running program's road (the facade's engine, which gives its working memory back after
// each reading) over images of many sizes: its memory after each beside after the first.
void memoire_apres_lectures(const std::vector<fs::path>& images) {
  long premiere = 0, pire = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    (void)ocr::lire_texte_png(images[i].string());
    const long r = residente_kio();
    if (i == 0) premiere = r;
    pire = std::max(pire, r - premiere);
  }
  std::printf("running program, %zu different images read: at most %+ld MiB over its memory after the first\n",
              images.size(), pire / 1024);
}

bool tesseract_francais(const Lanceur& lancer) {
  return lancer({"sh", "-c", "tesseract --list-langs 2>&1 | grep -qx fra"}) == 0;
}

// Cold readings of one- to three-line screen images, one process each, on one core and on four,
// interleaved with Tesseract's: CPU time (user and system), medians over the images and rounds,
// and the range of the rounds' ratios. Cores 8 to 11: other benchmarks of the runner pin the
// first ones.
bool cpu_froid(const Lanceur& lancer, const LanceurMesure& mesurer, const fs::path& dossier, int tours) {
  const char* const lignes[] = {"Enregistrer les modifications ?",
                                "Le fichier « rapport.odt » a été modifié.\nVoulez-vous l'enregistrer avant de fermer ?",
                                "Mise à jour disponible\nLa version 2.4 corrige trois défauts.\nRedémarrer maintenant"};
  std::vector<fs::path> images;
  for (std::size_t i = 0; i < std::size(lignes); ++i) {
    images.push_back(dossier / ("ecran" + std::to_string(i) + ".png"));
    auto a = etiquette(lignes[i], kPolices[i % 3], 14, kThemes[i % 2]);
    a.insert(a.end(), {"-bordercolor", kThemes[i % 2].fond, "-border", "16x10", images.back().string()});
    if (lancer(a) != 0) return false;
  }
  for (const char* coeurs : {"8", "8-11"}) {
    std::vector<double> v, t, rapports;
    for (int tour = 0; tour < tours; ++tour) {
      std::vector<double> vt, tt;
      for (const fs::path& png : images) {
        vt.push_back(mesurer({"taskset", "-c", coeurs, VARTEL_EXECUTABLE, "--lire-image", png.string()}).cpu_ms);
        tt.push_back(
            mesurer({"taskset", "-c", coeurs, "tesseract", png.string(), "-", "-l", "fra", "--psm", "6"}).cpu_ms);
      }
      rapports.push_back(mediane(vt) / std::max(1.0, mediane(tt)));
      v.insert(v.end(), vt.begin(), vt.end());
      t.insert(t.end(), tt.begin(), tt.end());
    }
    std::sort(rapports.begin(), rapports.end());
    std::printf("cold, cores %-4s one to three lines: vartel CPU %5.0f ms, tesseract %5.0f ms, ratio %.2f"
                " (rounds %.2f-%.2f)\n",
                coeurs, mediane(v), mediane(t), mediane(v) / std::max(1.0, mediane(t)), rapports.front(),
                rapports.back());
  }
  return true;
}

}  // namespace

int mesurer_froid(const Lanceur& lancer, const LanceurMesure& mesurer, int tours) {
  const fs::path dossier = fs::temp_directory_path() / ("vartel-bench-froid-" + std::to_string(getpid()));
  fs::create_directories(dossier);
  const bool ok = tesseract_francais(lancer) && cpu_froid(lancer, mesurer, dossier, tours);
  fs::remove_all(dossier);
  if (!ok) std::fprintf(stderr, "tesseract-ocr-fra or convert missing\n");
  return ok ? 0 : 1;
}

int mesurer_cas(const Lanceur& lancer, const LanceurMesure& mesurer, bool cellules_seules) {
  const fs::path dossier = fs::temp_directory_path() / ("vartel-bench-cas-" + std::to_string(getpid()));
  fs::create_directories(dossier);
  const bool avec_tesseract = tesseract_francais(lancer);
  if (!avec_tesseract) std::printf("tesseract-ocr-fra missing: its figures are left out\n");

  // Whole processes first, while this one is small: a child's peak counts what it was before
  // its program started, a copy of this process.
  std::vector<PageDense> pages;
  for (const TaillePage& tp : kPages) {
    if (cellules_seules) break;
    PageDense p;
    if (!page_dense(lancer, tp.w, tp.h, dossier / (std::string("page-") + std::to_string(tp.w) + ".png"), p)) return 1;
    const Processus v = mesurer({VARTEL_EXECUTABLE, "--lire-image", p.png.string()});
    std::printf("page %-7s --lire-image: exit %d, peak %ld MiB, CPU %.0f ms", tp.nom, v.code, v.pic_kio / 1024, v.cpu_ms);
    if (avec_tesseract) {
      const Processus t = mesurer({"tesseract", p.png.string(), "-", "-l", "fra"});
      std::printf("; tesseract: peak %ld MiB, CPU %.0f ms; peak ratio %.2f", t.pic_kio / 1024, t.cpu_ms,
                  static_cast<double>(v.pic_kio) / std::max(1L, t.pic_kio));
    }
    std::printf("\n");
    pages.push_back(std::move(p));
  }
  if (avec_tesseract && !cellules_seules && !cpu_froid(lancer, mesurer, dossier, 5)) return 1;

  const auto c = cellules(lancer, dossier);
  const auto e = etiquettes(lancer, dossier);
  if (c.empty() || e.empty()) {
    std::fprintf(stderr, "convert failed\n");
    return 1;
  }
  auto afficher = [](const char* qui, const Score& seuls, const Score& capitales, const Taux& t) {
    std::printf("%-34s lone characters %5.1f %% right (%zu cells), accented capitals %5.1f %% kept (%zu), labels %5.2f %%\n",
                qui, seuls.pc(), seuls.total, capitales.pc(), capitales.total, t.cer());
  };
  if (avec_tesseract) {
    Score seuls, capitales;
    Taux t;
    for (const auto& [png, vrai] : c) {
      ++seuls.total;
      seuls.justes += tesseract(lancer, png, 7) == vrai;
    }
    for (const auto& [png, vrai] : e) {
      const std::string lu = tesseract(lancer, png, 6);
      compter_capitales(lu, vrai, capitales);
      t.ajouter(lu, vrai);
    }
    afficher("tesseract 5 fra (psm 7 and 6)", seuls, capitales, t);
  }
  const auto m = moteurs();
  for (const auto& x : m) {
    if (!x.e) continue;
    Score seuls, capitales;
    Taux t;
    for (const auto& [png, vrai] : c) {
      ++seuls.total;
      const std::string lu = lire(*x.e, png);
      seuls.justes += lu == vrai;
      if (lu != vrai) detailler(*x.e, png, lu, vrai);
    }
    for (const auto& [png, vrai] : e) {
      const std::string lu = lire(*x.e, png);
      const std::size_t avant = capitales.justes, total = capitales.total;
      compter_capitales(lu, vrai, capitales);
      if (capitales.justes - avant != capitales.total - total) detailler(*x.e, png, lu, vrai);
      t.ajouter(lu, vrai);
    }
    afficher(x.nom, seuls, capitales, t);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const std::string lu = lire(*x.e, pages[i].png);
      const Score s = mots_lus(lu, pages[i].texte);
      std::printf("%-34s page %-7s %4ux%-4u %5zu words, %5.1f %% read, %zu of %zu characters\n", x.nom, kPages[i].nom,
                  kPages[i].w, kPages[i].h, s.total, s.pc(), points(lu).size(), points(pages[i].texte).size());
    }
  }
  if (cellules_seules) {
    if (!std::getenv("VARTEL_BENCH_DETAIL")) fs::remove_all(dossier);
    return 0;
  }
  std::vector<fs::path> images;
  for (std::size_t i = 0; i < c.size(); i += 7) images.push_back(c[i].first);
  for (std::size_t i = 0; i < e.size(); i += 5) images.push_back(e[i].first);
  for (const PageDense& p : pages) images.push_back(p.png);
  memoire_apres_lectures(images);
  fs::remove_all(dossier);
  return 0;
}

}  // namespace vartel::bench
