/*
 * Wraps Xlib for the X11 facilities: it opens connections, records protocol errors per connection,
 * wakes polling threads, and reads and converts window properties. The first connection installs
 * one error handler for the whole process; a trap then registers its display in a shared map,
 * where the handler finds it. Since Xlib reports errors late, traps sync before they register,
 * read or remove their entry. Property data travels as packed bytes with a type and a format,
 * which the conversion functions check before decoding.
 */
#include "commun.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "etat_processus.h"
#include "vartel/base/utf8.h"

namespace vartel::plateforme::x11 {

namespace {

// Process-wide: errors on a trapped connection are recorded, others are let go (never
// fatal: a window that vanished must not end the program).
int gestionnaire(Display* d, XErrorEvent* e) {
  // Runs while Xlib reads replies, often inside an XSync made by a trap, so no trap may hold this
  // mutex while it syncs. Only a slot still at 0 is filled, which keeps the first error and
  // ignores those it caused.
  auto& pieges = processus::erreurs_piegees();
  std::lock_guard garde(pieges.mutex);
  auto it = pieges.par_affichage.find(d);
  if (it != pieges.par_affichage.end() && it->second == 0) it->second = e->error_code;
  return 0;
}

}  // namespace

void FermerAffichage::operator()(Display* d) const {
  if (d) XCloseDisplay(d);
}

Affichage ouvrir_affichage() {
  // XInitThreads has to come before other Xlib calls, hence the one-time block ahead of the first
  // XOpenDisplay.
  std::call_once(processus::xlib_pret(), [] {
    XInitThreads();
    XSetErrorHandler(gestionnaire);
  });
  return Affichage(XOpenDisplay(nullptr));
}

PiegeErreurs::PiegeErreurs(Display* d) : d_(d) {
  // Errors from earlier requests arrive here, before the slot exists, so they are not blamed on
  // this trap. The map has one slot per display: traps on the same connection must not overlap.
  XSync(d_, False);
  auto& pieges = processus::erreurs_piegees();
  std::lock_guard garde(pieges.mutex);
  pieges.par_affichage[d_] = 0;
}

PiegeErreurs::~PiegeErreurs() {
  XSync(d_, False);
  auto& pieges = processus::erreurs_piegees();
  std::lock_guard garde(pieges.mutex);
  pieges.par_affichage.erase(d_);
}

int PiegeErreurs::erreur() {
  // Waits until the server has handled all requests sent so far; without it a failure could still
  // be on its way. The code is not reset, so a second call returns it again.
  XSync(d_, False);
  auto& pieges = processus::erreurs_piegees();
  std::lock_guard garde(pieges.mutex);
  return pieges.par_affichage[d_];
}

std::string PiegeErreurs::texte() {
  int code = erreur();
  if (code == 0) return {};
  char tampon[256] = {};
  XGetErrorText(d_, code, tampon, sizeof tampon);
  return tampon;
}

Reveil::Reveil() {
  // Non-blocking at both ends: sonner() cannot stall on a full pipe, and vider() stops once it is
  // empty. After a failure both ends are -1 and the methods do nothing.
  if (pipe2(tube_, O_CLOEXEC | O_NONBLOCK) != 0) tube_[0] = tube_[1] = -1;
}

Reveil::~Reveil() {
  for (int fd : tube_)
    if (fd >= 0) close(fd);
}

void Reveil::sonner() {
  char c = 1;
  if (tube_[1] >= 0) [[maybe_unused]] auto n = write(tube_[1], &c, 1);
}

void Reveil::vider() {
  char tampon[64];
  while (tube_[0] >= 0 && read(tube_[0], tampon, sizeof tampon) > 0) {
  }
}

// False creates the atom if the server does not know it yet.
Atom atome(Display* d, const char* nom) { return XInternAtom(d, nom, False); }

std::string nom_atome(Display* d, Atom a) {
  if (a == None) return {};
  char* n = XGetAtomName(d, a);
  if (!n) return {};
  std::string s(n);
  XFree(n);
  return s;
}

// Reads in chunks and deletes only at the end, by a separate request. Going over `plafond` also
// deletes when `supprimer` is set, and returns none rather than a truncated value.
std::optional<Propriete> lire_propriete(Display* d, Window w, Atom propriete, bool supprimer, std::size_t plafond,
                                        bool* depasse) {
  if (depasse) *depasse = false;
  Propriete p;
  long decalage = 0;  // in 32-bit units
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, reste = 0;
    unsigned char* donnees = nullptr;
    // Chunks of 1 MiB keep each reply small.
    if (XGetWindowProperty(d, w, propriete, decalage, 1 << 18, False, AnyPropertyType, &type, &format, &n, &reste,
                           &donnees) != Success)
      return std::nullopt;
    // No type means no property. If it vanished between two chunks, the bytes gathered so far are
    // returned.
    if (type == None) {
      if (donnees) XFree(donnees);
      return decalage == 0 ? std::nullopt : std::optional<Propriete>(std::move(p));
    }
    p.type = type;
    p.format = format;
    // Xlib hands 32-bit items over as longs, 8 bytes each on 64-bit Linux, but they are stored as
    // 4: three items count for 12 bytes.
    std::size_t taille = format == 32 ? n * 4 : n * (format / 8);
    if (p.octets.size() + taille > plafond) {
      if (donnees) XFree(donnees);
      if (supprimer) XDeleteProperty(d, w, propriete);
      if (depasse) *depasse = true;
      return std::nullopt;
    }
    if (format == 32) {
      const long* l = reinterpret_cast<const long*>(donnees);
      for (unsigned long i = 0; i < n; ++i) {
        std::uint32_t v = static_cast<std::uint32_t>(l[i]);
        auto* o = reinterpret_cast<const std::uint8_t*>(&v);
        p.octets.insert(p.octets.end(), o, o + 4);
      }
    } else if (taille) {
      p.octets.insert(p.octets.end(), donnees, donnees + taille);
    }
    if (donnees) XFree(donnees);
    // The offset counts 32-bit units: a full chunk of 1048576 bytes in format 8 advances it by
    // 262144.
    decalage += static_cast<long>(format == 32 ? n : taille / 4);
    if (reste == 0) break;
    // A chunk that does not end on a 32-bit boundary can only be the last one.
    if (format != 32 && taille % 4) break;
  }
  if (supprimer) XDeleteProperty(d, w, propriete);
  return p;
}

std::vector<std::uint32_t> valeurs_32(const Propriete& p) {
  std::vector<std::uint32_t> v;
  if (p.format != 32) return v;
  v.resize(p.octets.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), p.octets.data(), v.size() * 4);
  return v;
}

std::string latin1_vers_utf8(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else {
      // Two bytes are enough for Latin-1: 0xE9 becomes 0xC3 0xA9.
      r += static_cast<char>(0xc0 | (c >> 6));
      r += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return r;
}

std::string utf8_vers_latin1(std::string_view s) {
  std::string r;
  // The loop reads continuation bytes without checking bounds, so it relies on this repair to
  // leave whole sequences.
  std::string propre = utf8_valide(s);
  for (std::size_t i = 0; i < propre.size();) {
    unsigned char c = static_cast<unsigned char>(propre[i]);
    if (c < 0x80) {
      r += static_cast<char>(c);
      ++i;
    } else if ((c >> 5) == 6) {
      // 0xC3 0xA9 gives 0xE9, which fits; 0xC4 0x80 gives 0x100 and becomes '?'. Longer sequences
      // yield a single '?' per character.
      std::uint32_t cp = ((c & 0x1f) << 6) | (static_cast<unsigned char>(propre[i + 1]) & 0x3f);
      r += cp <= 0xff ? static_cast<char>(cp) : '?';
      i += 2;
    } else {
      r += '?';
      i += (c >> 4) == 14 ? 3 : 4;
    }
  }
  return r;
}

std::optional<std::string> texte_propriete(Display* d, const Propriete& p) {
  if (p.format != 8) return std::nullopt;
  std::string_view brut(reinterpret_cast<const char*>(p.octets.data()), p.octets.size());
  if (p.type == XA_STRING) return latin1_vers_utf8(brut);
  if (p.type == atome(d, "UTF8_STRING") || p.type == atome(d, "text/plain;charset=utf-8") ||
      p.type == atome(d, "TEXT") || p.type == atome(d, "text/plain"))
    return utf8_valide(brut);
  if (p.type == atome(d, "COMPOUND_TEXT")) {
    XTextProperty tp{const_cast<unsigned char*>(p.octets.data()), p.type, 8, p.octets.size()};
    char** liste = nullptr;
    int n = 0;
    // Negative results are failures; a positive one only counts characters that could not be
    // converted, and the list is still used.
    if (Xutf8TextPropertyToTextList(d, &tp, &liste, &n) < Success || !liste) return std::nullopt;
    std::string r;
    for (int i = 0; i < n; ++i) r += liste[i];
    XFreeStringList(liste);
    return utf8_valide(r);
  }
  return std::nullopt;
}

std::vector<long> en_longs(const std::vector<std::uint8_t>& octets) {
  // Up to three trailing bytes that do not fill an item are dropped: 10 bytes give 2 longs.
  std::vector<long> l(octets.size() / 4);
  for (std::size_t i = 0; i < l.size(); ++i) {
    std::uint32_t v;
    std::memcpy(&v, octets.data() + 4 * i, 4);
    l[i] = static_cast<long>(v);
  }
  return l;
}

}  // namespace vartel::plateforme::x11
