"""Fine-tunes the recognition model for French, from the Chinese PP-OCRv4 model's weights.

Steps (each resumable; files go to --travail, outside the repository):
  donnees   render the training and validation lines (rendu.py, textes.py)
  traits    run the convolutional backbone (kept as it is) once over every line, with the
            program's own runner (build target vartel_traits)
  entrainer train the sequence part and the 504-class classifier on those features,
            checkpoint every few minutes, resume from the last checkpoint
  exporter  write the ONNX file: the original graph with the trained weights
  atlas     the first validation lines as one PNG and a text file, for bench/ocr

Training-only packages (never needed by the build or the tests):
  apt-get install python3-torch python3-onnx libopenblas0-pthread python3-gi python3-gi-cairo \
    gir1.2-pango-1.0 python3-pil manpages-fr wfrench fonts-dejavu fonts-liberation fonts-noto-core \
    fonts-noto-mono fonts-cantarell fonts-open-sans fonts-roboto fonts-freefont-ttf fonts-lato \
    fonts-inter fonts-crosextra-carlito fonts-crosextra-caladea fonts-urw-base35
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
import numpy as np  # noqa: E402
import torch  # noqa: E402

ICI = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, ICI)
import dictionnaire  # noqa: E402
from graphe_torch import Graphe  # noqa: E402

FILS = 4  # threads for this whole script: the machine is shared
TRAITS = "p2o.AveragePool.1"  # the backbone's output, [N, 480, 1, T]
CLASSIFIEUR = "linear_85"
GRAINE = 20261217

DICO = dictionnaire.lignes()
CLASSE = {c: i + 1 for i, c in enumerate(DICO)}
CLASSE[" "] = len(DICO) + 1
CLASSES = len(DICO) + 2


def coder(texte):
    return [CLASSE[c] for c in texte]


# ---- donnees

_TEXTES = {}


def _lot(args):
    validation, graine, n, avec_rares = args
    import rendu
    import textes
    r = random.Random(graine)
    if validation not in _TEXTES:
        _TEXTES[validation] = textes.Textes(validation, GRAINE + validation)
    t = _TEXTES[validation]
    t.r = random.Random(graine + 1)
    t.avec_rares = avec_rares
    polices = rendu.POLICES_VALIDATION if validation else rendu.POLICES_ENTRAINEMENT
    sortie = []
    while len(sortie) < n:
        l = rendu.ligne(t, polices, r)
        if l is None or not l[1] or any(c not in CLASSE for c in l[1]):
            continue
        if len(l[1]) * 2 > l[0].shape[1] // 8:  # CTC needs room for repeats
            continue
        sortie.append(l)
    return sortie


def donnees(a):
    os.makedirs(a.travail, exist_ok=True)
    for nom, validation, n in (("validation", True, a.validation), ("entrainement", False, a.lignes)):
        chemin = os.path.join(a.travail, nom + ".npz")
        deja = ([], [])
        if os.path.exists(chemin):
            if len(np.load(chemin)["largeurs"]) >= n:
                continue
            deja = charger_lignes(chemin)
        # lots of 200 lines, each from its own seed: asking for more lines later renders only
        # the lots after those already there, and the earlier ones stay as they were. Lots from
        # the 121st on draw a quarter of their lines from words with French's rarer letters.
        taches = [(validation, GRAINE * 7 + i + (10**6 if validation else 0), 200, not validation and i >= 120)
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
    for _ in range(a.vides):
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
        tronc(a.modele, modele)
    for nom in ("validation", "entrainement", "vides"):
        ims, textes = charger_lignes(os.path.join(a.travail, nom + ".npz"))
        t = time.time()
        for debut in range(0, len(ims), 1024):
            chemin = os.path.join(a.travail, "%s_traits_%03d.pt" % (nom, debut // 1024))
            if os.path.exists(chemin):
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

def modele_sequence(chemin_onnx):
    """The part after the backbone, its classifier widened to the new classes."""
    g = Graphe(chemin_onnx, depuis=TRAITS)
    ancien = [""] + [l.rstrip("\n") for l in open(a_global.ancien_dico, encoding="utf-8")] + [" "]
    ancien_indice = {"": 0}  # the blank
    for i, c in enumerate(ancien):
        if c and c not in ancien_indice:
            ancien_indice[c] = i
    proche = {"«": "<", "»": ">", "‹": "<", "›": ">", "–": "-", "—": "-", "‐": "-", "‑": "-", "−": "-",
              "“": '"', "”": '"', "„": '"', "‘": "'", "’": "'", "‚": ",", "€": "E", "…": "."}
    w = g.valeur(CLASSIFIEUR + ".w_0").detach()
    b = g.valeur(CLASSIFIEUR + ".b_0").detach()
    nw = torch.zeros(w.shape[0], CLASSES)
    nb = torch.full((CLASSES,), float(b.min()))
    gen = torch.Generator().manual_seed(GRAINE)
    repris = 0
    for c, k in list(CLASSE.items()) + [("", 0)]:
        source = ancien_indice.get(c)
        if source is None and c:
            base = unicodedata.normalize("NFD", c)[0]
            source = ancien_indice.get(proche.get(c, base))
            if source is not None:
                nw[:, k] = w[:, source] + 0.01 * torch.randn(w.shape[0], generator=gen)
                nb[k] = b[source] - 1.0
            else:
                nw[:, k] = 0.01 * torch.randn(w.shape[0], generator=gen)
            continue
        nw[:, k], nb[k] = w[:, source], b[source]
        repris += 1
    print("classes reprises telles quelles :", repris, "sur", CLASSES, flush=True)
    g.remplacer(CLASSIFIEUR + ".w_0", nw)
    g.remplacer(CLASSIFIEUR + ".b_0", nb)
    return g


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


def sauver(point, g, opt, pas, r, temps):
    torch.save({"modele": g.state_dict(), "opt": opt.state_dict(), "pas": pas, "aleas": r, "temps": temps},
               point + ".tmp")
    os.replace(point + ".tmp", point)


def entrainer(a):
    torch.manual_seed(GRAINE)
    r = random.Random(GRAINE)
    d = charger_traits(a.travail, "entrainement")
    for cle, valeurs in charger_traits(a.travail, "vides").items():
        d[cle] += valeurs
    v = charger_traits(a.travail, "validation")
    print(len(d["textes"]), "lignes d'entraînement,", len(v["textes"]), "de validation", flush=True)
    g = modele_sequence(a.modele)
    opt = torch.optim.AdamW(g.parameters(), lr=a.lr, weight_decay=1e-4)
    point = os.path.join(a.travail, "point.pt")
    pas, deja = 0, 0.0  # steps and seconds of training before this run
    if os.path.exists(point):
        p = torch.load(point)
        g.load_state_dict(p["modele"])
        opt.load_state_dict(p["opt"])
        pas, r, deja = p["pas"], p["aleas"], p["temps"]
        print("reprise au pas", pas, flush=True)
    debut = time.time() - deja
    ctc = torch.nn.CTCLoss(blank=0, zero_infinity=True)
    fin = debut + a.minutes * 60
    dernier_point = time.time()
    moyenne = None
    while time.time() < fin and pas < a.pas:
        for lot in lots(d["traits"], d["textes"], a.lot, r):
            if time.time() >= fin or pas >= a.pas:
                break
            # the rate falls linearly to the end of the steps or of the time, whichever comes first
            avance = max(pas / a.pas, (time.time() - debut) / (a.minutes * 60))
            for pg in opt.param_groups:
                pg["lr"] = a.lr * max(0.05, 1 - avance)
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
                print("validation", cer_traits(g, v["traits"][:400], v["textes"][:400]), flush=True)
            if time.time() - dernier_point > 180:
                sauver(point, g, opt, pas, r, time.time() - debut)
                dernier_point = time.time()
    sauver(point, g, opt, pas, r, time.time() - debut)
    print("validation", cer_traits(g, v["traits"], v["textes"]), flush=True)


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
    return {"cer": round(100 * plain, 2), "cer_plie": round(100 * plie, 2)}


def cer_traits(g, traits, textes):
    g.eval()
    lus = []
    with torch.no_grad():
        for f in traits:
            lus.append(decoder(g(f[None].float())[0]))
    return cer(lus, textes)


def exporter(a):
    g = modele_sequence(a.modele)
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


a_global = None

if __name__ == "__main__":
    torch.set_num_threads(FILS)
    p = argparse.ArgumentParser()
    p.add_argument("etape", choices=["donnees", "traits", "entrainer", "exporter", "atlas"])
    p.add_argument("--travail", default=os.path.expanduser("~/.cache/vartel/entrainement"))
    p.add_argument("--modele", default=os.path.expanduser("~/.cache/vartel/modeles/ch_PP-OCRv4_rec_infer.onnx"))
    p.add_argument("--ancien-dico", dest="ancien_dico",
                   default=os.path.expanduser("~/.cache/vartel/modeles/ppocr_keys_v1.txt"))
    p.add_argument("--lignes", type=int, default=48000)
    p.add_argument("--validation", type=int, default=1600)
    p.add_argument("--vides", type=int, default=2000)
    p.add_argument("--lot", type=int, default=64)
    p.add_argument("--lr", type=float, default=1e-3)
    p.add_argument("--pas", type=int, default=20000)
    p.add_argument("--minutes", type=float, default=92)
    p.add_argument("--sortie", default=os.path.join(ICI, "..", "modeles", "reconnaissance.onnx"))
    p.add_argument("--atlas", type=int, default=250)
    p.add_argument("--runner", default=os.path.join(ICI, "..", "..", "build", "ocr", "vartel_traits"))
    p.add_argument("--atlas-dossier", dest="atlas_dossier", default=os.path.join(ICI, "..", "..", "bench", "ocr", "donnees"))
    a_global = p.parse_args()
    {"donnees": donnees, "traits": traits, "entrainer": entrainer, "exporter": exporter, "atlas": atlas}[a_global.etape](a_global)
