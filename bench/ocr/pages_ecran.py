#!/usr/bin/python3
"""Screen pages for the OCR benchmark: French lines drawn by GTK 3 labels and by Chromium.

Writes into bench/ocr/donnees/ecran/ one PNG per page (cropped to the text, optimised) and a
.txt beside it holding the page's lines in reading order. Run by hand, never by the build:

    apt-get install python3-gi gir1.2-gtk-3.0 python3-pil xvfb chromium optipng debian-faq-fr
    /usr/bin/python3 bench/ocr/pages_ecran.py

Texts: sentences of the French Debian FAQ (debian-faq-fr, which training never read) and
lines written here so that every letter French writes appears on some page. Each line is its
own label or paragraph, so the expected text is exact. Fixed seed: the same pages each run.
"""

import gzip
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap

from PIL import Image, ImageChops

ICI = os.path.dirname(os.path.abspath(__file__))
SORTIE = os.path.join(ICI, "donnees", "ecran")
FAQ = "/usr/share/doc/debian/FAQ/debian-faq.fr.txt.gz"
GRAINE = 35

# Lines of our own: with them every page set holds é è ê ë à â ç î ï ô û ù ü ÿ œ æ, É È Ç À Œ,
# « », ’, – and €.
LIGNES_RARES = [
    "L’été dernier, Zoé a goûté une crème brûlée à Nîmes.",
    "Ève et Éloïse iront à l’île d’Oléron en août – enfin !",
    "Ça coûte 12,50 € : « prix net », taxes comprises.",
    "Œuvre, cœur, sœur et nœud : l’Œdipe de Sophocle.",
    "Le curriculum vitæ de Lætitia cite un ex æquo.",
    "À L’Haÿ-les-Roses, le maître a dîné d’une noix.",
    "Où est passé le bœuf ? Ni ici, ni à Capharnaüm.",
    "Noël approche ; l’aïeul déçu lit « Hélène » au poêle.",
    "Ôtez ce château de là : le côté est trop près du pôle.",
    "Ève reçoit 45 € pour l’ambiguïté du contrat – c’est sûr.",
    "Çà et là, Éric et Émile chantent « Au clair de la lune ».",
    "Èze, Épinal, Évian : l’Œil du guide coûte 9 € à Noël.",
]

# (toolkit, font family, size in px, theme, characters per line)
PAGES = [
    ("gtk", "Cantarell", 15, "clair", 58),
    ("gtk", "DejaVu Sans", 13, "sombre", 62),
    ("gtk", "Noto Sans", 16, "clair", 54),
    ("gtk", "Inter", 14, "sombre", 60),
    ("gtk", "DejaVu Serif", 18, "clair", 50),
    ("gtk", "Liberation Mono", 12, "sombre", 64),
    ("chromium", "Open Sans", 16, "clair", 56),
    ("chromium", "Liberation Sans", 14, "sombre", 62),
    ("chromium", "Roboto", 13, "clair", 64),
    ("chromium", "Lato", 20, "sombre", 46),
    ("chromium", "Liberation Serif", 17, "clair", 54),
    ("chromium", "DejaVu Sans Mono", 14, "sombre", 56),
]

LIGNES_PAR_PAGE = 12


# ---- texts

def phrases_faq():
    """Sentences of the FAQ's prose paragraphs: no address, code, list or title."""
    with gzip.open(FAQ, "rt", encoding="utf-8") as f:
        texte = f.read().replace("\u00a0", " ").replace("\u202f", " ")
    phrases = []
    for paragraphe in re.split(r"\n\s*\n", texte):
        lignes = paragraphe.split("\n")
        if not all(l.startswith("    ") and not l.startswith("      ") for l in lignes):
            continue
        bloc = " ".join(l.strip() for l in lignes)
        if re.search(r"https?:|www\.|@|\.\w+/|[\\<>{}\[\]|_=#$%*~^`]|\.\.\.", bloc):
            continue
        for p in re.split(r"(?<=[.!?])\s+(?=[A-ZÀÉÈÊÇ«])", bloc):
            p = re.sub(r"\s+", " ", p).strip()
            francais = re.search(r"\b(le|la|les|des|est|une|du)\b", p)
            if francais and 40 <= len(p) <= 220 and all(ord(c) < 0x180 or c in "«»’–€œŒ" for c in p):
                phrases.append(p)
    return phrases


def lignes_de_page(tirage, phrases, largeur, rares):
    """Wrapped FAQ sentences, taken from the shuffled list, with the page's rare lines among them."""
    lignes = []
    while len(lignes) < LIGNES_PAR_PAGE - len(rares):
        lignes += textwrap.wrap(phrases.pop(), largeur)
    lignes = lignes[: LIGNES_PAR_PAGE - len(rares)]
    for r in rares:
        lignes.insert(tirage.randrange(len(lignes) + 1), r)
    return lignes


# ---- GTK

def demarrer_xvfb():
    lecture, ecriture = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(ecriture), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                            pass_fds=(ecriture,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(ecriture)
    numero = b""
    while not numero.endswith(b"\n"):
        morceau = os.read(lecture, 16)
        if not morceau:
            sys.exit("Xvfb did not start")
        numero += morceau
    os.close(lecture)
    os.environ["DISPLAY"] = ":" + numero.decode().strip()
    return xvfb


def dessiner_gtk(lignes, police, taille, theme, png):
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk

    reglages = Gtk.Settings.get_default()
    reglages.set_property("gtk-theme-name", "Adwaita")
    reglages.set_property("gtk-application-prefer-dark-theme", theme == "sombre")
    css = Gtk.CssProvider()
    css.load_from_data(('label { font-family: "%s"; font-size: %dpx; }' % (police, taille)).encode())
    fenetre = Gtk.OffscreenWindow()
    boite = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=taille // 3)
    boite.set_border_width(16)
    for ligne in lignes:
        etiquette = Gtk.Label(label=ligne, xalign=0)
        etiquette.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        boite.pack_start(etiquette, False, False, 0)
    fenetre.add(boite)
    fenetre.show_all()
    pixbuf = None
    for _ in range(200):
        while Gtk.events_pending():
            Gtk.main_iteration()
        pixbuf = fenetre.get_pixbuf()
        if pixbuf is not None:
            break
    if pixbuf is None:
        sys.exit("GTK drew nothing")
    pixbuf.savev(png, "png", [], [])
    fenetre.destroy()


# ---- Chromium

def dessiner_chromium(lignes, police, taille, theme, png, dossier):
    fond, encre = ("#ffffff", "#202124") if theme == "clair" else ("#202124", "#e8eaed")
    echappe = [l.replace("&", "&amp;").replace("<", "&lt;") for l in lignes]
    html = os.path.join(dossier, "page.html")
    with open(html, "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html><html lang="fr"><head><meta charset="utf-8"><style>'
                'body { margin: 16px; background: %s; color: %s; font-family: "%s"; font-size: %dpx; }'
                'p { margin: 0 0 %dpx 0; white-space: pre; }</style></head><body>%s</body></html>'
                % (fond, encre, police, taille, taille // 3, "".join("<p>%s</p>" % l for l in echappe)))
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                    "--force-device-scale-factor=1", "--user-data-dir=" + os.path.join(dossier, "profil"),
                    "--window-size=1200,900", "--screenshot=" + png, "file://" + html],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- cropping and writing

def rogner(png):
    """Crops to the text with a margin of the background's colour, as a screen zone would."""
    image = Image.open(png).convert("RGB")
    fond = image.getpixel((2, 2))
    difference = ImageChops.difference(image, Image.new("RGB", image.size, fond)).convert("L").point(lambda v: 255 if v > 24 else 0)
    x0, y0, x1, y1 = difference.getbbox()
    marge = 12
    image.crop((max(0, x0 - marge), max(0, y0 - marge), min(image.width, x1 + marge),
                min(image.height, y1 + marge))).save(png, optimize=True)
    subprocess.run(["optipng", "-quiet", "-o2", "-nc", "-nb", png], check=True)


def main():
    tirage = random.Random(GRAINE)
    phrases = phrases_faq()
    tirage.shuffle(phrases)
    if os.path.isdir(SORTIE):
        shutil.rmtree(SORTIE)
    os.makedirs(SORTIE)
    xvfb = demarrer_xvfb()
    try:
        with tempfile.TemporaryDirectory() as dossier:
            for i, (boite, police, taille, theme, largeur) in enumerate(PAGES):
                rares = LIGNES_RARES[i:i + 1] + LIGNES_RARES[(i + 5) % len(LIGNES_RARES):][:1]
                lignes = lignes_de_page(tirage, phrases, largeur, rares)
                nom = "%s-%02d-%s-%d-%s" % (boite, i + 1, police.lower().replace(" ", "-"), taille, theme)
                png = os.path.join(SORTIE, nom + ".png")
                if boite == "gtk":
                    dessiner_gtk(lignes, police, taille, theme, png)
                else:
                    dessiner_chromium(lignes, police, taille, theme, png, dossier)
                rogner(png)
                with open(os.path.join(SORTIE, nom + ".txt"), "w", encoding="utf-8") as f:
                    f.write("\n".join(lignes) + "\n")
                print(nom)
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
