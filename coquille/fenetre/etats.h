#pragma once
// The state of the view on screen: one record per view in one tagged union, the window
// context lent to the views, and the records of the review and of the guided tour.
//
// Sections: window context · zone capture · per-view records · review · tour · the union.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fenetre/compte_vue.h"
#include "gestes/selection.h"
#include "gestes/touches_panneau.h"
#include "taches/taches.h"
#include "vartel/base/canal.h"
#include "vartel/base/image_rgba.h"
#include "vartel/core/journal.h"
#include "vartel/core/requete.h"
#include "vartel/core/statistiques.h"
#include "vartel/ecrans/bulle_visite.h"
#include "vartel/ecrans/ecran_reviser.h"
#include "vartel/plateforme/fenetre.h"
#include "vues/vues.h"

namespace vartel::coquille {

// ---- window context

inline constexpr uint8_t kAucuneVue = 255;

struct ContexteFenetre {
  std::optional<std::string> statut;
  std::optional<FenetreCapturee> capturee;
  TouchesPanneau touches;
  plateforme::CommandesFenetre* ctx = nullptr;  // set for each frame by the App
  // The App's shortcuts and the changes the settings screen posts to it; none in the preview.
  const RegistreRaccourcis* raccourcis = nullptr;
  FileRaccourcis* raccourcis_en_attente = nullptr;
  bool sombre = false;
  bool fermer = false;
  bool visible = false;  // as last commanded
  bool redimensionner = false;
  // Shown again as a view opened by a gesture is: raised, at the pointer, focused.
  bool reafficher = false;
  uint8_t vue_demandee = kAucuneVue;
  // The preview: views are entered and ticked without any background work (no catch-up,
  // no mastery fetch, no account load), so the run touches neither network nor files.
  bool apercu = false;

  PoigneeRepeindre repeindre() const { return ctx ? ctx->poignee_repeindre() : PoigneeRepeindre(); }
  // Shows or hides the window, keeping `visible` (what the loop's pace depends on) in step.
  void montrer(bool oui) {
    if (ctx) ctx->visible(oui);
    visible = oui;
  }
};

// ---- zone capture

namespace zone {
struct Aucune {};
struct Attente {
  std::chrono::steady_clock::time_point echeance;
};
struct Selection {
  ImageRgba image;
  uintptr_t texture = 0;  // uploaded at the first overlay frame
  std::optional<plateforme::Point> debut, fin;
};
}  // namespace zone
using EtapeZone = std::variant<zone::Aucune, zone::Attente, zone::Selection>;

// ---- per-view records

struct EtatCorriger {
  std::optional<Recepteur<Evenement>> recepteur;
  std::string texte, resultat;
  std::vector<core::Explanation> changements;
  std::string texte_soumis;
  std::optional<std::string> erreur;
  bool en_cours = false;
  bool focus_saisie = false;
  uint8_t langue = 2;  // 0 French, 1 English, 2 not yet known
};

struct EtatTraduire {
  std::optional<Recepteur<Evenement>> recepteur;
  std::string texte, resultat;
  std::optional<std::string> erreur;
  bool depuis_capture = false;
  bool en_cours = false;
  std::optional<core::Lang> cible;
};

struct EtatReformuler {
  std::optional<Recepteur<Evenement>> recepteur;
  std::string texte, consigne, resultat;
  std::optional<std::string> erreur;
  bool depuis_capture = false;
  bool en_cours = false;
  core::Channel canal = core::Channel::Libre;
  core::Tone ton = core::Tone::Shorter;
};

// The OCR worker's one answer: the recognised text, or a failure text.
using ResultatOcr = Resultat<std::string>;

struct EtatImage {
  std::optional<Recepteur<ResultatOcr>> recepteur_ocr;
  std::optional<Recepteur<Evenement>> recepteur;
  EtapeZone capture = zone::Aucune{};
  std::string texte_lu, resultat;
  std::optional<std::string> erreur;
  bool sans_image = false;
  // The clipboard's image was past the size a reading takes: the view says so instead.
  bool image_trop_grande = false;
};

struct EtatQuestion {
  std::optional<Recepteur<Evenement>> recepteur;
  std::vector<Evenement> historique;
  std::string saisie;
  std::optional<std::string> erreur;
  bool focus_saisie = false;
};

namespace maitrise {
struct Aucune {};
struct Compte {
  Maitrise figures;
};
struct Appareil {
  core::MasterySummary figures;
};
}  // namespace maitrise
using SourceMaitrise = std::variant<maitrise::Aucune, maitrise::Compte, maitrise::Appareil>;

struct EtatJournal {
  SourceMaitrise maitrise = maitrise::Aucune{};
  std::optional<Recepteur<std::optional<Maitrise>>> recepteur;  // the account figure, when fetched
  std::vector<core::JournalEntry> entrees;
  std::vector<core::RuleTrend> tendances;
};

struct EtatReglages {
  std::string saisie_dictionnaire, exemples;
  std::optional<std::string> erreur_raccourci, erreur_touche;
  uint8_t touche_captee = 2;  // 0 validate, 1 close, 2 none
  core::Channel canal = core::Channel::Whatsapp;
  uint8_t geste_capte = 255;
};

// ---- review

using ecrans::Revision;

// ---- tour

struct EtapeVisite {
  std::string texte;
  std::string titre;
  uint8_t vue = kAucuneVue;
};

struct EtatEcran;

struct Visite {
  std::vector<EtapeVisite> etapes;
  std::optional<float> hauteur_bulle;
  size_t index = 0;
  size_t total = 4;
  bool finie = false;
  size_t index_en_cache = 0;
  std::unique_ptr<EtatEcran> ecran_en_cache;

  // The four steps; the last names the corriger shortcut as shown (`raccourci_corriger`).
  static Visite nouvelle(std::string_view raccourci_corriger);
  // Builds and enters the screen of the current step when it is not cached yet.
  void ecran_etape(ContexteFenetre& fenetre);
  // The bubble's answer of the frame; Enter with no field focused acts as "Suivant".
  void action(ecrans::ActionBulle action, bool entree_libre, ContexteFenetre& fenetre);
  // The next step, or the end after the last. Steps stay put without a data folder.
  void suivante(ContexteFenetre& fenetre);
  // Marks the tour done ("visite-vue" in the data folder); `fermer` also hides the window.
  // Without a data folder nothing is marked and only the hide is done.
  void terminer(ContexteFenetre& fenetre, bool fermer);
};

// ---- the union, in view order

using VarianteEcran = std::variant<EtatCorriger, EtatTraduire, EtatReformuler, EtatImage, EtatQuestion, EtatJournal,
                                   Revision, EtatReglages, EtatCompte, EtatAccueil, Visite>;

struct EtatEcran {
  VarianteEcran v;

  // The empty state of a view.
  static EtatEcran nouveau(Vue vue);
  Vue vue() const { return static_cast<Vue>(v.index()); }
  // The window must not take the keyboard while a gesture works on a captured text.
  bool sans_clavier() const;

  template <class T>
  T* si() {
    return std::get_if<T>(&v);
  }
  template <class T>
  const T* si() const {
    return std::get_if<T>(&v);
  }
};

// The title part of the view the state belongs to.
std::string_view titre_ecran(const EtatEcran& etat);
// The inner size the window must have now.
plateforme::Point taille_fenetre(const EtatEcran& etat, Vue vue);

}  // namespace vartel::coquille
