#pragma once
// A window that records the commands the App gives it, for the headless App tests.
#include <algorithm>
#include <string>
#include <vector>

#include "vartel/plateforme/fenetre.h"

namespace vartel::essais {

using vartel::plateforme::Point;

class FenetreEnregistreuse final : public vartel::plateforme::CommandesFenetre {
 public:
  std::vector<std::string> journal;
  std::optional<Point> curseur = Point{300, 150};
  float echelle = 1.5f;

  void fermer() override { journal.push_back("fermer"); }
  void visible(bool oui) override { journal.push_back(oui ? "visible" : "cachee"); }
  void position(Point p) override {
    journal.push_back("position " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
  }
  void taille(Point p) override {
    journal.push_back("taille " + std::to_string(int(p.x)) + "x" + std::to_string(int(p.y)));
  }
  void titre(const std::string& t) override { journal.push_back("titre " + t); }
  void focus() override { journal.push_back("focus"); }
  void plein_ecran(bool oui) override { journal.push_back(oui ? "plein" : "fenetre"); }
  void decorations(bool) override {}
  void sans_activation(bool oui) override { journal.push_back(oui ? "sans-activation" : "activation"); }
  void repeindre() override { journal.push_back("repeindre"); }
  void repeindre_dans(std::chrono::milliseconds d) override {
    journal.push_back("repeindre " + std::to_string(d.count()));
  }
  float pixels_par_point() const override { return echelle; }
  std::optional<Point> pointeur() const override { return curseur; }
  vartel::PoigneeRepeindre poignee_repeindre() override { return nullptr; }
  uintptr_t televerser_texture(const vartel::ImageRgba&) override { return 1; }
  void liberer_texture(uintptr_t) override {}

  bool contient(const std::string& c) const { return std::find(journal.begin(), journal.end(), c) != journal.end(); }
};

}  // namespace vartel::essais
