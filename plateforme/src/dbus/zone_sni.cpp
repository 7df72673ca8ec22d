// The tray icon as a StatusNotifierItem whose menu is a com.canonical.dbusmenu object, both
// on a session-bus connection of their own, served by one thread. The caller's thread only
// changes rows under the lock and wakes that thread, which sends the change signals: an
// sd-bus connection is never used from two threads.
//
// Sections: item properties, menu encoding, menu methods, the bus thread, creation.
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "bus.h"
#include "vartel/base/diagnostic.h"
#include "vartel/plateforme/zone_notification.h"

namespace vartel::plateforme {

namespace {

// The menu's path is also what the item's "Menu" property answers, which is how a host gets from
// the icon to its menu.
constexpr const char* kObjetIcone = "/StatusNotifierItem";
constexpr const char* kObjetMenu = "/MenuBar";
constexpr const char* kInterfaceIcone = "org.kde.StatusNotifierItem";
constexpr const char* kInterfaceMenu = "com.canonical.dbusmenu";
constexpr const char* kVeilleur = "org.kde.StatusNotifierWatcher";

// dbusmenu labels mark their access key with "_": a real one is doubled.
std::string libelle_menu(std::string_view texte) {
  // For example "a_b" becomes "a__b", which the host shows as "a_b" with no access key.
  std::string l;
  for (char c : texte) {
    l += c;
    if (c == '_') l += '_';
  }
  return l;
}

// The item's pixmaps are ARGB words in network byte order.
std::vector<std::uint8_t> argb_reseau(const ImageRgba& image) {
  // Each R, G, B, A group becomes A, R, G, B: 10, 20, 30, 255 gives 255, 10, 20, 30. Written byte
  // by byte, the result does not depend on the machine's byte order. The loop bound leaves out an
  // incomplete last pixel.
  std::vector<std::uint8_t> v;
  v.reserve(image.pixels.size());
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    v.push_back(image.pixels[i + 3]);
    v.push_back(image.pixels[i]);
    v.push_back(image.pixels[i + 1]);
    v.push_back(image.pixels[i + 2]);
  }
  return v;
}

// Same clock and unit as the deadline sd_bus_get_timeout gives, so boucle can subtract one from
// the other. 2 s and 500000 ns give 2000500.
std::uint64_t maintenant_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// Counts the icons of the whole process, so that two of them never ask for the same bus name;
// atomic because they may be created from different threads.
std::atomic<unsigned> g_numero{0};

// Rows are shared between the caller's thread and the bus thread. A change goes from changer,
// which flags the row and wakes the thread, to publier_changements, which signals it to the host.
// A click travels the other way, from the Event handlers through servir_evenement to the channel.
// The connection belongs to the creating thread until ouvrir starts fil_, then to fil_ alone until
// the destructor has joined it.
class ZoneSni final : public ZoneNotification {
 public:
  // Members are initialised in their declaration order, so lignes_ must stay declared before
  // modifiees_, which takes its size. Nothing touches the bus yet: ouvrir does, because it can
  // report an error.
  ZoneSni(DescriptionZone d, Emetteur<std::string> choix, PoigneeRepeindre repeindre)
      : nom_(std::move(d.nom)),
        pixmap_(argb_reseau(d.icone)),
        largeur_(static_cast<int>(d.icone.largeur)),
        hauteur_(static_cast<int>(d.icone.hauteur)),
        lignes_(std::move(d.lignes)),
        modifiees_(lignes_.size(), false),
        choix_(std::move(choix)),
        repeindre_(std::move(repeindre)) {
    // Row i has identifier i + 1, as text here and as a number on the bus: three rows give "1",
    // "2", "3". 0 is left for the root.
    for (std::size_t i = 0; i < lignes_.size(); ++i) ids_.push_back(std::to_string(i + 1));
  }

  ~ZoneSni() override {
    // The thread is missing when ouvrir failed; the rest of the destructor then cleans up whatever
    // had been opened.
    if (fil_.joinable()) {
      // Set before the wake-up, because the loop looks at it only after being woken; the other way
      // round it could go back to sleep and the join would never end.
      arret_ = true;
      reveiller();
      fil_.join();
    }
    // Only after the join, since the thread uses the connection and the slots until its last step.
    // The slots go before the bus they are registered on.
    veilleur_.reset();
    menu_.reset();
    icone_.reset();
    bus_.reset();  // the name goes with the connection: the host drops the icon
    if (reveil_ >= 0) close(reveil_);
  }

  Resultat<void, ErreurZone> ouvrir();

  const std::vector<std::string>& identifiants() const override { return ids_; }

  void changer_texte(const std::string& id, const std::string& texte) override {
    // exchange stores the new text and returns the old one, so the comparison is true only for a
    // real change.
    changer(id, [&](LigneMenu& l) { return std::exchange(l.texte, texte) != texte; });
  }
  void changer_actif(const std::string& id, bool actif) override {
    // Enabling a row that is already enabled compares true with true: no change, no flag, no
    // signal.
    changer(id, [&](LigneMenu& l) { return std::exchange(l.actif, actif) != actif; });
  }

 private:
  // Runs `modifier` on the row under the lock; it returns whether the value really changed. The
  // flag is set under the same lock, so the bus thread never sees a flag without its new value.
  template <class F>
  void changer(const std::string& id, F&& modifier) {
    auto it = std::find(ids_.begin(), ids_.end(), id);
    if (it == ids_.end()) return;
    const auto i = static_cast<std::size_t>(it - ids_.begin());
    bool change;
    {
      std::lock_guard garde(mutex_);
      change = modifier(lignes_[i]);
      if (change) modifiees_[i] = true;
    }
    // Outside the lock, so that the woken thread does not have to wait for it at once.
    if (change) reveiller();
  }

  // Adds one to the eventfd's counter; several wake-ups before the thread reads it merge into one.
  // The result can be ignored: the counter refuses a write only when it is full, and a wake-up is
  // then pending anyway.
  void reveiller() {
    std::uint64_t un = 1;
    if (reveil_ >= 0) (void)!write(reveil_, &un, sizeof un);
  }

  // Row of a menu id; 0 is the root, rows are 1..n.
  bool ligne_valide(int id) const { return id >= 1 && static_cast<std::size_t>(id) <= lignes_.size(); }

  // ---- Item properties ----
  static int propriete_icone(sd_bus*, const char*, const char*, const char* nom, sd_bus_message* r, void* moi,
                             sd_bus_error*) {
    // One getter for every property of the item, chosen by name. It takes no lock because it reads
    // only members that are const.
    auto* z = static_cast<ZoneSni*>(moi);
    const std::string_view p = nom;
    if (p == "Category") return sd_bus_message_append(r, "s", "ApplicationStatus");
    if (p == "Id" || p == "Title") return sd_bus_message_append(r, "s", z->nom_.c_str());
    if (p == "Status") return sd_bus_message_append(r, "s", "Active");
    if (p == "WindowId") return sd_bus_message_append(r, "i", 0);
    // Tells the host that the item offers nothing but its menu, in line with sans_effet, which
    // ignores activation.
    if (p == "ItemIsMenu") return sd_bus_message_append(r, "b", 1);
    if (p == "Menu") return sd_bus_message_append(r, "o", kObjetMenu);
    if (p == "IconPixmap") return z->ajouter_pixmap(r);
    // The 0 is the number of array elements: no overlay and no attention picture.
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return sd_bus_message_append(r, "a(iiay)", 0);
    // In order: no icon name, no pixmap, the application's name as title, no further text.
    if (p == "ToolTip") return sd_bus_message_append(r, "(sa(iiay)ss)", "", 0, z->nom_.c_str(), "");
    return sd_bus_message_append(r, "s", "");  // the icon names: we send pixels
  }

  // Writes an array holding a single picture. Each step runs only if the previous ones succeeded,
  // so the first error is the one returned; containers are closed in the reverse order of their
  // opening.
  int ajouter_pixmap(sd_bus_message* r) const {
    int e = sd_bus_message_open_container(r, 'a', "(iiay)");
    if (e >= 0) e = sd_bus_message_open_container(r, 'r', "iiay");
    if (e >= 0) e = sd_bus_message_append(r, "ii", largeur_, hauteur_);
    if (e >= 0) e = sd_bus_message_append_array(r, 'y', pixmap_.data(), pixmap_.size());
    if (e >= 0) e = sd_bus_message_close_container(r);
    if (e >= 0) e = sd_bus_message_close_container(r);
    return e;
  }

  // Activation, context menu and scroll calls get an empty success reply, so the host sees no
  // error; choices come only through the menu object's events.
  static int sans_effet(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

  // ---- Menu encoding ----
  // The a{sv} of one item (0: the root), only the asked names when some were asked.
  int ajouter_proprietes(sd_bus_message* r, int id, const std::vector<std::string>& noms) const {
    // An empty list of names means no filter, not "nothing wanted".
    auto voulu = [&](std::string_view n) { return noms.empty() || std::find(noms.begin(), noms.end(), n) != noms.end(); };
    int e = sd_bus_message_open_container(r, 'a', "{sv}");
    if (id == 0) {
      if (e >= 0 && voulu("children-display")) e = sd_bus_message_append(r, "{sv}", "children-display", "s", "submenu");
    } else {
      // The caller holds mutex_ and has checked the id: this index has no check of its own.
      const LigneMenu& l = lignes_[static_cast<std::size_t>(id - 1)];
      if (l.separateur) {
        if (e >= 0 && voulu("type")) e = sd_bus_message_append(r, "{sv}", "type", "s", "separator");
      } else {
        if (e >= 0 && voulu("label")) e = sd_bus_message_append(r, "{sv}", "label", "s", libelle_menu(l.texte).c_str());
        if (e >= 0 && voulu("enabled")) e = sd_bus_message_append(r, "{sv}", "enabled", "b", l.actif ? 1 : 0);
      }
      if (e >= 0 && voulu("visible")) e = sd_bus_message_append(r, "{sv}", "visible", "b", 1);
    }
    if (e >= 0) e = sd_bus_message_close_container(r);
    return e;
  }

  // (ia{sv}av): the item and, from the root and while depth allows, its rows.
  int ajouter_element(sd_bus_message* r, int id, int profondeur, const std::vector<std::string>& noms) const {
    // Goes down one level at most, because only the root has children. A depth of 0 gives the root
    // with an empty list of children; a negative one, such as -1, sets no limit since only 0 stops
    // it. The caller holds mutex_.
    int e = sd_bus_message_open_container(r, 'r', "ia{sv}av");
    if (e >= 0) e = sd_bus_message_append(r, "i", id);
    if (e >= 0) e = ajouter_proprietes(r, id, noms);
    // The list of children is written even when it stays empty, as the signature requires it.
    if (e >= 0) e = sd_bus_message_open_container(r, 'a', "v");
    if (id == 0 && profondeur != 0) {
      for (std::size_t i = 0; e >= 0 && i < lignes_.size(); ++i) {
        // Children are an array of variants, so each row's structure is wrapped in one.
        e = sd_bus_message_open_container(r, 'v', "(ia{sv}av)");
        if (e >= 0) e = ajouter_element(r, static_cast<int>(i + 1), profondeur - 1, noms);
        if (e >= 0) e = sd_bus_message_close_container(r);
      }
    }
    if (e >= 0) e = sd_bus_message_close_container(r);
    if (e >= 0) e = sd_bus_message_close_container(r);
    return e;
  }

  // sd-bus hands over both the array and its strings, so each string is freed once copied, then
  // the array itself.
  static std::vector<std::string> lire_noms(sd_bus_message* m) {
    char** brut = nullptr;
    std::vector<std::string> noms;
    if (sd_bus_message_read_strv(m, &brut) >= 0 && brut) {
      for (char** p = brut; *p; ++p) {
        noms.emplace_back(*p);
        free(*p);
      }
      free(brut);
    }
    return noms;
  }

  // Builds a reply, lets `remplir` write its body and sends it. A negative result is returned to
  // sd-bus, which answers the caller with an error; the unfinished reply is released by its owner.
  static int repondre(sd_bus_message* m, const std::function<int(sd_bus_message*)>& remplir) {
    sd_bus_message* brut = nullptr;
    int e = sd_bus_message_new_method_return(m, &brut);
    if (e < 0) return e;
    dbus::Message reponse(brut);
    if ((e = remplir(brut)) < 0) return e;
    // Without a bus given, the message goes out on the connection it was created for.
    return sd_bus_send(nullptr, brut, nullptr);
  }

  // ---- Menu methods ----
  static int obtenir_disposition(sd_bus_message* m, void* moi, sd_bus_error* err) {
    auto* z = static_cast<ZoneSni*>(moi);
    int parent = 0, profondeur = -1;
    // Arguments must be read in the order of the method's signature: the two numbers, then the
    // names.
    if (int e = sd_bus_message_read(m, "ii", &parent, &profondeur); e < 0) return e;
    auto noms = lire_noms(m);
    // Held until the reply is built, so that its labels and states belong to the same moment.
    std::lock_guard garde(z->mutex_);
    // The root is allowed apart, because ligne_valide accepts rows only. A row as parent gives
    // that row alone.
    if (parent != 0 && !z->ligne_valide(parent)) return sd_bus_error_set(err, SD_BUS_ERROR_INVALID_ARGS, "unknown id");
    return repondre(m, [&](sd_bus_message* r) {
      // The revision comes first in the reply and never changes, as rows are neither added nor
      // removed.
      int e = sd_bus_message_append(r, "u", z->revision_);
      return e < 0 ? e : z->ajouter_element(r, parent, profondeur, noms);
    });
  }

  static int obtenir_groupe(sd_bus_message* m, void* moi, sd_bus_error*) {
    auto* z = static_cast<ZoneSni*>(moi);
    const void* donnees = nullptr;
    std::size_t taille = 0;
    // The size comes in bytes: 12 bytes are three 4-byte ids. The data stays inside the message,
    // hence the copy on the next line, which can also be extended.
    if (int e = sd_bus_message_read_array(m, 'i', &donnees, &taille); e < 0) return e;
    std::vector<int> ids(static_cast<const int*>(donnees), static_cast<const int*>(donnees) + taille / sizeof(int));
    auto noms = lire_noms(m);
    std::lock_guard garde(z->mutex_);
    // No ids asked means all of them: with three rows 0, 1, 2 and 3, which is why the loop's bound
    // includes the size.
    if (ids.empty())
      for (std::size_t i = 0; i <= z->lignes_.size(); ++i) ids.push_back(static_cast<int>(i));
    return repondre(m, [&](sd_bus_message* r) {
      int e = sd_bus_message_open_container(r, 'a', "(ia{sv})");
      for (int id : ids) {
        // An unknown id is left out of the reply and does not spoil the answer for the others.
        if (id != 0 && !z->ligne_valide(id)) continue;
        if (e >= 0) e = sd_bus_message_open_container(r, 'r', "ia{sv}");
        if (e >= 0) e = sd_bus_message_append(r, "i", id);
        if (e >= 0) e = z->ajouter_proprietes(r, id, noms);
        if (e >= 0) e = sd_bus_message_close_container(r);
      }
      return e < 0 ? e : sd_bus_message_close_container(r);
    });
  }

  static int obtenir_propriete(sd_bus_message* m, void* moi, sd_bus_error* err) {
    auto* z = static_cast<ZoneSni*>(moi);
    int id = 0;
    const char* nom = nullptr;
    if (int e = sd_bus_message_read(m, "is", &id, &nom); e < 0) return e;
    std::lock_guard garde(z->mutex_);
    // Checked under the lock and before the index below, which relies on it.
    if (!z->ligne_valide(id)) return sd_bus_error_set(err, SD_BUS_ERROR_INVALID_ARGS, "unknown id");
    const LigneMenu& l = z->lignes_[static_cast<std::size_t>(id - 1)];
    const std::string_view n = nom;
    // The "v" wraps the value in a variant, as the method's signature promises. A separator has no
    // label or enabled state, so asking for them ends in the "unknown property" error.
    if (n == "label" && !l.separateur) return sd_bus_reply_method_return(m, "v", "s", libelle_menu(l.texte).c_str());
    if (n == "enabled" && !l.separateur) return sd_bus_reply_method_return(m, "v", "b", l.actif ? 1 : 0);
    if (n == "type" && l.separateur) return sd_bus_reply_method_return(m, "v", "s", "separator");
    if (n == "visible") return sd_bus_reply_method_return(m, "v", "b", 1);
    return sd_bus_error_set(err, SD_BUS_ERROR_INVALID_ARGS, "unknown property");
  }

  // A click on an enabled row goes to the caller; other events mean nothing to us.
  bool servir_evenement(int id, std::string_view evenement) {
    // The result says only whether the id exists, so hovering or opening is accepted for the root
    // and for each row. No lock is needed, as the number of rows never changes.
    if (evenement != "clicked") return ligne_valide(id) || id == 0;
    {
      std::lock_guard garde(mutex_);
      if (!ligne_valide(id)) return false;
      const LigneMenu& l = lignes_[static_cast<std::size_t>(id - 1)];
      // The state is checked at the click, since the host may still show a row that has just been
      // disabled. The id is known, so this is no error: the click is simply dropped.
      if (l.separateur || !l.actif) return true;
    }
    // Sent after the lock is released, so the channel and the repaint request never run under it;
    // ids_ is fixed since construction and needs no lock.
    choix_.envoyer(ids_[static_cast<std::size_t>(id - 1)]);
    // After the send, so that the window, once awake, finds the choice waiting.
    if (repeindre_) repeindre_->demander();
    return true;
  }

  static int evenement(sd_bus_message* m, void* moi, sd_bus_error* err) {
    // The event's data and time, the "vu" of the signature, are not needed and stay unread.
    int id = 0;
    const char* quoi = nullptr;
    if (int e = sd_bus_message_read(m, "is", &id, &quoi); e < 0) return e;
    if (!static_cast<ZoneSni*>(moi)->servir_evenement(id, quoi))
      return sd_bus_error_set(err, SD_BUS_ERROR_INVALID_ARGS, "unknown id");
    return sd_bus_reply_method_return(m, "");
  }

  static int evenements(sd_bus_message* m, void* moi, sd_bus_error*) {
    auto* z = static_cast<ZoneSni*>(moi);
    std::vector<int> inconnus;
    int e = sd_bus_message_enter_container(m, 'a', "(isvu)");
    // Entering returns 1 for each structure, 0 at the end of the array and a negative number on
    // error; the last two end the loop.
    while (e >= 0 && (e = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
      int id = 0;
      const char* quoi = nullptr;
      if ((e = sd_bus_message_read(m, "is", &id, &quoi)) < 0) break;
      std::string q = quoi;
      // The unused data and time must be skipped here: a structure can be left only once it is
      // read to its end, and the next one entered only after that.
      if ((e = sd_bus_message_skip(m, "vu")) < 0 || (e = sd_bus_message_exit_container(m)) < 0) break;
      // Unknown ids are gathered instead of failing the group: with three rows, clicks on 2 and 9
      // serve row 2 and answer [9].
      if (!z->servir_evenement(id, q)) inconnus.push_back(id);
    }
    // An unreadable message gives an error, but the events served before that point have already
    // reached the caller.
    if (e < 0) return e;
    return repondre(m, [&](sd_bus_message* r) {
      return sd_bus_message_append_array(r, 'i', inconnus.data(), inconnus.size() * sizeof(int));
    });
  }

  // The menu is about to open: a hidden window sleeps, and must bring the rows up to date
  // (they follow at once as property changes).
  void avant_ouverture() {
    if (repeindre_) repeindre_->demander();
  }
  static int avant_affichage(sd_bus_message* m, void* moi, sd_bus_error*) {
    static_cast<ZoneSni*>(moi)->avant_ouverture();
    // False: the host need not fetch the layout again. The rows that change reach it through
    // ItemsPropertiesUpdated.
    return sd_bus_reply_method_return(m, "b", 0);
  }
  static int avant_affichage_groupe(sd_bus_message* m, void* moi, sd_bus_error*) {
    static_cast<ZoneSni*>(moi)->avant_ouverture();
    // Two empty lists: no menu to fetch again and no unknown id.
    return sd_bus_reply_method_return(m, "aiai", 0, 0);
  }

  static int propriete_menu(sd_bus*, const char*, const char*, const char* nom, sd_bus_message* r, void*,
                            sd_bus_error*) {
    const std::string_view p = nom;
    if (p == "Version") return sd_bus_message_append(r, "u", 3u);
    if (p == "TextDirection") return sd_bus_message_append(r, "s", "ltr");
    if (p == "Status") return sd_bus_message_append(r, "s", "normal");
    return sd_bus_message_append(r, "as", 0);  // IconThemePath
  }

  // ---- The bus thread ----
  void publier_changements() {
    // Changed rows are copied under the lock and sent without it, so changer never waits for the
    // bus.
    std::vector<std::pair<int, LigneMenu>> changees;
    {
      std::lock_guard garde(mutex_);
      // The flag is cleared together with the copy: a change made just afterwards sets it again
      // and brings another wake-up, so none is lost.
      for (std::size_t i = 0; i < lignes_.size(); ++i)
        if (std::exchange(modifiees_[i], char{0})) changees.emplace_back(static_cast<int>(i + 1), lignes_[i]);
    }
    if (changees.empty()) return;
    sd_bus_message* brut = nullptr;
    if (sd_bus_message_new_signal(bus_.get(), &brut, kObjetMenu, kInterfaceMenu, "ItemsPropertiesUpdated") < 0) return;
    dbus::Message signal(brut);
    int e = sd_bus_message_open_container(brut, 'a', "(ia{sv})");
    for (const auto& [id, l] : changees) {
      if (e >= 0) e = sd_bus_message_open_container(brut, 'r', "ia{sv}");
      // 2 is the number of dictionary entries that follow. Both values are sent, because the flag
      // does not tell which one changed.
      if (e >= 0) e = sd_bus_message_append(brut, "ia{sv}", id, 2, "label", "s", libelle_menu(l.texte).c_str(),
                                            "enabled", "b", l.actif ? 1 : 0);
      if (e >= 0) e = sd_bus_message_close_container(brut);
    }
    if (e >= 0) e = sd_bus_message_close_container(brut);
    // The signal's second list names properties that were removed; there are none.
    if (e >= 0) e = sd_bus_message_append(brut, "a(ias)", 0);
    if (e >= 0) sd_bus_send(bus_.get(), brut, nullptr);
  }

  // A host that starts again (a restarted panel) gets the icon again.
  static int veilleur_revenu(sd_bus_message* m, void* moi, sd_bus_error*) {
    auto* z = static_cast<ZoneSni*>(moi);
    const char *nom = nullptr, *ancien = nullptr, *nouveau = nullptr;
    // The signal also comes when the name loses its owner; the new owner is then empty and there
    // is nobody to register with. The call is asynchronous and its reply ignored, since this
    // handler runs on the bus thread and must not block it.
    if (sd_bus_message_read(m, "sss", &nom, &ancien, &nouveau) >= 0 && nouveau && *nouveau)
      sd_bus_call_method_async(z->bus_.get(), nullptr, kVeilleur, "/StatusNotifierWatcher", kVeilleur,
                               "RegisterStatusNotifierItem", nullptr, nullptr, "s", z->nom_bus_.c_str());
    return 0;
  }

  // The icon stops answering when the bus fails; the program runs on, and says so.
  static void perdue(std::string_view cause) {
    signaler("zone de notification", "l'icône ne répond plus (" + std::string(cause) + ")");
  }

  // The body of fil_. Each turn handles what the connection has ready, then sleeps until the
  // socket, an sd-bus deadline or the eventfd wakes it.
  void boucle() {
    // An exception leaving a thread's function would end the whole program.
    try {
      sd_bus* bus = bus_.get();
      for (;;) {
        // Called until it returns 0 before any sleep: messages already read into the connection's
        // queue, for instance during registration, would not make the socket readable again.
        int r = sd_bus_process(bus, nullptr);
        if (r < 0) return perdue("bus de session : " + dbus::texte_errno(r));
        if (r > 0) continue;
        // sd-bus is asked each time which events it waits for, as writing matters only while
        // output is queued.
        pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {reveil_, POLLIN, 0}};
        std::uint64_t echeance = UINT64_MAX;
        // -1 makes poll wait without a limit, when sd-bus has no deadline.
        int delai = -1;
        if (sd_bus_get_timeout(bus, &echeance) >= 0 && echeance != UINT64_MAX) {
          const std::uint64_t t = maintenant_us();
          // Rounded up to whole milliseconds: 1500 µs left give (1500 + 999) / 1000 = 2 ms.
          // Rounding down would wake too early and spin until the deadline. A deadline already
          // passed gives 0, and INT_MAX keeps a far one within poll's range.
          delai = echeance > t ? static_cast<int>(std::min<std::uint64_t>((echeance - t + 999) / 1000, INT_MAX)) : 0;
        }
        // A signal may interrupt poll; nothing is then marked ready and the loop starts over.
        if (poll(fds, 2, delai) < 0 && errno != EINTR) return perdue("poll : " + dbus::texte_errno(errno));
        if (fds[1].revents & POLLIN) {
          // The read resets the counter and comes before the changes are collected, so a change
          // made in between raises a new wake-up.
          std::uint64_t n = 0;
          (void)!read(reveil_, &n, sizeof n);
          if (arret_) break;
          publier_changements();
        }
      }
      // On a requested stop, sends the messages still queued before the thread ends.
      sd_bus_flush(bus);
    } catch (const std::exception& e) {
      perdue(e.what());
    } catch (...) {
      perdue("exception inconnue");
    }
  }

  static const sd_bus_vtable table_icone[];
  static const sd_bus_vtable table_menu[];

  // Const along with the pixmap and its size, so the property getters read them without the lock.
  const std::string nom_;
  const std::vector<std::uint8_t> pixmap_;
  const int largeur_, hauteur_;
  std::mutex mutex_;
  // Texts and states change, the number of rows does not; ligne_valide relies on that when it
  // reads the size without the lock.
  std::vector<LigneMenu> lignes_;  // under mutex_
  std::vector<char> modifiees_;    // under mutex_: rows whose change is not signalled yet
  const std::uint32_t revision_ = 1;
  // Filled by the constructor and never changed: identifiants can return a reference, and the bus
  // thread reads it without the lock.
  std::vector<std::string> ids_;
  Emetteur<std::string> choix_;
  PoigneeRepeindre repeindre_;
  // Set by ouvrir before the thread starts, then reused by veilleur_revenu to register again.
  std::string nom_bus_;
  // An eventfd; -1 until ouvrir creates it, which reveiller and the destructor both check.
  int reveil_ = -1;
  std::atomic<bool> arret_{false};
  dbus::Bus bus_;
  dbus::Slot icone_, menu_, veilleur_;
  std::thread fil_;
};

// The offset 0 hands the getters the `this` given at registration unchanged. Properties are marked
// constant because none changes while the object lives. The signals are declared so that the
// interface is complete; this class emits none of them.
const sd_bus_vtable ZoneSni::table_icone[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconName", "s", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", propriete_icone, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("ContextMenu", "ii", "", sans_effet, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", sans_effet, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", sans_effet, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", sans_effet, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// The signatures here must match what the handlers read and write. Of the three signals, only
// ItemsPropertiesUpdated is emitted, since the layout stays the same.
const sd_bus_vtable ZoneSni::table_menu[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", propriete_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", propriete_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", propriete_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", propriete_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", obtenir_disposition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", obtenir_groupe, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", obtenir_propriete, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", evenement, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", evenements, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", avant_affichage, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", avant_affichage_groupe, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

// ---- Creation ----
Resultat<void, ErreurZone> ZoneSni::ouvrir() {
  using Etape = ErreurZone::Etape;
  // Both objects are in place before the name is taken and the host told, so a host that asks at
  // once finds them. An early return leaves the opened parts to the destructor.
  sd_bus* brut = nullptr;
  if (int e = sd_bus_open_user(&brut); e < 0)
    return echec(ErreurZone{Etape::Icone, "bus de session inaccessible : " + dbus::texte_errno(e)});
  bus_.reset(brut);
  // In microseconds, so 3 s: the longest the caller can be held by the registration below when the
  // watcher does not answer.
  sd_bus_set_method_call_timeout(brut, 3'000'000);
  sd_bus_slot* s = nullptr;
  if (int e = sd_bus_add_object_vtable(brut, &s, kObjetMenu, kInterfaceMenu, table_menu, this); e < 0)
    return echec(ErreurZone{Etape::Menu, dbus::texte_errno(e)});
  menu_.reset(s);
  if (int e = sd_bus_add_object_vtable(brut, &s, kObjetIcone, kInterfaceIcone, table_icone, this); e < 0)
    return echec(ErreurZone{Etape::Icone, dbus::texte_errno(e)});
  icone_.reset(s);
  // For process 1234 the first icon is "org.kde.StatusNotifierItem-1234-1", the next one ends in
  // "-2".
  nom_bus_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++g_numero);
  if (int e = sd_bus_request_name(brut, nom_bus_.c_str(), 0); e < 0)
    return echec(ErreurZone{Etape::Icone, "nom " + nom_bus_ + " refusé : " + dbus::texte_errno(e)});
  // Listens before registering, so a watcher that restarts in between is noticed. A failure here
  // is tolerated: the icon works, but is not registered again after a restart.
  if (sd_bus_add_match(brut, &s,
                       "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                       "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                       veilleur_revenu, this) >= 0)
    veilleur_.reset(s);

  sd_bus_error erreur = SD_BUS_ERROR_NULL;
  // This call may block, as the bus thread does not exist yet and the connection is still ours.
  int e = sd_bus_call_method(brut, kVeilleur, "/StatusNotifierWatcher", kVeilleur, "RegisterStatusNotifierItem",
                             &erreur, nullptr, "s", nom_bus_.c_str());
  if (e < 0) {
    // Tells a desktop without a notification area from a watcher that refused the icon, so that
    // the error text names the right cause.
    const bool absent = sd_bus_error_has_name(&erreur, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                        sd_bus_error_has_name(&erreur, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
    std::string detail = absent ? "aucune zone de notification sur ce bureau (" + std::string(kVeilleur) + " absent)"
                                : "inscription refusée : " + std::string(erreur.message ? erreur.message
                                                                                         : dbus::texte_errno(e).c_str());
    sd_bus_error_free(&erreur);
    return echec(ErreurZone{Etape::Icone, detail});
  }
  // Must exist before the thread, which polls it from its first turn.
  reveil_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (reveil_ < 0) return echec(ErreurZone{Etape::Icone, "eventfd : " + dbus::texte_errno(errno)});
  // Last step: from here on only this thread may use the connection.
  fil_ = std::thread([this] { boucle(); });
  return {};
}

}  // namespace

Resultat<std::unique_ptr<ZoneNotification>, ErreurZone> creer_zone_notification(DescriptionZone description,
                                                                                 Emetteur<std::string> choix,
                                                                                 PoigneeRepeindre repeindre) {
  auto zone = std::make_unique<ZoneSni>(std::move(description), std::move(choix), std::move(repeindre));
  // On failure the zone is destroyed here, with whatever ouvrir had already opened.
  if (auto r = zone->ouvrir(); !r.ok()) return echec(std::move(r.erreur()));
  return std::unique_ptr<ZoneNotification>(std::move(zone));
}

}  // namespace vartel::plateforme
