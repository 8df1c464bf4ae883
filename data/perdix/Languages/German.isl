; Perdix language file: German. One section per window (component.property=value),
; lists joined by ||; section Messages holds the texts of messages and labels.

[FrmIcon]
Caption=Perdix
LabelTitle.Caption=Perdix
BtnOpenFiles.Caption=Dateien öffnen
BtnOpenFiles.Hint=Programme, Bibliotheken, Symboldateien oder Bilder öffnen
BtnOpenFolder.Caption=Ordner öffnen
BtnExport.Caption=Exportieren
BtnSysClose.Hint=Schließen
BtnSysMinSize.Hint=Minimieren
BtnSysClose.AccessibleName=Schließen
BtnSysMinSize.AccessibleName=Minimieren
IEImageMView.AccessibleName=Symbolliste
Label25.Caption=Verarbeite......
Label28.Caption=>> Sprache
PM_ExportSel.Caption=Auswahl exportieren
PM_ExportAll.Caption=Alle exportieren
PM_RemoveSel.Caption=Auswahl entfernen
PM_RemoveAll.Caption=Alle entfernen
PM_ExportSel2.Caption=Auswahl exportieren
PM_ExportAll2.Caption=Alle exportieren

[FrmExport]
BtnSysClose.Hint=Schließen
AccessibleName=Exportieren
BtnSysClose.AccessibleName=Schließen
Label1.Caption=Format
RzComboBox1.Items=ICO (*.ico)||BMP (*.bmp)||PNG (*.png)||GIF (*.gif)||JPEG (*.jpg)||TIF (*.tif)||PSD (*.psd)||TGA (*.tga)||PCX (*.pcx)
Label3.Caption=Breite
Label4.Caption=Höhe
Label2.Caption=Größe
RzCheckList1.Items=16 * 16||24 * 24||32 * 32||48 * 48||64 * 64||72 * 72||96 * 96||128 * 128||256 * 256
RzCheckBox1.Caption=Transparent setzen
Label8.Caption=Füllfarbe
Label5.Caption=Vorschau
Label6.Caption=Speicherort
RzButtonEdit1.AccessibleName=Speicherort
RzButtonEdit1Button.AccessibleName=Ordner wählen
RzCheckList1.AccessibleName=Größe
RzSpinEdit1.AccessibleName=Breite
RzSpinEdit2.AccessibleName=Höhe
PanelColor.AccessibleName=Füllfarbe
RzButton1.Caption=&OK
RzButton2.Caption=&Abbrechen

[Messages]
MS_Homepage=Homepage: %1
MS_EMail=E-Mail: %1
MS_CopyRight=Copyright (C) %1
MS_Ver=Version %1
MS_Opening=Dateien werden geöffnet, bitte warten...
MS_Processing=Export läuft, bitte warten...
MS_Ready_1=Bereit. Öffnen Sie Dateien oder einen Ordner.
MS_Ready_2=Bereit: %1 Einträge.
MS_Export_1=Alle exportieren (%1 Dateien)
MS_Export_2=Auswahl exportieren (%1 Dateien)
MS_SelDir=Ordner wählen
MS_Confirm=Bestätigen
MS_Info=Hinweis
MS_ConfirmMsg=%1 Dateien in den Ordner%3%2 exportieren?
MS_Sample=Vorschau
MS_Check_1=Bitte mindestens eine Symbolgröße wählen.
MS_Check_2=Bitte Breite und Höhe größer als 0 angeben.
MS_Check_3=Der Zielordner existiert nicht.
MS_Export_0=Nichts zu exportieren: keine der Dateien existiert mehr.
MS_Export_Failed=Diese Einträge wurden nicht exportiert:
MS_Options_Failed=Die Einstellungen konnten nicht in %1 geschrieben werden.
