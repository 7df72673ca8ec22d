// The clipboard: an owner thread on its own connection serves our formats to the other
// programs (INCR for large data) and counts every change of owner through XFixes.
//
// Sections: owner state and serving requests; reading; the thread and its tasks; the
// facility's operations.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "selection_x11.h"
#include "vartel/base/lien_differe.h"
#include "vartel/base/utf8.h"
#include "vartel/plateforme/presse_papiers.h"

// Runs the clipboard calls as tasks on one thread, which also answers the X events. A public call
// hands its work to executer and waits for the result, while boucle alternates between events and
// queued tasks, so the connection and the owner state need no lock. Events met while a task waits
// go through the same aiguiller, which keeps requests served in the middle of a read. prendre sets
// the owner state that servir answers from, and a large answer continues chunk by chunk in
// continuer. The two counters are atomics, read directly from other threads.
VARTEL_LIEN_DIFFERE_DISPONIBLE(vartel_lien_xfixes);

namespace vartel::plateforme {

namespace {

using x11::ConnexionSelection;
using x11::Horloge;
using Formats = std::vector<FormatPressePapiers>;

constexpr std::size_t PLAFOND_FORMAT = 64u << 20;   // one format
constexpr std::size_t PLAFOND_COPIE = 256u << 20;   // a whole copy
// A multiple of 4 bytes, so cutting data at this size never splits a 16-bit or 32-bit unit between
// two chunks.
constexpr std::size_t MORCEAU_INCR = 256u << 10;    // above this, data goes in chunks
// Measured from the last chunk written, not from the start, so a slow but active reader keeps its
// transfer.
constexpr auto DELAI_TRANSFERT = std::chrono::seconds(5);
constexpr auto DELAI_TACHE = std::chrono::seconds(30);
constexpr auto DELAI_COPIE = std::chrono::seconds(3);  // a whole copy, small formats


// Formats a copy never holds: they describe the selection rather than carry it.
bool cible_de_service(const std::string& nom) {
  return nom == "TARGETS" || nom == "TIMESTAMP" || nom == "MULTIPLE" || nom == "SAVE_TARGETS" || nom == "DELETE" ||
         nom == "INSERT_SELECTION" || nom == "INSERT_PROPERTY" || nom == "INCR";
}

Formats formats_texte(std::string_view texte, bool prive) {
  std::vector<std::uint8_t> utf8(texte.begin(), texte.end());
  std::string latin1 = x11::utf8_vers_latin1(texte);
  // One text under four targets. TEXT lets the owner pick the encoding, so its answer is typed
  // UTF8_STRING; STRING means Latin-1 and carries the converted bytes.
  Formats f = {
      {"UTF8_STRING", "UTF8_STRING", 8, utf8},
      {"text/plain;charset=utf-8", "text/plain;charset=utf-8", 8, utf8},
      {"TEXT", "UTF8_STRING", 8, utf8},
      {"STRING", "STRING", 8, std::vector<std::uint8_t>(latin1.begin(), latin1.end())},
  };
  // The mark of a private text is one more format whose bytes spell "secret"; indice_prive and
  // lire_texte test for exactly that value.
  if (prive) f.push_back({"x-kde-passwordManagerHint", "x-kde-passwordManagerHint", 8, {'s', 'e', 'c', 'r', 'e', 't'}});
  return f;
}

// The first match wins. The pointer goes into f itself, so it is valid only as long as that vector
// is alive and unchanged.
const FormatPressePapiers* chercher(const Formats& f, std::string_view cible) {
  auto it = std::find_if(f.begin(), f.end(), [&](const auto& x) { return x.cible == cible; });
  return it == f.end() ? nullptr : &*it;
}

class PressePapiersX11 final : public PressePapiers {
  using Propriete = x11::Propriete;

 public:
  PressePapiersX11(std::unique_ptr<ConnexionSelection> c, int base_xfixes)
      : c_(std::move(c)), base_xfixes_(base_xfixes) {
    // Asks for all three ways an owner can change: a new owner, the owner's window destroyed, its
    // client gone. This comes before the thread starts, so the connection passes to that thread
    // with the subscription already made.
    XFixesSelectSelectionInput(c_->d(), c_->fenetre(), c_->CLIPBOARD,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSync(c_->d(), False);
    fil_ = std::thread([this] { boucle(); });
  }

  ~PressePapiersX11() override {
    // The flag must be set before the wake-up, or the thread could wake, see it false and go back
    // to sleep. The join comes before any member is destroyed, since the loop uses them all.
    fin_ = true;
    reveil_.sonner();
    fil_.join();
  }

  std::uint64_t numero_sequence() override { return sequence_.load(); }
  std::uint64_t lectures_servies() override { return servies_.load(); }

  Resultat<TextePressePapiers> lire_texte() override {
    return executer<Resultat<TextePressePapiers>>([this]() -> Resultat<TextePressePapiers> {
      // While we own the clipboard the answer comes from memory, without asking the X server.
      // UTF-8 formats are tried before STRING, which cannot hold every character; a restored copy
      // may offer STRING alone.
      if (possede_) {
        for (auto nom : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"})
          if (auto f = chercher(*offerts_, nom)) {
            std::string_view brut(reinterpret_cast<const char*>(f->octets.data()), f->octets.size());
            return TextePressePapiers{nom == std::string_view("STRING") ? x11::latin1_vers_utf8(brut) : utf8_valide(brut),
                                      indice_prive(*offerts_)};
          }
        return echec(std::string("pas de texte"));
      }
      VARTEL_PRENDRE(auto cibles, lire_cibles());
      Atom cible = x11::cible_texte(*c_, cibles);
      if (cible == None) return echec(std::string("pas de texte"));
      VARTEL_PRENDRE(auto p, convertir(cible, PLAFOND_FORMAT));
      auto texte = x11::texte_propriete(c_->d(), p);
      if (!texte) return echec(std::string("texte illisible"));
      bool prive = false;
      // The hint is requested only if the owner lists it, which spares a round trip for ordinary
      // text. If that read fails, the text is still returned, as not private.
      if (std::find(cibles.begin(), cibles.end(), static_cast<std::uint32_t>(c_->INDICE_PRIVE)) != cibles.end()) {
        auto indice = convertir(c_->INDICE_PRIVE, 64);
        prive = indice.ok() && std::string(indice->octets.begin(), indice->octets.end()) == "secret";
      }
      return TextePressePapiers{std::move(*texte), prive};
    });
  }

  Resultat<std::optional<std::vector<std::uint8_t>>> lire_image_png() override {
    using R = Resultat<std::optional<std::vector<std::uint8_t>>>;
    return executer<R>([this]() -> R {
      if (possede_) {
        auto f = chercher(*offerts_, "image/png");
        return f ? std::optional(f->octets) : std::nullopt;
      }
      // An empty clipboard or an owner without PNG is a success holding no value; an error is kept
      // for a conversion that failed.
      if (XGetSelectionOwner(c_->d(), c_->CLIPBOARD) == None) return std::optional<std::vector<std::uint8_t>>{};
      VARTEL_PRENDRE(auto cibles, lire_cibles());
      if (std::find(cibles.begin(), cibles.end(), static_cast<std::uint32_t>(c_->IMAGE_PNG)) == cibles.end())
        return std::optional<std::vector<std::uint8_t>>{};
      VARTEL_PRENDRE(auto p, convertir(c_->IMAGE_PNG, PLAFOND_FORMAT));
      return std::optional(std::move(p.octets));
    });
  }

  Resultat<void> ecrire_texte(std::string_view texte, bool prive) override {
    // The formats are built on the caller's thread and held by a shared pointer, because texte is
    // only a view and the task may outlive this call after a timeout.
    auto f = std::make_shared<const Formats>(formats_texte(texte, prive));
    return executer<Resultat<void>>([this, f] { return prendre(f); });
  }

  std::optional<InstantanePressePapiers> sauver() override {
    // Failures of every kind become nullopt. An empty clipboard is different: it gives a copy with
    // no formats, which restaurer turns back into an empty clipboard.
    auto r = executer<Resultat<std::optional<InstantanePressePapiers>>>(
        [this]() -> Resultat<std::optional<InstantanePressePapiers>> { return copier(); });
    return r.ok() ? *r : std::nullopt;
  }

  Resultat<void> restaurer(const InstantanePressePapiers& copie) override {
    auto f = std::make_shared<const Formats>(copie.formats);
    return executer<Resultat<void>>([this, f] { return prendre(f); });
  }

 private:
  // --- Owner state and serving requests (thread only) ---

  struct Transfert {
    Atom type = None;
    int format = 8;
    std::shared_ptr<const Formats> source;  // keeps the bytes alive
    const std::vector<std::uint8_t>* octets = nullptr;
    std::size_t envoye = 0;
    Horloge::time_point activite;
  };

  bool indice_prive(const Formats& f) {
    auto i = chercher(f, "x-kde-passwordManagerHint");
    return i && std::string(i->octets.begin(), i->octets.end()) == "secret";
  }

  void aiguiller(XEvent& e) {
    // The server assigns extension event numbers at run time, hence the base added to the XFixes
    // code.
    if (e.type == base_xfixes_ + XFixesSelectionNotify) {
      auto& n = reinterpret_cast<XFixesSelectionNotifyEvent&>(e);
      if (n.selection == c_->CLIPBOARD) {
        ++sequence_;
      }
    } else if (e.type == SelectionRequest) {
      servir(e.xselectionrequest);
    } else if (e.type == SelectionClear && e.xselectionclear.selection == c_->CLIPBOARD) {
      possede_ = false;
      // Drops our reference only; transfers under way keep theirs.
      offerts_.reset();
    } else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete && e.xproperty.window != c_->fenetre()) {
      // The requestor deletes the property once it has read a chunk, and that deletion is the
      // signal to write the next one. Deletions on our own window belong to our reads and are
      // excluded.
      auto it = transferts_.find({e.xproperty.window, e.xproperty.atom});
      if (it != transferts_.end()) continuer(it);
    }
  }

  void servir(const XSelectionRequestEvent& r) {
    Display* d = c_->d();
    XSelectionEvent reponse{};
    reponse.type = SelectionNotify;
    reponse.display = d;
    reponse.requestor = r.requestor;
    reponse.selection = r.selection;
    reponse.target = r.target;
    reponse.time = r.time;
    // None tells the requestor that the conversion was refused. It is replaced only after the data
    // is written, and the reply is sent in both cases so the requestor does not wait for nothing.
    reponse.property = None;
    Atom propriete = r.property == None ? r.target : r.property;  // obsolete requestors
    // The requestor's window may vanish at any moment; the trap turns the resulting X error into a
    // refusal instead of the default handler ending the process.
    x11::PiegeErreurs piege(d);
    // A request dated before we took the clipboard is refused, as it was meant for the previous
    // owner: with depuis_ at 5000, one stamped 4990 gets None. offrir must run before the error
    // check, which covers its writes.
    if (r.selection == c_->CLIPBOARD && possede_ && r.owner == c_->fenetre() &&
        (r.time == CurrentTime || r.time >= depuis_) && offrir(r.requestor, propriete, r.target) && !piege.erreur())
      reponse.property = propriete;
    XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reponse));
    // Counted once the answer is queued for the requestor: keys sent after the count
    // reach it after the answer.
    XSync(d, False);
    // Listing targets or asking the time is not a read of the content, so neither counts. An INCR
    // answer counts at its announcement, before its chunks are sent.
    if (reponse.property != None && r.target != c_->TARGETS && r.target != c_->TIMESTAMP) ++servies_;
  }

  bool offrir(Window demandeur, Atom propriete, Atom cible) {
    Display* d = c_->d();
    if (cible == c_->TARGETS) {
      // Xlib takes format 32 data as an array of long, even where long has 64 bits, hence the
      // element type here and for the time stamp below.
      std::vector<long> liste = {static_cast<long>(c_->TARGETS), static_cast<long>(c_->TIMESTAMP)};
      for (const auto& f : *offerts_) {
        long a = static_cast<long>(x11::atome(d, f.cible.c_str()));
        if (std::find(liste.begin(), liste.end(), a) == liste.end()) liste.push_back(a);
      }
      XChangeProperty(d, demandeur, propriete, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(liste.data()), static_cast<int>(liste.size()));
      return true;
    }
    if (cible == c_->TIMESTAMP) {
      long t = static_cast<long>(depuis_);
      XChangeProperty(d, demandeur, propriete, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&t), 1);
      return true;
    }
    // Formats are stored by name, so the requested atom is turned back into one for the search.
    std::string nom = x11::nom_atome(d, cible);
    const FormatPressePapiers* f = chercher(*offerts_, nom);
    if (!f) return false;
    // A format without a type is sent under its target's name.
    Atom type = x11::atome(d, f->type.empty() ? f->cible.c_str() : f->type.c_str());
    if (f->octets.size() <= MORCEAU_INCR) {
      ecrire(demandeur, propriete, type, f->largeur_unite, f->octets.data(), f->octets.size());
      return true;
    }
    // The mask must be selected before the announcement is written: the requestor may delete the
    // property at once, and a deletion that goes unseen would stall the transfer.
    XSelectInput(d, demandeur, PropertyChangeMask);
    // INCR carries a size estimate, capped so that it fits a signed 32-bit value.
    long annonce = static_cast<long>(std::min<std::size_t>(f->octets.size(), 0x7fffffff));
    XChangeProperty(d, demandeur, propriete, c_->INCR, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&annonce), 1);
    // No data goes out yet. A new request for the same window and property replaces the old
    // transfer and starts again from byte 0.
    transferts_[{demandeur, propriete}] = Transfert{type, f->largeur_unite, offerts_, &f->octets, 0, Horloge::now()};
    return true;
  }

  // taille is in bytes and format must be 8, 16 or 32. X counts in units: 10 bytes at format 16
  // are sent as 5 elements, and format 32 is first widened to long.
  void ecrire(Window w, Atom propriete, Atom type, int format, const std::uint8_t* octets, std::size_t taille) {
    Display* d = c_->d();
    if (format == 32) {
      std::vector<std::uint8_t> morceau(octets, octets + taille);
      auto longs = x11::en_longs(morceau);
      XChangeProperty(d, w, propriete, type, 32, PropModeReplace, reinterpret_cast<unsigned char*>(longs.data()),
                      static_cast<int>(longs.size()));
    } else {
      XChangeProperty(d, w, propriete, type, format, PropModeReplace, const_cast<unsigned char*>(octets),
                      static_cast<int>(taille / (format / 8)));
    }
  }

  void continuer(std::map<std::pair<Window, Atom>, Transfert>::iterator it) {
    Display* d = c_->d();
    auto& [cle, t] = *it;
    x11::PiegeErreurs piege(d);
    // For 600 KiB, successive calls write 256, 256 and 88 KiB, then 0. That last empty property is
    // the protocol's end mark, so a transfer is not over when reste first reaches zero but one
    // deletion later.
    std::size_t reste = t.octets->size() - t.envoye;
    std::size_t n = std::min(reste, MORCEAU_INCR);
    ecrire(cle.first, cle.second, t.type, t.format, t.octets->data() + t.envoye, n);
    t.envoye += n;
    t.activite = Horloge::now();
    // The empty chunk that ends the transfer has been written: nothing more to do.
    if (n == 0 || piege.erreur()) terminer(it);
  }

  void terminer(std::map<std::pair<Window, Atom>, Transfert>::iterator it) {
    Window w = it->first.first;
    transferts_.erase(it);
    // The event mask belongs to the window, not to the property. Clearing it while the same window
    // still has another transfer would hide the deletions that one waits for.
    bool encore = std::any_of(transferts_.begin(), transferts_.end(), [&](const auto& x) { return x.first.first == w; });
    if (!encore) {
      x11::PiegeErreurs piege(c_->d());
      XSelectInput(c_->d(), w, NoEventMask);
    }
  }

  void abandonner_transferts_muets() {
    auto maintenant = Horloge::now();
    for (auto it = transferts_.begin(); it != transferts_.end();) {
      // terminer erases the entry and invalidates its iterator, so the next one is taken first.
      auto suivant = std::next(it);
      if (maintenant - it->second.activite > DELAI_TRANSFERT) terminer(it);
      it = suivant;
    }
  }

  // Takes the clipboard with these formats (none: leaves it empty), and returns once the
  // change count includes it.
  Resultat<void> prendre(std::shared_ptr<const Formats> formats) {
    Display* d = c_->d();
    auto aig = aiguillage();
    // A real server time, not CurrentTime: servir compares requests with it, and the wait below
    // uses it to tell our own change from an earlier one by the same window.
    VARTEL_PRENDRE(Time t, c_->horodatage(aig));
    Window moi = formats->empty() ? None : c_->fenetre();
    if (moi != None) {
      offerts_ = formats;
      depuis_ = t;
      possede_ = true;
    }
    XSetSelectionOwner(d, c_->CLIPBOARD, moi, t);
    // XSetSelectionOwner reports nothing when the server ignores it, for instance because a later
    // change was already made, so the owner is asked for and compared.
    if (XGetSelectionOwner(d, c_->CLIPBOARD) != moi) {
      possede_ = false;
      offerts_.reset();
      return echec(std::string("le presse-papiers n'a pas pu être pris"));
    }
    if (moi == None) {
      possede_ = false;
      offerts_.reset();
    }
    // Owner, selection and time stamp must all match, so another program's change met during the
    // wait does not end it. After 1.5 seconds the call reports failure even though the ownership
    // check passed.
    bool compte = c_->attendre(
        [&](const XEvent& e) {
          if (e.type != base_xfixes_ + XFixesSelectionNotify) return false;
          auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
          return n.selection == c_->CLIPBOARD && n.owner == moi && n.selection_timestamp == t;
        },
        Horloge::now() + std::chrono::milliseconds(1500), aig);
    if (!compte) return echec(std::string("le serveur X n'a pas signalé le changement"));
    return {};
  }

  // --- Reading (thread only) ---

  x11::ConnexionSelection::Aiguillage aiguillage() {
    return [this](XEvent& e) { aiguiller(e); };
  }

  Resultat<Propriete> convertir(Atom cible, std::size_t plafond) {
    return c_->convertir(c_->CLIPBOARD, cible, plafond, aiguillage());
  }

  Resultat<std::vector<std::uint32_t>> lire_cibles() {
    VARTEL_PRENDRE(auto p, convertir(c_->TARGETS, 1 << 20));
    return x11::valeurs_32(p);
  }

  Resultat<std::optional<InstantanePressePapiers>> copier() {
    InstantanePressePapiers copie;
    // Our own formats are copied straight from memory, including the private hint if there is one.
    if (possede_) {
      copie.formats = *offerts_;
      return std::optional(std::move(copie));
    }
    Display* d = c_->d();
    if (XGetSelectionOwner(d, c_->CLIPBOARD) == None) return std::optional(std::move(copie));
    auto cibles = lire_cibles();
    if (!cibles.ok()) return std::optional<InstantanePressePapiers>{};
    std::size_t total = 0;
    // Checked before each conversion, so one already begun may run past the limit. What was read
    // until then is kept, with complet set to false.
    auto limite = Horloge::now() + DELAI_COPIE;
    for (std::uint32_t a : *cibles) {
      std::string nom = x11::nom_atome(d, a);
      // Skips atoms without a name, targets that carry no content, and names already copied when
      // the owner lists one twice.
      if (nom.empty() || cible_de_service(nom) || chercher(copie.formats, nom)) continue;
      // An owner that stopped answering would hold the window for every format it lists.
      if (Horloge::now() > limite) {
        copie.complet = false;
        break;
      }
      // The cap shrinks as the copy grows: after 200 MiB, the next format may take 56 MiB rather
      // than 64.
      auto p = convertir(a, std::min(PLAFOND_FORMAT, PLAFOND_COPIE - total));
      // Silence ends the copy, since each further format would cost another full wait. A plain
      // refusal, handled next, loses that one format and the loop goes on.
      if (!p.ok() && p.erreur() == x11::SANS_REPONSE) {
        copie.complet = false;
        break;
      }
      if (!p.ok() || p->type == c_->INCR) {
        copie.complet = false;
        continue;
      }
      total += p->octets.size();
      copie.formats.push_back({nom, x11::nom_atome(d, p->type), p->format, std::move(p->octets)});
    }
    return std::optional(std::move(copie));
  }

  // --- The thread and its tasks ---

  template <class R>
  R executer(std::function<R()> tache) {
    // Shared because std::function needs a copyable callable and a promise can only be moved. It
    // also stays alive if the caller times out: the task is not cancelled and may still run later,
    // so tasks must not capture references to the caller's locals. Calling this from the owner
    // thread would block it on its own queue.
    auto promesse = std::make_shared<std::promise<R>>();
    auto avenir = promesse->get_future();
    {
      std::lock_guard garde(mutex_);
      taches_.push_back([promesse, tache = std::move(tache)] {
        try {
          promesse->set_value(tache());
        } catch (...) {
          promesse->set_value(echec(std::string("erreur interne du presse-papiers")));
        }
      });
    }
    // The task is queued before the wake-up, so the thread finds it when it wakes.
    reveil_.sonner();
    if (avenir.wait_for(DELAI_TACHE) != std::future_status::ready)
      return echec(std::string("le presse-papiers ne répond pas"));
    return avenir.get();
  }

  void boucle() {
    auto aig = aiguillage();
    while (!fin_) {
      // Only a transfer under way has a deadline to watch; otherwise asleep until woken.
      const bool veille = transferts_.empty() && reveil_.fd() >= 0;
      c_->pomper(std::chrono::milliseconds(veille ? -1 : 200), reveil_.fd(), aig);
      // The wake-up is cleared before the queue is drained. In the other order, a task added
      // between the two would lose its signal and wait for the next event.
      reveil_.vider();
      for (;;) {
        std::function<void()> t;
        {
          std::lock_guard garde(mutex_);
          if (taches_.empty()) break;
          t = std::move(taches_.front());
          taches_.pop_front();
        }
        // Run without the mutex, so other threads can queue tasks while this one waits on X.
        t();
      }
      abandonner_transferts_muets();
    }
    std::lock_guard garde(mutex_);
    taches_.clear();  // their callers see a broken promise only after the timeout; none wait at exit
  }

  std::unique_ptr<ConnexionSelection> c_;
  int base_xfixes_;
  x11::Reveil reveil_;
  std::atomic<bool> fin_{false};
  std::atomic<std::uint64_t> sequence_{1};
  std::atomic<std::uint64_t> servies_{0};
  std::mutex mutex_;
  std::deque<std::function<void()>> taches_;
  // Started in the constructor's body rather than its initializer list, because the members
  // declared below must exist before the loop reads them.
  std::thread fil_;

  // Touched by the thread alone. possede_ true implies that offerts_ is set, which lire_texte,
  // copier and offrir rely on when they dereference it.
  bool possede_ = false;
  Time depuis_ = CurrentTime;
  std::shared_ptr<const Formats> offerts_;
  // Keyed by window and property together, since one requestor may receive several formats at
  // once.
  std::map<std::pair<Window, Atom>, Transfert> transferts_;
};

}  // namespace

Resultat<std::unique_ptr<PressePapiers>> creer_presse_papiers() {
  // Opened at its first call, which would otherwise end the process when it is missing.
  if (!vartel_lien_xfixes_disponible()) return echec(std::string(vartel_lien_differe_manque()));
  auto c = ConnexionSelection::ouvrir();
  if (!c) return echec(std::string("pas d'affichage X"));
  // The version fields go in as the version we ask for and come back as the one the server grants.
  // XFixes expects this exchange before its other requests, so it precedes the constructor's
  // subscription.
  int base_evenements = 0, base_erreurs = 0, majeure = 5, mineure = 0;
  if (!XFixesQueryExtension(c->d(), &base_evenements, &base_erreurs) || !XFixesQueryVersion(c->d(), &majeure, &mineure))
    return echec(std::string("le serveur X n'a pas XFIXES"));
  return std::unique_ptr<PressePapiers>(std::make_unique<PressePapiersX11>(std::move(c), base_evenements));
}

}  // namespace vartel::plateforme
