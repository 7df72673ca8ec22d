#pragma once
// Layouts kept from frame to frame: a text laid out once at a width is drawn from its rows
// until it or the width changes, so an unchanged frame costs no layout. An entry not drawn
// for a while (the text left the screen) goes, and so do the oldest past a few.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace vartel::ecrans {

// `T` holds `std::string source` (the text as given) and `int cadre` (the last frame it was
// drawn in), and compares its other keys with `meme_cle`.
template <class T>
class CacheDispositions {
 public:
  // The entry of exactly this text, else one whose text is a start of it (a streamed answer
  // that grew: the caller keeps what it can), else none; the one returned is marked drawn.
  template <class Cle>
  T* trouver(std::string_view source, const Cle& meme_cle, bool& exacte) {
    const int cadre = ImGui::GetFrameCount();
    std::erase_if(entrees_, [cadre](const T& e) { return cadre - e.cadre > kCadresOubli; });
    T* debut = nullptr;
    for (T& e : entrees_) {
      if (!meme_cle(e)) continue;
      if (e.source == source) {
        e.cadre = cadre;
        exacte = true;
        return &e;
      }
      if (e.source.size() < source.size() && source.starts_with(e.source) &&
          (!debut || e.source.size() > debut->source.size()))
        debut = &e;
    }
    exacte = false;
    if (debut) debut->cadre = cadre;
    return debut;
  }
  // The entry of this text: kept, grown (`grandir` lays out what follows the start it holds),
  // or made by `creer`.
  template <class Cle, class Grandir, class Creer>
  const T& obtenir(std::string_view source, const Cle& meme_cle, const Grandir& grandir, const Creer& creer) {
    bool exacte = false;
    T* d = trouver(source, meme_cle, exacte);
    if (d && !exacte) grandir(*d);
    return d ? *d : ajouter(creer());
  }
  T& ajouter(T entree) {
    if (entrees_.size() >= kEntrees)
      entrees_.erase(std::min_element(entrees_.begin(), entrees_.end(),
                                      [](const T& a, const T& b) { return a.cadre < b.cadre; }));
    entree.cadre = ImGui::GetFrameCount();
    entrees_.push_back(std::move(entree));
    return entrees_.back();
  }

 private:
  static constexpr int kCadresOubli = 120;
  static constexpr std::size_t kEntrees = 24;
  std::vector<T> entrees_;
};

}  // namespace vartel::ecrans
