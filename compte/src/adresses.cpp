/*
 * Puts addresses together for the sign-in flows and checks the ones a service hands back. Query
 * parameters and fragment entries share one joining helper, which picks the separator from what
 * the address already holds. Names and values are appended as given; only segment_encode escapes
 * text.
 */
#include "vartel/compte/adresses.h"

#include "vartel/core/transport.h"

namespace vartel::compte {

namespace {

std::string joindre(std::string_view tete, char ouvrant, std::string_view nom, std::string_view valeur,
                    std::string_view queue) {
  std::string sortie(tete);
  size_t ouverture = tete.find(ouvrant);
  if (ouverture == std::string_view::npos) sortie += ouvrant;
  else if (!sortie.empty() && sortie.back() != ouvrant && sortie.back() != '&') sortie += '&';
  sortie.append(nom).append("=").append(valeur).append(queue);
  return sortie;
}

}  // namespace

std::string avec_parametre(std::string_view adresse, std::string_view nom, std::string_view valeur) {
  size_t diese = adresse.find('#');
  // With no '#', diese is npos and substr takes the whole address. Otherwise the parameter lands
  // before the fragment: "/p?a=1#x" plus b=2 gives "/p?a=1&b=2#x".
  std::string_view tete = adresse.substr(0, diese);
  std::string_view queue = diese == std::string_view::npos ? std::string_view{} : adresse.substr(diese);
  return joindre(tete, '?', nom, valeur, queue);
}

std::string avec_fragment(std::string_view adresse, std::string_view nom, std::string_view valeur) {
  return joindre(adresse, '#', nom, valeur, {});
}

std::string segment_encode(std::string_view texte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string sortie;
  for (unsigned char c : texte) {
    bool libre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (libre) {
      sortie += static_cast<char>(c);
    } else {
      sortie += '%';
      // Bytes are escaped one at a time, so the UTF-8 letter é (C3 A9) becomes "%C3%A9".
      sortie += kHex[c >> 4];
      sortie += kHex[c & 15];
    }
  }
  // "." and ".." would still be read as path steps.
  if (sortie == "." || sortie == "..") return sortie == "." ? "%2E" : "%2E%2E";
  return sortie;
}

bool adresse_service_sure(std::string_view adresse) {
  // Spaces, control bytes and DEL are refused before the general URL rule is consulted.
  for (unsigned char c : adresse)
    if (c <= 0x20 || c == 0x7f) return false;
  return core::allowed_url(adresse);
}

}  // namespace vartel::compte
