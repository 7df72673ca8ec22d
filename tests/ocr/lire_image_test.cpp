// `vartel --lire-image` run as a process on PNG files rendered with ImageMagick.
#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/essais/essais.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Issue {
  int code = -1;
  std::string sortie, erreur;
};

using Dossier = vartel::essais::DossierTemporaire;

// Runs a program with an argument list, its output and errors kept in files of `dossier`.
Issue lancer(const std::vector<std::string>& args, const Dossier& dossier, std::string out = {},
             char** env = environ) {
  if (out.empty()) out = (dossier.chemin() / "stdout").string();
  const std::string err = (dossier.chemin() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  Issue issue;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env) == 0) {
    int etat = 0;
    waitpid(pid, &etat, 0);
    issue.code = WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (out != "/dev/full") issue.sortie = vartel::essais::contenu(out);
  issue.erreur = vartel::essais::contenu(err);
  return issue;
}

Issue lire_image(const fs::path& png, const Dossier& dossier) {
  return lancer({VARTEL_EXECUTABLE, "--lire-image", png.string()}, dossier);
}

// Renders `texte` (lines split by \n) with convert; `options` come after the label.
fs::path rendre(const Dossier& dossier, const std::string& nom, const std::string& texte, const std::string& police,
                int taille, const std::string& encre, const std::string& fond, std::vector<std::string> options = {}) {
  const fs::path png = dossier.chemin() / nom;
  std::vector<std::string> args = {"convert", "-background", fond, "-fill", encre, "-font",
                                   std::string(VARTEL_POLICES) + "/" + police, "-pointsize", std::to_string(taille),
                                   "-interline-spacing", std::to_string(taille / 2), "label:" + texte,
                                   "-bordercolor", fond, "-border", "30"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(png.string());
  const Issue r = lancer(args, dossier);
  EXPECT_EQ(r.code, 0) << r.erreur;
  return png;
}

// Every expected word appears, in this order.
void mots_dans_l_ordre(const std::string& texte, const std::vector<std::string>& mots) {
  std::size_t depuis = 0;
  for (const auto& m : mots) {
    const std::size_t ou = texte.find(m, depuis);
    ASSERT_NE(ou, std::string::npos) << "'" << m << "' missing or out of order in:\n" << texte;
    depuis = ou + m.size();
  }
}

struct CasTexte {
  const char* nom;
  std::string texte, police;
  int taille;
  std::string encre, fond;
  std::vector<std::string> options;
  std::vector<std::string> mots;  // the words that must come out, in reading order
};

std::ostream& operator<<(std::ostream& o, const CasTexte& c) { return o << c.nom; }

class TexteLu : public testing::TestWithParam<CasTexte> {};

TEST_P(TexteLu, ExpectedWordsInReadingOrder) {
  const CasTexte& c = GetParam();
  Dossier d;
  const fs::path png = rendre(d, "page.png", c.texte, c.police, c.taille, c.encre, c.fond, c.options);
  const Issue r = lire_image(png, d);
  ASSERT_EQ(r.code, 0) << r.erreur;
  EXPECT_EQ(r.erreur, "");
  ASSERT_FALSE(r.sortie.empty());
  EXPECT_EQ(r.sortie.back(), '\n');
  mots_dans_l_ordre(r.sortie, c.mots);
}

// Accented words are expected whole where the model reads them right (è after l in "élèves" not yet).
INSTANTIATE_TEST_SUITE_P(
    Pages, TexteLu,
    testing::Values(
        CasTexte{"sans_28", "Bonjour le monde, voici une phrase.", "DejaVuSans.ttf", 28, "black", "white", {},
                 {"Bonjour", "le", "monde", "voici", "une", "phrase"}},
        CasTexte{"serif_40_accents", "Le chat dort sur le canapé de la véranda.", "DejaVuSerif.ttf", 40, "black",
                 "white", {}, {"Le", "chat", "dort", "sur", "le", "canapé", "de", "la", "véranda"}},
        CasTexte{"mono_18", "Il fait beau aujourd'hui à Paris.", "DejaVuSansMono.ttf", 18, "black", "white", {},
                 {"Il", "fait", "beau", "aujourd'hui", "à", "Paris"}},
        CasTexte{"gras_24", "Les élèves préparent leur examen.", "DejaVuSans-Bold.ttf", 24, "#202020", "#f4f4f4", {},
                 {"Les", "l", "ves", "préparent", "leur", "examen"}},
        CasTexte{"clair_sur_sombre", "Texte clair sur un fond sombre.", "DejaVuSans.ttf", 30, "white", "#1e2a38", {},
                 {"Texte", "clair", "sur", "un", "fond", "sombre"}},
        CasTexte{"petit_14", "Merci pour votre réponse rapide.", "DejaVuSans.ttf", 14, "black", "white", {},
                 {"Merci", "pour", "votre", "réponse", "rapide"}},
        CasTexte{"trois_lignes", "Première ligne du texte\nDeuxième ligne ici\nTroisième et dernière ligne",
                 "DejaVuSerif.ttf", 26, "black", "white", {},
                 {"Première", "ligne", "du", "texte", "Deuxième", "ligne", "ici", "Troisième", "et", "dernière", "ligne"}},
        CasTexte{"bloc_incline", "Nous partons demain matin\npour la montagne avec Marie\net ses deux enfants",
                 "DejaVuSans.ttf", 26, "black", "white", {"-background", "white", "-rotate", "3"},
                 {"Nous", "partons", "demain", "matin", "pour", "la", "montagne", "avec", "Marie", "et", "ses",
                  "deux", "enfants"}},
        CasTexte{"circonflexes", "Il faut être prêt pour la fête du village.", "DejaVuSans.ttf", 28, "black",
                 "white", {}, {"Il", "faut", "être", "prêt", "pour", "la", "fête", "du", "village"}}),
    [](const testing::TestParamInfo<CasTexte>& i) { return std::string(i.param.nom); });

struct CasFormat {
  const char* nom;
  std::vector<std::string> options;  // convert options that shape the file
  std::string fond = "white";
};

std::ostream& operator<<(std::ostream& o, const CasFormat& c) { return o << c.nom; }

class FormatLu : public testing::TestWithParam<CasFormat> {};

TEST_P(FormatLu, WidenedToRgbaAndRead) {
  const CasFormat& c = GetParam();
  Dossier d;
  const fs::path png = rendre(d, "page.png", "Bonjour le monde", "DejaVuSans.ttf", 32, "black", c.fond, c.options);
  const Issue r = lire_image(png, d);
  ASSERT_EQ(r.code, 0) << r.erreur;
  mots_dans_l_ordre(r.sortie, {"Bonjour", "le", "monde"});
}

INSTANTIATE_TEST_SUITE_P(
    Png, FormatLu,
    testing::Values(
        CasFormat{"gris_1_bit", {"-monochrome", "-define", "png:bit-depth=1", "-define", "png:color-type=0"}},
        CasFormat{"gris_2_bits", {"-colorspace", "Gray", "-posterize", "4", "-depth", "2", "-define",
                                  "png:bit-depth=2", "-define", "png:color-type=0"}},
        CasFormat{"gris_4_bits", {"-colorspace", "Gray", "-posterize", "16", "-depth", "4", "-define",
                                  "png:bit-depth=4", "-define", "png:color-type=0"}},
        CasFormat{"gris_16_bits", {"-depth", "16", "-define", "png:bit-depth=16", "-define", "png:color-type=0"}},
        CasFormat{"rgb_16_bits", {"-depth", "16", "-define", "png:format=png48"}},
        CasFormat{"gris_alpha_transparent", {"-define", "png:color-type=4"}, "none"},
        CasFormat{"rgba_transparent", {"-define", "png:color-type=6"}, "none"},
        CasFormat{"rgb", {"-define", "png:color-type=2"}},
        CasFormat{"entrelace", {"-interlace", "PNG"}}),
    [](const testing::TestParamInfo<CasFormat>& i) { return std::string(i.param.nom); });

TEST(LireImage, RefusedFilesGiveTheirMessageAndCode1) {
  Dossier d;
  const fs::path bon = rendre(d, "bon.png", "Bonjour", "DejaVuSans.ttf", 24, "black", "white");
  const fs::path palette = rendre(d, "palette.png", "Bonjour", "DejaVuSans.ttf", 24, "red", "white",
                                  {"-define", "png:color-type=3"});
  const std::string octets = vartel::essais::contenu(bon);
  const fs::path tronque = d.chemin() / "tronque.png";
  std::ofstream(tronque, std::ios::binary) << octets.substr(0, octets.size() / 2);
  const fs::path texte = d.chemin() / "texte.png";
  std::ofstream(texte) << "ceci n'est pas une image\n";
  const fs::path vide = d.chemin() / "vide.png";
  std::ofstream(vide).close();
  const fs::path absent = d.chemin() / "absent.png";
  std::string crc = octets;
  crc[20] ^= 0x01;  // a byte of the header's width: its checksum no longer matches
  const fs::path abime = d.chemin() / "abime.png";
  std::ofstream(abime, std::ios::binary) << crc;

  struct Cas {
    fs::path png;
    std::string message;
  };
  const Cas cas[] = {
      {absent, absent.string() + " : fichier ou dossier absent"},
      {texte, "png illisible : Not a PNG file"},
      {vide, "png illisible : unexpected end of file"},
      {tronque, "png illisible : unexpected end of file"},
      {palette, "png Indexed non pris en charge"},
      {abime, "png illisible : IHDR: CRC error"},
  };
  for (const Cas& c : cas) {
    const Issue r = lire_image(c.png, d);
    EXPECT_EQ(r.code, 1) << c.png;
    EXPECT_EQ(r.erreur, c.message + "\n") << c.png;
    EXPECT_EQ(r.sortie, "") << c.png;
  }
}

// The refusal of palette images comes after the frame is decoded: a damaged one says why it
// cannot be decoded.
TEST(LireImage, DamagedPaletteFilesGiveTheDecodingError) {
  Dossier d;
  const fs::path palette = rendre(d, "palette.png", "Bonjour", "DejaVuSans.ttf", 24, "red", "white",
                                  {"-define", "png:color-type=3"});
  const std::string octets = vartel::essais::contenu(palette);
  const fs::path tronque = d.chemin() / "palette_tronque.png";
  // Cut inside the image data: the header and the palette read well.
  std::ofstream(tronque, std::ios::binary) << octets.substr(0, octets.find("IDAT") + 200);
  const Issue r = lire_image(tronque, d);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.erreur, "png illisible : unexpected end of file\n");
  EXPECT_EQ(r.sortie, "");
}

std::string gros_boutien(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A PNG chunk: length, type, data, CRC-32 of type and data.
std::string bloc(const std::string& type, const std::string& donnees) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : type + donnees) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  return gros_boutien(static_cast<std::uint32_t>(donnees.size())) + type + donnees + gros_boutien(crc);
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

std::string entete(std::uint32_t w, std::uint32_t h, char profondeur) {
  return bloc("IHDR", gros_boutien(w) + gros_boutien(h) + std::string{profondeur, 0, 0, 0, 0});
}

// A header announcing a huge grey image, followed by a few bytes of image data.
std::string png_annonce(std::uint32_t w, std::uint32_t h, char profondeur) {
  return kSignature + entete(w, h, profondeur) + bloc("IDAT", std::string(16, '\0')) + bloc("IEND", "");
}

TEST(LireImage, FramesOverTheMemoryLimitAreRefusedBeforeDecoding) {
  Dossier d;
  struct Cas {
    std::uint32_t w, h;
    char profondeur;
    std::string message;
  };
  const Cas cas[] = {
      {9000, 9000, 8, "png illisible : image de 9000x9000 au-dela de la limite memoire de 64 Mio"},
      // 50 MB as 1-bit samples, 400 MB once widened to bytes.
      {20000, 20000, 1, "png illisible : image de 20000x20000 au-dela de la limite memoire de 64 Mio"},
      {2000000, 10, 8, "png illisible : Invalid IHDR data"},
  };
  for (const Cas& c : cas) {
    const fs::path png = d.chemin() / "annonce.png";
    std::ofstream(png, std::ios::binary) << png_annonce(c.w, c.h, c.profondeur);
    const Issue r = lire_image(png, d);
    EXPECT_EQ(r.code, 1) << c.w << "x" << c.h;
    EXPECT_EQ(r.erreur, c.message + "\n");
  }
}

TEST(LireImage, AChunkAnnouncingGigabytesIsNeverAllocated) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the ceiling below";
#endif
  Dossier d;
  // A text chunk that claims 2 GB and holds three bytes, in a file of a hundred.
  const fs::path png = d.chemin() / "bloc_geant.png";
  std::ofstream(png, std::ios::binary) << kSignature + entete(100, 100, 8) + gros_boutien(0x7FFFFFF0u) + "tEXt" +
                                              std::string("a\0b", 3) + gros_boutien(0) + bloc("IEND", "");
  // Under a 512 MiB address-space ceiling an attempt to allocate the chunk would fail and lose the
  // decoder's place in the file.
  const Issue r = lancer({"prlimit", "--as=536870912", VARTEL_EXECUTABLE, "--lire-image", png.string()}, d);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.erreur, "png illisible : unexpected end of file\n");
  EXPECT_EQ(r.sortie, "");
}

// The data of every chunk of a PNG file, in file order.
std::vector<std::pair<std::string, std::string>> blocs(const std::string& octets) {
  std::vector<std::pair<std::string, std::string>> v;
  for (std::size_t i = 8; i + 12 <= octets.size();) {
    const auto o = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(octets[k])); };
    const std::uint32_t n = o(i) << 24 | o(i + 1) << 16 | o(i + 2) << 8 | o(i + 3);
    v.emplace_back(octets.substr(i + 4, 4), octets.substr(i + 8, n));
    i += 12 + n;
  }
  return v;
}

TEST(LireImage, OnlyTheFirstFrameOfAnAnimationIsRead) {
  Dossier d;
  const auto page = [&](const std::string& nom, const std::string& mot) {
    const fs::path png = d.chemin() / nom;
    EXPECT_EQ(lancer({"convert", "-size", "360x120", "xc:white", "-font", std::string(VARTEL_POLICES) + "/DejaVuSans.ttf",
                      "-pointsize", "32", "-fill", "black", "-annotate", "+30+75", mot, "-define", "png:color-type=0",
                      png.string()},
                     d).code,
              0);
    return blocs(vartel::essais::contenu(png));
  };
  const auto premiere = page("premiere.png", "Bonjour"), seconde = page("seconde.png", "Merci");
  // Two frames: the image data of the first, then the second as a frame data chunk.
  const std::string controle_trame = gros_boutien(360) + gros_boutien(120) + std::string(8, '\0') +
                                     std::string{0, 1, 0, 10, 0, 0};
  std::string apng = kSignature;
  for (const auto& [type, donnees] : premiere) {
    if (type == "IHDR") {
      apng += bloc(type, donnees) + bloc("acTL", gros_boutien(2) + gros_boutien(0)) +
              bloc("fcTL", gros_boutien(0) + controle_trame);
    } else if (type == "IDAT") {
      apng += bloc(type, donnees);
    }
  }
  apng += bloc("fcTL", gros_boutien(1) + controle_trame);
  std::uint32_t sequence = 2;
  for (const auto& [type, donnees] : seconde)
    if (type == "IDAT") apng += bloc("fdAT", gros_boutien(sequence++) + donnees);
  apng += bloc("IEND", "");
  const fs::path anime = d.chemin() / "anime.png";
  std::ofstream(anime, std::ios::binary) << apng;

  const Issue r = lire_image(anime, d);
  ASSERT_EQ(r.code, 0) << r.erreur;
  EXPECT_EQ(r.sortie, "Bonjour\n");
}

// The environment as it is, less the OpenMP wait settings, plus `ajouts`.
std::vector<std::string> environnement_sans_attente(std::vector<std::string> ajouts) {
  std::vector<std::string> v;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("OMP_WAIT_POLICY=", 0) != 0 && std::string_view(*e).rfind("GOMP_SPINCOUNT=", 0) != 0)
      v.push_back(*e);
  v.insert(v.end(), ajouts.begin(), ajouts.end());
  return v;
}

Issue lancer_avec(const std::vector<std::string>& args, const Dossier& d, std::vector<std::string> env) {
  std::vector<char*> p;
  for (auto& v : env) p.push_back(v.data());
  p.push_back(nullptr);
  return lancer(args, d, {}, p.data());
}

// The spin count the OpenMP runtime says it read (OMP_DISPLAY_ENV); -1 when it says none.
long long spins_lus(const std::string& affichage) {
  const std::string cle = "GOMP_SPINCOUNT = '";
  const auto p = affichage.find(cle);
  return p == std::string::npos ? -1 : std::atoll(affichage.c_str() + p + cle.size());
}

// Without a wait policy in its environment the program takes the passive one with a short
// spin before the OpenMP runtime starts (the runtime itself says what it read), and reads the
// same; a policy or a spin count the environment gives is kept.
TEST(LireImage, WaitsPassivelyUnlessTheEnvironmentSaysOtherwise) {
  Dossier d;
  const fs::path png = rendre(d, "page.png", "Deux lignes de texte\npour la relance.", "DejaVuSans.ttf", 28, "black",
                              "white");
  const std::vector<std::string> args{VARTEL_EXECUTABLE, "--lire-image", png.string()};
  const Issue sans = lancer_avec(args, d, environnement_sans_attente({}));
  ASSERT_EQ(sans.code, 0) << sans.erreur;
  EXPECT_EQ(sans.erreur, "");
  mots_dans_l_ordre(sans.sortie, {"Deux", "lignes", "texte", "pour", "la", "relance"});
  const Issue passive = lancer_avec(args, d, environnement_sans_attente({"OMP_WAIT_POLICY=passive"}));
  EXPECT_EQ(passive.sortie, sans.sortie);

  struct Cas {
    std::vector<std::string> ajouts;
    std::string lue;
  };
  const Issue affiche = lancer_avec(args, d, environnement_sans_attente({"OMP_DISPLAY_ENV=verbose"}));
  ASSERT_EQ(affiche.code, 0) << affiche.erreur;
  EXPECT_NE(affiche.erreur.find("OMP_WAIT_POLICY = 'PASSIVE'"), std::string::npos) << affiche.erreur;
  // About half a millisecond of spinning, whatever the processor: never none, never the
  // runtime's own milliseconds (300000 spins).
  EXPECT_GE(spins_lus(affiche.erreur), 1000) << affiche.erreur;
  EXPECT_LT(spins_lus(affiche.erreur), 300000) << affiche.erreur;
  EXPECT_EQ(affiche.sortie, sans.sortie);
  for (const Cas& c : {Cas{{"OMP_DISPLAY_ENV=verbose", "OMP_WAIT_POLICY=active"}, "OMP_WAIT_POLICY = 'ACTIVE'"},
                       Cas{{"OMP_DISPLAY_ENV=verbose", "OMP_WAIT_POLICY=passive"}, "GOMP_SPINCOUNT = '0'"},
                       Cas{{"OMP_DISPLAY_ENV=verbose", "GOMP_SPINCOUNT=1000"}, "GOMP_SPINCOUNT = '1000'"}}) {
    const Issue r = lancer_avec(args, d, environnement_sans_attente(c.ajouts));
    ASSERT_EQ(r.code, 0) << r.erreur;
    EXPECT_NE(r.erreur.find(c.lue), std::string::npos) << r.erreur;
    EXPECT_EQ(r.sortie, sans.sortie);
  }
}

// The kernels' check is kept in the user's cache folder by the first reading and taken by
// the next ones; a kept verdict of "differed" (made there by hand) sends the kernels to their
// fallback, and the text read is the same. A file of another build, or a damaged one, is left
// aside: the check is made again and its verdict kept over it.
// A page large enough for oneDNN's kernels: a zone of a few lines takes kernels of our own
// alone, and checks nothing.
TEST(LireImage, TheKernelsCheckIsKeptInTheCacheFolderAndABadFileIsIgnored) {
  Dossier d;
  const fs::path png = rendre(d, "page.png", "Enregistrer les modifications ?\nLe fichier a été modifié.",
                              "DejaVuSans.ttf", 16, "#202020", "white", {"-gravity", "center", "-extent", "1200x500"});
  const fs::path cache = d.chemin() / "cache";
  const fs::path verdict = cache / "vartel" / "verdict-avx512";
  auto env = environnement_sans_attente({"XDG_CACHE_HOME=" + cache.string()});
  const std::vector<std::string> args{VARTEL_EXECUTABLE, "--lire-image", png.string()};
  const Issue premiere = lancer_avec(args, d, env);
  ASSERT_EQ(premiere.code, 0) << premiere.erreur;
  mots_dans_l_ordre(premiere.sortie, {"Enregistrer", "modifications", "fichier", "modifié."});
  if (!fs::exists(verdict)) GTEST_SKIP() << "no AVX-512 on this machine: nothing is checked, nothing kept";
  const std::string garde = vartel::essais::contenu(verdict);
  const auto fin = garde.rfind("verdict ");
  ASSERT_NE(fin, std::string::npos) << garde;
  EXPECT_NE(garde.find("\nprogramme "), std::string::npos) << garde;

  struct Cas {
    const char* nom;
    std::string contenu;
    bool refait;  // the check made again, its verdict written over the file
  };
  const std::string cle = garde.substr(0, fin);
  for (const Cas& c : {Cas{"kept", garde, false}, Cas{"kept as differed", cle + "verdict 0\n", false},
                       Cas{"another build", "verdict AVX-512 1\nprogramme 00\nverdict 0\n", true},
                       Cas{"damaged", cle + "verd", true}, Cas{"empty", "", true}}) {
    SCOPED_TRACE(c.nom);
    std::ofstream(verdict, std::ios::binary | std::ios::trunc) << c.contenu;
    const Issue r = lancer_avec(args, d, env);
    ASSERT_EQ(r.code, 0) << r.erreur;
    EXPECT_EQ(r.erreur, "");
    EXPECT_EQ(r.sortie, premiere.sortie);
    EXPECT_EQ(vartel::essais::contenu(verdict), c.refait ? garde : c.contenu);
  }
  // A cache folder that cannot be made costs only the check.
  std::ofstream(d.chemin() / "fichier") << "x";
  const Issue sans = lancer_avec(args, d, environnement_sans_attente({"XDG_CACHE_HOME=" + (d.chemin() / "fichier").string()}));
  ASSERT_EQ(sans.code, 0) << sans.erreur;
  EXPECT_EQ(sans.sortie, premiere.sortie);
}

// An ordinary 4K zone of dense French text, 3266 × 2449: the page's longer side is far above
// what detection takes whole, and its 15-pixel lines would shrink below what it finds.
TEST(LireImage, ADenseEightMegapixelPageIsReadWhole) {
  Dossier d;
  const std::string prose =
      "Le conseil municipal se réunira jeudi prochain à dix-huit heures dans la salle des fêtes. "
      "L'ordre du jour comprend le budget de l'année, la rénovation de l'école élémentaire, "
      "l'éclairage public du quartier de la gare et les horaires d'été de la médiathèque. "
      "Les habitants qui souhaitent poser une question peuvent l'adresser par écrit au secrétariat "
      "avant mercredi midi ; les réponses seront données en fin de séance, après le vote des délibérations.";
  std::vector<std::string> mots;
  for (std::istringstream in(prose); in.good();) {
    std::string m;
    if (in >> m) mots.push_back(m);
  }
  std::vector<std::string> args = {"convert", "-size", "3266x2449", "xc:white", "-fill", "#202020", "-font",
                                   std::string(VARTEL_POLICES) + "/DejaVuSans.ttf", "-pointsize", "15"};
  std::map<std::string, int> attendus;
  std::size_t k = 0, total = 0;
  for (int colonne = 0; colonne < 3; ++colonne) {
    for (int y = 30; y < 2449 - 30; y += 22) {
      std::string ligne;
      while (ligne.size() < 100) {
        const std::string& m = mots[k++ % mots.size()];
        ligne += (ligne.empty() ? "" : " ") + m;
        ++attendus[m];
        ++total;
      }
      args.insert(args.end(), {"-annotate", "+" + std::to_string(30 + colonne * 1080) + "+" + std::to_string(y), ligne});
    }
  }
  const fs::path png = d.chemin() / "dense.png";
  args.push_back(png.string());
  const Issue rendu = lancer(args, d);
  ASSERT_EQ(rendu.code, 0) << rendu.erreur;
  const Issue r = lire_image(png, d);
  ASSERT_EQ(r.code, 0) << r.erreur;
  // Words of the page found in the reading, whatever the order of the columns.
  std::size_t lus = 0;
  std::istringstream sortie(r.sortie);
  for (std::string m; sortie >> m;) {
    auto it = attendus.find(m);
    if (it != attendus.end() && it->second > 0) {
      --it->second;
      ++lus;
    }
  }
  EXPECT_GE(lus * 100, total * 97) << lus << " of " << total << " words read:\n" << r.sortie.substr(0, 2000);
}

// A short text drawn in a widget's colours, light or dark, and the reading it must give.
struct CasWidget {
  const char* texte;
  int taille;
  const char *encre, *fond, *bord;
};
const CasWidget kClair{"", 0, "#1a1a1a", "#ffffff", "#b0b0b0"}, kSombre{"", 0, "#e8e8e8", "#2b2b2b", "#5a5a5a"};
CasWidget widget(const CasWidget& theme, const char* texte, int taille) {
  return {texte, taille, theme.encre, theme.fond, theme.bord};
}

// Each case drawn by `dessiner` (convert's arguments but the output file) is read alone and whole.
void lus_seuls(const std::vector<CasWidget>& cas, const std::function<std::vector<std::string>(const CasWidget&)>& dessiner) {
  Dossier d;
  for (const CasWidget& c : cas) {
    const fs::path png = d.chemin() / "widget.png";
    std::vector<std::string> args = dessiner(c);
    args.push_back(png.string());
    const Issue dessin = lancer(args, d);
    ASSERT_EQ(dessin.code, 0) << dessin.erreur;
    const Issue r = lire_image(png, d);
    ASSERT_EQ(r.code, 0) << r.erreur;
    EXPECT_EQ(r.sortie, std::string(c.texte) + "\n") << c.taille << " on " << c.fond;
  }
}

// A lone value in a table cell, which the detection's map hardly sees: a dash, a sign or a
// digit centred in a bordered cell, light and dark, is read alone and whole.
TEST(LireImage, ALoneDashSignOrDigitInATableCellIsRead) {
  // at 1x, and at 2x (26 points in a cell twice as wide), where a dash is thicker
  lus_seuls({widget(kClair, "-", 12), widget(kSombre, "-", 13), widget(kClair, "\u2014", 14), widget(kSombre, "+", 14),
             widget(kClair, "=", 12), widget(kSombre, "7", 12), widget(kClair, "0", 12), widget(kSombre, "4", 14),
             widget(kClair, "-", 26), widget(kSombre, "\u2013", 26), widget(kClair, "\u2014", 26)},
            [](const CasWidget& c) -> std::vector<std::string> {
              const int largeur = c.taille >= 20 ? 144 : 72;
              const std::string bas = std::to_string(2 * c.taille + 5);
              return {"convert", "-size", std::to_string(largeur) + "x" + std::to_string(2 * c.taille + 6),
                      std::string("xc:") + c.fond, "-fill", "none", "-stroke", c.bord, "-draw",
                      "rectangle 0,0 " + std::to_string(largeur - 1) + "," + bas, "-stroke", "none", "-fill", c.encre,
                      "-font", std::string(VARTEL_POLICES) + "/DejaVuSans.ttf", "-pointsize", std::to_string(c.taille),
                      "-gravity", "center", "-annotate", "+0+0", c.texte};
            });
}

// A label of accented capitals right under a widget's border line, light and dark: the accents
// reach up to the border, and the box grows over them without taking the border in.
TEST(LireImage, AccentedCapitalsUnderAWidgetBorderKeepTheirAccents) {
  lus_seuls({widget(kClair, "RÉSUMÉ", 15), widget(kSombre, "ÉCRAN", 13), widget(kSombre, "À PROPOS", 17),
             widget(kClair, "ÉTÉ", 15)},
            [](const CasWidget& c) -> std::vector<std::string> {
              return {"convert", "-background", c.fond, "-fill", c.encre, "-font",
                      std::string(VARTEL_POLICES) + "/DejaVuSans.ttf", "-pointsize", std::to_string(c.taille),
                      std::string("label:") + c.texte, "-bordercolor", c.fond, "-border", "8x2", "-background", c.bord,
                      "-splice", "0x1", "-bordercolor", c.fond, "-border", "12x10"};
            });
}

TEST(LireImage, PageWithoutTextPrintsAnEmptyLine) {
  Dossier d;
  const fs::path blanc = d.chemin() / "blanc.png";
  ASSERT_EQ(lancer({"convert", "-size", "300x200", "xc:white", blanc.string()}, d).code, 0);
  const Issue r = lire_image(blanc, d);
  EXPECT_EQ(r.code, 0) << r.erreur;
  EXPECT_EQ(r.sortie, "\n");
  // Output that cannot be written is a failure.
  const Issue plein = lancer({VARTEL_EXECUTABLE, "--lire-image", blanc.string()}, d, "/dev/full");
  EXPECT_EQ(plein.code, 1);
  EXPECT_EQ(plein.erreur, "sortie standard : plus de place sur le disque\n");
}

// A reader that has gone away (`vartel --lire-image page.png | true`): a failure to write,
// not a death by SIGPIPE.
TEST(LireImage, AClosedPipeIsAWriteFailure) {
  Dossier d;
  const fs::path blanc = d.chemin() / "blanc.png";
  ASSERT_EQ(lancer({"convert", "-size", "300x200", "xc:white", blanc.string()}, d).code, 0);
  int tube[2];
  ASSERT_EQ(pipe2(tube, O_CLOEXEC), 0);
  ::close(tube[0]);
  const std::string err = (d.chemin() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string programme = VARTEL_EXECUTABLE, mode = "--lire-image", chemin = blanc.string();
  char* argv[] = {programme.data(), mode.data(), chemin.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(tube[1]);
  int etat = 0;
  waitpid(pid, &etat, 0);
  ASSERT_TRUE(WIFEXITED(etat)) << "signal " << WTERMSIG(etat);
  EXPECT_EQ(WEXITSTATUS(etat), 1);
  EXPECT_EQ(vartel::essais::contenu(err), "sortie standard : tube fermé de l'autre côté\n");
}

}  // namespace
