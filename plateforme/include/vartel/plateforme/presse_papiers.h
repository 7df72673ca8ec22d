#pragma once
// The system clipboard: text and PNG images, a whole copy of every format it holds, and a
// number that changes at every write (ours included).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vartel/resultat.h"

namespace vartel::plateforme {

// One format of the clipboard as its owner gave it.
struct FormatPressePapiers {
  std::string cible;                 // the format's name, e.g. "UTF8_STRING", "image/png"
  std::string type;                  // the type the owner answered with (often == cible)
  int largeur_unite = 8;             // 8, 16 or 32 bits per item
  std::vector<std::uint8_t> octets;  // the items; 32-bit items as 4 bytes each, host order
  bool operator==(const FormatPressePapiers&) const = default;
};

// A copy of the whole clipboard, in the order its owner listed the formats.
struct InstantanePressePapiers {
  std::vector<FormatPressePapiers> formats;
  // False when a listed format could not be read (refused, too large): restoring then
  // gives back only the formats above.
  bool complet = true;
};

struct TextePressePapiers {
  std::string texte;   // UTF-8
  bool prive = false;  // the owner marked it secret ("x-kde-passwordManagerHint")
};

class PressePapiers {
 public:
  virtual ~PressePapiers() = default;
  // Changes at every change of the clipboard's owner, our own writes included; a write
  // returns only once the number counts it.
  virtual std::uint64_t numero_sequence() = 0;
  // How many times other programs have fetched our own content (a format, not the list
  // of formats): on X11 a paste fetches its text some time after the keys.
  virtual std::uint64_t lectures_servies() = 0;
  // The clipboard's text; an error when it holds none or its owner does not answer.
  virtual Resultat<TextePressePapiers> lire_texte() = 0;
  // The clipboard's PNG image; none when it holds no image.
  virtual Resultat<std::optional<std::vector<std::uint8_t>>> lire_image_png() = 0;
  // Takes the clipboard with this text (every text format). `prive` also offers
  // "x-kde-passwordManagerHint" = "secret" so clipboard managers keep no copy.
  virtual Resultat<void> ecrire_texte(std::string_view texte, bool prive = false) = 0;
  // A copy of every format; none when the clipboard cannot be read at all. An empty
  // clipboard gives an empty copy.
  virtual std::optional<InstantanePressePapiers> sauver() = 0;
  // Takes the clipboard with exactly the copy's formats, bytes and types.
  virtual Resultat<void> restaurer(const InstantanePressePapiers& copie) = 0;
};

// An owner thread on a display connection of its own; it serves our formats for as long as
// the object lives. Fails when no display can be opened or XFIXES is missing.
Resultat<std::unique_ptr<PressePapiers>> creer_presse_papiers();

}  // namespace vartel::plateforme
