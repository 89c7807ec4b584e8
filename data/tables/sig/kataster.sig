! Tervalo: Signaturtabelle der Liegenschaftskarte (Bildschirm und Plot)
!
! Zeichenschlüssel (DKY): Linien und Texte; Flächenschlüssel (DKA): Flächen. Der erste passende
! Eintrag gilt, daher stehen die Einträge einzelner Objektschlüssel (KEY) vor den allgemeinen.
! RGB r g b [Breite] oder COLVAL Name [Breite]: Farbe und Strichbreite in 1/100 mm; TLN: Linienart;
! BLN: Strichmuster (Strich, Lücke in 1/100 mm); SYM: Symbole an Linienpunkten;
! SYM s 0 an einer Fläche: das Symbol s in ihrer Mitte, seine Attributtexte aus dem Objekt der Fläche;
! SRA h 0 f: Schraffur h (1 waagerecht, 2 senkrecht, 3 fallend, 4 steigend, 5 Gitter, 6 Kreuz, je 1,5 mm;
! 7 bis 12 dieselben mit 3 mm), f 1 ohne Füllung; SRA 0 0 0 füllt ohne Schraffur; FLAGS 8 blendet aus.
! Eine Schraffur gilt weiter, bis ein Eintrag eine andere gibt.

DEF COLVAL schwarz    0   0   0
DEF COLVAL grau     128 128 128
DEF COLVAL rot      200   0   0
DEF COLVAL gebaeude 255 215 200
DEF COLVAL flur     255 252 240
DEF COLVAL nutzung    0 128   0

! Gebäude (Objektschlüssel 2): Kanten 0,5 mm, Fläche rot schraffiert
KEY 2
DKY 0 2 COLVAL schwarz 50
DKA 0 2 SRA 4 0 1 COLVAL rot 25

! Grenzpunkte (Objektschlüssel 3)
KEY 3
DKY 0 COLVAL schwarz 25

KEY 0 32767
! Gebäude ohne eigenen Objektschlüssel (Shape-Daten): an ihrer Funktion erkannt
DKY 0 1 COLVAL schwarz 50 QTX FUNKTION TEXT Wohnhaus
DKY 0 1 COLVAL schwarz 50 QTX FUNKTION TEXT Garage
DKA 0 1 SRA 4 0 1 COLVAL rot 25 QTX FUNKTION TEXT Wohnhaus
DKA 0 1 SRA 4 0 1 COLVAL rot 25 QTX FUNKTION TEXT Garage
! Flurstücksgrenzen
DKY 0 1 COLVAL schwarz 35
! Gebäudekanten
DKY 2 COLVAL schwarz 50
! Grenzpunkte auf Linien: die Linie unsichtbar, an jedem Punkt das Symbol 3 (Grenzpunkt)
DKY 3 COLVAL schwarz 25 SYM 3 0 FLAGS 8
! Nutzungsgrenzen gestrichelt
DKY 4 COLVAL nutzung 25 BLN 200 100
! Linien ohne eigenen Schlüssel (Import von Linien: DKY 9)
DKY 9 COLVAL grau 18
! Flurstücksnummern und Beschriftung
DKY 10 COLVAL schwarz 25
DKY 11 COLVAL rot 25

! Flurstücksflächen: hell gefüllt, in der Mitte die Flurstücksnummer (Symbol 2: das Attribut FLSTNR)
DKA 0 1 SRA 0 0 0 COLVAL flur SYM 2 0
! Gebäude: rot schraffiert, steigend, 1,5 mm Abstand, ohne Füllung
DKA 2 SRA 4 0 1 COLVAL rot 25
! Gebäude massiv: eng schraffiert, steigend und fallend
DKA 3 SRA 6 0 1 COLVAL rot 25
! Nutzungsflächen
DKA 4 SRA 0 0 0 COLVAL nutzung 25

KEY 0 32767
! Grenzpunkte der Shape-Daten (beim Import Symbol 1): als Grenzpunkt (Symbol 3) gezeichnet
SYM 1 QTX ABMARKUNG TEXT Grenzstein REPLACE SYM 3
SYM 1 QTX ABMARKUNG TEXT Grenzmarke REPLACE SYM 3
SYM 1 QTX ABMARKUNG TEXT Rohr REPLACE SYM 3
