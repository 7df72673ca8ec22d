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
        self.avec_rares = False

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
                out.append(r.choice(["–", "—", "-", "/", "&", "€", "%", "+", "="]))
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

    def ligne(self, n):
        t = self.r.random()
        if self.avec_rares and t < 0.25:
            l = self._mots(n, self.mots_rares)
        elif t < 0.5:
            l = self._extrait(n)
        elif t < 0.85:
            l = self._mots(n)
        else:
            l = self._couverture(n)
        return l.strip() or "texte"
