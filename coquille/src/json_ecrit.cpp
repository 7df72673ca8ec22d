/*
 * Appends text to an output string as a quoted JSON string, byte by byte, so UTF-8 sequences pass
 * through unchanged.
 */
#include "json_ecrit.h"

namespace vartel::coquille {

void ecrire_chaine_json(std::string& sortie, std::string_view texte) {
  static constexpr char kHex[] = "0123456789abcdef";
  sortie += '"';
  for (char c : texte) {
    switch (c) {
      case '"': sortie += "\\\""; break;
      case '\\': sortie += "\\\\"; break;
      case '\b': sortie += "\\b"; break;
      case '\f': sortie += "\\f"; break;
      case '\n': sortie += "\\n"; break;
      case '\r': sortie += "\\r"; break;
      case '\t': sortie += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          sortie += "\\u00";
          sortie += kHex[(c >> 4) & 0xF];
          sortie += kHex[c & 0xF];
        } else {
          sortie += c;
        }
    }
  }
  sortie += '"';
}

}  // namespace vartel::coquille
