/*
 * Runs each request to the language service as a task that reports to the window through events.
 * The tache_ functions only supply the operation; executer_tache gets the token, counts the
 * request, builds the client, turns failures into an Erreur event and closes with Fin. Streamed
 * pieces travel through Relais, and each event sent is followed by a repaint request. The shared
 * counter tells other code whether a request is under way.
 */
#include "taches/taches.h"

#include <exception>
#include <functional>

#include "donnees/reglages.h"
#include "vartel/compte/session.h"
#include "vartel/core/langue.h"
#include "vartel/core/racine.h"
#include "vartel/core/unicode.h"

namespace vartel::coquille {

// Atomic, so it can be read on one thread while tasks change it on others.
std::atomic<int> REQUETE_EN_COURS{0};

bool requete_en_cours() { return REQUETE_EN_COURS.load() > 0; }

namespace {

// Counts one request for as long as it talks to the service.
class RequeteComptee {
 public:
  RequeteComptee() { ++REQUETE_EN_COURS; }
  // Runs on exceptions as well, so a failed request does not leave the count raised.
  ~RequeteComptee() { --REQUETE_EN_COURS; }
  // A copy would lower the count twice for one increment.
  RequeteComptee(const RequeteComptee&) = delete;
  RequeteComptee& operator=(const RequeteComptee&) = delete;
};

// Relays of the streamed operations.
struct Relais {
  Liaison& liaison;
  void envoyer(Evenement e) { envoyer_evenement(liaison.envoi, *liaison.repeindre, std::move(e)); }
  core::ChunkCallback morceau() {
    // The callbacks hold `this`, so the Relais must outlive the call that streams.
    return [this](const std::string& morceau) { envoyer(evenement::Texte{morceau}); };
  }
  core::EventCallback flux() {
    return [this](const core::StreamEvent& e) {
      // Corrected text goes out as Reponse, apart from the Texte pieces; other kinds of stream
      // event are dropped.
      if (auto* d = std::get_if<core::Delta>(&e)) envoyer(evenement::Texte{d->texte});
      else if (auto* c = std::get_if<core::Corrected>(&e)) envoyer(evenement::Reponse{c->texte});
      else if (auto* x = std::get_if<core::Explanations>(&e)) envoyer(evenement::Explications{x->liste});
    };
  }
};

using Operation = std::function<std::optional<core::ApiError>(core::ApiClient&, Relais&)>;

template <class T>
std::optional<core::ApiError> erreur_de(const core::ApiResult<T>& r) {
  if (r.ok()) return std::nullopt;
  return r.erreur();
}

// The steps shared by every task: token, count, transport, operation, error, Fin.
// Nothing escapes: a failure of any kind still ends with Erreur and Fin.
void executer_tache(Liaison& liaison, const Operation& operation) {
  Relais relais{liaison};
  try {
    auto jeton = compte::jeton_acces();
    if (!jeton) {
      // Without a token nothing is counted or sent to the service, but Fin still follows.
      relais.envoyer(evenement::Erreur{"Connecte-toi"});
    } else {
      RequeteComptee comptee;  // down again just before Fin, after any Erreur
      // Kept until the inner try is over, so that an exception while sending Erreur is not itself
      // reported as an internal error.
      std::optional<std::string> echec;
      try {
        // Declared before the client that uses it, so it is destroyed after it.
        reseau::HttpTransport transport(*jeton, liaison.limite);
        core::ApiClient client(transport);
        client.base_url = adresse_api_v1();
        if (auto erreur = operation(client, relais)) echec = texte_erreur_service(*erreur);
      } catch (const std::exception& e) {
        echec = std::string("Erreur interne de Vartel : ") + e.what();
      } catch (...) {
        echec = "Erreur interne de Vartel.";
      }
      if (echec) relais.envoyer(evenement::Erreur{std::move(*echec)});
    }
  } catch (...) {
    // Reading the token or sending failed; the window must still hear the end.
  }
  // Has its own try, so Fin is attempted whatever failed above and a failure to send it ends here.
  try {
    relais.envoyer(evenement::Fin{});
  } catch (...) {
  }
}

}  // namespace

void envoyer_evenement(Emetteur<Evenement>& envoi, Repeindre& repeindre, Evenement evenement) {
  // Queued before the repaint is asked for, so the event is already there when the window wakes.
  envoi.envoyer(std::move(evenement));
  repeindre.demander();
}

void tache_corriger(Liaison liaison, std::string texte, bool anglais, std::vector<std::string> dictionnaire) {
  // Capturing by reference holds because executer_tache calls the operation before it returns.
  executer_tache(liaison, [&](core::ApiClient& client, Relais& relais) {
    return erreur_de(core::correct_stream(client, texte, anglais, dictionnaire, relais.flux()));
  });
}

void tache_traduire(Liaison liaison, std::string texte, std::vector<std::string> dictionnaire, core::Lang cible,
                    std::optional<core::Lang> source) {
  executer_tache(liaison, [&](core::ApiClient& client, Relais& relais) {
    return erreur_de(core::translate_stream(client, texte, source, cible, dictionnaire, relais.morceau()));
  });
}

void tache_reformuler(Liaison liaison, std::string texte, std::string consigne, std::vector<std::string> exemples,
                      std::vector<std::string> dictionnaire, core::Tone ton, core::Channel canal) {
  executer_tache(liaison, [&](core::ApiClient& client, Relais& relais) {
    return erreur_de(
        core::rephrase_stream(client, texte, ton, canal, exemples, consigne, dictionnaire, relais.morceau()));
  });
}

void tache_question(Liaison liaison, std::string question, std::vector<core::HistoryItem> historique) {
  executer_tache(liaison, [&](core::ApiClient& client, Relais& relais) -> std::optional<core::ApiError> {
    bool anglais = langue_reponse(question);
    // A conjugation question gets one whole table instead of a stream, and the history is not used
    // for it.
    if (demande_conjugaison(question)) {
      auto table = core::conjugate(client, question, anglais);
      if (!table.ok()) return table.erreur();
      relais.envoyer(evenement::Conjugaison{std::move(*table)});
      return std::nullopt;
    }
    return erreur_de(core::ask_stream(client, question, anglais, historique, relais.morceau()));
  });
}

void tache_image(Liaison liaison, std::string texte) {
  executer_tache(liaison, [&](core::ApiClient& client, Relais& relais) {
    return erreur_de(core::image_text_stream(client, texte, langue_reponse(texte), relais.morceau()));
  });
}

std::string texte_erreur_service(const core::ApiError& erreur) {
  using K = core::ApiError::Kind;
  if (erreur.kind == K::Unavailable) return "Vartel ne joint pas le service. Vérifie ta connexion, puis réessaie.";
  // The status is read only for this kind; a 401 or 402 has its own sentence, while other statuses
  // fall through to the error's own text.
  if (erreur.kind == K::InvalidReply) {
    if (erreur.statut == 401) return "Ta session a expiré : reconnecte-toi.";
    if (erreur.statut == 402) return "Ton quota est atteint pour aujourd'hui.";
  }
  return erreur.fmt();
}

// True means English. A fixed language in the settings wins; only the automatic choice looks at
// the text.
bool langue_reponse(std::string_view texte) {
  switch (core::parse_answer_language(reglages_actuels().langue_correction)) {
    case core::AnswerLanguage::French: return false;
    case core::AnswerLanguage::English: return true;
    case core::AnswerLanguage::Automatic: break;
  }
  return core::detect_english(texte, false);
}

bool demande_conjugaison(std::string_view texte) {
  // Searches for the stem after lowering the case, so "Conjugue", "conjugaison" and "conjugate"
  // all match, anywhere in the text.
  return core::minuscules(texte).find("conjug") != std::string::npos;
}

std::string adresse_api_v1() { return core::sans_suffixe_v1(core::racine_api()) + "/v1"; }

}  // namespace vartel::coquille
