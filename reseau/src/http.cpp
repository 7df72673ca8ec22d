// Sections: libcurl, loaded on the first request · request assembly (address, headers, method;
// receiving headers and body under the caps) · header and method rules · the transport.
#include "vartel/reseau/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "vartel/base/lien_differe.h"
#include "vartel/base/utf8.h"
#include "vartel/plateforme/prises.h"

// Its functions are stubs (libcurl.symboles); this says whether they can be called.
VARTEL_LIEN_DIFFERE_DISPONIBLE(vartel_lien_curl);

namespace vartel::reseau {

namespace {

using Kind = TransportError::Kind;

Echec<TransportError> echec_transport(std::string_view texte, Kind kind = Kind::Other, std::string cause = {}) {
  return echec(TransportError{kind, std::string(texte), std::move(cause)});
}

// What libcurl can name of a failed exchange, in the user's words; the one place they are
// worded.
std::string cause_curl(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return "délai dépassé";
    case CURLE_TOO_MANY_REDIRECTS: return "trop de redirections";
    case CURLE_UNSUPPORTED_PROTOCOL: return "redirection vers une adresse qui n'est pas https";
    case CURLE_PEER_FAILED_VERIFICATION: return "certificat du serveur refusé";
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return "certificats de confiance illisibles";
    case CURLE_SSL_CONNECT_ERROR: return "échec de la négociation TLS";
    case CURLE_COULDNT_RESOLVE_HOST: return "nom du serveur introuvable";
    case CURLE_COULDNT_RESOLVE_PROXY: return "nom du mandataire introuvable";
    case CURLE_COULDNT_CONNECT: return "connexion refusée";
    case CURLE_GOT_NOTHING: return "le serveur n'a rien répondu";
    case CURLE_SEND_ERROR: return "envoi interrompu";
    case CURLE_RECV_ERROR: return "réception interrompue";
    case CURLE_PARTIAL_FILE: return "réponse plus courte qu'annoncée";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "réponse HTTP mal formée";
    case CURLE_BAD_CONTENT_ENCODING: return "encodage de la réponse illisible";
    case CURLE_URL_MALFORMAT: return "adresse mal formée";
    case CURLE_OUT_OF_MEMORY: return "mémoire insuffisante";
    default: return "erreur " + std::to_string(static_cast<int>(code)) + " du client HTTP";
  }
}

std::string_view texte_plafond(Kind plafond) {
  return plafond == Kind::LineTooLong ? kLigneTropLongue : kReponseTropLongue;
}

// ---- libcurl, loaded on the first request ----

// libcurl and the thirty libraries it brings (TLS, Kerberos, LDAP, SSH...) are opened when the
// program first needs the network, not at every start: reading an image, or a start that
// never goes online, does not pay for loading and relocating them. False when the library or
// one of its functions is missing: every request then fails as a transport failure.
bool libcurl_prete() {
  static const bool prete = vartel_lien_curl_disponible() && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return prete;
}

// ---- Request assembly ----

bool est_tchar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool est_boucle_ipv4(std::string_view hote) {
  int parties = 0;
  while (!hote.empty()) {
    const auto point = hote.find('.');
    const std::string_view partie = hote.substr(0, point);
    unsigned valeur = 0;
    const auto [fin, erreur] = std::from_chars(partie.data(), partie.data() + partie.size(), valeur);
    if (partie.empty() || erreur != std::errc() || fin != partie.data() + partie.size() || valeur > 255)
      return false;
    if (parties == 0 && valeur != 127) return false;
    ++parties;
    if (point == std::string_view::npos) break;
    hote.remove_prefix(point + 1);
    if (hote.empty()) return false;
  }
  return parties == 4;
}

bool egal_sans_casse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

struct LibereUrl {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct LibereEasy {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LibereListe {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Url = std::unique_ptr<CURLU, LibereUrl>;

std::string partie_url(CURLU* url, CURLUPart partie) {
  char* texte = nullptr;
  std::string sortie;
  if (curl_url_get(url, partie, &texte, 0) == CURLUE_OK && texte != nullptr) sortie = texte;
  curl_free(texte);
  return sortie;
}

Url analyser_url(std::string_view texte) {
  if (!libcurl_prete()) return nullptr;
  Url url(curl_url());
  if (!url || texte.find('\0') != std::string_view::npos) return nullptr;
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(texte).c_str(), 0) != CURLUE_OK) return nullptr;
  const std::string schema = partie_url(url.get(), CURLUPART_SCHEME);
  if (schema == "https") return url;
  if (schema != "http") return nullptr;
  const std::string hote = partie_url(url.get(), CURLUPART_HOST);
  if (egal_sans_casse(hote, "localhost") || hote == "[::1]" || est_boucle_ipv4(hote)) return url;
  return nullptr;
}

// What one exchange reports to its caller: the final status, the body bytes as they come.
// `recevoir` answers false to stop the exchange (setting `trop_long` when a cap was passed).
struct Echange {
  std::function<bool(std::string_view)> recevoir;
  long statut_en_tete = 0;
  bool corps_commence = false;  // the header block of a final, non-redirect answer has ended
  bool rappel_en_echec = false;
  std::optional<Kind> trop_long;  // the cap the answer went past, if any
  std::size_t recus_erreur = 0;
  bool erreur_tronquee = false;  // an error answer's text was cut at its cap
};

// Sockets are opened close-on-exec, so a process started meanwhile never inherits one.
curl_socket_t ouvrir_socket(void*, curlsocktype, curl_sockaddr* adresse) {
  const int prise = plateforme::ouvrir_prise(adresse->family, adresse->socktype, adresse->protocol);
  return prise < 0 ? CURL_SOCKET_BAD : prise;
}

size_t sur_en_tete(char* donnees, size_t taille, size_t nombre, void* contexte) {
  auto& e = *static_cast<Echange*>(contexte);
  const std::string_view ligne(donnees, taille * nombre);
  if (ligne.rfind("HTTP/", 0) == 0) {
    const auto espace = ligne.find(' ');
    long code = 0;
    if (espace != std::string_view::npos)
      std::from_chars(ligne.data() + espace + 1, ligne.data() + ligne.size(), code);
    e.statut_en_tete = code;
  } else if (ligne == "\r\n" || ligne == "\n") {
    const long s = e.statut_en_tete;
    e.corps_commence = s >= 200 && (s < 300 || s >= 400);
  }
  return taille * nombre;
}

// An error answer is known by its status line: its text only explains it, so it is cut at
// kCorpsErreurMax and the exchange ends there, still carrying the status.
bool passer_corps(Echange& e, std::string_view octets) {
  if (e.statut_en_tete < 400) return e.recevoir(octets);
  const std::size_t place = kCorpsErreurMax - e.recus_erreur;
  e.recus_erreur += std::min(place, octets.size());
  if (!e.recevoir(octets.substr(0, place))) return false;
  if (octets.size() <= place) return true;
  e.erreur_tronquee = true;
  return false;
}

size_t sur_corps(char* donnees, size_t taille, size_t nombre, void* contexte) {
  auto& e = *static_cast<Echange*>(contexte);
  // The body of an unfollowed redirect is never passed on: that answer is a failure.
  if (!e.corps_commence) return taille * nombre;
  try {
    if (!passer_corps(e, std::string_view(donnees, taille * nombre))) return 0;
  } catch (...) {
    e.rappel_en_echec = true;
    return 0;
  }
  return taille * nombre;
}

using ListeEnTetes = std::unique_ptr<curl_slist, LibereListe>;

struct Preparation {
  std::unique_ptr<CURL, LibereEasy> easy;
  ListeEnTetes entetes;
  Url url;
};

TransportResult<void> ajouter_ligne(ListeEnTetes& liste, const std::string& ligne) {
  curl_slist* suivante = curl_slist_append(liste.get(), ligne.c_str());
  if (suivante == nullptr) return echec_transport(kRequeteInvalide);
  liste.release();
  liste.reset(suivante);
  return {};
}

TransportResult<void> ajouter_en_tetes(const std::string& token, const HttpRequest& r, ListeEnTetes& liste) {
  const auto optionnel = [](const std::optional<std::string>& v) {
    return v ? std::optional<std::string_view>(*v) : std::nullopt;
  };
  const std::string autorisation = "Bearer " + token;
  const std::string version = app_version();
  const std::pair<const char*, std::optional<std::string_view>> entetes[] = {
      // Sign-in calls go without a token: no header at all then.
      {"Authorization", token.empty() ? std::nullopt : std::optional<std::string_view>(autorisation)},
      {"Content-Type", optionnel(r.content_type)},
      {"X-Vartel-Mode", optionnel(r.mode)},
      {"X-Vartel-Action", optionnel(r.action)},
      {"X-Vartel-Plateforme", VARTEL_NOM_PLATEFORME},
      {"X-Vartel-Version", version},
  };
  for (const auto& [nom, valeur] : entetes) {
    if (!valeur) continue;
    if (!r.service && std::string_view(nom) != "Content-Type") continue;
    // A value holding CR or LF could add headers of its own: refused before anything is sent.
    if (!valid_header_value(*valeur)) return echec_transport(kRequeteInvalide);
    VARTEL_PROPAGER(ajouter_ligne(liste, std::string(nom) + ": " + std::string(*valeur)));
  }
  for (const auto& [nom, valeur] : r.headers) {
    if (!valid_method(nom) || !valid_header_value(valeur)) return echec_transport(kRequeteInvalide);
    if (auto ok = ajouter_ligne(liste, nom + ": " + valeur); !ok) return ok;
  }
  // No default form type when none is given, and no 100-continue round trip.
  if (!r.content_type) {
    VARTEL_PROPAGER(ajouter_ligne(liste, "Content-Type:"));
  }
  return ajouter_ligne(liste, "Expect:");
}

void regler_methode(CURL* c, const HttpRequest& r) {
  if (r.method == "GET" && r.body.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (r.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    return;
  }
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, r.body.c_str());
  if (r.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
}

// What a transport brings to each of its exchanges.
struct Parametres {
  const std::string& token;
  std::chrono::milliseconds limite;
  const std::string& autorites;
};

TransportResult<Preparation> preparer(const Parametres& g, const HttpRequest& r, Echange& echange) {
  if (!valid_method(r.method)) return echec_transport(kMethodeInvalide);
  if (!libcurl_prete()) return echec_transport(kTransportEnEchec);
  Preparation p;
  p.url = analyser_url(r.url);
  if (!p.url) return echec_transport(kRequeteInvalide);
  VARTEL_PROPAGER(ajouter_en_tetes(g.token, r, p.entetes));
  p.easy.reset(curl_easy_init());
  if (!p.easy) return echec_transport(kTransportEnEchec);
  CURL* c = p.easy.get();
  curl_easy_setopt(c, CURLOPT_CURLU, p.url.get());
  // Plain http goes to this machine only: a proxy from the environment would carry it, token
  // and all, in the clear to another host.
  if (partie_url(p.url.get(), CURLUPART_SCHEME) == "http") curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, ouvrir_socket);
  // A proxy's answer to CONNECT is not the service's: its end must not count as the body's start.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Zero would mean no limit at all.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(g.limite.count())));
  if (!g.autorites.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, g.autorites.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, p.entetes.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, sur_en_tete);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &echange);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, sur_corps);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &echange);
  regler_methode(c, r);
  return p;
}

// Runs one exchange; `texte_lecture` is the failure text once the body has begun.
TransportResult<std::optional<uint16_t>> executer(const Parametres& g, const HttpRequest& r, Echange& echange,
                                                  std::string_view texte_lecture) {
  VARTEL_PRENDRE(auto p, preparer(g, r, echange));
  const CURLcode code = curl_easy_perform(p.easy.get());
  if (code != CURLE_OK && echange.erreur_tronquee)
    return std::optional<uint16_t>(static_cast<uint16_t>(echange.statut_en_tete));
  if (code != CURLE_OK) {
    if (echange.trop_long) return echec_transport(texte_plafond(*echange.trop_long), *echange.trop_long);
    if (echange.rappel_en_echec) return echec_transport(texte_lecture);
    if (echange.corps_commence) return echec_transport(texte_lecture, Kind::Other, cause_curl(code));
    return echec_transport(kTransportEnEchec, Kind::Other, cause_curl(code));
  }
  long statut = 0;
  curl_easy_getinfo(p.easy.get(), CURLINFO_RESPONSE_CODE, &statut);
  if (statut == 0) return std::optional<uint16_t>();
  if (statut >= 300 && statut < 400)
    return echec_transport(kTransportEnEchec, Kind::Other, "redirection non suivie (statut HTTP " + std::to_string(statut) + ")");
  if (statut < 100 || statut > 999) return echec_transport(kTransportEnEchec, Kind::Other, "statut HTTP invalide");
  return std::optional<uint16_t>(static_cast<uint16_t>(statut));
}

}  // namespace

bool allowed_url(std::string_view url) { return analyser_url(url) != nullptr; }

bool valid_header_value(std::string_view valeur) {
  for (unsigned char c : valeur) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool valid_method(std::string_view methode) {
  if (methode.empty()) return false;
  for (unsigned char c : methode) {
    if (!est_tchar(c)) return false;
  }
  return true;
}

HttpTransport::HttpTransport(std::string token, std::chrono::milliseconds limite, std::size_t corps_max)
    : token_(std::move(token)), limite_(limite), corps_max_(corps_max) {}

TransportResult<HttpReply> HttpTransport::send(const HttpRequest& requete) {
  HttpReply reponse;
  Echange echange;
  echange.recevoir = [&](std::string_view octets) {
    if (octets.size() > corps_max_ - reponse.body.size()) {
      echange.trop_long = Kind::ReplyTooLong;
      return false;
    }
    reponse.body.append(octets);
    return true;
  };
  auto statut = executer({token_, limite_, autorites_}, requete, echange, kLectureInterrompue);
  const long vu = echange.statut_en_tete;
  dernier_statut_ = vu >= 100 && vu <= 999 ? std::optional<uint16_t>(static_cast<uint16_t>(vu)) : std::nullopt;
  if (!statut) return echec(statut.erreur());
  reponse.status = *statut;
  return reponse;
}

TransportResult<std::optional<uint16_t>> HttpTransport::receive(const HttpRequest& requete, const Morceau& morceau) {
  Echange echange;
  echange.recevoir = [&](std::string_view octets) {
    return morceau(static_cast<uint16_t>(echange.statut_en_tete), octets);
  };
  return executer({token_, limite_, autorites_}, requete, echange, kLectureInterrompue);
}

TransportResult<LinesReply> HttpTransport::send_lines(const HttpRequest& requete, const LineCallback& ligne) {
  LinesReply reponse;
  std::string en_cours;
  std::size_t recus = 0;
  // Only the service's own answer is passed on as it comes, as received: its reader tells a
  // damaged line from a good one, which a repair would hide. An error answer's lines are kept,
  // as text, for the caller's message.
  const auto terminer_ligne = [&](const Echange& e) {
    if (e.statut_en_tete == 200) {
      ligne(en_cours);
      en_cours.clear();
      return;
    }
    reponse.lines.push_back(utf8_valide(en_cours));
    en_cours.clear();
  };
  Echange echange;
  echange.recevoir = [&](std::string_view octets) {
    if (octets.size() > corps_max_ - recus) {
      echange.trop_long = Kind::ReplyTooLong;
      return false;
    }
    recus += octets.size();
    for (char c : octets) {
      if (c != '\n') {
        if (en_cours.size() >= kLigneMax) {
          echange.trop_long = Kind::LineTooLong;
          return false;
        }
        en_cours.push_back(c);
        continue;
      }
      if (!en_cours.empty() && en_cours.back() == '\r') en_cours.pop_back();
      terminer_ligne(echange);
    }
    return true;
  };
  VARTEL_PRENDRE(const auto statut, executer({token_, limite_, autorites_}, requete, echange, kFluxInterrompu));
  // The last line keeps a trailing carriage return: only a line feed ends a line.
  if (!en_cours.empty()) {
    try {
      terminer_ligne(echange);
    } catch (...) {
      return echec_transport(kFluxInterrompu);
    }
  }
  reponse.status = statut;
  return reponse;
}

}  // namespace vartel::reseau
