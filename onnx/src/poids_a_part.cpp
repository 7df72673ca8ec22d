// Protobuf wire format, just enough to step over the raw data (field 9) of the tensors in
// ModelProto.graph (7): its initializers (5) and the tensor (5) of each attribute (5) of its
// nodes (1), or to move it to aligned places. Every other field is copied as it is.
#include "poids_a_part.h"

namespace vartel::onnx {

namespace {

constexpr std::uint64_t kGraphe = 7, kInitialiseur = 5, kNoeud = 1, kAttribut = 5, kTenseurAttribut = 5,
                        kDonneesBrutes = 9;
constexpr std::uint64_t kLongueur = 2;  // wire type of length-delimited fields

struct Champ {
  std::uint64_t numero = 0, type = 0;
  std::string_view entier;  // the whole field, tag included
  std::string_view valeur;  // a length-delimited field's payload
};

class Lecteur {
 public:
  explicit Lecteur(std::string_view octets) : reste_(octets) {}
  bool fini() const { return reste_.empty(); }

  // False on a malformed field.
  bool suivant(Champ& c) {
    const std::string_view debut = reste_;
    std::uint64_t tag = 0;
    if (!varint(tag)) return false;
    c.numero = tag >> 3;
    c.type = tag & 7;
    std::uint64_t n = 0;
    switch (c.type) {
      case 0:
        if (!varint(n)) return false;
        break;
      case 1:
        if (!sauter(8)) return false;
        break;
      case 5:
        if (!sauter(4)) return false;
        break;
      case kLongueur:
        if (!varint(n) || n > reste_.size()) return false;
        c.valeur = reste_.substr(0, n);
        reste_.remove_prefix(n);
        break;
      default:  // groups are not used by ONNX
        return false;
    }
    c.entier = debut.substr(0, debut.size() - reste_.size());
    return true;
  }

 private:
  std::string_view reste_;

  bool varint(std::uint64_t& v) {
    v = 0;
    for (int decalage = 0; decalage < 64 && !reste_.empty(); decalage += 7) {
      const auto b = static_cast<std::uint8_t>(reste_.front());
      reste_.remove_prefix(1);
      v |= static_cast<std::uint64_t>(b & 0x7f) << decalage;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool sauter(std::size_t n) {
    if (reste_.size() < n) return false;
    reste_.remove_prefix(n);
    return true;
  }
};

void ecrire_varint(std::string& o, std::uint64_t v) {
  while (v >= 0x80) {
    o.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  o.push_back(static_cast<char>(v));
}

void ecrire_message(std::string& o, std::uint64_t numero, const std::string& contenu) {
  ecrire_varint(o, numero << 3 | kLongueur);
  ecrire_varint(o, contenu.size());
  o += contenu;
}

// Copies a message field by field; `remplacer` rewrites the fields it recognises.
template <class F>
bool recopier(std::string_view message, std::string& o, F&& remplacer) {
  Lecteur l(message);
  Champ c;
  while (!l.fini()) {
    if (!l.suivant(c)) return false;
    bool fait = false;
    if (!remplacer(c, fait)) return false;
    if (!fait) o.append(c.entier);
  }
  return true;
}

bool tenseur(std::string_view message, std::string& o, std::optional<std::string_view>& brut) {
  return recopier(message, o, [&](const Champ& c, bool& fait) {
    if (c.numero == kDonneesBrutes && c.type == kLongueur) {
      brut = c.valeur;  // the last one counts, as for the parser
      fait = true;
    }
    return true;
  });
}

// The tensor field `numero` of a message rewritten without its raw data, noted in `bruts`.
bool champ_tenseur(const Champ& c, std::uint64_t numero, std::string& o,
                   std::vector<std::optional<std::string_view>>& bruts) {
  std::string t;
  std::optional<std::string_view> brut;
  if (!tenseur(c.valeur, t, brut)) return false;
  ecrire_message(o, numero, t);
  bruts.push_back(brut);
  return true;
}

bool attribut(std::string_view message, std::string& o, PoidsAPart& r) {
  bool vu = false;
  return recopier(message, o, [&](const Champ& c, bool& fait) {
    if (c.numero != kTenseurAttribut || c.type != kLongueur) return true;
    // A repeated message field is merged by the parser: one entry would not match.
    if (vu) return false;
    vu = fait = true;
    return champ_tenseur(c, kTenseurAttribut, o, r.attributs);
  });
}

bool noeud(std::string_view message, std::string& o, PoidsAPart& r) {
  return recopier(message, o, [&](const Champ& c, bool& fait) {
    if (c.numero != kAttribut || c.type != kLongueur) return true;
    std::string a;
    if (!attribut(c.valeur, a, r)) return false;
    ecrire_message(o, kAttribut, a);
    fait = true;
    return true;
  });
}

bool graphe(std::string_view message, std::string& o, PoidsAPart& r) {
  return recopier(message, o, [&](const Champ& c, bool& fait) {
    if (c.type != kLongueur) return true;
    if (c.numero == kInitialiseur) {
      fait = true;
      return champ_tenseur(c, kInitialiseur, o, r.initialiseurs);
    }
    if (c.numero != kNoeud) return true;
    std::string n;
    if (!noeud(c.valeur, n, r)) return false;
    ecrire_message(o, kNoeud, n);
    fait = true;
    return true;
  });
}

}  // namespace

std::optional<PoidsAPart> mettre_poids_a_part(std::span<const std::uint8_t> octets) {
  const std::string_view tout(reinterpret_cast<const char*>(octets.data()), octets.size());
  PoidsAPart r;
  bool vu = false;
  const bool lu = recopier(tout, r.modele, [&](const Champ& c, bool& fait) {
    if (c.numero != kGraphe || c.type != kLongueur) return true;
    if (vu) return false;  // merged by the parser
    vu = true;
    std::string g;
    if (!graphe(c.valeur, g, r)) return false;
    ecrire_message(r.modele, kGraphe, g);
    fait = true;
    return true;
  });
  if (!lu) return std::nullopt;
  return r;
}

// ---- aligned raw data

namespace {

// Messages on the way to a tensor are written with a five-byte length, patched once their
// content is written, so that every byte's final place is known as it is written.
constexpr std::uint64_t kChampBourrage = 0x1FFFF;  // unused by ONNX; skipped by parsers

class Aligneur {
 public:
  explicit Aligneur(std::size_t alignement) : alignement_(alignement) {}
  std::string o;

  bool modele(std::string_view message) {
    return unique(message, kGraphe, [&](std::string_view g) { return graphe(g); });
  }

 private:
  std::size_t alignement_;

  // `f` returns 1 when it wrote the field, 0 to copy it, -1 on a malformed message.
  template <class F>
  bool recopier_ici(std::string_view message, F&& f) {
    Lecteur l(message);
    Champ c;
    while (!l.fini()) {
      if (!l.suivant(c)) return false;
      const int r = f(c);
      if (r < 0) return false;
      if (r == 0) o.append(c.entier);
    }
    return true;
  }
  // The message field `numero`, rewritten by `f`; a second one would be merged by the parser.
  template <class F>
  bool unique(std::string_view message, std::uint64_t numero, F&& f) {
    bool vu = false;
    return recopier_ici(message, [&](const Champ& c) {
      if (c.numero != numero || c.type != kLongueur) return 0;
      if (vu) return -1;
      vu = true;
      return imbrique(numero, [&] { return f(c.valeur); });
    });
  }
  template <class F>
  int imbrique(std::uint64_t numero, F&& contenu) {
    ecrire_varint(o, numero << 3 | kLongueur);
    const std::size_t place = o.size();
    o.append(5, '\0');
    if (!contenu()) return -1;
    std::uint64_t n = o.size() - place - 5;
    for (int k = 0; k < 5; ++k, n >>= 7) o[place + static_cast<std::size_t>(k)] = static_cast<char>((n & 0x7f) | (k < 4 ? 0x80 : 0));
    return 1;
  }
  bool tenseur(std::string_view message) {
    std::optional<std::string_view> brut;
    if (!recopier_ici(message, [&](const Champ& c) {
          if (c.numero != kDonneesBrutes || c.type != kLongueur) return 0;
          brut = c.valeur;  // the last one counts, as for the parser
          return 1;
        }))
      return false;
    if (!brut) return true;
    std::string tete;
    ecrire_varint(tete, kDonneesBrutes << 3 | kLongueur);
    ecrire_varint(tete, brut->size());
    std::string bourrage;
    ecrire_varint(bourrage, kChampBourrage << 3 | kLongueur);
    const std::size_t fixe = bourrage.size() + 1;  // with a one-byte length
    const std::size_t debut = o.size() + fixe + tete.size();
    const std::size_t n = (alignement_ - debut % alignement_) % alignement_;
    if (n > 127) return false;
    ecrire_varint(bourrage, n);
    bourrage.append(n, '\0');
    o += bourrage;
    o += tete;
    o.append(*brut);
    return true;
  }
  bool attribut(std::string_view message) {
    return unique(message, kTenseurAttribut, [&](std::string_view t) { return tenseur(t); });
  }
  bool noeud(std::string_view message) {
    return recopier_ici(message, [&](const Champ& c) {
      if (c.numero != kAttribut || c.type != kLongueur) return 0;
      return imbrique(kAttribut, [&] { return attribut(c.valeur); });
    });
  }
  bool graphe(std::string_view message) {
    return recopier_ici(message, [&](const Champ& c) {
      if (c.type != kLongueur) return 0;
      if (c.numero == kInitialiseur) return imbrique(kInitialiseur, [&] { return tenseur(c.valeur); });
      if (c.numero == kNoeud) return imbrique(kNoeud, [&] { return noeud(c.valeur); });
      return 0;
    });
  }
};

}  // namespace

std::optional<std::string> aligner_poids(std::span<const std::uint8_t> octets, std::size_t alignement) {
  if (alignement == 0 || alignement > 128) return std::nullopt;
  Aligneur a(alignement);
  if (!a.modele(std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size()))) return std::nullopt;
  return std::move(a.o);
}

}  // namespace vartel::onnx
