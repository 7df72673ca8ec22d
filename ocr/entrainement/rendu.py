"""Lines drawn as screens draw them (Pango and Cairo), cut and scaled as the engine cuts a
detected box: grey, the box a little larger than the ink, Lanczos3 to 48 pixels high.

Each line is scaled to one of a few widths (the box's right margin absorbs the difference), so
that lines of a batch share one shape and need no padding.
"""
import random

import cairo
import gi

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Pango, PangoCairo  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image, ImageFilter  # noqa: E402

LARGEURS = [64, 96, 128, 160, 192, 256, 320, 384, 448, 512, 640]
HAUTEUR = 48

# Fonts of the validation set are never used in training.
POLICES_VALIDATION = ["Cantarell", "Liberation Serif", "Roboto", "Nimbus Mono PS", "Lato"]
POLICES_ENTRAINEMENT = [
    "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "DejaVu Sans, Condensed", "DejaVu Serif, Condensed",
    "Liberation Sans", "Liberation Mono", "Liberation Sans Narrow", "Noto Sans", "Noto Serif", "Noto Mono",
    "Open Sans", "Inter", "Carlito", "Caladea", "FreeSans", "FreeSerif", "FreeMono", "Nimbus Sans",
    "Nimbus Roman", "Nimbus Sans Narrow", "C059", "P052", "URW Gothic", "Noto Sans Display",
]
STYLES = ["", "", "", "Bold", "Italic", "Medium", "Light", "Bold Italic"]

# Terminals: monospace faces, and X's bitmap "fixed" fonts as xterm draws them (6x13 is its
# default). The validation ones are never used in training.
MONO_VALIDATION = ["Nimbus Mono PS"]
MONO_ENTRAINEMENT = ["DejaVu Sans Mono", "Liberation Mono", "Noto Mono", "FreeMono"]
BITMAP_DOSSIER = "/usr/share/fonts/X11/misc"
BITMAP_VALIDATION = ["7x14", "9x15"]
BITMAP_ENTRAINEMENT = ["6x13", "6x13", "6x13", "6x13B", "7x13", "8x13", "9x18", "10x20"]
# Faces where œ and æ were missed: serif and italic.
SERIF_ENTRAINEMENT = ["DejaVu Serif", "Noto Serif", "FreeSerif", "Nimbus Roman", "C059", "P052", "Caladea"]
SERIF_VALIDATION = ["Liberation Serif"]

# Terminal ink and paper: xterm's own, common themes, and the colours of ls and prompts.
COULEURS_TERMINAL = [
    ((0, 0, 0), (255, 255, 255)), ((0, 0, 0), (255, 255, 255)), ((255, 255, 255), (0, 0, 0)),
    ((229, 229, 229), (0, 0, 0)), ((170, 170, 170), (0, 0, 0)), ((208, 207, 204), (23, 20, 33)),
    ((255, 255, 255), (48, 10, 36)), ((131, 148, 150), (0, 43, 54)), ((101, 123, 131), (253, 246, 227)),
    ((0, 255, 0), (0, 0, 0)), ((78, 154, 6), (0, 0, 0)), ((114, 159, 207), (0, 0, 0)), ((6, 152, 154), (23, 20, 33)),
    ((196, 160, 0), (0, 0, 0)), ((0, 0, 238), (255, 255, 255)), ((205, 0, 0), (255, 255, 255)),
    ((0, 128, 0), (255, 255, 255)), ((138, 226, 52), (48, 10, 36)),
]


def _gris(c):
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]


def _couleurs_terminal(r):
    encre, fond = r.choice(COULEURS_TERMINAL)
    return tuple(fond), tuple(encre)


def description(famille, style=""):
    """Pango's description of a face: the family ends at a comma, or "Nimbus Roman" would be
    family "Nimbus" in the Roman style."""
    return (famille if "," in famille else famille + ",") + " " + style


def _famille_chargee(police):
    """The family Pango really draws `police` with (it falls back silently)."""
    carte = PangoCairo.FontMap.get_default()
    police_chargee = carte.load_font(carte.create_context(), Pango.FontDescription.from_string(police))
    return police_chargee.describe().get_family() if police_chargee else None


def verifier_polices():
    """Every face of the recipe is installed: a missing one would be drawn in another face, and
    a validation face could then be one of training's."""
    absentes = []
    for famille in set(POLICES_VALIDATION + POLICES_ENTRAINEMENT + MONO_VALIDATION + MONO_ENTRAINEMENT
                       + SERIF_VALIDATION + SERIF_ENTRAINEMENT + CAPITALES_ENTRAINEMENT):
        attendue = Pango.FontDescription.from_string(description(famille)).get_family()
        if _famille_chargee(description(famille)) != attendue:
            absentes.append("%s (Pango draws %s)" % (famille, _famille_chargee(description(famille))))
    for b in set(BITMAP_VALIDATION + BITMAP_ENTRAINEMENT):
        try:
            _bitmap(b)
        except OSError as e:
            absentes.append("%s: %s" % (b, e))
    if absentes:
        raise SystemExit("missing fonts (see the README's packages): " + ", ".join(sorted(absentes)))


_BITMAPS = {}


def _bitmap(nom):
    if nom not in _BITMAPS:
        from PIL import ImageFont
        hauteur = int(nom.rstrip("BO").split("x")[1])
        _BITMAPS[nom] = ImageFont.truetype("%s/%s.pcf.gz" % (BITMAP_DOSSIER, nom), hauteur)
    return _BITMAPS[nom]


def dessiner_bitmap(texte, nom, r):
    """The text in an X bitmap font, pixel for pixel as xterm draws it (sometimes doubled, as a
    scaled screen shows it); None when the font lacks one of its characters."""
    from PIL import ImageDraw
    police = _bitmap(nom)
    if any(not police.getmask(c).size[0] and not c.isspace() for c in texte):
        return None
    fond, encre = _couleurs_terminal(r)
    hauteur = police.size
    gauche, haut, droite, bas = police.getbbox(texte)
    w, h = droite + 2 * hauteur + 8, hauteur + 2 * hauteur + 8
    im = Image.new("RGB", (w, h), fond)
    ImageDraw.Draw(im).text((hauteur + 4, hauteur + 4), texte, font=police, fill=encre)
    gris = im.convert("L")
    if r.random() < 0.15:
        gris = gris.resize((2 * w, 2 * h), Image.NEAREST)
        hauteur *= 2
    return np.asarray(gris), int(round(_gris(fond))), hauteur

_AA = [cairo.ANTIALIAS_GRAY, cairo.ANTIALIAS_GRAY, cairo.ANTIALIAS_SUBPIXEL, cairo.ANTIALIAS_NONE]
_HINT = [cairo.HINT_STYLE_NONE, cairo.HINT_STYLE_SLIGHT, cairo.HINT_STYLE_MEDIUM, cairo.HINT_STYLE_FULL]


def _couleurs(r):
    # light and dark themes, with some low-contrast and coloured pairs
    if r.random() < 0.6:
        fond = [r.randint(215, 255)] * 3
        encre = [r.randint(0, 90)] * 3
    else:
        fond = [r.randint(15, 70)] * 3
        encre = [r.randint(180, 255)] * 3
    if r.random() < 0.3:
        fond = [max(0, min(255, c + r.randint(-25, 25))) for c in fond]
        encre = [max(0, min(255, c + r.randint(-40, 40))) for c in encre]
    return tuple(fond), tuple(encre)


def dessiner(texte, police, taille_px, r, couleurs=None):
    """The text on a canvas of its own; returns the grey image and the background's grey."""
    fond, encre = (couleurs or _couleurs)(r)
    sonde = cairo.ImageSurface(cairo.FORMAT_RGB24, 4, 4)
    ctx = cairo.Context(sonde)
    couche = PangoCairo.create_layout(ctx)
    desc = Pango.FontDescription.from_string(police)
    desc.set_absolute_size(taille_px * Pango.SCALE)
    couche.set_font_description(desc)
    couche.set_text(texte, -1)
    _, logique = couche.get_pixel_extents()
    w, h = logique.width + 2 * taille_px + 8, logique.height + 2 * taille_px + 8
    if w > 6000:
        return None
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, w, h)
    ctx = cairo.Context(surface)
    fo = cairo.FontOptions()
    fo.set_antialias(r.choice(_AA))
    fo.set_hint_style(r.choice(_HINT))
    fo.set_hint_metrics(r.choice([cairo.HINT_METRICS_ON, cairo.HINT_METRICS_OFF]))
    if fo.get_antialias() == cairo.ANTIALIAS_SUBPIXEL:
        fo.set_subpixel_order(cairo.SUBPIXEL_ORDER_RGB)
    ctx.set_source_rgb(*(c / 255 for c in fond))
    ctx.paint()
    PangoCairo.context_set_font_options(couche.get_context(), fo)
    couche = PangoCairo.create_layout(ctx)
    PangoCairo.context_set_font_options(couche.get_context(), fo)
    couche.set_font_description(desc)
    couche.set_text(texte, -1)
    ctx.set_source_rgb(*(c / 255 for c in encre))
    ctx.move_to(taille_px + 4 - logique.x, taille_px + 4 - logique.y)
    PangoCairo.show_layout(ctx, couche)
    surface.flush()
    a = np.ndarray((h, surface.get_stride() // 4, 4), np.uint8, surface.get_data())[:, :w, :3]
    rgb = a[:, :, ::-1]  # cairo stores B, G, R
    gris = np.asarray(Image.fromarray(np.ascontiguousarray(rgb)).convert("L"))
    fond_gris = int(round(_gris(fond)))
    return gris, fond_gris, taille_px


def couper(gris, fond_gris, taille_px, r):
    """The line as a detected box would cut it, scaled to 48 high and to one of LARGEURS."""
    encre = np.abs(gris.astype(np.int16) - fond_gris) > 40
    ys, xs = np.nonzero(encre)
    if len(xs) == 0:
        return None
    x0, x1, y0, y1 = xs.min(), xs.max() + 1, ys.min(), ys.max() + 1
    hb = max(y1 - y0, 0.7 * taille_px)
    cy = (y0 + y1) / 2
    y0 = cy - hb / 2 - r.uniform(0.08, 0.45) * hb
    y1 = cy + hb / 2 + r.uniform(0.08, 0.45) * hb
    x0 = x0 - r.uniform(0.1, 0.8) * hb
    x1 = x1 + r.uniform(0.1, 0.8) * hb
    ch = y1 - y0
    cible = (x1 - x0) * HAUTEUR / ch
    largeur = next((l for l in LARGEURS if l >= cible), None)
    if largeur is None:
        return None
    x1 = x0 + largeur * ch / HAUTEUR
    img = Image.fromarray(gris)
    # the page around the canvas is background
    marge = int(max(0, -x0, -y0, x1 - img.width, y1 - img.height)) + 2
    if marge:
        grand = Image.new("L", (img.width + 2 * marge, img.height + 2 * marge), fond_gris)
        grand.paste(img, (marge, marge))
        img, x0, x1, y0, y1 = grand, x0 + marge, x1 + marge, y0 + marge, y1 + marge
    if r.random() < 0.3:
        img = img.filter(ImageFilter.GaussianBlur(r.uniform(0.3, 0.9)))
    ligne = img.resize((largeur, HAUTEUR), Image.LANCZOS, box=(x0, y0, x1, y1))
    a = np.asarray(ligne)
    if r.random() < 0.3:
        a = np.clip(a.astype(np.int16) + np.random.default_rng(r.randrange(1 << 30)).normal(0, r.uniform(2, 8), a.shape), 0, 255).astype(np.uint8)
    return a


def _police(genre, validation, r):
    """(face, drawing) for a kind of line: terminal lines in monospace or bitmap faces with
    terminal colours, ligature words mostly in serif and italic faces, the rest in every face."""
    if genre == "terminal":
        if r.random() < 0.5:
            return r.choice(BITMAP_VALIDATION if validation else BITMAP_ENTRAINEMENT), "bitmap"
        return description(r.choice(MONO_VALIDATION if validation else MONO_ENTRAINEMENT), r.choice(["", "", "Bold"])), "terminal"
    familles = POLICES_VALIDATION if validation else POLICES_ENTRAINEMENT
    if genre == "ligatures" and r.random() < 0.7:
        familles = SERIF_VALIDATION if validation else SERIF_ENTRAINEMENT
        return description(r.choice(familles), r.choice(["Italic", "Italic", "", "Bold Italic", "Bold"])), "pango"
    return description(r.choice(familles), r.choice(STYLES)), "pango"


def ligne(textes, validation, r):
    """One (image 48 × width, text) pair; None when the line did not fit."""
    taille = r.choice([10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 26, 28, 32])
    longueur = r.choice([3, 6, 10, 14, 18, 22, 26, 30, 36])
    texte, genre = textes.ligne(longueur)
    police, dessin = _police(genre, validation, r)
    if dessin == "bitmap":
        d = dessiner_bitmap(texte, police, r)
    else:
        d = dessiner(texte, police, taille, r, _couleurs_terminal if dessin == "terminal" else None)
    return _couper_dessin(d, dessin, texte, r)


# Where É and Ë, È and Ê were confused: DejaVu, the desktop's default face, and serif faces.
CAPITALES_ENTRAINEMENT = ["DejaVu Sans", "DejaVu Sans, Condensed", "DejaVu Serif", "Noto Sans", "Liberation Sans"]


def ligne_capitales(textes, validation, r):
    """A label in capitals (Textes.capitales) at the sizes of widgets, as ligne gives it."""
    taille = r.choice([10, 11, 12, 13, 13, 14, 14, 15, 16, 17, 18, 20, 22, 26])
    texte = textes.capitales()
    if validation:
        famille = r.choice(POLICES_VALIDATION)
    else:
        famille = r.choice(CAPITALES_ENTRAINEMENT if r.random() < 0.4 else POLICES_ENTRAINEMENT)
    d = dessiner(texte, description(famille, r.choice(["", "", "", "Bold", "Medium", "Italic"])), taille, r)
    return _couper_dessin(d, "pango", texte, r)


def _couper_dessin(d, dessin, texte, r):
    if d is None:
        return None
    gris, fond, px = d
    # small screens scale: drawn larger or smaller, then brought back
    if dessin != "bitmap" and r.random() < 0.25:
        f = r.uniform(0.75, 1.3)
        im = Image.fromarray(gris)
        im = im.resize((max(1, int(im.width * f)), max(1, int(im.height * f))), Image.BILINEAR)
        gris, px = np.asarray(im), px * f
    a = couper(gris, fond, px, r)
    if a is None:
        return None
    return a, " ".join(texte.split())
