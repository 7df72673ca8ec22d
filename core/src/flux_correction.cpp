#include "vartel/core/flux_correction.h"

#include <algorithm>

#include "vartel/core/unicode.h"

namespace vartel::core {

namespace {

constexpr std::string_view kParagraphe = "§";

std::size_t decalage(std::string_view tout, std::string_view partie) {
  return static_cast<std::size_t>(partie.data() - tout.data());
}

// Where to resume a search for `motif` once `taille` bytes were searched without finding it.
std::size_t reprise(std::size_t taille, std::size_t debut, std::size_t motif) {
  return std::max(debut, taille + 1 > motif ? taille + 1 - motif : 0);
}

// The end of the text without a multi-byte sequence still waiting for its last bytes.
std::size_t sans_sequence_incomplete(std::string_view texte, std::size_t debut) {
  for (std::size_t recul = 1; recul <= 4 && recul <= texte.size() - debut; ++recul) {
    const auto octet = static_cast<unsigned char>(texte[texte.size() - recul]);
    if ((octet & 0xC0) == 0x80) continue;
    const std::size_t longueur = octet >= 0xF0 ? 4 : octet >= 0xE0 ? 3 : octet >= 0xC0 ? 2 : 1;
    return longueur > recul ? texte.size() - recul : texte.size();
  }
  return texte.size();
}

}  // namespace

std::size_t grapheme_count(std::string_view texte) { return grappes(texte).size(); }

std::string_view skip_graphemes(std::string_view texte, std::size_t n) {
  if (n == 0) return texte;
  const auto liste = grappes(texte);
  if (n >= liste.size()) return {};
  return texte.substr(decalage(texte, liste[n]));
}

StreamParser::StreamParser(std::string_view start_marker, std::string_view end_marker)
    : start_marker_(start_marker), end_marker_(end_marker) {}

bool StreamParser::chercher_debut() {
  if (debut_ != npos) return true;
  const std::size_t trouve = buffer_.find(start_marker_, debut_cherche_);
  if (trouve == npos) {
    debut_cherche_ = reprise(buffer_.size(), 0, start_marker_.size());
    return false;
  }
  debut_ = trouve;
  grappe_stable_ = corps();
  return true;
}

bool StreamParser::chercher_fin() {
  if (fin_ != npos) return true;
  const std::size_t depuis = std::max(corps(), fin_cherchee_);
  const std::size_t trouve = buffer_.find(end_marker_, depuis);
  if (trouve == npos) {
    fin_cherchee_ = reprise(buffer_.size(), corps(), end_marker_.size());
    return false;
  }
  fin_ = trouve;
  return true;
}

void StreamParser::suivre_paragraphes() {
  std::size_t pos = reprise(paragraphes_vus_, corps(), kParagraphe.size());
  for (std::size_t trouve; (trouve = buffer_.find(kParagraphe, pos)) != npos; pos = trouve + 1)
    dernier_paragraphe_ = trouve;
  paragraphes_vus_ = buffer_.size();
}

// True when the code points from the last verified point up to `fin_visible` certainly join the
// last cluster; the state then stands at `fin_visible`. Only the new bytes are looked at.
bool StreamParser::grappe_continue(std::size_t fin_visible) {
  if (!suite_valide_ || fin_visible < suite_verifiee_) return false;
  const std::string_view tout(buffer_.data(), fin_visible);
  SuiteGrappe suite = suite_;
  for (std::size_t pos = suite_verifiee_; pos < fin_visible;) {
    if (!suite.joint(decoder_point(tout, pos))) return false;
  }
  suite_ = suite;
  suite_verifiee_ = fin_visible;
  return true;
}

std::vector<StreamEvent> StreamParser::avancer_visible() {
  suivre_paragraphes();
  // The visible text only grows, and clusters before the last counted one never change, so only
  // the tail from that cluster on is walked again, and only once a boundary may have come.
  const std::size_t fin_visible =
      dernier_paragraphe_ != npos ? dernier_paragraphe_ : sans_sequence_incomplete(buffer_, grappe_stable_);
  if (grappe_continue(fin_visible)) return {};
  const std::string_view queue(buffer_.data() + grappe_stable_, fin_visible - grappe_stable_);
  const auto liste = grappes(queue);
  const uint64_t avant = grappes_avant_;
  const uint64_t n = avant + liste.size();
  suite_valide_ = !liste.empty();
  if (!liste.empty()) {
    grappe_stable_ += decalage(queue, liste.back());
    grappes_avant_ += liste.size() - 1;
    suite_ = SuiteGrappe::de(liste.back());
    suite_verifiee_ = fin_visible;
  }
  if (n <= emitted_) return {};
  const std::size_t saut = static_cast<std::size_t>(emitted_ - avant);
  emitted_ = n;
  const std::string_view nouveau = queue.substr(decalage(queue, liste[saut]));
  if (nouveau.empty()) return {};
  return {Delta{std::string(nouveau)}};
}

std::vector<StreamEvent> StreamParser::feed(std::string_view piece) {
  if (piece.empty()) return {};
  buffer_.append(piece);
  if (done_ || !chercher_debut()) return {};
  if (chercher_fin()) {
    done_ = true;
    return {Corrected{std::string(rogner(std::string_view(buffer_).substr(corps(), fin_ - corps())))}};
  }
  return avancer_visible();
}

std::vector<StreamEvent> StreamParser::finish() {
  std::vector<StreamEvent> evenements;
  const std::string_view tout(buffer_);
  const bool debut = chercher_debut();
  const bool fin = debut && chercher_fin();
  if (!done_) {
    std::string_view corrige = tout;
    if (fin)
      corrige = tout.substr(corps(), fin_ - corps());
    else if (debut)
      corrige = tout.substr(corps());
    evenements.push_back(Corrected{std::string(rogner(corrige))});
    done_ = true;
  }
  if (fin)
    evenements.push_back(Explanations{parse_explanations(tout.substr(fin_ + end_marker_.size()))});
  else
    evenements.push_back(Explanations{});
  return evenements;
}

}  // namespace vartel::core
