/*
 * Answers a window's commands without a screen: a command appends a short text to one shared
 * journal, in call order, while queries answer from public fields that a test sets beforehand.
 * Nothing links the two, so `focus()` is recorded but does not make `focalisee()` true. Texture
 * calls and the repaint handle leave no entry.
 */
#pragma once
// A window that records the commands the App gives it, for headless frames.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vartel/plateforme/fenetre.h"

namespace vartel::essais {

using vartel::plateforme::Point;

struct RepeindreMuet final : vartel::Repeindre {
  void demander() override {}
};

class FenetreEnregistreuse final : public vartel::plateforme::CommandesFenetre {
 public:
  std::vector<std::string> journal;
  std::optional<Point> curseur = Point{300, 150};
  float echelle = 1.5f;
  bool a_le_clavier = false;  // what `focalisee` answers

  void fermer() override { journal.push_back("fermer"); }
  void visible(bool oui) override { journal.push_back(oui ? "visible" : "cachee"); }
  void position(Point p) override {
    // The cast drops the fraction toward zero: a point at 10.9, 20.2 is recorded as "position
    // 10,20".
    journal.push_back("position " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
  }
  void taille(Point p) override {
    journal.push_back("taille " + std::to_string(int(p.x)) + "x" + std::to_string(int(p.y)));
  }
  void titre(const std::string& t) override { journal.push_back("titre " + t); }
  void focus() override { journal.push_back("focus"); }
  bool focalisee() const override { return a_le_clavier; }
  void plein_ecran(bool oui) override { journal.push_back(oui ? "plein" : "fenetre"); }
  void decorations(bool oui) override { journal.push_back(oui ? "decorations" : "sans-decorations"); }
  void sans_activation(bool oui) override { journal.push_back(oui ? "sans-activation" : "activation"); }
  void repeindre() override { journal.push_back("repeindre"); }
  void repeindre_dans(std::chrono::milliseconds d) override {
    // Same word as `repeindre()` plus the delay, so 250 ms gives "repeindre 250".
    journal.push_back("repeindre " + std::to_string(d.count()));
  }
  float pixels_par_point() const override { return echelle; }
  std::optional<Point> pointeur() const override { return curseur; }
  // A real, silent handle: request threads call it.
  vartel::PoigneeRepeindre poignee_repeindre() override { return std::make_shared<RepeindreMuet>(); }
  // Every upload gets id 1, so ids cannot tell two textures apart.
  uintptr_t televerser_texture(const vartel::ImageRgba&) override { return 1; }
  void liberer_texture(uintptr_t) override {}

  // Compares whole entries, not parts: after "titre Compte", asking for "titre" answers false.
  bool contient(const std::string& c) const { return std::find(journal.begin(), journal.end(), c) != journal.end(); }
};

}  // namespace vartel::essais
