// The whole root window through XGetImage, turned into RGBA by the visual's colour masks.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstring>

#include "commun.h"
#include "vartel/plateforme/capture_bureau.h"

namespace vartel::plateforme {

namespace {

// One colour channel of a pixel value: where it sits and how wide it is.
struct Canal {
  int decalage = 0;
  int largeur = 0;
  // Assumes the mask's bits are contiguous. For 0xF800, the 11 trailing zeros give the shift and
  // the 5 set bits the width. A zero mask leaves width 0, which lire() reads as 0.
  explicit Canal(unsigned long masque) {
    if (!masque) return;
    decalage = std::countr_zero(masque);
    largeur = std::popcount(masque);
  }
  // Brings a channel to 8 bits whatever its width: a 10-bit 1023 is shifted right by 2 to 255, and
  // a 5-bit 16 becomes 16 * 255 / 31 = 131.
  std::uint8_t lire(unsigned long pixel) const {
    if (largeur == 0) return 0;
    unsigned long v = (pixel >> decalage) & ((1ul << largeur) - 1);
    if (largeur >= 8) return static_cast<std::uint8_t>(v >> (largeur - 8));
    // Narrow channels (16-bit visuals) spread over the full 0-255 range.
    return static_cast<std::uint8_t>(v * 255 / ((1ul << largeur) - 1));
  }
};

// Keeps nothing between captures: each call opens its own connection and closes it on return.
class CaptureX11 final : public CaptureBureau {
 public:
  Resultat<ImageRgba> capturer() override {
    x11::Affichage affichage = x11::ouvrir_affichage();
    if (!affichage) return echec(std::string("bureau inaccessible"));
    Display* d = affichage.get();
    Window racine = DefaultRootWindow(d);
    XWindowAttributes attributs{};
    if (!XGetWindowAttributes(d, racine, &attributs)) return echec(std::string("bureau inaccessible"));
    if (attributs.width <= 0 || attributs.height <= 0) return echec(std::string("bureau sans dimensions"));
    auto w = static_cast<unsigned>(attributs.width), h = static_cast<unsigned>(attributs.height);

    // Declared after the connection, so its destructor, which still syncs on the display, runs
    // before the display is closed.
    x11::PiegeErreurs piege(d);
    XImage* image = XGetImage(d, racine, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image) {
      std::string texte = piege.texte();
      return echec("copie du bureau refusee : " + (texte.empty() ? std::string("XGetImage sans image") : texte));
    }
    // XDestroyImage frees the pixel data along with the structure, on every return path below.
    auto detruire = [](XImage* i) { XDestroyImage(i); };
    std::unique_ptr<XImage, decltype(detruire)> garde(image, detruire);
    if (static_cast<unsigned>(image->height) != h)
      return echec("lecture du bureau incomplete (" + std::to_string(image->height) + " lignes)");
    unsigned long rouge = image->red_mask, vert = image->green_mask, bleu = image->blue_mask;
    // When the image carries no masks, those of the root window's visual stand in.
    if (!rouge || !vert || !bleu) {
      Visual* v = attributs.visual;
      rouge = v->red_mask, vert = v->green_mask, bleu = v->blue_mask;
    }
    if (!rouge || !vert || !bleu) return echec(std::string("copie du bureau refusee : visuel sans masques de couleur"));
    return convertir(image, w, h, Canal(rouge), Canal(vert), Canal(bleu));
  }

 private:
  static ImageRgba convertir(XImage* image, unsigned w, unsigned h, Canal r, Canal g, Canal b) {
    ImageRgba sortie;
    sortie.largeur = w;
    sortie.hauteur = h;
    sortie.pixels.resize(std::size_t(w) * h * 4);
    std::uint8_t* o = sortie.pixels.data();
    // A pixel can be copied as one native 32-bit word only if the server's byte order matches
    // ours; otherwise XGetPixel does the reordering and unpacking.
    bool direct = image->bits_per_pixel == 32 &&
                  (image->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
    for (unsigned y = 0; y < h; ++y) {
      // Rows are found through bytes_per_line, since they may be padded beyond the width.
      const char* ligne = image->data + std::size_t(y) * image->bytes_per_line;
      for (unsigned x = 0; x < w; ++x, o += 4) {
        unsigned long p;
        if (direct) {
          std::uint32_t v;
          std::memcpy(&v, ligne + 4 * x, 4);
          p = v;
        } else {
          p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
        }
        o[0] = r.lire(p);
        o[1] = g.lire(p);
        o[2] = b.lire(p);
        // The captured pixel's alpha is not read: the output is fully opaque.
        o[3] = 255;
      }
    }
    return sortie;
  }
};

}  // namespace

std::unique_ptr<CaptureBureau> creer_capture_bureau() { return std::make_unique<CaptureX11>(); }

}  // namespace vartel::plateforme
