/*
 * Checks the path from an RGBA image to its text: compositing to grey, the errors given before and
 * by the engine, and the reading of PNG files. The engine cell is driven with builders that fail,
 * so its error path runs without real models. The PNG tests write their files into a temporary
 * directory and hold the row-by-row reader to the results of the whole-image one. The last test
 * uses the process-wide engine and depends on the order of its calls: start, obtain, start again
 * with a size, wait for the plan, then recognise.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "vartel/base/png.h"
#include "vartel/essais/essais.h"
#include "vartel/ocr/facade.h"
#include "vartel/plateforme/processus.h"

using namespace vartel::ocr;

// Over white, then grey: (299 R + 587 G + 114 B) / 1000 of the composited colour.
TEST(Compositing, OverWhiteThenGrey) {
  struct Cas {
    std::array<std::uint8_t, 4> rgba;
    std::uint8_t gris;
  };
  // Traced for {0, 100, 200, 51}: alpha is 51 / 255 = 0.2, so over white the colour becomes (204,
  // 224, 244), and (299 × 204 + 587 × 224 + 114 × 244) / 1000 = 220.3, kept as 220. With alpha 0
  // the colour beneath has no effect and the result is plain white.
  for (const Cas c : {Cas{{10, 20, 30, 0}, 255}, {{10, 20, 30, 255}, 18}, {{0, 0, 0, 128}, 127},
                      {{255, 255, 255, 1}, 255}, {{0, 100, 200, 51}, 220}, {{255, 0, 0, 255}, 76}}) {
    const GrayImage g = gris_sur_blanc({{c.rgba.begin(), c.rgba.end()}, 1, 1});
    EXPECT_EQ(g.pixels, std::vector<std::uint8_t>{c.gris}) << int(c.rgba[3]);
  }
}

// A page large enough for its rows to be shared among threads: every pixel as alone.
TEST(Compositing, APageSharedByRowsGivesEachPixelItsOwnGrey) {
  const std::uint32_t w = 613, h = 457;
  vartel::ImageRgba page{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4), w, h};
  // The cast keeps the low 8 bits, which gives varied bytes in all four channels, alpha included,
  // so a pixel taken from the wrong place is likely to show.
  for (std::size_t i = 0; i < page.pixels.size(); ++i) page.pixels[i] = static_cast<std::uint8_t>((i * 7919) >> 2);
  const GrayImage g = gris_sur_blanc(page);
  ASSERT_EQ(g.width, w);
  ASSERT_EQ(g.height, h);
  ASSERT_EQ(g.pixels.size(), static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
    const std::uint8_t* p = &page.pixels[4 * i];
    // The reference is the same function on a 1 × 1 image, so this proves that the result does not
    // depend on the page's size or on a pixel's position; the values themselves are checked by the
    // test above.
    ASSERT_EQ(gris_sur_blanc({{p, p + 4}, 1, 1}).pixels[0], g.pixels[i]) << "pixel " << i;
  }
}

// The two entry points differ on an empty image: lire_texte_image reports an error, while
// recognize_rgba succeeds with an empty text. Both refuse a byte count that does not match the
// dimensions.
TEST(Facade, ErrorsBeforeTheEngine) {
  const std::uint32_t grand = 1u << 31;
  struct Cas {
    const char* quoi;
    std::size_t octets;
    std::uint32_t largeur, hauteur;
    bool par_lire;  // through lire_texte_image, else recognize_rgba
    bool ok;
    std::string attendu;
  };
  // In the last case, (2^32 - 1)² × 4 is 4 modulo 2^32, so a size computed in 32 bits would match
  // the 4 bytes supplied and let the image through.
  const Cas cas[] = {
      {"0 x 0 at the guard", 0, 0, 0, true, false, "Image vide."},
      {"width 0 at the guard", 0, 0, 5, true, false, "Image vide."},
      {"no bytes at the guard", 0, 3, 3, true, false, "Image vide."},
      {"0 x 0 at the recognition", 0, 0, 0, false, true, ""},
      {"0 x 7 at the recognition", 0, 0, 7, false, true, ""},
      {"15 bytes for 2 x 2", 15, 2, 2, true, false, "image incoherente : 15 octets pour 2x2 RGBA"},
      {"bytes for a 0-wide image", 4, 0, 1, false, false, "image incoherente : 4 octets pour 0x1 RGBA"},
      // 2^31 × 2^31 × 4 wraps to 0 in 64 bits: it must not pass for an empty image.
      {"size that wraps around", 0, grand, grand, false, false,
       "image incoherente : 0 octets pour 2147483648x2147483648 RGBA"},
      {"size that wraps to the byte count", 4, 0xFFFFFFFFu, 0xFFFFFFFFu, true, false,
       "image incoherente : 4 octets pour 4294967295x4294967295 RGBA"},
  };
  for (const Cas& c : cas) {
    const ImageRgba image{std::vector<std::uint8_t>(c.octets, 0), c.largeur, c.hauteur};
    const auto r = c.par_lire ? lire_texte_image(image) : recognize_rgba(image);
    ASSERT_EQ(r.ok(), c.ok) << c.quoi;
    // A success holds the text and a failure the message, so the expected string is compared with
    // whichever side exists; the assertion above makes sure that it is the right one.
    EXPECT_EQ(c.ok ? *r : r.erreur(), c.attendu) << c.quoi;
  }
}

TEST(EngineCell, AFailedBuildIsFinalAndRunOnce) {
  std::atomic<int> constructions{0};
  CelluleMoteur cellule([&]() -> vartel::Resultat<OcrEngine, OcrError> {
    ++constructions;
    // Keeps the first build running long enough for the other threads to ask for the engine
    // meanwhile; with an instant failure the calls might never overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return vartel::echec(OcrError{"the dictionary is empty"});
  });
  std::vector<std::string> erreurs(8);
  std::vector<std::thread> fils;
  // Each thread writes only its own string, and the vector was given its full size beforehand, so
  // no lock is needed and no reference is invalidated. The strings are read only after the joins.
  for (auto& e : erreurs) fils.emplace_back([&] { e = cellule.obtenir().erreur(); });
  for (auto& f : fils) f.join();
  EXPECT_EQ(constructions.load(), 1);
  for (const auto& e : erreurs) EXPECT_EQ(e, "modeles OCR illisibles : OCR model: the dictionary is empty");

  const ImageRgba blanc{std::vector<std::uint8_t>(16, 255), 2, 2};
  // The image is valid and not empty, so the call gets as far as the cell and returns the stored
  // failure; the counter staying at 1 shows that nothing was built again.
  const auto r = recognize_rgba_avec(blanc, cellule);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), "modeles OCR illisibles : OCR model: the dictionary is empty");
  EXPECT_EQ(constructions.load(), 1);
}

TEST(EngineCell, UnreadableModelsAreReported) {
  const std::uint8_t rebut[] = {1, 2, 3, 4, 5};
  CelluleMoteur cellule([&] { return OcrEngine::nouveau(rebut, rebut, "a\nb\n"); });
  const auto r = cellule.obtenir();
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests for a prefix: only the start of the message is fixed, and the
  // model reader's own reason may follow it.
  EXPECT_EQ(r.erreur().rfind("modeles OCR illisibles : OCR model: ", 0), 0u) << r.erreur();
}

TEST(Png, TailleLueDansLEnTeteSeul) {
  vartel::essais::DossierTemporaire d;
  const auto png = d.chemin() / "page.png";
  ASSERT_TRUE(vartel::ecrire_png(png.string(), {std::vector<std::uint8_t>(37 * 11 * 4, 200), 37, 11}).ok());
  const auto t = vartel::lire_taille_png(png.string());
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->largeur, 37u);
  EXPECT_EQ(t->hauteur, 11u);

  const std::string octets = vartel::essais::contenu(png);
  auto ecrire = [&](const char* nom, const std::string& s) {
    std::ofstream(d.chemin() / nom, std::ios::binary) << s;
    return (d.chemin() / nom).string();
  };
  // A PNG starts with an 8-byte signature, then the chunk's length and type, 4 bytes each. The
  // width fills bytes 16 to 19 and the height bytes 20 to 23, so 20 bytes stop just before the
  // height.
  EXPECT_FALSE(vartel::lire_taille_png(ecrire("court.png", octets.substr(0, 20))));
  // At 36 bytes this text is longer than the 24 the size needs, so it must be refused for its
  // content and not for its length.
  EXPECT_FALSE(vartel::lire_taille_png(ecrire("texte.png", "pas une image, pas du tout, vraiment")));
  std::string sans_ihdr = octets;
  // Byte 12 is the first letter of the IHDR type, after the signature and the length; the
  // dimensions behind it stay intact.
  sans_ihdr[12] = 'X';
  EXPECT_FALSE(vartel::lire_taille_png(ecrire("sans_ihdr.png", sans_ihdr)));
  EXPECT_FALSE(vartel::lire_taille_png((d.chemin() / "absent.png").string()));
}

// Row by row, a file gives the pixels lire_png gives, in order, each row once, and fails as
// it fails: every kind of PNG the reading meets, written by ImageMagick from one page.
TEST(Png, LuLigneParLigneCommeEnEntier) {
  vartel::essais::DossierTemporaire d;
  const std::uint32_t w = 37, h = 11;
  vartel::ImageRgba page{std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4), w, h};
  for (std::size_t i = 0; i < page.pixels.size(); ++i) page.pixels[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  const auto source = d.chemin() / "source.png";
  ASSERT_TRUE(vartel::ecrire_png(source.string(), page).ok());
  struct Cas {
    const char* nom;
    std::vector<std::string> options;
  };
  for (const Cas& c : {Cas{"rgba", {}}, Cas{"rgb", {"-define", "png:color-type=2"}},
                       Cas{"gris", {"-colorspace", "Gray", "-define", "png:color-type=0"}},
                       Cas{"gris_alpha", {"-colorspace", "Gray", "-define", "png:color-type=4"}},
                       Cas{"gris_1_bit", {"-monochrome", "-define", "png:bit-depth=1", "-define", "png:color-type=0"}},
                       Cas{"rgb_16_bits", {"-depth", "16", "-define", "png:format=png48"}},
                       Cas{"entrelace", {"-interlace", "PNG"}}, Cas{"palette", {"-define", "png:format=png8"}}}) {
    SCOPED_TRACE(c.nom);
    const auto png = d.chemin() / (std::string(c.nom) + ".png");
    std::vector<std::string> args{source.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(png.string());
    // Needs ImageMagick's convert command on the machine; without it the test fails here, with the
    // launch error or the command's error output as its message.
    auto fait = vartel::plateforme::executer("convert", args);
    ASSERT_TRUE(fait.ok() && fait->code == 0) << (fait.ok() ? fait->erreurs : fait.erreur());
    const auto entier = vartel::lire_png(png.string());
    std::vector<std::uint8_t> lignes;
    std::uint32_t largeur = 0, hauteur = 0, suivante = 0;
    int debuts = 0;
    // The start callback must run before any row, because the row callback uses the width it
    // stores to know how many bytes to copy.
    const auto lu = vartel::lire_png_par_lignes(
        png.string(),
        [&](std::uint32_t l, std::uint32_t ht) {
          ++debuts;
          largeur = l, hauteur = ht;
        },
        [&](std::uint32_t y, const std::uint8_t* rgba) {
          // Comparing with a counter that advances on each call catches a row that is skipped,
          // repeated or out of order; the final check against h catches missing rows at the end.
          EXPECT_EQ(y, suivante++);
          lignes.insert(lignes.end(), rgba, rgba + static_cast<std::size_t>(largeur) * 4);
        });
    ASSERT_EQ(lu.ok(), entier.ok());
    // The palette file is the one kind both readers must refuse, so two readers failing alike on
    // another kind would not pass unnoticed.
    EXPECT_EQ(entier.ok(), std::string(c.nom) != "palette");
    if (!entier.ok()) {
      EXPECT_EQ(lu.erreur(), entier.erreur());
      continue;
    }
    EXPECT_EQ(debuts, 1);
    EXPECT_EQ(largeur, w);
    EXPECT_EQ(hauteur, h);
    EXPECT_EQ(suivante, h);
    EXPECT_EQ(lignes, entier->pixels);
  }
  // A file cut short fails with lire_png's message.
  const std::string octets = vartel::essais::contenu(source);
  const auto court = d.chemin() / "court.png";
  // The stream is a temporary, closed at the end of this statement, so the bytes are on file
  // before the readers open it.
  std::ofstream(court, std::ios::binary) << octets.substr(0, octets.size() / 2);
  const auto entier = vartel::lire_png(court.string());
  const auto lu = vartel::lire_png_par_lignes(court.string(), [](std::uint32_t, std::uint32_t) {},
                                               [](std::uint32_t, const std::uint8_t*) {});
  ASSERT_FALSE(entier.ok());
  ASSERT_FALSE(lu.ok());
  EXPECT_EQ(lu.erreur(), entier.erreur());
}

// Run alone in its process (the engine is the process's own): the page's size makes the
// detection plan ready before the reading needs it, and the reading uses that plan. A start
// without a size prepares none: once the sized start and the whole reading are over, the
// one plan is still the only one.
TEST(Facade, LaTailleDeLaPageFaitPreparerLaDetectionPendantLeDecodage) {
  commencer_chargement_moteur();
  auto moteur = ocr_engine();
  ASSERT_TRUE(moteur.ok()) << moteur.erreur();

  commencer_chargement_moteur(TaillePage{1600, 900});
  // The plan is prepared in the background, so the test polls every 10 ms and gives up after 30 s,
  // leaving the assertion below to report the delay.
  for (auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       (*moteur)->detection.nombre_plans() == 0 && std::chrono::steady_clock::now() < fin;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ((*moteur)->detection.nombre_plans(), 1u) << "plan de détection pas prêt en 30 s";
  // The image has the same 1600 × 900 size as the one announced, which lets the prepared plan
  // serve; being all white, it must give an empty text.
  const auto texte = recognize_rgba({std::vector<std::uint8_t>(1600 * 900 * 4, 255), 1600, 900});
  ASSERT_TRUE(texte.ok()) << texte.erreur();
  EXPECT_EQ(*texte, "");
  // The reading ran on that plan, made no other, and dropped it at its end with the
  // weights it laid out.
  EXPECT_EQ((*moteur)->detection.plans_faits(), 1u);
  // plans_faits still counts a plan once it is dropped, while nombre_plans counts those held now,
  // hence 1 and 0 after the reading.
  EXPECT_EQ((*moteur)->detection.nombre_plans(), 0u);
}
