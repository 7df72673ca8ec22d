#!/usr/bin/python3
# A GTK 3 text application for the desktop tests.
#   editeur_gtk.py DOSSIER TEXTE [editeur|sans-copie|lecture-seule|mot-de-passe]
# editeur: a text view holding TEXTE, all of it selected; DOSSIER/texte holds its text
# after each change. sans-copie: the same, refusing every copy (so its text can only be
# read through PRIMARY). lecture-seule: the same, not editable (it still fetches the
# clipboard on Ctrl+V). mot-de-passe: a password entry holding TEXTE, all of it selected.
# The window's title is "Éditeur GTK essai " followed by the genre.
# DOSSIER/pret is written once the window is up and its selection made.
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

dossier, texte, genre = sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "editeur"


def ecrire(nom, contenu):
    chemin = os.path.join(dossier, nom)
    with open(chemin + ".tmp", "w", encoding="utf-8") as f:
        f.write(contenu)
    os.replace(chemin + ".tmp", chemin)


fenetre = Gtk.Window(title="Éditeur GTK essai " + genre)
fenetre.set_default_size(520, 220)
fenetre.move(60, 60)
fenetre.connect("destroy", Gtk.main_quit)

if genre == "mot-de-passe":
    champ = Gtk.Entry()
    champ.set_visibility(False)
    champ.set_text(texte)
    fenetre.add(champ)

    def choisir():
        champ.grab_focus()
        champ.select_region(0, -1)

else:
    vue = Gtk.TextView()
    tampon = vue.get_buffer()
    tampon.set_text(texte)
    if genre == "sans-copie":
        vue.connect("copy-clipboard", lambda v: v.stop_emission_by_name("copy-clipboard"))
    vue.set_editable(genre != "lecture-seule")
    tampon.connect("changed", lambda t: ecrire("texte", t.get_text(t.get_start_iter(), t.get_end_iter(), True)))
    fenetre.add(vue)

    def choisir():
        vue.grab_focus()
        tampon.select_range(tampon.get_start_iter(), tampon.get_end_iter())
        ecrire("texte", texte)


def pret():
    choisir()
    ecrire("pret", "1")
    return False


fenetre.show_all()
GLib.timeout_add(300, pret)
Gtk.main()
