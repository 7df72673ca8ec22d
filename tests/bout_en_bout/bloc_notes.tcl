# A small real X text application for the end-to-end tests: a Tk text widget whose content
# is written to a file after every change, driven through a command file it polls.
#   wish bloc_notes.tcl DOSSIER [remplace|tk|sourd]
# remplace (the default): pasting replaces the selection, as in the usual editors; tk: Tk's
# own paste, which on X11 inserts at the cursor and leaves the selection; sourd: Ctrl+V does
# nothing, the clipboard is never read.
# DOSSIER/commande.tcl is run then removed (the test writes it by rename); DOSSIER/texte
# holds the widget's text; DOSSIER/pret is written once the window is up.
set dossier [lindex $argv 0]
set mode [expr {[llength $argv] > 1 ? [lindex $argv 1] : "remplace"}]
wm title . "Bloc-notes essai"
wm geometry . 600x300+40+40
text .t -width 60 -height 12 -exportselection 1 -undo 1
pack .t -fill both -expand 1

set note ""
proc noter {} {
  global dossier note
  set note [.t get 1.0 end-1c]
  set f [open [file join $dossier texte.tmp] w]
  fconfigure $f -encoding utf-8
  puts -nonewline $f [.t get 1.0 end-1c]
  close $f
  file rename -force [file join $dossier texte.tmp] [file join $dossier texte]
}

if {$mode eq "remplace"} {
  bind .t <<Paste>> {
    if {![catch {clipboard get -type UTF8_STRING} colle]} {
      catch {%W delete sel.first sel.last}
      %W insert insert $colle
      noter
    }
    break
  }
} elseif {$mode eq "sourd"} {
  bind .t <<Paste>> break
}
bind .t <KeyRelease> noter

proc sonder {} {
  global dossier
  set c [file join $dossier commande.tcl]
  if {[file exists $c]} {
    catch {source -encoding utf-8 $c} erreur
    file delete $c
    noter
    set f [open [file join $dossier fait] a]
    puts $f $erreur
    close $f
  }
  # Tk's own paste may end after the key's release.
  global note
  if {[.t get 1.0 end-1c] ne $note} noter
  after 50 sonder
}

# Selects the whole text: the widget takes PRIMARY.
proc choisir {texte} {
  .t delete 1.0 end
  .t insert 1.0 $texte
  .t tag add sel 1.0 end-1c
  .t mark set insert end-1c
  focus -force .t
}

update
noter
set f [open [file join $dossier pret] w]
puts $f [winfo id .]
close $f
after 50 sonder
