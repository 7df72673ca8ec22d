#pragma once
// What every X11 facility shares: owned display connections, trapping protocol errors per
// connection, property reading and text conversion.
#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vartel::plateforme::x11 {

struct FermerAffichage {
  void operator()(Display* d) const;
};
using Affichage = std::unique_ptr<Display, FermerAffichage>;

// A connection of its own to $DISPLAY; null when none can be opened.
Affichage ouvrir_affichage();

// Collects the protocol errors of one connection between its creation and `erreur()`
// (which syncs first), instead of Xlib's default of ending the process.
class PiegeErreurs {
 public:
  explicit PiegeErreurs(Display* d);
  ~PiegeErreurs();
  PiegeErreurs(const PiegeErreurs&) = delete;
  PiegeErreurs& operator=(const PiegeErreurs&) = delete;
  // The first error code caught (0: none).
  int erreur();
  std::string texte();  // the server's text for that error

 private:
  Display* d_;
};

// A pipe that wakes a facility's thread out of its poll.
class Reveil {
 public:
  Reveil();
  ~Reveil();
  Reveil(const Reveil&) = delete;
  Reveil& operator=(const Reveil&) = delete;
  void sonner();  // from any thread
  void vider();   // by the woken thread
  int fd() const { return tube_[0]; }

 private:
  int tube_[2] = {-1, -1};
};

Atom atome(Display* d, const char* nom);
std::string nom_atome(Display* d, Atom a);

struct Propriete {
  Atom type = None;
  int format = 0;                    // 8, 16 or 32
  std::vector<std::uint8_t> octets;  // 32-bit items as 4 bytes each
  std::size_t elements() const { return format == 0 ? 0 : octets.size() / (format / 8); }
};

// The whole property (up to `plafond` bytes); none when absent or larger (then `depasse`
// is set). `supprimer` deletes it once read.
std::optional<Propriete> lire_propriete(Display* d, Window w, Atom propriete, bool supprimer = false,
                                        std::size_t plafond = 64u << 20, bool* depasse = nullptr);
std::vector<std::uint32_t> valeurs_32(const Propriete& p);

// The property's text: UTF-8 as is, STRING from Latin-1; invalid UTF-8 repaired.
std::optional<std::string> texte_propriete(Display* d, const Propriete& p);
std::string latin1_vers_utf8(std::string_view octets);
std::string utf8_vers_latin1(std::string_view utf8);

// Bytes of a property as Xlib wants them for XChangeProperty (32-bit items as longs).
std::vector<long> en_longs(const std::vector<std::uint8_t>& octets);

}  // namespace vartel::plateforme::x11
