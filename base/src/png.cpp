// Sections: libpng's errors as values · reading (header, frame, widening to RGBA) from a file or
// from memory · writing to a file or to memory.
#include "vartel/base/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "vartel/base/erreur_systeme.h"

namespace vartel {

namespace {

// The decoder's memory limit, for chunks and for the decoded frame alike.
constexpr std::size_t kLimiteOctets = 64u * 1024u * 1024u;

// Plain data only: libpng leaves through longjmp, which must not skip a C++ destructor.
struct Contexte {
  std::FILE* fichier = nullptr;  // or, without one, the bytes in memory
  std::string* sortie = nullptr;  // written into memory instead of `fichier`
  const std::uint8_t* octets = nullptr;
  std::size_t taille = 0, lu = 0;
  bool palette = false;  // palette images expanded to RGB(A) instead of refused
  bool trop_grande = false;  // refused for the memory limit of its frame
  char message[256] = {};
};

void sur_erreur(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<Contexte*>(png_get_error_ptr(png));
  std::snprintf(ctx->message, sizeof ctx->message, "%s", message ? message : "erreur inconnue");
  png_longjmp(png, 1);
}

void sur_avertissement(png_structp, png_const_charp) {}

// libpng jumps out of its error call: the text is copied out of any C++ object first.
void erreur_systeme(png_structp png, int err) {
  char texte[128];
  std::snprintf(texte, sizeof texte, "%s", texte_errno(err).c_str());
  png_error(png, texte);
}

void lire_octets(png_structp png, png_bytep donnees, png_size_t n) {
  auto* ctx = static_cast<Contexte*>(png_get_io_ptr(png));
  if (!ctx->fichier) {
    if (ctx->taille - ctx->lu < n) png_error(png, "unexpected end of file");
    std::memcpy(donnees, ctx->octets + ctx->lu, n);
    ctx->lu += n;
    return;
  }
  if (std::fread(donnees, 1, n, ctx->fichier) == n) return;
  if (std::ferror(ctx->fichier)) erreur_systeme(png, errno);
  png_error(png, "unexpected end of file");
}

struct Entete {
  png_uint_32 largeur = 0, hauteur = 0;
  int profondeur = 0, type = 0, entrelacement = 0;
};

// Signature and header. Returns false on a decoding failure (message in ctx).
bool lire_entete(png_structp png, png_infop info, Entete* e) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &e->largeur, &e->hauteur, &e->profondeur, &e->type, &e->entrelacement, nullptr,
               nullptr);
  return true;
}

// Sets the widening to 8 bits per sample and returns the row size after it.
bool preparer(png_structp png, png_infop info, bool palette, std::size_t* octets_ligne, int* canaux) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (palette && png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  }
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_packing(png);  // palette indices one per byte: decoded before they are refused
  png_set_scale_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *octets_ligne = png_get_rowbytes(png, info);
  *canaux = png_get_channels(png, info);
  return true;
}

bool lire_trame(png_structp png, png_bytepp lignes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, lignes);
  return true;
}

// The rows of a frame that is not interlaced, one after the other into `tampon`, each handed
// to `rangee` as soon as it is decoded.
bool lire_rangees(png_structp png, png_bytep tampon, png_uint_32 hauteur,
                  const std::function<void(png_uint_32, const png_byte*)>& rangee) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (png_uint_32 y = 0; y < hauteur; ++y) {
    png_read_row(png, tampon, nullptr);
    rangee(y, tampon);
  }
  return true;
}

struct Lecteur {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Lecteur() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct FermerFichier {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string illisible(const Contexte& ctx) { return std::string("png illisible : ") + ctx.message; }

// One loop per channel count, so that each is a plain copy the compiler can vectorise.
void elargir(const png_byte* p, int canaux, std::size_t pixels, std::uint8_t* q) {
  switch (canaux) {
    case 1:
      for (std::size_t i = 0; i < pixels; ++i) q[4 * i] = q[4 * i + 1] = q[4 * i + 2] = p[i], q[4 * i + 3] = 255;
      break;
    case 2:
      for (std::size_t i = 0; i < pixels; ++i)
        q[4 * i] = q[4 * i + 1] = q[4 * i + 2] = p[2 * i], q[4 * i + 3] = p[2 * i + 1];
      break;
    case 3:
      for (std::size_t i = 0; i < pixels; ++i)
        q[4 * i] = p[3 * i], q[4 * i + 1] = p[3 * i + 1], q[4 * i + 2] = p[3 * i + 2], q[4 * i + 3] = 255;
      break;
    default:
      std::memcpy(q, p, pixels * 4);
      break;
  }
}

// Decodes the frame row by row, widened to RGBA. `debut` gets the size first and gives the
// whole RGBA frame to widen into, or none: each row then goes to `ligne` from a buffer of one
// row. An interlaced frame comes whole first, its passes put together.
Resultat<void> decoder_png(Contexte& ctx, const std::function<std::uint8_t*(std::uint32_t, std::uint32_t)>& debut,
                           const std::function<void(std::uint32_t, const std::uint8_t*)>& ligne) {
  Lecteur l;
  l.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, sur_erreur, sur_avertissement);
  if (l.png) l.info = png_create_info_struct(l.png);
  if (!l.png || !l.info) return echec(std::string("png illisible : memoire insuffisante"));
  png_set_read_fn(l.png, &ctx, lire_octets);
  png_set_chunk_malloc_max(l.png, kLimiteOctets);
  // No ancillary chunk changes the pixels we read: skip them all unread, so that a chunk announcing
  // gigabytes is never allocated.
  png_set_keep_unknown_chunks(l.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

  Entete e;
  if (!lire_entete(l.png, l.info, &e)) return echec(illisible(ctx));
  std::size_t octets_ligne = 0;
  int canaux = 0;
  if (!preparer(l.png, l.info, ctx.palette, &octets_ligne, &canaux)) return echec(illisible(ctx));
  // The limit holds for the frame at 8 bits per sample, so a tiny 1-bit file cannot ask for gigabytes.
  if (octets_ligne != 0 && e.hauteur > kLimiteOctets / octets_ligne) {
    ctx.trop_grande = true;
    return echec("png illisible : image de " + std::to_string(e.largeur) + "x" + std::to_string(e.hauteur) +
                 " au-dela de la limite memoire de 64 Mio");
  }
  if (canaux < 1 || canaux > 4 || octets_ligne != static_cast<std::size_t>(e.largeur) * canaux) {
    return echec(std::string("png illisible : format de pixels inattendu"));
  }
  const std::size_t octets_rgba = static_cast<std::size_t>(e.largeur) * 4;
  std::uint8_t* const trame_rgba = debut(e.largeur, e.hauteur);
  std::vector<std::uint8_t> rgba(trame_rgba ? 0 : octets_rgba);
  auto rangee = [&](png_uint_32 y, const png_byte* p) {
    std::uint8_t* q = trame_rgba ? trame_rgba + y * octets_rgba : rgba.data();
    elargir(p, canaux, e.largeur, q);
    if (ligne) ligne(y, q);
  };
  if (e.entrelacement == PNG_INTERLACE_NONE) {
    std::vector<png_byte> tampon(octets_ligne);
    if (!lire_rangees(l.png, tampon.data(), e.hauteur, rangee)) return echec(illisible(ctx));
  } else {
    std::vector<png_byte> trame(octets_ligne * e.hauteur);
    std::vector<png_bytep> lignes(e.hauteur);
    for (png_uint_32 y = 0; y < e.hauteur; ++y) lignes[y] = trame.data() + y * octets_ligne;
    if (!lire_trame(l.png, lignes.data())) return echec(illisible(ctx));
    for (png_uint_32 y = 0; y < e.hauteur; ++y) rangee(y, lignes[y]);
  }
  // Refused only once decoded, so a damaged palette file says what is wrong with it.
  if (e.type == PNG_COLOR_TYPE_PALETTE && !ctx.palette) return echec(std::string("png Indexed non pris en charge"));
  return {};
}

Resultat<ImageRgba> decoder_image(Contexte& ctx) {
  ImageRgba image;
  auto r = decoder_png(
      ctx,
      [&](std::uint32_t largeur, std::uint32_t hauteur) {
        image.largeur = largeur;
        image.hauteur = hauteur;
        image.pixels.resize(static_cast<std::size_t>(largeur) * hauteur * 4);
        return image.pixels.data();
      },
      {});
  VARTEL_PROPAGER(r);
  return image;
}
}  // namespace

Resultat<ImageRgba> lire_png(const std::string& chemin) {
  std::unique_ptr<std::FILE, FermerFichier> fichier(std::fopen(chemin.c_str(), "rbe"));
  if (!fichier) return echec(chemin + " : " + texte_errno(errno));
  Contexte ctx;
  ctx.fichier = fichier.get();
  return decoder_image(ctx);
}

Resultat<void> lire_png_par_lignes(const std::string& chemin,
                                   const std::function<void(std::uint32_t largeur, std::uint32_t hauteur)>& debut,
                                   const std::function<void(std::uint32_t y, const std::uint8_t* rgba)>& ligne) {
  std::unique_ptr<std::FILE, FermerFichier> fichier(std::fopen(chemin.c_str(), "rbe"));
  if (!fichier) return echec(chemin + " : " + texte_errno(errno));
  Contexte ctx;
  ctx.fichier = fichier.get();
  return decoder_png(
      ctx,
      [&](std::uint32_t largeur, std::uint32_t hauteur) -> std::uint8_t* {
        debut(largeur, hauteur);
        return nullptr;
      },
      ligne);
}

std::optional<TaillePng> lire_taille_png(const std::string& chemin) {
  // Signature, then the IHDR chunk first: its length, its type, width and height big-endian.
  std::unique_ptr<std::FILE, FermerFichier> fichier(std::fopen(chemin.c_str(), "rbe"));
  unsigned char e[24];
  if (!fichier || std::fread(e, 1, sizeof e, fichier.get()) != sizeof e) return std::nullopt;
  if (png_sig_cmp(e, 0, 8) != 0 || std::memcmp(e + 12, "IHDR", 4) != 0) return std::nullopt;
  auto mot = [&e](int k) {
    return static_cast<std::uint32_t>(e[k]) << 24 | static_cast<std::uint32_t>(e[k + 1]) << 16 |
           static_cast<std::uint32_t>(e[k + 2]) << 8 | e[k + 3];
  };
  return TaillePng{mot(16), mot(20)};
}

Resultat<ImageRgba> lire_png_memoire(const std::vector<std::uint8_t>& octets, bool* trop_grande) {
  Contexte ctx;
  ctx.octets = octets.data();
  ctx.taille = octets.size();
  ctx.palette = true;
  auto image = decoder_image(ctx);
  if (trop_grande) *trop_grande = ctx.trop_grande;
  return image;
}

}  // namespace vartel

namespace vartel {

namespace {

struct Ecrivain {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Ecrivain() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

void ecrire_octets(png_structp png, png_bytep donnees, png_size_t n) {
  auto* ctx = static_cast<Contexte*>(png_get_io_ptr(png));
  if (ctx->sortie) ctx->sortie->append(reinterpret_cast<const char*>(donnees), n);
  else if (std::fwrite(donnees, 1, n, ctx->fichier) != n) erreur_systeme(png, errno);
}

void vider(png_structp png) {
  auto* ctx = static_cast<Contexte*>(png_get_io_ptr(png));
  if (ctx->fichier && std::fflush(ctx->fichier) != 0) erreur_systeme(png, errno);
}

bool encoder_lignes(png_structp png, png_infop info, const ImageRgba& image, png_bytepp lignes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, image.largeur, image.hauteur, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, lignes);
  png_write_end(png, nullptr);
  return true;
}

bool taille_coherente(const ImageRgba& image) {
  return image.largeur != 0 && image.hauteur != 0 &&
         image.pixels.size() == static_cast<std::size_t>(image.largeur) * image.hauteur * 4;
}

// Encodes into the context's file or memory; the encoder's text on failure.
Resultat<void> encoder(Contexte& ctx, const ImageRgba& image) {
  Ecrivain e;
  e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, sur_erreur, sur_avertissement);
  if (e.png) e.info = png_create_info_struct(e.png);
  if (!e.png || !e.info) return echec(std::string("mémoire insuffisante"));
  png_set_write_fn(e.png, &ctx, ecrire_octets, vider);
  std::vector<png_bytep> lignes(image.hauteur);
  for (std::uint32_t y = 0; y < image.hauteur; ++y)
    lignes[y] = const_cast<png_bytep>(image.pixels.data() + static_cast<std::size_t>(y) * image.largeur * 4);
  if (!encoder_lignes(e.png, e.info, image, lignes.data())) return echec(std::string(ctx.message));
  return {};
}

constexpr const char* kTailleIncoherente = "image sans pixels ou de taille incohérente";

}  // namespace

Resultat<std::string> encoder_png(const ImageRgba& image) {
  if (!taille_coherente(image)) return echec(std::string(kTailleIncoherente));
  std::string sortie;
  Contexte ctx;
  ctx.sortie = &sortie;
  VARTEL_PROPAGER(encoder(ctx, image));
  return sortie;
}

Resultat<void> ecrire_png(const std::string& chemin, const ImageRgba& image) {
  if (!taille_coherente(image)) return echec(std::string(kTailleIncoherente));
  std::unique_ptr<std::FILE, FermerFichier> fichier(std::fopen(chemin.c_str(), "wbe"));
  if (!fichier) return echec(std::string(texte_errno(errno)));
  Contexte ctx;
  ctx.fichier = fichier.get();
  VARTEL_PROPAGER(encoder(ctx, image));
  // A full disk may only show at close.
  if (std::fclose(fichier.release()) != 0) return echec(std::string(texte_errno(errno)));
  return {};
}

}  // namespace vartel
