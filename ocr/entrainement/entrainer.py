"""Trains the French recognition model further, from the previous model (DEPART_COMMIT), by one
fixed recipe (LIGNES to TAUX below): `tout` runs every step but atlas.

Steps (each resumable; files go to --travail, outside the repository):
  donnees   check every font, render the training and validation lines, and labels in accented
            capitals apart (rendu.py, textes.py)
  traits    run the convolutional backbone (kept as it is) once over every line, with the
            program's own runner (build target vartel_traits)
  entrainer train the sequence part and the 504-class classifier on those features,
            checkpoint every 250 steps, resume from the last checkpoint
  exporter  write the ONNX file: the original graph with the trained weights
  atlas     the first validation lines as one PNG and a text file, for bench/ocr

Training-only packages (never needed by the build or the tests):
  apt-get install python3-torch python3-onnx libopenblas0-pthread python3-gi python3-gi-cairo \
    gir1.2-pango-1.0 python3-pil manpages-fr wfrench fonts-dejavu fonts-liberation fonts-noto-core \
    fonts-noto-mono fonts-cantarell fonts-open-sans fonts-roboto fonts-freefont-ttf fonts-lato \
    fonts-inter fonts-crosextra-carlito fonts-crosextra-caladea fonts-urw-base35 xfonts-base
"""
import argparse
import glob
import multiprocessing
import os
import random
import sys
import time
import unicodedata

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")  # a shared machine: threads that spin slow the others
import numpy as np  # noqa: E402
import torch  # noqa: E402

ICI = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, ICI)
import dictionnaire  # noqa: E402
from textes import CAPITALES as CAPITALES_ACCENTUEES  # noqa: E402
from graphe_torch import Graphe  # noqa: E402

FILS = 6  # threads for this whole script (the machine is shared); training is bit for bit with this count
TRAITS = "p2o.AveragePool.1"  # the backbone's output, [N, 480, 1, T]
CLASSIFIEUR = "linear_85"
GRAINE = 20261217
# The recipe: lines, steps, batch and rate (the command line only says where files go).
LIGNES, VALIDATION, VIDES = 20400, 1600, 2000  # lots of 200
CAPITALES, CAPITALES_VALIDATION = 4000, 400
PAS, LOT, TAUX = 800, 64, 2e-4
DEPART_COMMIT = "5edcebd"
DEPART_SHA256 = "8f3b8bb1d262db6efeedfbdf911723a79304d0d39af6c7130707b4dcc00db938"
# (name, validation, capitals, lines, first seed): each lot of 200 lines has its own seed
ENSEMBLES = [
    ("validation", True, False, VALIDATION, GRAINE * 11 + 10**6),
    ("entrainement", False, False, LIGNES, GRAINE * 11),
    ("capitales_validation", True, True, CAPITALES_VALIDATION, GRAINE * 13 + 10**6),
    ("capitales", False, True, CAPITALES, GRAINE * 13),
]

DICO = dictionnaire.lignes()
CLASSE = {c: i + 1 for i, c in enumerate(DICO)}
CLASSE[" "] = len(DICO) + 1
CLASSES = len(DICO) + 2


def coder(texte):
    return [CLASSE[c] for c in texte]


# ---- donnees

_TEXTES = {}


def _lot(args):
    validation, capitales, graine, n = args
    import rendu
    import textes
    r = random.Random(graine)
    if validation not in _TEXTES:
        _TEXTES[validation] = textes.Textes(validation, GRAINE + validation)
    t = _TEXTES[validation]
    t.r = random.Random(graine + 1)
    sortie = []
    while len(sortie) < n:
        l = (rendu.ligne_capitales if capitales else rendu.ligne)(t, validation, r)
        if l is None or not l[1] or any(c not in CLASSE for c in l[1]):
            continue
        if len(l[1]) * 2 > l[0].shape[1] // 8:  # CTC needs room for repeats
            continue
        sortie.append(l)
    return sortie


def donnees(a):
    import rendu
    rendu.verifier_polices()
    os.makedirs(a.travail, exist_ok=True)
    for nom, validation, capitales, n, graine in ENSEMBLES:
        chemin = os.path.join(a.travail, nom + ".npz")
        deja = ([], [])
        if os.path.exists(chemin):
            if len(np.load(chemin)["largeurs"]) >= n:
                continue
            deja = charger_lignes(chemin)
        # lots of 200 lines, each from its own seed: asking for more lines later renders only
        # the lots after those already there, and the earlier ones stay as they were
        taches = [(validation, capitales, graine + i, 200)
                  for i in range(len(deja[0]) // 200, n // 200)]
        t = time.time()
        with multiprocessing.Pool(FILS) as p:
            lots = p.map(_lot, taches)
        lignes = list(zip(*deja)) + [l for lot in lots for l in lot]
        ecrire_lignes(chemin, lignes)
        print(nom, len(lignes), "lignes en", round(time.time() - t), "s", flush=True)
    vides(a)


def ecrire_lignes(chemin, lignes):
    """(image, text) pairs as one file: the images one after the other, their widths, their texts."""
    images = np.concatenate([im.reshape(-1) for im, _ in lignes])
    largeurs = np.array([im.shape[1] for im, _ in lignes], np.int32)
    np.savez(chemin + ".tmp.npz", images=images, largeurs=largeurs, textes=np.array([s for _, s in lignes]))
    os.replace(chemin + ".tmp.npz", chemin)


def vides(a):
    """Boxes with no text, as detection sometimes gives them (paper, its grain, a gradient, light
    or dark): their reading must be empty, never a few symbols read with confidence."""
    import rendu
    chemin = os.path.join(a.travail, "vides.npz")
    if os.path.exists(chemin):
        return
    r = random.Random(GRAINE + 5)
    bruit = np.random.default_rng(GRAINE + 5)
    ims = []
    for _ in range(VIDES):
        largeur = r.choice(rendu.LARGEURS)
        fond = r.choice([r.uniform(200, 255), r.uniform(0, 70), r.uniform(70, 200)])
        im = np.full((48, largeur), fond, np.float32)
        if r.random() < 0.5:
            im += np.linspace(0, r.uniform(-30, 30), largeur, dtype=np.float32)[None, :]
        if r.random() < 0.7:
            im += bruit.normal(0, r.uniform(0.5, 6), im.shape).astype(np.float32)
        ims.append(np.clip(im, 0, 255).astype(np.uint8))
    ecrire_lignes(chemin, [(im, "") for im in ims])
    print("vides", len(ims), flush=True)


def charger_lignes(chemin):
    d = np.load(chemin)
    images = d["images"]  # each access of an npz entry reads it again
    ims, debut = [], 0
    for l in d["largeurs"]:
        ims.append(images[debut:debut + 48 * l].reshape(48, l))
        debut += 48 * l
    return ims, [str(t) for t in d["textes"]]


# ---- traits

def tronc(chemin, sortie):
    """The model cut after its backbone, for the runner (vartel_traits)."""
    import onnx
    m = onnx.load(chemin)
    producteur = {o: n for n in m.graph.node for o in n.output}
    garde, pile = set(), [TRAITS]
    while pile:
        t = pile.pop()
        if t in producteur and id(producteur[t]) not in garde:
            garde.add(id(producteur[t]))
            pile.extend(i for i in producteur[t].input if i)
    noeuds = [n for n in m.graph.node if id(n) in garde]
    del m.graph.node[:]
    m.graph.node.extend(noeuds)
    del m.graph.output[:]
    m.graph.output.append(onnx.helper.make_tensor_value_info(TRAITS, onnx.TensorProto.FLOAT, None))
    onnx.save(m, sortie)


def traits(a):
    """The backbone's output for every line, computed by the program's own runner (build target
    vartel_traits: torch takes several times longer), in shards of 1,024 lines, so that training
    can start from what is done and this step resumes."""
    import subprocess
    modele = os.path.join(a.travail, "tronc.onnx")
    if not os.path.exists(modele):
        tronc(depart(a), modele)
    for nom, n in [(e[0], e[3]) for e in ENSEMBLES] + [("vides", VIDES)]:
        ims, textes = charger_lignes(os.path.join(a.travail, nom + ".npz"))
        ims, textes = ims[:n], textes[:n]  # a larger file of an earlier recipe starts with these
        t = time.time()
        for debut in range(0, len(ims), 1024):
            chemin = os.path.join(a.travail, "%s_traits_%03d.pt" % (nom, debut // 1024))
            # a shard made when the set was smaller lacks the lines since added to its range
            if os.path.exists(chemin) and len(torch.load(chemin)["textes"]) == min(1024, len(ims) - debut):
                continue
            morceau = sorted(range(debut, min(debut + 1024, len(ims))), key=lambda i: ims[i].shape[1])
            entree_bin, sortie_bin = chemin + ".entree", chemin + ".sortie"
            with open(entree_bin, "wb") as f:
                for i in morceau:
                    f.write(np.uint32(ims[i].shape[1]).tobytes())
                    f.write(np.ascontiguousarray(ims[i]).tobytes())
            subprocess.run([a.runner, modele, entree_bin, sortie_bin], check=True)
            brut = open(sortie_bin, "rb").read()
            sortie, pos = {}, 0
            for i in morceau:
                c, n = np.frombuffer(brut, np.uint32, 2, pos)
                pos += 8
                v = np.frombuffer(brut, np.float32, int(c) * int(n), pos).reshape(int(c), 1, int(n))
                pos += 4 * int(c) * int(n)
                sortie[i] = torch.from_numpy(v.astype(np.float16))
            os.remove(entree_bin)
            os.remove(sortie_bin)
            ordre = sorted(sortie)
            torch.save({"traits": [sortie[i] for i in ordre], "textes": [textes[i] for i in ordre]}, chemin + ".tmp")
            os.replace(chemin + ".tmp", chemin)
            print(nom, debut + len(morceau), "/", len(ims), round(time.time() - t), "s", flush=True)


def charger_traits(travail, nom):
    d = {"traits": [], "textes": []}
    for chemin in sorted(glob.glob(os.path.join(travail, nom + "_traits_*.pt"))):
        p = torch.load(chemin)
        d["traits"] += [f.float() for f in p["traits"]]  # f16 arithmetic on the CPU is slow
        d["textes"] += p["textes"]
    return d


# ---- entrainer

def depart(a):
    """The model this recipe starts from, taken from the repository's history and checked by its
    SHA-256 (the model the recipe at that commit made from the one before it)."""
    import hashlib
    import subprocess
    chemin = os.path.join(a.travail, "depart.onnx")
    if not os.path.exists(chemin):
        os.makedirs(a.travail, exist_ok=True)
        brut = subprocess.run(["git", "-C", ICI, "show", DEPART_COMMIT + ":ocr/modeles/reconnaissance.onnx"],
                              check=True, capture_output=True).stdout
        with open(chemin + ".tmp", "wb") as f:
            f.write(brut)
        os.replace(chemin + ".tmp", chemin)
    somme = hashlib.sha256(open(chemin, "rb").read()).hexdigest()
    if somme != DEPART_SHA256:
        raise SystemExit("starting model %s: SHA-256 %s, expected %s" % (chemin, somme, DEPART_SHA256))
    return chemin


def modele_sequence(a):
    """The part after the backbone, with the starting model's weights."""
    return Graphe(depart(a), depuis=TRAITS)


def lots(traits, textes, taille, r):
    groupes = {}
    for i, f in enumerate(traits):
        groupes.setdefault(f.shape[-1], []).append(i)
    tous = []
    for indices in groupes.values():
        r.shuffle(indices)
        tous += [indices[k:k + taille] for k in range(0, len(indices), taille)]
    r.shuffle(tous)
    return tous


def perte_lot(g, traits, textes, lot, ctc):
    x = torch.stack([traits[i] for i in lot]).float()
    y = g(x).log_softmax(-1).permute(1, 0, 2)  # [T, N, C]
    cibles = [torch.tensor(coder(textes[i]), dtype=torch.long) for i in lot]
    longueurs = torch.tensor([len(c) for c in cibles])
    return ctc(y, torch.cat(cibles), torch.full((len(lot),), y.shape[0], dtype=torch.long), longueurs)


def sauver(point, g, opt, pas):
    torch.save({"modele": g.state_dict(), "opt": opt.state_dict(), "pas": pas}, point + ".tmp")
    os.replace(point + ".tmp", point)


def taux(pas):
    return TAUX * max(0.05, 1 - pas / PAS)


def entrainer(a):
    """PAS steps of batches of LOT at the rate taux(pas), from TAUX to a twentieth of it. Each
    pass over the lines takes its order from its own seed and checkpoints fall on fixed steps,
    so a run stopped and resumed gives the same weights as one run; the last step is the model."""
    torch.manual_seed(GRAINE)
    d = charger_traits(a.travail, "entrainement")
    for autre in ("vides", "capitales"):
        for cle, valeurs in charger_traits(a.travail, autre).items():
            d[cle] += valeurs
    v = charger_traits(a.travail, "validation")
    vc = charger_traits(a.travail, "capitales_validation")
    print(len(d["textes"]), "lignes d'entraînement,", len(v["textes"]), "de validation", flush=True)
    g = modele_sequence(a)
    opt = torch.optim.AdamW(g.parameters(), lr=TAUX, weight_decay=1e-4)
    point = os.path.join(a.travail, "point.pt")
    pas = 0
    if os.path.exists(point):
        p = torch.load(point)
        g.load_state_dict(p["modele"])
        opt.load_state_dict(p["opt"])
        pas = p["pas"]
        print("reprise au pas", pas, flush=True)
    ctc = torch.nn.CTCLoss(blank=0, zero_infinity=True)
    debut = time.time()
    moyenne = None
    fait, passe = 0, 0  # steps of the passes before this one
    while pas < PAS:
        ordre = lots(d["traits"], d["textes"], LOT, random.Random(GRAINE + passe))
        passe += 1
        if fait + len(ordre) <= pas:
            fait += len(ordre)
            continue
        for lot in ordre[pas - fait:]:
            if pas >= PAS:
                break
            for pg in opt.param_groups:
                pg["lr"] = taux(pas)
            g.train()
            perte = perte_lot(g, d["traits"], d["textes"], lot, ctc)
            opt.zero_grad()
            perte.backward()
            torch.nn.utils.clip_grad_norm_(g.parameters(), 5.0)
            opt.step()
            pas += 1
            moyenne = perte.item() if moyenne is None else 0.98 * moyenne + 0.02 * perte.item()
            if pas % 50 == 0:
                print("pas", pas, "perte", round(moyenne, 3), round(time.time() - debut), "s", flush=True)
            if pas % 250 == 0:
                sauver(point, g, opt, pas)
            if pas % 1000 == 0:
                print("validation", cer_traits(g, v["traits"][:400], v["textes"][:400]), flush=True)
        fait = pas
    sauver(point, g, opt, pas)
    print("validation", cer_traits(g, v["traits"], v["textes"]), flush=True)
    print("capitales", cer_traits(g, vc["traits"], vc["textes"]), flush=True)


# ---- mesurer

def plier(s):
    s = unicodedata.normalize("NFD", s)
    s = "".join(c for c in s if not unicodedata.combining(c))
    return s.replace("œ", "oe").replace("Œ", "OE").replace("æ", "ae").replace("Æ", "AE")


def distance(a, b):
    prec = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cour = [i] + [0] * len(b)
        for j, cb in enumerate(b, 1):
            cour[j] = min(prec[j] + 1, cour[j - 1] + 1, prec[j - 1] + (ca != cb))
        prec = cour
    return prec[-1]


def decoder(y):
    k = y.argmax(-1).tolist()
    s, prec = [], 0
    for c in k:
        if c != 0 and c != prec:
            s.append(DICO[c - 1] if c <= len(DICO) else " ")
        prec = c
    return " ".join("".join(s).split())


def cer(lus, vrais):
    n = sum(len(v) for v in vrais)
    plain = sum(distance(l, v) for l, v in zip(lus, vrais)) / n
    plie = sum(distance(plier(l), plier(v)) for l, v in zip(lus, vrais)) / sum(len(plier(v)) for v in vrais)
    # accented capitals kept: each of a line's read as often as it is written, at most
    gardees = sum(min(l.count(c), v.count(c)) for l, v in zip(lus, vrais) for c in set(v) if c in CAPITALES_ACCENTUEES)
    ecrites = sum(v.count(c) for v in vrais for c in set(v) if c in CAPITALES_ACCENTUEES)
    return {"cer": round(100 * plain, 2), "cer_plie": round(100 * plie, 2),
            "capitales": round(100 * gardees / max(1, ecrites), 2)}


def cer_traits(g, traits, textes):
    g.eval()
    lus = []
    with torch.no_grad():
        for f in traits:
            lus.append(decoder(g(f[None].float())[0]))
    return cer(lus, textes)


def exporter(a):
    g = modele_sequence(a)
    g.load_state_dict(torch.load(os.path.join(a.travail, "point.pt"))["modele"])
    g.ecrire_onnx(a.sortie, CLASSES)
    print("écrit", a.sortie, flush=True)


def atlas(a):
    """The first validation lines, for the OCR benchmark: one PNG of the lines one under the
    other (each from the left edge) and one text line per image line: its width, a tab, its text."""
    from PIL import Image
    ims, textes = charger_lignes(os.path.join(a.travail, "validation.npz"))
    ims, textes = ims[:a.atlas], textes[:a.atlas]
    planche = np.full((48 * len(ims), max(im.shape[1] for im in ims)), 255, np.uint8)
    for i, im in enumerate(ims):
        planche[48 * i:48 * i + 48, :im.shape[1]] = im
    os.makedirs(a.atlas_dossier, exist_ok=True)
    Image.fromarray(planche).save(os.path.join(a.atlas_dossier, "validation.png"), optimize=True)
    with open(os.path.join(a.atlas_dossier, "validation.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("".join("%d\t%s\n" % (im.shape[1], t) for im, t in zip(ims, textes)))


def tout(a):
    """The whole recipe, each step resuming where it stopped; the model written is the
    repository's when its SHA-256 is the one ocr/CMakeLists.txt pins."""
    import hashlib
    for etape in (donnees, traits, entrainer, exporter):
        etape(a)
    print("SHA-256", hashlib.sha256(open(a.sortie, "rb").read()).hexdigest(), flush=True)




if __name__ == "__main__":
    torch.set_num_threads(FILS)
    p = argparse.ArgumentParser()
    p.add_argument("etape", choices=["tout", "donnees", "traits", "entrainer", "exporter", "atlas"])
    # a folder per starting model: a later recipe never resumes an earlier one's checkpoint
    p.add_argument("--travail", default=os.path.expanduser("~/.cache/vartel/entrainement-" + DEPART_COMMIT))
    p.add_argument("--sortie", default=os.path.join(ICI, "..", "modeles", "reconnaissance.onnx"))
    p.add_argument("--atlas", type=int, default=250)
    p.add_argument("--runner", default=os.path.join(ICI, "..", "..", "build", "ocr", "vartel_traits"))
    p.add_argument("--atlas-dossier", dest="atlas_dossier", default=os.path.join(ICI, "..", "..", "bench", "ocr", "donnees"))
    a = p.parse_args()
    {"tout": tout, "donnees": donnees, "traits": traits, "entrainer": entrainer, "exporter": exporter, "atlas": atlas}[a.etape](a)
