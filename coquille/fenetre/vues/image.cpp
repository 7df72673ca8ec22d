// The image view: a screen zone traced over a copy of the desktop (zone_capture,
// superposition_zone) or the clipboard's image (sources_image) is read on this computer,
// then the recognised text goes to the service; "Copier" copies the answer.
#include "fenetre/vues/commun.h"
#include "fenetre/vues/sources_image.h"
#include "fenetre/vues/superposition_zone.h"
#include "fenetre/vues/etapes.h"
#include "fenetre/vues/zone_capture.h"
#include "vartel/base/fils.h"
#include "vartel/core/unicode.h"
#include "vartel/ecrans/corps_gestes.h"
#include "vartel/ecrans/polices.h"

namespace vartel::coquille::vues {

namespace {

// The OCR worker's one answer: a failure, nothing read, or the text that goes on to the service.
void recevoir_lecture(EtatImage& e, ContexteFenetre& fenetre) {
  auto recu = e.recepteur_ocr->essayer_recevoir();
  if (recu.ok()) {
    e.recepteur_ocr.reset();
    if (!recu->ok()) {
      e.erreur = core::borne_texte(recu->erreur());
    } else if (core::rogner(**recu).empty()) {
      e.erreur = "Aucun texte reconnu dans cette image.";
    } else {
      e.texte_lu = **recu;
      auto [envoi, recepteur] = canal<Evenement>();
      lancer_fil("tâche image", [liaison = Liaison{std::move(envoi), fenetre.repeindre()}, texte = e.texte_lu]() mutable {
        tache_image(std::move(liaison), std::move(texte));
      });
      e.recepteur.emplace(std::move(recepteur));
    }
  } else if (recu.erreur() == ErreurReception::Deconnecte) {
    e.recepteur_ocr.reset();
  }
}

}  // namespace

void entrer(EtatImage& e, ContexteFenetre& fenetre, std::string) { commencer_capture_zone(e, fenetre); }

void tic(EtatImage& e, ContexteFenetre& fenetre, const ServicesTic& services) {
  if (auto attente = std::get_if<zone::Attente>(&e.capture)) {
    if (services.maintenant() < attente->echeance) {
      // The hidden window gets no input: nothing else would wake it.
      if (fenetre.ctx) fenetre.ctx->repeindre_dans(std::chrono::milliseconds(50));
    } else {
      ouvrir_zone(e, fenetre,
                  services.capturer_bureau ? services.capturer_bureau() : echec(std::string("bureau inaccessible")));
    }
  }
  if (e.recepteur_ocr) recevoir_lecture(e, fenetre);
  std::optional<std::string> erreur;
  vider(e.recepteur, [&](Evenement ev) { appliquer_texte(e.resultat, erreur, std::move(ev)); });
  if (erreur) {
    // A failed request still shows the recognised text.
    e.resultat = e.texte_lu;
    e.erreur = std::move(erreur);
  }
}

void dessiner(EtatImage& e, ContexteFenetre& fenetre, const Cadre& c) {
  const ecrans::Palette& p = c.palette;
  const ServicesEcran& s = c.services;
  if (std::holds_alternative<zone::Selection>(e.capture)) return dessiner_zone(e, fenetre, c.touches.echap, s);
  if (e.sans_image) {
    ecrans::libelle(e.image_trop_grande ? "Image trop grande pour être lue." : "Aucune zone choisie.", p.texte);
    ImGui::PushFont(ecrans::police(ecrans::Face::Reguliere, ecrans::kTaillePetite));
    ecrans::libelle(e.image_trop_grande ? "Copie une image plus petite, ou trace un rectangle autour du texte."
                                        : "Trace un rectangle autour du texte, ou copie une image.",
                    p.texte);
    ImGui::PopFont();
    espace(6.0f);
    ecrans::boutons_sources_image(
        p, [&] { if (s.capturer_zone) s.capturer_zone(e, fenetre); },
        [&] { if (s.lire_presse_papiers) s.lire_presse_papiers(e, fenetre); });
  }
  if (e.recepteur_ocr) {
    ImGui::PushFont(ecrans::police(ecrans::Face::Oblique));
    ecrans::libelle("Lecture de l'image sur ton ordinateur...", p.texte);
    ImGui::PopFont();
  }
  if (!e.resultat.empty() || e.recepteur) corps_defilant("##corps_image", 60.0f, [&] { ecrans::corps_image(p, e.resultat); });
  if (e.erreur) ecrans::libelle(*e.erreur, p.accent_clair);
  if (!e.resultat.empty() && !e.recepteur) {
    if (bouton("Copier", p) || c.touches.valider) copier(s, fenetre, rogne(e.resultat), true);
  }
}

}  // namespace vartel::coquille::vues
