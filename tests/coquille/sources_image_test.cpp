// The image view's sources over the desktop doubles: the clipboard's PNG and the OCR
// worker's one answer.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "fenetre/vues/sources_image.h"
#include "vartel/base/png.h"
#include "vartel/essais/essais.h"
#include "vartel/plateforme/processus.h"
#include "vartel/plateforme/test/doubles_bureau.h"

namespace {

using namespace vartel::coquille;
using vartel::ImageRgba;
using vartel::Resultat;
using vartel::plateforme::FormatPressePapiers;
using vartel::plateforme::test::PressePapiersFactice;

// A PNG made by ImageMagick, as the bytes a clipboard owner would serve.
std::vector<uint8_t> png_imagemagick(const std::vector<std::string>& arguments, const std::string& format) {
  // The folder disappears on return, once the bytes have been read into the vector. The prefix put
  // before the path, such as "PNG8:", tells ImageMagick which kind of PNG to write: with a palette
  // or in full RGBA.
  vartel::essais::DossierTemporaire dossier;
  auto chemin = (dossier.chemin() / "i.png").string();
  auto tout = arguments;
  tout.push_back(format + ":" + chemin);
  auto fin = vartel::plateforme::executer("/usr/bin/convert", tout);
  // An ASSERT cannot be used in a function that returns a value, so a failed conversion is
  // reported and the test goes on with whatever could be read.
  EXPECT_TRUE(fin.ok() && fin->code == 0);
  std::ifstream f(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The worker's answer, waited for (the worker runs on its own thread).
std::optional<ResultatOcr> attendre_ocr(EtatImage& e) {
  // About 5 s at most: 500 tries, 10 ms apart. A missing receiver ends the wait at once, and no
  // answer in time gives nullopt.
  for (int i = 0; i < 500 && e.recepteur_ocr; ++i) {
    auto r = e.recepteur_ocr->essayer_recevoir();
    if (r.ok()) return std::move(*r);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Takes the place of the OCR engine and reports what it was handed: the size and the fourth byte,
// which is the first pixel's alpha in RGBA. The image must have at least one pixel.
Resultat<std::string> taille_lue(const ImageRgba& i) {
  return std::to_string(i.largeur) + "x" + std::to_string(i.hauteur) + " alpha " + std::to_string(i.pixels[3]);
}

TEST(SourcesImage, ImageDuPressePapiersLueMemeAvecPalette) {
  struct Cas {
    std::vector<std::string> arguments;
    std::string format, lu;
  };
  const std::vector<std::string> blanc{"-size", "40x20", "xc:white"};
  // The black rectangle starts at x = 10, so the first pixel stays transparent and must read alpha
  // 0. In the PNG8 case that transparency belongs to a palette entry and has to survive the
  // conversion to RGBA.
  const std::vector<std::string> transparent{"-size", "40x20", "xc:none", "-fill", "black", "-draw", "rectangle 10,0 19,9"};
  for (const auto& cas : {Cas{blanc, "PNG8", "40x20 alpha 255"}, Cas{transparent, "PNG8", "40x20 alpha 0"},
                          Cas{transparent, "PNG32", "40x20 alpha 0"}}) {
    SCOPED_TRACE(cas.format + " " + cas.arguments[2]);
    PressePapiersFactice pp;
    pp.formats = {FormatPressePapiers{"image/png", "image/png", 8, png_imagemagick(cas.arguments, cas.format)}};
    EtatImage e;
    ContexteFenetre f;
    // Leftovers of an earlier failure, which a successful reading has to clear.
    e.sans_image = true;
    e.erreur = "ancienne";
    lire_image_presse_papiers(e, f, &pp, taille_lue);
    EXPECT_FALSE(e.sans_image);
    EXPECT_FALSE(e.erreur);
    auto r = attendre_ocr(e);
    ASSERT_TRUE(r && r->ok());
    EXPECT_EQ(**r, cas.lu);
  }
}

TEST(SourcesImage, SansImageUtilisableRienNeChange) {
  struct Cas {
    const char* nom;
    std::vector<FormatPressePapiers> formats;
    std::optional<std::string> indisponible;
  };
  const std::vector<uint8_t> texte{'B', 'o', 'n'};
  for (const auto& cas : {Cas{"texte", {{"UTF8_STRING", "UTF8_STRING", 8, texte}}, std::nullopt},
                          Cas{"png abime", {{"image/png", "image/png", 8, {0x89, 'P', 'N', 'G', 1, 2}}}, std::nullopt},
                          Cas{"indisponible", {}, "pas de propriétaire"}}) {
    SCOPED_TRACE(cas.nom);
    PressePapiersFactice pp;
    pp.formats = cas.formats;
    pp.indisponible = cas.indisponible;
    EtatImage e;
    ContexteFenetre f;
    // Results of an earlier reading: a clipboard without a usable image must leave them on screen
    // and start no worker. The damaged PNG has a right start, so the format's name and the first
    // bytes are not enough to accept it.
    e.texte_lu = "lu";
    e.resultat = "résultat";
    e.erreur = "erreur";
    lire_image_presse_papiers(e, f, &pp, taille_lue);
    EXPECT_TRUE(e.sans_image);
    EXPECT_FALSE(e.image_trop_grande);
    EXPECT_EQ(e.texte_lu, "lu");
    EXPECT_EQ(e.resultat, "résultat");
    EXPECT_EQ(e.erreur, "erreur");
    EXPECT_FALSE(e.recepteur_ocr);
  }
  // No clipboard at all counts as no image.
  EtatImage e;
  ContexteFenetre f;
  lire_image_presse_papiers(e, f, nullptr, taille_lue);
  EXPECT_TRUE(e.sans_image);
}

// The head of a PNG announcing a grey 8-bit image of `largeur` x `hauteur`: its header, an
// empty data chunk and its end, each with its CRC.
std::vector<uint8_t> entete_png(uint32_t largeur, uint32_t hauteur) {
  std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // PNG numbers are big-endian, so the highest byte goes first: 9000 gives 00 00 23 28.
  auto mot = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  // The length counts the data alone, whereas the CRC covers the type and the data, hence the
  // joined vector.
  auto morceau = [&](const char* type, std::vector<uint8_t> donnees) {
    mot(png, static_cast<uint32_t>(donnees.size()));
    std::vector<uint8_t> tout(type, type + 4);
    tout.insert(tout.end(), donnees.begin(), donnees.end());
    uint32_t crc = 0xffffffffu;
    for (uint8_t o : tout) {
      crc ^= o;
      // Bit-by-bit CRC-32. 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise,
      // so the polynomial is applied without a branch.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    png.insert(png.end(), tout.begin(), tout.end());
    mot(png, ~crc);
  };
  std::vector<uint8_t> ihdr;
  mot(ihdr, largeur);
  mot(ihdr, hauteur);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  morceau("IHDR", ihdr);
  morceau("IDAT", {});
  morceau("IEND", {});
  return png;
}

// An image past what a reading takes is not "no image": the view says it is too large, and a
// later reading forgets it.
TEST(SourcesImage, ImageTropGrandeDiteCommeTelle) {
  PressePapiersFactice pp;
  // 9000 x 8000 is 72 million pixels, 288 MB once in RGBA. The data chunk is empty, so the size
  // can be known from the header alone, before any pixel is decoded.
  pp.formats = {FormatPressePapiers{"image/png", "image/png", 8, entete_png(9000, 8000)}};
  EtatImage e;
  ContexteFenetre f;
  lire_image_presse_papiers(e, f, &pp, taille_lue);
  EXPECT_TRUE(e.sans_image);
  EXPECT_TRUE(e.image_trop_grande);
  EXPECT_FALSE(e.recepteur_ocr);
  pp.formats = {FormatPressePapiers{"image/png", "image/png", 8, png_imagemagick({"-size", "40x20", "xc:white"}, "PNG8")}};
  lire_image_presse_papiers(e, f, &pp, taille_lue);
  EXPECT_FALSE(e.image_trop_grande);
  EXPECT_FALSE(e.sans_image);
  ASSERT_TRUE(attendre_ocr(e));
}

TEST(SourcesImage, SeulLaDerniereLectureArrive) {
  // The promise holds the first worker back until the second has answered, which makes the order
  // certain instead of a matter of timing.
  std::promise<void> liberer;
  auto feu = liberer.get_future().share();
  std::atomic<bool> premier_fini{false};
  EtatImage e;
  ContexteFenetre f;
  ImageRgba image{{0, 0, 0, 255}, 1, 1};
  lancer_fil_ocr(e, f, image, [&](const ImageRgba&) -> Resultat<std::string> {
    feu.wait();
    premier_fini = true;
    return std::string("premier");
  });
  // Starting again replaces the receiver in `e`, so the first worker's answer no longer has a
  // reader.
  lancer_fil_ocr(e, f, image, [](const ImageRgba&) -> Resultat<std::string> { return std::string("second"); });
  auto r = attendre_ocr(e);
  ASSERT_TRUE(r && r->ok());
  EXPECT_EQ(**r, "second");
  // The first worker uses `feu` and `premier_fini` by reference, so it is released and waited for
  // before they go out of scope.
  liberer.set_value();
  for (int i = 0; i < 200 && !premier_fini; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(premier_fini);  // it ended into a closed channel
}

// An exception leaving a thread would end the program, so the worker must turn it into a failed
// result. Two levels are checked: an answer did arrive, and it holds the error with the
// exception's text.
TEST(SourcesImage, UnEchecDuMoteurEstQuandMemeRapporte) {
  EtatImage e;
  ContexteFenetre f;
  lancer_fil_ocr(e, f, ImageRgba{{0, 0, 0, 255}, 1, 1},
                 [](const ImageRgba&) -> Resultat<std::string> { throw std::runtime_error("plus de mémoire"); });
  auto r = attendre_ocr(e);
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(r->erreur(), "Erreur interne de Vartel : plus de mémoire");
}

}  // namespace
