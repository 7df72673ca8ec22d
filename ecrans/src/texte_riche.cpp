// Sections: colours · line classes (rules, lists, headings) · symbols and passages · parsing ·
// sections and wrapping · measuring and drawing.
#include "vartel/ecrans/texte_riche.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include <cfloat>

#include "vartel/core/unicode.h"
#include "cache_dispositions.h"
#include "vartel/ecrans/polices.h"

namespace vartel::ecrans {

namespace {

using core::decoder_point;

// Adding 0.5 makes the truncating cast round to nearest: 255 at 0.5 gives 128. The clamp comes
// first because casting a float outside the byte's range is undefined.
std::uint8_t canal(std::uint8_t valeur, float facteur) {
  float v = static_cast<float>(valeur) * facteur + 0.5f;
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// Alpha is scaled too, so a dimmed colour also becomes more transparent: 255 at 0.92 gives 235.
Couleur multiplier(Couleur c, float facteur) {
  return {canal(c.r, facteur), canal(c.g, facteur), canal(c.b, facteur), canal(c.a, facteur)};
}

// The search resumes after the inserted text, so a replacement is never scanned again. `motif`
// must not be empty, since an empty pattern is found at every position.
void remplacer_tout(std::string& texte, std::string_view motif, std::string_view par) {
  std::size_t pos = 0;
  while ((pos = texte.find(motif, pos)) != std::string::npos) {
    texte.replace(pos, motif.size(), par);
    pos += par.size();
  }
}

bool alphanumerique(char32_t point) { return core::est_alphabetique(point) || core::est_numerique(point); }

// Code points of the line with their byte offsets, for the look-behind of "_".
struct Point {
  char32_t valeur;
  std::size_t debut, fin;
};

// Offsets are half-open: "é*" gives [0, 2) then [2, 3). The loop relies on decoder_point moving
// `pos` forward at each call.
std::vector<Point> points_de(std::string_view ligne) {
  std::vector<Point> points;
  std::size_t pos = 0;
  while (pos < ligne.size()) {
    std::size_t debut = pos;
    char32_t p = decoder_point(ligne, pos);
    points.push_back({p, debut, pos});
  }
  return points;
}

// The three signs may be mixed, but a space disqualifies the line: "*-_" is a rule, "- - -" and
// "--" are not.
bool est_regle(std::string_view ligne) {
  return ligne.size() >= 3 && ligne.find_first_not_of("*-_") == std::string_view::npos;
}

// Walks back one character at a time: from the last byte to the character's first byte, then
// decodes forward to learn what it is.
std::string_view sans_blancs_fin(std::string_view ligne) {
  std::size_t fin = ligne.size();
  while (fin > 0) {
    std::size_t debut = fin - 1;
    while (debut > 0 && (static_cast<unsigned char>(ligne[debut]) & 0xC0) == 0x80) --debut;
    std::size_t lu = debut;
    char32_t p = decoder_point(ligne, lu);
    // A decode that does not end exactly at `fin` means the bytes there are not one whole
    // character, so trimming stops.
    if (lu != fin || !core::est_espace_blanc(p)) break;
    fin = debut;
  }
  return ligne.substr(0, fin);
}

// Leading white space removed; `octets` receives how many bytes went.
std::string_view sans_blancs_debut(std::string_view ligne, std::size_t& octets) {
  std::size_t debut = 0;
  while (debut < ligne.size()) {
    std::size_t suivant = debut;
    if (!core::est_espace_blanc(decoder_point(ligne, suivant))) break;
    debut = suivant;
  }
  octets = debut;
  return ligne.substr(debut);
}

// The order of the tests matters: the rule test precedes the passages, which would take "***" for
// style marks, and the empty case comes first, so later tests always have a character to look at.
LigneRiche classer(std::string_view brute) {
  // Trailing white space goes before the substitutions, leading white space after them.
  std::string substituee = substituer_symboles(sans_blancs_fin(brute));
  std::size_t en_tete = 0;
  // `ligne` is a view into `substituee`, which must stay unchanged until the passages are cut.
  std::string_view ligne = sans_blancs_debut(substituee, en_tete);

  LigneRiche sortie;
  // The indent counts bytes, not columns: two spaces give 8, and a tab gives 4.
  sortie.retrait = 4.0f * static_cast<float>(en_tete);
  if (ligne.empty()) {
    sortie.genre = GenreLigne::Vide;
    return sortie;
  }
  if (est_regle(ligne)) {
    sortie.genre = GenreLigne::Regle;
    return sortie;
  }
  // The index of the first other character is also the number of "#": "## Titre" gives 2 and the
  // scale 1.10. "#Titre" has no space and "###" has nothing after it, so both stay ordinary.
  std::size_t dieses = ligne.find_first_not_of('#');
  if (dieses != std::string_view::npos && dieses >= 1 && ligne[dieses] == ' ') {
    sortie.genre = GenreLigne::Titre;
    sortie.echelle = dieses == 1 ? 1.25f : 1.10f;
    sortie.passages = decouper_passages(core::rogner(ligne.substr(dieses)));
    return sortie;
  }
  // The space after the sign is required, so "*mot*" is left to the italic marks. A sign followed
  // by nothing has already lost its trailing space and is ordinary text.
  if (ligne.size() > 1 && (ligne.starts_with("- ") || ligne.starts_with("* ") || ligne.starts_with("+ "))) {
    sortie.genre = GenreLigne::Puce;
    sortie.passages = decouper_passages(ligne.substr(2));
    return sortie;
  }
  sortie.genre = GenreLigne::Ordinaire;
  sortie.passages = decouper_passages(ligne);
  return sortie;
}

}  // namespace

Couleur couleur_normale(Couleur texte) { return multiplier(texte, 0.92f); }
Couleur couleur_soulignement(Couleur texte) { return multiplier(texte, 0.5f); }

std::string substituer_symboles(std::string_view ligne) {
  std::string sortie(ligne);
  for (auto motif : {"\u2705", "\u2714", "\u2713"}) remplacer_tout(sortie, motif, "(oui)");
  for (auto motif : {"\u274C", "\u2717", "\u2718", "\u00D7"}) remplacer_tout(sortie, motif, "(non)");
  for (auto motif : {"\u21D2", "\u2192", "\u27A1"}) remplacer_tout(sortie, motif, "->");
  remplacer_tout(sortie, "\u26A0", "(!)");
  remplacer_tout(sortie, "\uFE0F", "");
  return sortie;
}

// Marks are switches and need no partner: an unclosed "**" makes the rest of the line bold, and
// nothing carries over to the next line. "a **b** c" gives "a ", a bold "b" and " c".
std::vector<Passage> decouper_passages(std::string_view ligne) {
  std::vector<Passage> passages;
  bool gras = false, italique = false;
  std::string courant;
  // Must run before a flag is flipped, because it stores the pending text with the current flags.
  // The clear puts the moved-from string back into a known state.
  auto fermer = [&] {
    if (!courant.empty()) passages.push_back({std::move(courant), gras, italique});
    courant.clear();
  };
  auto points = points_de(ligne);
  for (std::size_t i = 0; i < points.size(); ++i) {
    char32_t p = points[i].valeur;
    bool marque = p == U'*' || p == U'_';
    // Pairs are tested before single marks, so "***x" turns on bold, then italic. This also
    // precedes the word test below: "a__b" switches to bold inside a word.
    if (marque && i + 1 < points.size() && points[i + 1].valeur == p) {
      fermer();
      gras = !gras;
      ++i;
      continue;
    }
    // Keeps names such as "nom_de_fichier" intact. The exemption is for "_" only: the star in
    // "2*3" still switches italics. Neighbours are code points, so an accented letter counts as
    // one letter.
    if (p == U'_' && i > 0 && i + 1 < points.size() && alphanumerique(points[i - 1].valeur) &&
        alphanumerique(points[i + 1].valeur)) {
      courant.append(ligne.substr(points[i].debut, points[i].fin - points[i].debut));
      continue;
    }
    if (marque) {
      fermer();
      italique = !italique;
      continue;
    }
    courant.append(ligne.substr(points[i].debut, points[i].fin - points[i].debut));
  }
  fermer();
  return passages;
}

// A final newline adds no line: "a\n" gives one, "a\n\nb" gives three with an empty one in the
// middle, and empty text gives none.
std::vector<LigneRiche> analyser_texte_riche(std::string_view texte) {
  std::vector<LigneRiche> lignes;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t fin = texte.find('\n', debut);
    std::size_t suivant = fin == std::string_view::npos ? texte.size() : fin + 1;
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view ligne = texte.substr(debut, fin - debut);
    // Accepts Windows line ends by dropping one carriage return.
    if (ligne.ends_with('\r')) ligne.remove_suffix(1);
    lignes.push_back(classer(ligne));
    debut = suivant;
  }
  return lignes;
}

std::vector<Section> sections_de_ligne(const LigneRiche& ligne, float taille_corps, Couleur texte, Couleur puce) {
  std::vector<Section> sections;
  const float taille = taille_corps * ligne.echelle;
  const bool titre = ligne.genre == GenreLigne::Titre;
  // The bullet is a section of its own, so on such lines section indexes run one ahead of passage
  // indexes. It takes the body size rather than the line's scale.
  if (ligne.genre == GenreLigne::Puce) sections.push_back({"\u2022  ", taille_corps, false, false, false, puce});
  const Couleur normale = couleur_normale(texte);
  // French spacing over the whole line, whose runs may split "15" from " €".
  std::vector<std::string_view> textes;
  for (const Passage& p : ligne.passages) textes.push_back(p.texte);
  // Returns one string per run in the same order, which is what lets the loop pair them by index.
  // A no-break space is longer in UTF-8 than the plain one, so later offsets refer to these
  // strings and not to the passages.
  std::vector<std::string> dessines = insecables(textes);
  for (std::size_t i = 0; i < ligne.passages.size(); ++i) {
    const Passage& p = ligne.passages[i];
    Section s;
    s.texte = std::move(dessines[i]);
    s.taille = taille;
    s.gras = p.gras;
    s.italique = p.italique;
    // Bold is underlined in body text only; a heading already has the full colour throughout.
    s.souligne = p.gras && !titre;
    s.couleur = (p.gras || titre) ? texte : normale;
    sections.push_back(std::move(s));
  }
  return sections;
}

// Greedy wrapping over grapheme clusters, across section borders. Every cluster lands in exactly
// one row, and a row takes at least one, so even a width of zero ends.
std::vector<Rangee> envelopper(const std::vector<Section>& sections, float largeur_max, const Mesureur& mesure) {
  struct Grappe {
    std::size_t section, debut, fin;
    float largeur;
    bool blanc;
  };
  std::vector<Grappe> grappes;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    std::string_view texte = sections[s].texte;
    for (std::string_view g : core::grappes(texte)) {
      // Pointer subtraction turns the cluster back into an offset, which requires the views to
      // point into `texte` itself.
      std::size_t debut = static_cast<std::size_t>(g.data() - texte.data());
      std::size_t lu = 0;
      const char32_t point = decoder_point(g, lu);
      // No-break spaces are excluded here, so the spacing set by insecables is not used as a place
      // to break.
      const bool blanc = core::est_espace_blanc(point) && !insecable(point);
      grappes.push_back({s, debut, debut + g.size(), mesure(sections[s], g), blanc});
    }
  }

  std::vector<Rangee> rangees;
  // Rows are cut from the cluster list: [debut, fin) per row.
  std::size_t debut = 0;
  while (debut < grappes.size()) {
    float x = 0.0f;
    std::size_t fin = debut;
    std::size_t apres_blanc = 0;  // index after the last white space in the row, 0 for none
    while (fin < grappes.size()) {
      const Grappe& g = grappes[fin];
      // White space never starts a new row: it may hang past the edge, so the next row begins with
      // a visible cluster.
      if (fin > debut && !g.blanc && x + g.largeur > largeur_max) break;
      x += g.largeur;
      ++fin;
      if (g.blanc) apres_blanc = fin;
    }
    // Goes back to the last white space if the row was cut inside a word. With clusters of width 1
    // and a limit of 5, "abc def" stops before "e" at index 5 and returns to 4, giving "abc " and
    // "def". A word longer than the row has no such point and is split.
    if (fin < grappes.size() && apres_blanc > debut && apres_blanc < fin) fin = apres_blanc;

    Rangee rangee;
    float position = 0.0f;
    for (std::size_t i = debut; i < fin; ++i) {
      const Grappe& g = grappes[i];
      // Neighbouring clusters of one section merge into a single piece, so each piece can be drawn
      // with one text call.
      if (!rangee.morceaux.empty() && rangee.morceaux.back().section == g.section &&
          rangee.morceaux.back().fin == g.debut) {
        rangee.morceaux.back().fin = g.fin;
        rangee.morceaux.back().largeur += g.largeur;
      } else {
        rangee.morceaux.push_back({g.section, g.debut, g.fin, position, g.largeur});
      }
      position += g.largeur;
    }
    // Includes any trailing white space of the row.
    rangee.largeur = position;
    rangees.push_back(std::move(rangee));
    debut = fin;
  }
  return rangees;
}

namespace {

Face face_de(const Section& s) {
  if (s.gras) return s.italique ? Face::GrasseOblique : Face::Grasse;
  return s.italique ? Face::Oblique : Face::Reguliere;
}

// Uses the same face and size as dessiner_libelle; if the two differed, rows would be wrapped for
// widths other than those drawn.
float mesurer(const Section& s, std::string_view texte) {
  ImFont* f = police(face_de(s), s.taille);
  return f->CalcTextSizeA(s.taille, FLT_MAX, 0.0f, texte.data(), texte.data() + texte.size()).x;
}

// One line laid out at a width: its sections wrapped into rows.
struct LigneDisposee {
  GenreLigne genre = GenreLigne::Ordinaire;
  float retrait = 0.0f;
  std::vector<Section> sections;
  std::vector<Rangee> rangees;
  // Parallel to `rangees`: both are read with the same index when drawing.
  std::vector<float> hauteurs;  // of each row
  float plus_large = 0.0f, hauteur = 0.0f;
};

LigneDisposee disposer_ligne(const LigneRiche& ligne, float corps, Couleur texte, Couleur puce, float disponible) {
  LigneDisposee d;
  d.genre = ligne.genre;
  // Blank lines and rules keep no rows or height; afficher_texte_riche draws them from their kind
  // alone.
  if (ligne.genre == GenreLigne::Vide || ligne.genre == GenreLigne::Regle) return d;
  d.sections = sections_de_ligne(ligne, corps, texte, puce);
  d.retrait = retrait_borne(ligne.retrait, disponible);
  // The indent is taken off the width here and added back to each piece's position when drawing.
  d.rangees = envelopper(d.sections, disponible - d.retrait, mesurer);
  for (const Rangee& r : d.rangees) {
    float hauteur = 0.0f;
    // The largest section sets the height of its row, so the rows of one line can differ.
    for (const Morceau& m : r.morceaux) hauteur = std::max(hauteur, d.sections[m.section].taille);
    d.hauteurs.push_back(hauteur);
    d.hauteur += hauteur;
    d.plus_large = std::max(d.plus_large, r.largeur);
  }
  return d;
}

// One label: the wrapped rows drawn at the cursor, bottom-aligned, then the space they took.
void dessiner_libelle(const LigneDisposee& d) {
  const ImVec2 origine = ImGui::GetCursorScreenPos();
  ImDrawList* dessin = ImGui::GetWindowDrawList();
  const ImVec2 haut = dessin->GetClipRectMin(), bas = dessin->GetClipRectMax();
  // A label out of sight takes its room but emits nothing (a long answer has thousands).
  if (origine.y + d.hauteur >= haut.y && origine.y <= bas.y) {
    float y = origine.y;
    for (std::size_t i = 0; i < d.rangees.size(); ++i) {
      const float hauteur = d.hauteurs[i];
      // The same visibility test per row, for a long paragraph that is only partly in view; `y`
      // must still advance so that later rows keep their place.
      if (y + hauteur < haut.y || y > bas.y) {
        y += hauteur;
        continue;
      }
      for (const Morceau& m : d.rangees[i].morceaux) {
        const Section& s = d.sections[m.section];
        const char* debut = s.texte.data() + m.debut;
        // Aligns the bottoms: in a row of height 20, a section of size 16 starts 4 lower.
        ImVec2 position(origine.x + d.retrait + m.x, y + hauteur - s.taille);
        dessin->AddText(police(face_de(s), s.taille), s.taille, position, s.couleur.u32(), debut,
                        s.texte.data() + m.fin);
        if (s.souligne) {
          float ligne = y + hauteur;
          dessin->AddLine(ImVec2(position.x, ligne), ImVec2(position.x + m.largeur, ligne),
                          couleur_soulignement(s.couleur).u32(), 1.0f);
        }
      }
      y += hauteur;
    }
  }
  // Issued even when nothing was drawn, so the total height, and with it the scroll range, does
  // not depend on what is visible.
  ImGui::Dummy(ImVec2(d.retrait + d.plus_large, d.hauteur));
}

// A drawn share of an answer laid out at one width and in one look.
struct TexteDispose {
  // A copy of the text, because the cached layout outlives the call that supplied it.
  std::string source;
  float largeur = 0, corps = 0;
  Couleur texte, puce;
  std::vector<LigneDisposee> lignes;
  int cadre = 0;
  // Where the last line starts in `source`: it may still grow.
  std::size_t derniere_ligne = 0;
};

// `depuis` must be the start of a line, and `d.lignes` must hold exactly the lines before it.
// Width, size and colours must already be set, since each line is laid out with them.
void disposer_depuis(TexteDispose& d, std::string_view source, std::size_t depuis) {
  d.source.assign(source);
  for (const LigneRiche& ligne : analyser_texte_riche(source.substr(depuis)))
    d.lignes.push_back(disposer_ligne(ligne, d.corps, d.texte, d.puce, d.largeur));
  // After a final newline this is the end of the text, so a later extension parses only what was
  // added.
  const std::size_t fin = d.source.rfind('\n');
  d.derniere_ligne = fin == std::string::npos ? 0 : fin + 1;
}

const TexteDispose& texte_dispose(std::string_view source, float largeur, float corps, Couleur texte, Couleur puce) {
  static CacheDispositions<TexteDispose> cache;
  return cache.obtenir(
      source,
      [&](const TexteDispose& e) {
        // Colours belong to the key because they are stored in the laid-out sections: a change of
        // theme needs a new layout.
        return e.largeur == largeur && e.corps == corps && e.texte == texte && e.puce == puce;
      },
      [&](TexteDispose& d) {  // its last line and what follows laid out again
        // For "a\nb" growing to "a\nbc", `depuis` is 2 and one newline precedes it, so one line is
        // kept and "bc" is laid out again. This holds only if the new text begins with the same
        // bytes up to `depuis`.
        const std::size_t depuis = d.derniere_ligne;
        const auto avant = static_cast<std::size_t>(
            std::count(d.source.begin(), d.source.begin() + static_cast<std::ptrdiff_t>(depuis), '\n'));
        d.lignes.resize(std::min(avant, d.lignes.size()));
        disposer_depuis(d, source, depuis);
      },
      [&] {
        TexteDispose d;
        d.largeur = largeur;
        d.corps = corps;
        d.texte = texte;
        d.puce = puce;
        disposer_depuis(d, source, 0);
        return d;
      });
}

}  // namespace

// At most a third of the width: an indent of 120 in 300 becomes 100. The inner max keeps the
// bounds in order when the width is negative.
float retrait_borne(float retrait, float largeur) { return std::clamp(retrait, 0.0f, std::max(0.0f, largeur / 3.0f)); }

// Cuts at a newline if that keeps more than half the limit. With a limit of 100, a last newline at
// 80 gives 80 bytes; one at 30 would lose too much, so the cut falls near 100 instead.
std::string_view partie_affichee(std::string_view texte, std::size_t octets) {
  if (texte.size() <= octets) return texte;
  const std::size_t ligne = texte.rfind('\n', octets);
  if (ligne != std::string_view::npos && ligne > octets / 2) return texte.substr(0, ligne);
  // Moves back to the first byte of a character, so the cut never splits a UTF-8 sequence. Reading
  // at `fin` is valid because the text is longer than the limit.
  std::size_t fin = octets;
  while (fin > 0 && (static_cast<unsigned char>(texte[fin]) & 0xC0) == 0x80) --fin;
  return texte.substr(0, fin);
}

void afficher_texte_riche(std::string_view texte, Couleur couleur_texte, Couleur couleur_puce) {
  // The body size comes from the current font, so a caller changes the size of the whole text by
  // pushing another one.
  const float corps = ImGui::GetFontSize();
  const float largeur = ImGui::GetContentRegionAvail().x;
  // Laid out once per text and width: a 2 MB answer would take the panel down to a frame a
  // second. Past the share drawn, a last line says the text goes on.
  const std::string_view affiche = partie_affichee(texte, kRicheAffiche);
  const TexteDispose& d = texte_dispose(affiche, largeur, corps, couleur_texte, couleur_puce);
  for (const LigneDisposee& ligne : d.lignes) {
    switch (ligne.genre) {
      case GenreLigne::Vide:
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        break;
      case GenreLigne::Regle:
        ImGui::Separator();
        break;
      default:
        dessiner_libelle(ligne);
        break;
    }
  }
  if (affiche.size() < texte.size()) {
    // Parsed once, but laid out at each call, since width and colours can change. The text is one
    // non-empty line, so front() exists.
    static const std::vector<LigneRiche> kSuite = analyser_texte_riche("…");
    dessiner_libelle(disposer_ligne(kSuite.front(), corps, couleur_texte, couleur_puce, largeur));
  }
}

}  // namespace vartel::ecrans
