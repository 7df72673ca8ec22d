"""French text lines for training and validation, from Debian's manpages-fr and wfrench.

Manual pages are split by file into training and validation (the validation texts are never
seen in training); the word list likewise by word.
"""
import glob
import gzip
import random
import re

import dictionnaire

LETTRES_RARES = set("çÇœŒæÆïÏëËüÜÿŸâÂêÊîÎôÔûÛùÙàÀèÈÉ")
# French's accented capitals; a label in capitals is drawn around one of them, taken evenly, so
# that Ë, Ï or Û are seen about as often as É (in the word list they are a hundred times rarer)
CAPITALES = "ÀÂÇÉÈÊËÎÏÔÛÙÜŸŒÆ"

_ECHAPPEMENTS = [
    (r"\\f\[[^]]*\]|\\f\(..|\\f.", ""), (r"\\\(em", "—"), (r"\\\(en", "–"), (r"\\\(Fo", "«"),
    (r"\\\(Fc", "»"), (r"\\\(aq", "'"), (r"\\\(dq", '"'), (r"\\\(bu", "•"), (r"\\\(co", "©"),
    (r"\\\(rg", "®"), (r"\\\(lq", "“"), (r"\\\(rq", "”"), (r"\\\(..", ""), (r"\\\[[^]]*\]", ""),
    (r"\\-", "-"), (r"\\&", ""), (r"\\ ", " "), (r"\\e", r"\\"), (r"\\[|^%:]", ""), (r"\\s[-+]?\d", ""),
    (r"\\\*\(..|\\\*.", ""), (r"\\.", ""),
]


def _lignes_page(chemin):
    try:
        brut = gzip.open(chemin, "rt", encoding="utf-8", errors="replace").read()
    except OSError:
        return []
    sortie = []
    for l in brut.splitlines():
        if l.startswith((".", "'", "\\\"")):
            if l.startswith((".B ", ".I ", ".SH ", ".SS ")):
                l = l.split(" ", 1)[1].strip('"')
            else:
                continue
        for motif, r in _ECHAPPEMENTS:
            l = re.sub(motif, r, l)
        l = " ".join(l.split())
        if len(l) >= 4 and "\ufffd" not in l:
            sortie.append(l)
    return sortie


_MOTS_AE = ["cæcum", "nævus", "tænia", "ex æquo", "et cætera", "vitæ", "Lætitia", "Æsope", "cæsium",
            "præsidium", "Ælius", "æschne"]


def _ligature(m):
    m = re.sub(r"oeu|oeil|foet|^oe", lambda x: x.group(0).replace("oe", "œ"), m)
    return re.sub(r"^Oe", "Œ", m)


def _francais(l):
    # lines that are mostly prose: letters, and some accented ones in the whole set
    lettres = sum(c.isalpha() for c in l)
    return lettres >= 0.6 * len(l)


class Textes:
    def __init__(self, validation, graine):
        self.r = random.Random(graine)
        pages = sorted(glob.glob("/usr/share/man/fr/man*/*.gz"))
        garde = [p for i, p in enumerate(pages) if (i % 10 == 0) == validation]
        self.phrases = [l for p in garde for l in _lignes_page(p) if _francais(l)]
        mots = [m.strip() for m in open("/usr/share/dict/french", encoding="utf-8")]
        self.mots = [m for i, m in enumerate(mots) if m and (i % 10 == 0) == validation]
        self.dico = dictionnaire.lignes()
        self.rares = self.dico[94:]
        # words with the letters French writes least often, so that ç œ ï ë … and their
        # capitals are seen more than a few hundred times
        self.mots_rares = [m for m in self.mots if any(c in LETTRES_RARES for c in m)]
        # the word list writes "oe" where French writes œ (coeur, oeil, foetus)
        self.mots_ligatures = sorted({_ligature(m) for m in self.mots if _ligature(m) != m}) + _MOTS_AE
        self.mots_capitale = {}
        for c in CAPITALES:
            avec = [m for m in self.mots + self.mots_ligatures if c.lower() in m]
            if avec:
                self.mots_capitale[c] = sorted(set(avec))

    def _extrait(self, n):
        p = self.r.choice(self.phrases)
        if len(p) <= n:
            return p
        debut = self.r.randrange(0, len(p) - n + 1)
        # start and end on word boundaries when there are some
        while debut > 0 and p[debut - 1] != " ":
            debut -= 1
        fin = debut + n
        while fin < len(p) and p[fin] != " " and fin - debut < n + 12:
            fin += 1
        return p[debut:fin].strip()

    def _mots(self, n, mots=None):
        r = self.r
        out = []
        while sum(len(m) + 1 for m in out) < n:
            m = r.choice(mots or self.mots)
            t = r.random()
            if t < 0.15:
                m = m.capitalize()
            elif t < 0.2:
                m = m.upper()
            out.append(m)
            t = r.random()
            if t < 0.08:
                out[-1] += r.choice([",", ".", " :", " ;", " !", " ?", "…", ")"])
            elif t < 0.11:
                out[-1] = r.choice(["« " + m + " »", "“" + m + "”", "(" + m + ")", "‘" + m + "’", "‹ " + m + " ›"])
            elif t < 0.14:
                out.append(r.choice(["–", "—", "-", "/", "&", "€", "%", "+", "=", "–", "-", "•", "©", "®", "™", "→", "°", "·"]))
            elif t < 0.2:
                out.append(r.choice([str(r.randrange(0, 100)), str(r.randrange(1900, 2040)),
                                     "%d,%02d €" % (r.randrange(0, 1000), r.randrange(100)),
                                     "%d %%" % r.randrange(100), "n° %d" % r.randrange(1, 99),
                                     "%02d/%02d/%d" % (r.randrange(1, 29), r.randrange(1, 13), r.randrange(1990, 2030)),
                                     "%dh%02d" % (r.randrange(24), r.randrange(60))]))
        return " ".join(out)

    def _couverture(self, n):
        # every dictionary character appears; non-ASCII ones are drawn more often
        r = self.r
        s = []
        while len(s) < n:
            if r.random() < 0.2:
                s.append(" ")
            elif r.random() < 0.7:
                s.append(r.choice(self.rares))
            else:
                s.append(r.choice(self.dico))
        return " ".join("".join(s).split())

    def courte(self):
        """One to three characters, as table cells, counters and buttons show them: digits and
        numbers most, then signs, dashes, short prices and abbreviations."""
        r = self.r
        t = r.random()
        if t < 0.35:
            return str(r.randrange(10))
        if t < 0.6:
            return str(r.randrange(10, 1000))
        if t < 0.75:
            return r.choice(["-", "–", "—", "+", "=", "%", "€", "$", "#", "*", "/", "x", "×", "?", "!",
                             ":", "…", "·", "•", "…", "(", ")", "<", ">", "→", "✓", "©", "°", "±", "&", "@"])
        if t < 0.9:
            return r.choice(["%d €" % r.randrange(10), "%d%%" % r.randrange(100), "%d h" % r.randrange(10),
                             "%d,%d" % (r.randrange(10), r.randrange(10)), "%d.%d" % (r.randrange(10), r.randrange(10)),
                             "-%d" % r.randrange(100), "+%d" % r.randrange(100), "%d/%d" % (r.randrange(10), r.randrange(10)),
                             "n°", "%do" % r.randrange(10), "%dk" % r.randrange(100), "x%d" % r.randrange(10)])
        return r.choice(["Oui", "Non", "OK", "ok", "Ko", "Mo", "Go", "To", "min", "s", "h", "j", "km", "kg",
                         "lun", "mar", "mer", "jeu", "ven", "sam", "dim", "FR", "EN", "Éd.", "À", "É", "Ça",
                         "p.", "M.", "Mme", "Dr", "art", "vol", "éd.", "n°"])

    def terminal(self, n):
        """A line of a terminal: prompts, commands, listings, paths, times, messages."""
        r = self.r
        mot = lambda: r.choice(self.mots).lower()
        fichier = lambda: mot() + r.choice([".txt", ".md", ".c", ".py", ".sh", ".log", ".conf", "", "/", ".tar.gz"])
        chemin = lambda: "/" + "/".join(r.choice(["home", "etc", "usr", "var", "tmp", "opt", mot()]) for _ in range(r.randint(1, 3)))
        heure = lambda: "%02d:%02d" % (r.randrange(24), r.randrange(60))
        t = r.random()
        if t < 0.25:
            l = "%s@%s:%s$ %s" % (mot(), mot(), r.choice(["~", "~/" + mot(), chemin()]),
                                  r.choice(["ls -la", "cd " + chemin(), "cat " + fichier(), "grep -n %s %s" % (mot(), fichier()),
                                            "make -j4", "git status", "sudo apt install " + mot(), "vi " + fichier(),
                                            "cp %s %s" % (fichier(), chemin()), "python3 " + fichier(), "man " + mot()]))
        elif t < 0.45:
            l = "%s%s %d %s %s %6d %s %2d %s %s" % (r.choice(["-", "d", "l"]), r.choice(["rw-r--r--", "rwxr-xr-x", "rw-------"]),
                                               r.randint(1, 9), mot(), mot(), r.randrange(100000),
                                               r.choice(["janv.", "févr.", "mars", "avril", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."]),
                                               r.randint(1, 31), heure(), fichier())
        elif t < 0.6:
            l = "%s:%d: %s" % (fichier(), r.randrange(1, 999), self._extrait(max(8, n - 12)))
        elif t < 0.7:
            l = "%s=%s" % (mot().upper(), r.choice([chemin(), str(r.randrange(10000)), mot(), "0x%04x" % r.randrange(65536)]))
        elif t < 0.8:
            l = "[%s] %s" % (r.choice(["  OK  ", "FAILED", "INFO", "ERREUR", heure() + ":%02d" % r.randrange(60)]), self._extrait(max(8, n - 10)))
        else:
            l = self._extrait(n) if r.random() < 0.5 else self._mots(n)
        return l[:max(n, 12) + 20]

    def ligatures(self, n):
        """Words with œ and æ (and their capitals) among others, for italic and serif faces."""
        r = self.r
        mots = []
        while sum(len(m) + 1 for m in mots) < n:
            m = r.choice(self.mots_ligatures) if r.random() < 0.5 else r.choice(self.mots)
            t = r.random()
            m = m.capitalize() if t < 0.3 else m.upper() if t < 0.4 else m
            mots.append(m)
        return " ".join(mots)

    def capitales(self):
        """A label of one to three words in capitals (now and then only their first letters),
        each word holding an accented capital; sometimes "À" or "OÙ" before them."""
        r = self.r
        mots = [r.choice(self.mots_capitale[r.choice(sorted(self.mots_capitale))]) for _ in range(r.choice([1, 1, 2, 2, 3]))]
        if r.random() < 0.1:
            mots.insert(0, r.choice(["à", "où", "déjà", "été", "à propos de"]))
        if r.random() < 0.8:
            return " ".join(mots).upper()
        return " ".join(m[:1].upper() + m[1:] for m in mots)

    def ligne(self, n):
        """(text, kind): kind "court" (one to three characters), "terminal", "ligatures" or
        "texte", which the drawing turns into faces and colours."""
        t = self.r.random()
        if t < 0.12:
            return self.courte(), "court"
        if t < 0.22:
            return self.terminal(n).strip() or "ls", "terminal"
        if t < 0.29:
            return self.ligatures(n), "ligatures"
        if t < 0.47:
            l = self._mots(n, self.mots_rares)
        elif t < 0.72:
            l = self._extrait(n)
        elif t < 0.97:
            l = self._mots(n)
        else:
            l = self._couverture(n)
        return l.strip() or "texte", "texte"
