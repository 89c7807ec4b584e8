! The workbench of a work file: menus, tool bar and click bindings of the plan window, the vertex tool with
! Undo and Redo, and the web services. The demo's start-up file runs it, and so may a user's own:
!   @arbeitsplatz
! in the init_Dorvelian of the folder the program starts in. Digitised lines and areas go into the open plan
! (SelectPlan <name>) with the keys 900 and 901.
! Its own set-up is no step of the user's: Undo takes back only what the user did.
SetUndo 0
Declare klickTreffer
Echo /SILENTON
DisplayMenuEntry ID/-2
MIS_STRING
0
Ansicht|Gesamtansicht
x
SetFullRange

MIS_STRING
0
Ansicht|Verkleinern
x
ZoomOut 2

MIS_STRING
0
Bearbeiten|Linie digitalisieren
x
DrawString KEY/900


DisplayMenuEntry /TOOLBAR /SMALL ID/-2
TBSTYLE_BUTTON
0
Gesamt|Hilfe|Gesamtansicht
x
SetFullRange

TBSTYLE_BUTTON
0
Linie|Hilfe|Linie digitalisieren
x
DrawString KEY/900

TBSTYLE_BUTTON
0
Fläche|Hilfe|Fläche digitalisieren (Enter oder Esc schließt sie)
x
Exec "Object 901" "AddString DKA/1 CLOSEAREA"

TBSTYLE_BUTTON
0
Strecke|Hilfe|Strecke messen (Esc beendet)
x
Clear
ComputeDistanceOfTwoPoints MULTIPLE RUBBERBAND

TBSTYLE_BUTTON
0
Flächeninhalt|Hilfe|Fläche messen: Klick in die Fläche (rechts: abziehen, Esc beendet)
x
Clear
ComputeArea

TBSTYLE_BUTTON
0
Auswahl|Hilfe|Auswahl im Rechteck
x
SelectObjectsInPolygon SEL/IN NEW


! A click identifies: the area clicked in (or a line within 3 m) opens, is highlighted and its knots are
! marked, its attributes stand in the information window; the view stays. A click on nothing says "Kein Objekt
! gefunden" and shows nothing.
io_setDialogFunction -2 257 SILENT
Exec RETURNADRESS/klickTreffer "IdentifyObject Path AREA DISTANCE/3"
c_if "m_or %klickTreffer% 0"
c_else
Highlight
ViewAttributs /WINDOW
c_endIf
---
! Ctrl-click adds the area clicked in (or the nearest line) to the selection.
io_setDialogFunction -2 261 SILENT
Select IOR OBJ

---
! The vertex tool: a click near a vertex takes the points that lie there (the neighbours' corner and a ring's
! closing point with it) and marks the place; they follow the pointer, their lines with them, until the click
! at the new place. Esc at either click leaves everything where it was. Undo and Redo go one step at a time.
DisplayMenuEntry ID/-2
MIS_STRING
0
Bearbeiten|Punkt verschieben
x
MoveKnot /RUBBERBAND

MIS_STRING
0
Bearbeiten|Rückgängig
x
Undo VERBOSE

MIS_STRING
0
Bearbeiten|Wiederherstellen
x
Redo VERBOSE


DisplayMenuEntry /TOOLBAR /SMALL ID/-2
TBSTYLE_BUTTON
0
Punkt|Hilfe|Punkt verschieben
x
MoveKnot /RUBBERBAND

TBSTYLE_BUTTON
0
Rückgängig|Hilfe|Letzten Schritt rückgängig machen
x
Undo VERBOSE

TBSTYLE_BUTTON
0
Wiederherstellen|Hilfe|Rückgängig gemachten Schritt wiederherstellen
x
Redo VERBOSE


Echo /SILENTOFF
SetUndo
! The web services on this machine only: the address and the page's key are printed as the server starts.
io_startService http 127.0.0.1:0
io_registerHttpService
