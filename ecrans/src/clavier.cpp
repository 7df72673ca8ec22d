#include "vartel/ecrans/clavier.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>

namespace vartel::ecrans {

namespace {

struct Element {
  ImGuiID id = 0;
  bool champ = false;
};

struct EtatClavier {
  bool ouvert = false;
  ClavierCadre touches;
  Couleur anneau;
  std::vector<Element> ordre;  // this frame's items, in drawing order
  ImGuiID focus = 0;        // the button, choice or link holding the focus
  bool focus_vu = false;    // drawn in this frame
  int rang = -1;            // the focused item's place in the order it was last drawn in
  ImGuiID champ_vise = 0;   // a field Tab moved to, which takes the keyboard at its next drawing
  ImGuiID a_montrer = 0;    // the item Tab moved to, scrolled into view at its next drawing
  bool defile = false;      // a scroll key was used in this frame
  bool suite = false;       // what this frame asked shows in the next one
};

EtatClavier& etat() {
  static EtatClavier e;
  return e;
}

int rang_de(const std::vector<Element>& ordre, ImGuiID id) {
  for (std::size_t i = 0; i < ordre.size(); ++i)
    if (ordre[i].id == id) return static_cast<int>(i);
  return -1;
}

// A 2-point line 2 points outside the item (within the spacing between items), clipped by
// the item's area grown by 5 so that an item at its area's edge keeps its whole ring.
void anneau(const EtatClavier& e, ImRect r) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImDrawList* dl = w->DrawList;
  const ImRect clip = w->ClipRect;
  dl->PushClipRect(ImVec2(clip.Min.x - 5, clip.Min.y - 5), ImVec2(clip.Max.x + 5, clip.Max.y + 5), false);
  dl->AddRect(ImVec2(r.Min.x - 2, r.Min.y - 2), ImVec2(r.Max.x + 2, r.Max.y + 2), e.anneau.u32(),
              ImGui::GetStyle().FrameRounding + 2.0f, 0, 2.0f);
  dl->PopClipRect();
}

void montrer_si_vise(EtatClavier& e, ImGuiID id, const ImRect& r) {
  if (e.a_montrer != id) return;
  e.a_montrer = 0;
  e.suite = true;
  ImGui::ScrollToRect(ImGui::GetCurrentWindow(), r);
}

// One Tab (or Shift+Tab, `arriere`), once the frame is drawn, so that only items drawn and
// enabled now are reached: the next one after the item holding the keyboard (a field being
// edited or just reached, else the focused button); after a focused item that went away
// (a button disabled by its own press), the one that took its place.
void tabuler(EtatClavier& e, bool arriere) {
  const auto& ordre = e.ordre;
  if (ordre.empty()) return;
  const int n = static_cast<int>(ordre.size());
  const ImGuiID actif = ImGui::GetActiveID();
  int ici = actif != 0 ? rang_de(ordre, actif) : -1;
  if (ici >= 0 && !ordre[static_cast<std::size_t>(ici)].champ) ici = -1;
  if (ici >= 0) ImGui::ClearActiveID();  // the field being edited lets the keyboard go
  if (ici < 0 && e.champ_vise != 0) ici = rang_de(ordre, e.champ_vise);
  if (ici < 0 && e.focus != 0) ici = rang_de(ordre, e.focus);
  int suivant;
  if (ici >= 0) {
    suivant = (ici + (arriere ? n - 1 : 1)) % n;
  } else if (e.rang >= 0) {
    suivant = arriere ? (std::min(e.rang, n) + n - 1) % n : std::min(e.rang, n - 1);
  } else {
    suivant = arriere ? n - 1 : 0;
  }
  const Element& cible = ordre[static_cast<std::size_t>(suivant)];
  e.focus = cible.champ ? 0 : cible.id;
  e.champ_vise = cible.champ ? cible.id : 0;
  e.a_montrer = cible.id;
  e.rang = suivant;
}

}  // namespace

ClavierCadre clavier_du_cadre(const std::vector<plateforme::Touche>& touches) {
  ClavierCadre c;
  for (const auto& t : touches) {
    const bool bord = t.code == "Home" || t.code == "End";
    if (t.alt || t.super || (t.ctrl && !bord)) continue;
    if (bord && t.ctrl) c.bords_ctrl = true;
    if (t.code == "Tab") c.tabulations += t.shift ? -1 : 1;
    if (!t.shift && !t.repetition && (t.code == "Enter" || t.code == "NumpadEnter" || t.code == "Space"))
      c.activer = true;
    if (t.code == "Home") c.defilement = Defilement::Debut;
    if (t.code == "End") c.defilement = Defilement::Fin;
    if (t.code == "PageUp") c.defilement = Defilement::PageHaut;
    if (t.code == "PageDown") c.defilement = Defilement::PageBas;
  }
  return c;
}

void debut_clavier(const ClavierCadre& touches, Couleur couleur) {
  EtatClavier& e = etat();
  e.ouvert = true;
  e.touches = touches;
  e.anneau = couleur;
  e.ordre.clear();
  e.focus_vu = false;
  e.defile = false;
  e.suite = false;
  // The pointer takes over: the ring goes until the next Tab.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
    e.focus = 0;
    e.rang = -1;
  }
}

void fin_clavier() {
  EtatClavier& e = etat();
  if (!e.ouvert) return;
  e.ouvert = false;
  if (!e.focus_vu) e.focus = 0;
  // Asked of items this frame did not draw: dropped.
  e.champ_vise = 0;
  e.a_montrer = 0;
  const int tabulations = e.touches.tabulations;
  for (int i = 0; i < std::abs(tabulations); ++i) tabuler(e, tabulations < 0);
  // The ring, the field's keyboard and the scroll to the item come with the next frame.
  if (tabulations != 0) e.suite = true;
}

void oublier_focus() {
  EtatClavier& e = etat();
  e.focus = 0;
  e.rang = -1;
  e.champ_vise = 0;
  e.a_montrer = 0;
}

bool focalisable() {
  const ImGuiID id = ImGui::GetItemID();
  if (id == 0 || (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled)) return false;
  return focalisable(id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
}

bool focalisable(ImGuiID id, ImVec2 min, ImVec2 max, bool premier_morceau) {
  EtatClavier& e = etat();
  if (!e.ouvert) return false;
  if (premier_morceau) e.ordre.push_back({id, false});
  if (id != e.focus) return false;
  e.focus_vu = true;
  const ImRect r(min, max);
  anneau(e, r);
  if (!premier_morceau) return false;
  e.rang = static_cast<int>(e.ordre.size()) - 1;
  montrer_si_vise(e, id, r);
  return e.touches.activer;
}

ImGuiID avant_champ(const char* libelle) {
  EtatClavier& e = etat();
  const ImGuiID id = ImGui::GetID(libelle);
  if (e.ouvert && e.champ_vise == id) {
    ImGui::SetKeyboardFocusHere();
    e.champ_vise = 0;
    e.suite = true;
  }
  return id;
}

void apres_champ(ImGuiID id) {
  EtatClavier& e = etat();
  if (!e.ouvert || (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled)) return;
  e.ordre.push_back({id, true});
  const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  montrer_si_vise(e, id, r);
  if (ImGui::GetActiveID() != id) return;
  e.rang = static_cast<int>(e.ordre.size()) - 1;
  anneau(e, r);
}

bool focus_sur_bouton() { return etat().focus != 0; }

bool defiler_au_clavier() {
  EtatClavier& e = etat();
  if (!e.ouvert || e.defile || e.touches.defilement == Defilement::Aucun) return false;
  // A field being edited keeps for its cursor Home and End (without Ctrl), and a multi-line
  // one every key; a one-line field leaves the pages to the view.
  if (const ImGuiID actif = ImGui::GetActiveID(); actif != 0) {
    const ImGuiInputTextState* champ = ImGui::GetInputTextState(actif);
    if (!champ) return false;
    if (champ->Flags & ImGuiInputTextFlags_Multiline) return false;
    const bool page = e.touches.defilement == Defilement::PageHaut || e.touches.defilement == Defilement::PageBas;
    if (!page && !e.touches.bords_ctrl) return false;
  }
  const float max = ImGui::GetScrollMaxY();
  if (max <= 0.0f) return false;
  e.defile = e.suite = true;
  const float y = ImGui::GetScrollY();
  const float page = std::max(ImGui::GetWindowHeight() - ImGui::GetTextLineHeightWithSpacing(), 1.0f);
  switch (e.touches.defilement) {
    case Defilement::Debut: ImGui::SetScrollY(0.0f); break;
    case Defilement::Fin: ImGui::SetScrollY(max); break;
    case Defilement::PageHaut: ImGui::SetScrollY(std::max(0.0f, y - page)); break;
    case Defilement::PageBas: ImGui::SetScrollY(std::min(max, y + page)); break;
    case Defilement::Aucun: break;
  }
  return true;
}

bool clavier_attend_cadre() { return etat().suite; }

}  // namespace vartel::ecrans
