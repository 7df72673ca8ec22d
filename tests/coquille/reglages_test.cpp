/*
 * Checks how the settings go between memory and reglages.json: the exact text written, what a
 * hand-edited file may hold, and what happens when the file is unusable, locked or impossible to
 * write. A MagasinReglages loads its folder's file when built, without writing; copie gives the
 * values in memory and modifier applies a change, then tries to save it. A save starts from what
 * the file holds at that moment, so another process's changes survive, and an unusable file is
 * first moved to reglages.json.illisible. If the save cannot be done, the change remains in
 * memory. The last tests cover the style examples, turned from editor text into lists and back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <set>

#include "deux_ecrivains.h"
#include "donnees/reglages.h"
#include "vartel/essais/aide_verrou.h"
#include "vartel/essais/diagnostics.h"
#include "vartel/essais/essais.h"
#include "vartel/essais/fichiers_hostiles.h"
#include "vartel/plateforme/processus.h"

namespace {

namespace fs = std::filesystem;
using namespace vartel::coquille;
using vartel::essais::DossierTemporaire;
using vartel::essais::contenu;

// Replaces the whole content, in binary so the bytes land as given, and bypasses the store and its
// lock. The temporary stream closes at the end of the statement, so the file is complete before
// the next one runs.
void ecrire(const fs::path& p, const std::string& texte) { std::ofstream(p, std::ios::binary) << texte; }

// The final check covers the whole folder, not just reglages.json: building the store and copying
// from it must not leave a lock file either.
TEST(Reglages, SansFichierLesDefautsEtRienNEstEcrit) {
  DossierTemporaire d;
  MagasinReglages magasin(d.chemin());
  auto r = magasin.copie();
  EXPECT_EQ(r.cible_traduction, "en");
  EXPECT_EQ(r.langue_correction, "auto");
  EXPECT_EQ(r.ton, "shorter");
  EXPECT_TRUE(r.exemples.empty());
  EXPECT_TRUE(r.raccourcis.empty());
  EXPECT_FALSE(r.touche_valider);
  EXPECT_FALSE(r.touche_fermer);
  EXPECT_TRUE(r.partager_progression);
  EXPECT_TRUE(r.dictionnaire.empty());
  EXPECT_EQ(r.dernier_recap, "");
  EXPECT_TRUE(fs::is_empty(d.chemin()));
}

// Keys inside "exemples" come out sorted, whatever order they were given in, an empty list stays
// on one line, and touche_valider, which is unset, is left out instead of written as null. The
// text ends without a newline.
TEST(Reglages, FormeExacteDuFichier) {
  Reglages r;
  r.ton = "direct";
  r.exemples = {{"whatsapp", {"salut \"toi\""}}, {"libre", {}}, {"mail", {"Bonjour,", "Cordialement\n"}}};
  r.raccourcis = {{"traduire", "control+alt+KeyT"}};
  r.touche_fermer = "Escape";
  r.partager_progression = false;
  r.dictionnaire = {"Brumélis", "tab\there"};
  r.dernier_recap = "2026-12-14";
  EXPECT_EQ(ecrire_reglages(r),
            "{\n"
            "  \"cible_traduction\": \"en\",\n"
            "  \"langue_correction\": \"auto\",\n"
            "  \"ton\": \"direct\",\n"
            "  \"exemples\": {\n"
            "    \"libre\": [],\n"
            "    \"mail\": [\n"
            "      \"Bonjour,\",\n"
            "      \"Cordialement\\n\"\n"
            "    ],\n"
            "    \"whatsapp\": [\n"
            "      \"salut \\\"toi\\\"\"\n"
            "    ]\n"
            "  },\n"
            "  \"raccourcis\": {\n"
            "    \"traduire\": \"control+alt+KeyT\"\n"
            "  },\n"
            "  \"touche_fermer\": \"Escape\",\n"
            "  \"partager_progression\": false,\n"
            "  \"dictionnaire\": [\n"
            "    \"Brumélis\",\n"
            "    \"tab\\there\"\n"
            "  ],\n"
            "  \"dernier_recap\": \"2026-12-14\"\n"
            "}");
  EXPECT_EQ(ecrire_reglages(reglages_par_defaut()),
            "{\n  \"cible_traduction\": \"en\",\n  \"langue_correction\": \"auto\",\n  \"ton\": \"shorter\",\n"
            "  \"exemples\": {},\n  \"raccourcis\": {},\n  \"partager_progression\": true,\n"
            "  \"dictionnaire\": [],\n  \"dernier_recap\": \"\"\n}");
}

TEST(Reglages, AllerRetourParLeFichier) {
  DossierTemporaire d;
  Reglages voulu;
  {
    // This store is gone before the second one is built, so what is read back has passed through
    // the file. The control bytes 0x01 and 0x1f are there because JSON forbids them raw in a
    // string: they must be escaped and restored.
    MagasinReglages magasin(d.chemin());
    magasin.modifier([&](Reglages& r) {
      r.cible_traduction = "de";
      r.exemples["slack"] = {"yo", "\x01\x1f control"};
      r.touche_valider = "control+Enter";
      r.dictionnaire = {"œuvre"};
      voulu = r;
    });
  }
  // Readable and writable by the owner alone (0600), since the file holds the user's own
  // sentences.
  EXPECT_EQ(fs::status(d.chemin() / "reglages.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  MagasinReglages relu(d.chemin());
  EXPECT_EQ(relu.copie(), voulu);
}

// `nom` also becomes the suffix of the test's name, so it must be unique and made of letters,
// digits and underscores.
struct CasFichier {
  const char* nom;
  const char* texte;
  bool lu;  // false: every field at its default
};

class ReglagesEditesALaMain : public testing::TestWithParam<CasFichier> {};

// One bad value refuses the whole text, even when the other keys are good; no field is rescued.
TEST_P(ReglagesEditesALaMain, LuEntierOuPasDuTout) {
  auto r = lire_reglages(GetParam().texte);
  EXPECT_EQ(r.ok(), GetParam().lu);
}

// A key given twice is refused when it is known or sits inside "exemples", but ignored when
// unknown, whatever it holds. null is accepted for the two touche_ keys, where it can mean
// "unset", and refused for "ton".
INSTANTIATE_TEST_SUITE_P(
    Cas, ReglagesEditesALaMain,
    testing::Values(CasFichier{"objet_vide", "{}", true},
                    CasFichier{"espaces_autour", " \n {\"ton\": \"direct\"} \n", true},
                    CasFichier{"cle_inconnue_ignoree", "{\"ton\": \"direct\", \"couleur\": [1, {}]}", true},
                    CasFichier{"touches_nulles", "{\"touche_valider\": null, \"touche_fermer\": null}", true},
                    CasFichier{"booleen_en_texte", "{\"partager_progression\": \"oui\"}", false},
                    CasFichier{"cle_en_double", "{\"ton\": \"direct\", \"ton\": \"email\"}", false},
                    CasFichier{"cle_inconnue_en_double", "{\"ton\": \"direct\", \"x\": 1, \"x\": {\"y\": 2}}", true},
                    CasFichier{"cle_en_double_dans_exemples", "{\"exemples\": {\"mail\": [], \"mail\": []}}", false},
                    CasFichier{"null_interdit", "{\"ton\": null}", false},
                    CasFichier{"exemple_pas_texte", "{\"exemples\": {\"mail\": [1]}}", false},
                    CasFichier{"raccourci_pas_texte", "{\"raccourcis\": {\"corriger\": true}}", false},
                    CasFichier{"caracteres_apres", "{} x", false}, CasFichier{"pas_un_objet", "[]", false},
                    CasFichier{"vide", "", false}, CasFichier{"utf8_invalide", "{\"ton\": \"\xff\"}", false}),
    [](const auto& info) { return std::string(info.param.nom); });

// The table above checks acceptance alone; this one checks the values: keys missing from the text
// take their defaults.
TEST(Reglages, UneSeuleCleChangeLeResteParDefaut) {
  auto r = lire_reglages("{\"ton\": \"direct\"}");
  ASSERT_TRUE(r.ok());
  Reglages attendu;
  attendu.ton = "direct";
  EXPECT_EQ(*r, attendu);
}

TEST(Reglages, FichierInutilisableMisDeCoteAvantLaPremiereSauvegarde) {
  DossierTemporaire d;
  // The "ton" here is good, but the text in place of a boolean spoils the file as a whole, so the
  // store starts with the default "ton", not "direct".
  const std::string abime = "{\"ton\": \"direct\", \"partager_progression\": \"non\"}";
  ecrire(d.chemin() / "reglages.json", abime);
  MagasinReglages magasin(d.chemin());
  EXPECT_EQ(magasin.copie(), reglages_par_defaut());
  EXPECT_EQ(contenu(d.chemin() / "reglages.json"), abime);  // loading touches nothing
  // The first save has to move the damaged file away before writing, or the user's text would be
  // lost for good.
  magasin.modifier([](Reglages& r) { r.ton = "email"; });
  EXPECT_EQ(contenu(d.chemin() / "reglages.json.illisible"), abime);
  EXPECT_EQ(lire_reglages(contenu(d.chemin() / "reglages.json"))->ton, "email");
  // Only once: the next save simply replaces our own file.
  magasin.modifier([](Reglages& r) { r.ton = "slack"; });
  EXPECT_FALSE(fs::exists(d.chemin() / "reglages.json.illisible.2"));
}

// The file found unusable at start is not what the first save sets aside when a good one
// has taken its name since: that one is read, and the change made to it.
TEST(Reglages, BonFichierArriveDepuisLeDemarrageGardeEtRelu) {
  DossierTemporaire d;
  ecrire(d.chemin() / "reglages.json", "{\"ton\": 3}");
  MagasinReglages magasin(d.chemin());
  EXPECT_EQ(magasin.copie(), reglages_par_defaut());
  // Written under another name, then renamed, so that a different file takes the name in one step,
  // the way another process's save could appear.
  ecrire(d.chemin() / "bon", "{\"cible_traduction\": \"de\"}");
  fs::rename(d.chemin() / "bon", d.chemin() / "reglages.json");
  // The result must hold both "de" from the new file and "email" from this change. Saving the
  // defaults loaded at start would have put "en" back.
  magasin.modifier([](Reglages& r) { r.ton = "email"; });
  EXPECT_FALSE(fs::exists(d.chemin() / "reglages.json.illisible"));
  auto lu = lire_reglages(contenu(d.chemin() / "reglages.json"));
  ASSERT_TRUE(lu.ok()) << lu.erreur();
  EXPECT_EQ(lu->cible_traduction, "de");
  EXPECT_EQ(lu->ton, "email");
  EXPECT_EQ(magasin.copie(), *lu);
}

// Two processes changing the settings at once: each change is made to the other's last
// record, under the file lock, so none is lost.
TEST(Reglages, DeuxProcessusNePerdentAucunChangement) {
  DossierTemporaire d;
  constexpr int kParProcessus = 150;
  deux_ecrivains("reglages", d.chemin(), kParProcessus);
  auto lu = lire_reglages(contenu(d.chemin() / "reglages.json"));
  ASSERT_TRUE(lu.ok()) << lu.erreur();
  // Both checks are needed: 300 entries with one word repeated would have the right size and still
  // hide a lost change, which the set shows as 299.
  EXPECT_EQ(lu->dictionnaire.size(), 2u * kParProcessus);
  EXPECT_EQ(std::set<std::string>(lu->dictionnaire.begin(), lu->dictionnaire.end()).size(), 2u * kParProcessus);
}

// Another process holding the settings file: the change stays in memory, said on stderr,
// and the next save writes it with its own, onto what the file holds then.
TEST(Reglages, VerrouTenuAilleursLeChangementAttendLaSauvegardeSuivante) {
  DossierTemporaire d;
  MagasinReglages magasin(d.chemin());
  magasin.modifier([](Reglages& r) { r.ton = "email"; });
  auto autre = vartel::plateforme::ProcessusEnfant::lancer(vartel::essais::aide_verrou(),
                                                           {(d.chemin() / "reglages.verrou").string()});
  ASSERT_TRUE(autre.ok()) << autre.erreur();
  // The line "tenu" is waited for so that the lock is really held before the change is tried;
  // otherwise the save could win the race and succeed.
  ASSERT_EQ(autre->lire_ligne(), "tenu");
  {
    vartel::essais::DiagnosticsEcoutes dit;
    magasin.modifier([](Reglages& r) { r.dictionnaire.push_back("Brumélis"); });
    EXPECT_EQ(dit.str(), "réglages : reglages.verrou tenu par un autre Vartel : changement gardé pour le prochain "
                         "enregistrement\n");
  }
  EXPECT_EQ(magasin.copie().dictionnaire, std::vector<std::string>{"Brumélis"});
  // Taking the warning also clears it, so the user is told once: the second call finds nothing.
  EXPECT_EQ(magasin.prendre_avertissement(), std::optional<std::string>(kReglagesOccupes));
  EXPECT_FALSE(magasin.prendre_avertissement());
  EXPECT_TRUE(lire_reglages(contenu(d.chemin() / "reglages.json"))->dictionnaire.empty());
  // Meanwhile the other process changed another setting.
  ecrire(d.chemin() / "reglages.json", "{\"ton\": \"email\", \"cible_traduction\": \"it\"}");
  // The other process must have ended, and its lock with it, before the next save; that save then
  // has to bring together "it" from the file, "Brumélis" kept in memory and its own change.
  autre->attendre();
  magasin.modifier([](Reglages& r) { r.partager_progression = false; });
  auto lu = lire_reglages(contenu(d.chemin() / "reglages.json"));
  ASSERT_TRUE(lu.ok());
  EXPECT_EQ(lu->cible_traduction, "it");
  EXPECT_EQ(lu->dictionnaire, std::vector<std::string>{"Brumélis"});
  EXPECT_FALSE(lu->partager_progression);
  EXPECT_EQ(magasin.copie(), *lu);
}

TEST(Reglages, FichierIllisibleMisDeCoteAussi) {
  DossierTemporaire d;
  // A directory under the file's name cannot be read as settings but can be renamed, so it is set
  // aside whole, "dedans" included.
  fs::create_directories(d.chemin() / "reglages.json" / "dedans");  // exists, cannot be read
  MagasinReglages magasin(d.chemin());
  EXPECT_EQ(magasin.copie(), reglages_par_defaut());
  magasin.modifier([](Reglages& r) { r.ton = "email"; });
  EXPECT_TRUE(fs::is_directory(d.chemin() / "reglages.json.illisible" / "dedans"));
  EXPECT_EQ(lire_reglages(contenu(d.chemin() / "reglages.json"))->ton, "email");
}

// Whatever is left at "reglages.json": the start gets the defaults at once (a FIFO must not
// freeze it), and the first save keeps the thing aside before writing ours.
TEST(Reglages, FichierHostileDefautsSansAttendrePuisMisDeCote) {
  const std::string valide = "{\"ton\": \"direct\"}";
  DossierTemporaire dehors;
  // 4 << 20 is 4194304 bytes, the same limit as in the error checked below. `dehors` holds what
  // lies outside the settings folder, to see afterwards that it was not touched.
  for (const auto& cas : vartel::essais::cas_fichiers_hostiles(valide, std::size_t{4} << 20, dehors.chemin())) {
    DossierTemporaire d;
    cas.poser(d.chemin() / "reglages.json");
    MagasinReglages magasin(d.chemin());
    EXPECT_EQ(magasin.copie(), reglages_par_defaut()) << cas.nom;
    magasin.modifier([](Reglages& r) { r.ton = "email"; });
    // symlink_status looks at the entry itself. Following a link would report a dangling one as
    // absent although it was set aside.
    EXPECT_TRUE(fs::exists(fs::symlink_status(d.chemin() / "reglages.json.illisible"))) << cas.nom;
    EXPECT_EQ(lire_reglages(contenu(d.chemin() / "reglages.json"))->ton, "email") << cas.nom;
  }
  // Setting a link aside moves the link, not its target: the outside file keeps its content, and
  // "email" was not written through it.
  EXPECT_EQ(contenu(dehors.chemin() / "reglages.json"), valide);
  // A record the next start could not read back is not written.
  DossierTemporaire d;
  Reglages enorme = reglages_par_defaut();
  // 300'000 words of 25 letters make 7.5 million bytes before any quotes, well past the limit. The
  // refusal comes before reglages.json is created.
  enorme.dictionnaire.assign(300'000, "anticonstitutionnellement");
  auto ecrit = enregistrer_reglages(enorme, d.chemin());
  ASSERT_FALSE(ecrit.ok());
  EXPECT_EQ(ecrit.erreur(), "réglages : plus de 4194304 octets");
  EXPECT_FALSE(fs::exists(d.chemin() / "reglages.json"));
}

TEST(Reglages, DossierImpossibleLeChangementResteEnMemoire) {
  DossierTemporaire d;
  // A regular file stands where a parent folder is needed, so "fichier/data" can never be created.
  // Just the start of the message is compared, as the rest may come from the system.
  ecrire(d.chemin() / "fichier", "x");
  auto echec = enregistrer_reglages(reglages_par_defaut(), d.chemin() / "fichier" / "data");
  ASSERT_FALSE(echec.ok());
  EXPECT_EQ(echec.erreur().rfind("réglages : ", 0), 0u);
  MagasinReglages magasin(d.chemin() / "fichier" / "data");
  magasin.modifier([](Reglages& r) { r.ton = "formel"; });
  EXPECT_EQ(magasin.copie().ton, "formel");
}

// Without a folder there is no file to load or save, and modifier still has to apply the change.
TEST(Reglages, SansDossierEnMemoireSeulement) {
  MagasinReglages magasin(std::nullopt);
  magasin.modifier([](Reglages& r) { r.ton = "formel"; });
  EXPECT_EQ(magasin.copie().ton, "formel");
}

// The third line holds a tab and a no-break space (U+00A0): it counts as blank, so trimming has to
// know more than ASCII spaces.
TEST(ExemplesDeStyle, UneLigneParExempleSansLesBlancs) {
  EXPECT_EQ(exemples_depuis_editeur("  salut \n\n\t\u00a0\n ciao  "), (std::vector<std::string>{"salut", "ciao"}));
  EXPECT_TRUE(exemples_depuis_editeur(" \n \n").empty());
  EXPECT_TRUE(exemples_depuis_editeur("").empty());
}

}  // namespace

namespace {

// These functions take no store: they work on settings shared by the whole program. Saving blank
// text empties the list but keeps its key, while a key never saved loads as empty text.
TEST(ExemplesDeStyle, AllerRetourParLesReglagesDuProgramme) {
  enregistrer_exemples("  salut \n\n ciao\t", "slack");
  EXPECT_EQ(reglages_actuels().exemples.at("slack"), (std::vector<std::string>{"salut", "ciao"}));
  EXPECT_EQ(charger_exemples("slack"), "salut\nciao");
  enregistrer_exemples(" \n ", "slack");
  EXPECT_TRUE(reglages_actuels().exemples.at("slack").empty());  // the key stays
  EXPECT_EQ(charger_exemples("mail"), "");
}

}  // namespace
