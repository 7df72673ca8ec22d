/*
 * Gives the desktop doubles their behaviour on plain containers and counters. A test fills the
 * public fields, lets the code under test call the interface, then reads back what was recorded.
 * Optional error fields make calls fail on demand, and hooks let the test play the other program
 * in the middle of a call. What a failed call leaves behind differs from one double to the next,
 * so the order of recording and checking matters.
 */
#include "vartel/plateforme/test/doubles_bureau.h"

#include <algorithm>

namespace vartel::plateforme::test {

Resultat<void> RaccourcisFactices::enregistrer(const Raccourci& raccourci) {
  // Logged before the checks, so refused registrations appear in appels too.
  appels.push_back("+" + texte_stocke(raccourci));
  if (!index_touche(raccourci.touche)) return echec("Unknown VKCode for " + raccourci.touche);
  if (pris_ailleurs.count(raccourci.identifiant()))
    return echec("HotKey already registered: " + texte_stocke(raccourci));
  enregistres.insert(raccourci.identifiant());
  return {};
}

Resultat<void> RaccourcisFactices::desenregistrer(const Raccourci& raccourci) {
  appels.push_back("-" + texte_stocke(raccourci));
  // Removing a combination that was not registered changes nothing and still succeeds.
  enregistres.erase(raccourci.identifiant());
  return {};
}

bool RaccourcisFactices::presser(const Raccourci& raccourci) {
  if (!enregistres.count(raccourci.identifiant())) return false;
  // The press is sent before the repaint is asked for; the repaint handle may be null.
  pressions_.envoyer({raccourci.identifiant()});
  if (repeindre_) repeindre_->demander();
  return true;
}

Resultat<void> ClavierFactice::relacher_modificateurs() {
  if (erreur) return echec(*erreur);
  envois.push_back("relacher");
  // With keys held, the failure comes after "relacher" was recorded, whereas erreur fails the call
  // without a trace.
  if (touches_tenues) return echec(std::string("touches encore enfoncées"));
  return {};
}

Resultat<void> ClavierFactice::envoyer_ctrl_touche(char lettre) {
  if (erreur) return echec(*erreur);
  envois.push_back(std::string("ctrl+") + lettre);
  // Runs after the recording, so the hook already finds this key in envois.
  if (sur_ctrl) sur_ctrl(lettre);
  return {};
}

Resultat<void> ClavierFactice::envoyer_effacer() {
  if (erreur) return echec(*erreur);
  envois.push_back("effacer");
  if (sur_effacer) sur_effacer();
  return {};
}

namespace {
// The pointer leads into the caller's vector and is valid only until that vector changes.
const FormatPressePapiers* chercher(const std::vector<FormatPressePapiers>& formats, std::string_view cible) {
  auto it = std::find_if(formats.begin(), formats.end(), [&](const auto& f) { return f.cible == cible; });
  return it == formats.end() ? nullptr : &*it;
}

std::vector<FormatPressePapiers> formats_texte(std::string_view texte) {
  std::vector<std::uint8_t> octets(texte.begin(), texte.end());
  return {{"UTF8_STRING", "UTF8_STRING", 8, octets}, {"text/plain;charset=utf-8", "text/plain;charset=utf-8", 8, octets}};
}
}  // namespace

std::optional<std::string> PressePapiersFactice::texte() const {
  auto f = chercher(formats, "UTF8_STRING");
  if (!f) return std::nullopt;
  return std::string(f->octets.begin(), f->octets.end());
}

Resultat<TextePressePapiers> PressePapiersFactice::lire_texte() {
  // Runs before the state is looked at, so the hook can change the text or the availability that
  // this same read reports.
  if (sur_lecture) sur_lecture();
  if (indisponible) return echec(*indisponible);
  auto t = texte();
  if (!t) return echec(std::string("pas de texte"));
  return TextePressePapiers{*t, prive};
}

Resultat<std::optional<std::vector<std::uint8_t>>> PressePapiersFactice::lire_image_png() {
  if (indisponible) return echec(*indisponible);
  auto f = chercher(formats, "image/png");
  // A missing image is a success with an empty value, while lire_texte treats missing text as an
  // error.
  if (!f) return std::optional<std::vector<std::uint8_t>>{};
  return std::optional<std::vector<std::uint8_t>>{f->octets};
}

Resultat<void> PressePapiersFactice::ecrire_texte(std::string_view t, bool p) {
  if (indisponible) return echec(*indisponible);
  formats = formats_texte(t);
  // The hint is stored as a format of its own, so it travels with a saved copy and lets restaurer
  // work out prive again.
  if (p) formats.push_back({"x-kde-passwordManagerHint", "x-kde-passwordManagerHint", 8, {'s', 'e', 'c', 'r', 'e', 't'}});
  prive = p;
  ++sequence;
  return {};
}

std::optional<InstantanePressePapiers> PressePapiersFactice::sauver() {
  if (indisponible) return std::nullopt;
  ++sauvegardes;
  return InstantanePressePapiers{formats, true};
}

Resultat<void> PressePapiersFactice::restaurer(const InstantanePressePapiers& copie) {
  if (indisponible) return echec(*indisponible);
  formats = copie.formats;
  prive = chercher(formats, "x-kde-passwordManagerHint") != nullptr;
  // Restoring counts as a write: from 1, ecrire_texte moves the sequence to 2 and restaurer to 3,
  // never back to 1.
  ++sequence;
  ++restaurations;
  return {};
}

// Ignores indisponible: the other program can write even while our own calls fail.
void PressePapiersFactice::ecrit_par_autre(std::string_view t) {
  formats = formats_texte(t);
  prive = false;
  ++sequence;
}

Resultat<std::optional<std::string>> SelectionPrimaireFactice::lire(IdFenetre fenetre) {
  ++lectures;
  if (erreur) return echec(*erreur);
  // Window 0 is refused explicitly, because it would otherwise match a proprietaire left at its
  // default of 0.
  if (fenetre == 0 || fenetre != proprietaire) return std::optional<std::string>{};
  return texte;
}

std::optional<std::string> FenetresFactices::titre(IdFenetre f) {
  auto it = fenetres.find(f);
  return it == fenetres.end() ? std::nullopt : it->second.titre;
}

std::optional<long> FenetresFactices::processus(IdFenetre f) {
  auto it = fenetres.find(f);
  return it == fenetres.end() ? std::nullopt : it->second.pid;
}

std::optional<std::string> FenetresFactices::executable(long pid) {
  // Several windows may share a pid; the one with the lowest identifier answers.
  for (auto& [id, f] : fenetres)
    if (f.pid == pid) return f.exe;
  return std::nullopt;
}

std::optional<bool> FenetresFactices::privilege_superieur(long pid) {
  for (auto& [id, f] : fenetres)
    if (f.pid == pid) return f.privilege_superieur;
  return std::nullopt;
}

bool FenetresFactices::est_terminal(IdFenetre f) {
  auto it = fenetres.find(f);
  return it != fenetres.end() && it->second.terminal;
}

bool FenetresFactices::activer(IdFenetre f) {
  // Refused attempts are recorded too.
  activations.push_back(f);
  if (refuser_activation || !fenetres.count(f)) return false;
  // With a hook set, avant is left alone: the hook must change it if the window is to come in
  // front.
  if (sur_activer)
    sur_activer(f);
  else
    avant = f;
  return true;
}

Resultat<void> NotificationsFactices::montrer(const Notification& n) {
  if (erreur) return echec(*erreur);
  montrees.push_back(n);
  return {};
}

}  // namespace vartel::plateforme::test
