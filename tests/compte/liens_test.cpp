/*
 * Runs three readers over tables of texts: one takes the code from a sign-in return link, one the
 * token from an invitation link, and one the token from freer pasted text. Each table row becomes
 * a test of its own, and std::nullopt as the expected value means that the text is refused.
 */
#include <gtest/gtest.h>

#include "vartel/compte/liens.h"

namespace {

using namespace vartel::compte;

// "inv_" and 32 more characters, with both "_" and "-" among them; the length cases below add or
// drop one.
const std::string kJeton = "inv_0123456789abcdefABCDEF_-xyzXYZ89";  // 36 characters

// `nom` ends up in the test's name, so it must be unique in its table and keep to ASCII letters,
// digits and underscores.
struct CasLien {
  const char* nom;
  std::string texte;
  std::optional<std::string> attendu;
};

class RetourConnexion : public testing::TestWithParam<CasLien> {};

TEST_P(RetourConnexion, CodeDuRetour) { EXPECT_EQ(lire_retour_connexion(GetParam().texte), GetParam().attendu); }

// Letter case is ignored in the host but not in the scheme or the parameter name. An empty code is
// skipped for the next one, "#fin" is cut off, and "a%2Bb" comes back without being decoded.
INSTANTIATE_TEST_SUITE_P(
    Cas, RetourConnexion,
    testing::Values(CasLien{"simple", "vartel://auth?code=abc", "abc"},
                    CasLien{"blancs_autour", " \tvartel://auth?code=abc\n", "abc"},
                    CasLien{"hote_en_capitales_parametre_avant_fragment_apres",
                            "vartel://AuTH?state=x&code=c0de#fin", "c0de"},
                    CasLien{"schema_en_capitales", "VARTEL://auth?code=abc", std::nullopt},
                    CasLien{"barre_apres_l_hote", "vartel://auth/?code=abc", std::nullopt},
                    CasLien{"sans_point_d_interrogation", "vartel://auth", std::nullopt},
                    CasLien{"code_vide_puis_plein", "vartel://auth?code=&code=deux", "deux"},
                    CasLien{"code_encode_tel_quel", "vartel://auth?code=a%2Bb", "a%2Bb"},
                    CasLien{"nom_en_capitales", "vartel://auth?CODE=abc", std::nullopt},
                    CasLien{"invitation", "vartel://invite?code=abc", std::nullopt},
                    CasLien{"autre_adresse", "https://exemple.org/auth?code=abc", std::nullopt},
                    CasLien{"schema_seul", "vartel://", std::nullopt}),
    [](const auto& info) { return std::string(info.param.nom); });

class Invitation : public testing::TestWithParam<CasLien> {};

TEST_P(Invitation, JetonDuLien) { EXPECT_EQ(lien_invitation(GetParam().texte), GetParam().attendu); }

// The token must have exactly 36 characters: 35 and 37 are refused. Unlike the sign-in link, a
// fragment isn't cut off, so "#x" makes the value 38 characters long and spoils it.
INSTANTIATE_TEST_SUITE_P(
    Cas, Invitation,
    testing::Values(CasLien{"simple", "vartel://invite?token=" + kJeton, kJeton},
                    CasLien{"hote_en_capitales_autre_parametre", "vartel://INVITE?x=1&token=" + kJeton + "&y=2",
                            kJeton},
                    CasLien{"un_caractere_de_trop", "vartel://invite?token=" + kJeton + "a", std::nullopt},
                    CasLien{"un_caractere_de_moins", "vartel://invite?token=" + kJeton.substr(0, 35), std::nullopt},
                    CasLien{"fragment_non_coupe", "vartel://invite?token=" + kJeton + "#x", std::nullopt},
                    CasLien{"sans_jeton", "vartel://invite?token=abc", std::nullopt},
                    CasLien{"retour_de_connexion", "vartel://auth?token=" + kJeton, std::nullopt}),
    [](const auto& info) { return std::string(info.param.nom); });

class JetonInvitation : public testing::TestWithParam<CasLien> {};

TEST_P(JetonInvitation, OuLeJetonEstAccepte) { EXPECT_EQ(jeton_invitation(GetParam().texte), GetParam().attendu); }

// The token may be the whole text once trimmed, follow a "#" at the very end, or be a `token`
// parameter. The first "inv_" decides: after "inv_court" the good token further on is no longer
// considered.
INSTANTIATE_TEST_SUITE_P(
    Cas, JetonInvitation,
    testing::Values(CasLien{"texte_entier", "  " + kJeton + " ", kJeton},
                    CasLien{"fin_d_adresse_apres_diese", "https://vartel.invalid/rejoindre#" + kJeton, kJeton},
                    CasLien{"parametre_suivi_d_autres", "https://x.invalid/?token=" + kJeton + "&a=b", kJeton},
                    CasLien{"precede_d_autre_chose", "voici " + kJeton, std::nullopt},
                    CasLien{"diese_mais_pas_a_la_fin", "#" + kJeton + " merci", std::nullopt},
                    CasLien{"premier_inv_invalide", "inv_court #" + kJeton, std::nullopt},
                    CasLien{"trente_sept", kJeton + "Z", std::nullopt}),
    [](const auto& info) { return std::string(info.param.nom); });

}  // namespace
