; Perdix language file: French. One section per window (component.property=value),
; lists joined by ||; section Messages holds the texts of messages and labels.

[FrmIcon]
Caption=Perdix
LabelTitle.Caption=Perdix
BtnOpenFiles.Caption=Ouvrir des fichiers
BtnOpenFiles.Hint=Ouvrir des exécutables, bibliothèques, icônes ou images
BtnOpenFolder.Caption=Ouvrir un dossier
BtnExport.Caption=Exporter
BtnSysClose.Hint=Fermer
BtnSysMinSize.Hint=Réduire
BtnSysClose.AccessibleName=Fermer
BtnSysMinSize.AccessibleName=Réduire
IEImageMView.AccessibleName=Liste des icônes
Label25.Caption=Traitement......
Label28.Caption=>> Langue
PM_ExportSel.Caption=Exporter la sélection
PM_ExportAll.Caption=Tout exporter
PM_RemoveSel.Caption=Retirer la sélection
PM_RemoveAll.Caption=Tout retirer
PM_ExportSel2.Caption=Exporter la sélection
PM_ExportAll2.Caption=Tout exporter

[FrmExport]
BtnSysClose.Hint=Fermer
AccessibleName=Exporter
BtnSysClose.AccessibleName=Fermer
Label1.Caption=Format
RzComboBox1.Items=ICO (*.ico)||BMP (*.bmp)||PNG (*.png)||GIF (*.gif)||JPEG (*.jpg)||TIF (*.tif)||PSD (*.psd)||TGA (*.tga)||PCX (*.pcx)
Label3.Caption=Largeur
Label4.Caption=Hauteur
Label2.Caption=Taille
RzCheckList1.Items=16 * 16||24 * 24||32 * 32||48 * 48||64 * 64||72 * 72||96 * 96||128 * 128||256 * 256
RzCheckBox1.Caption=Rendre transparent
Label8.Caption=Couleur de fond
Label5.Caption=Aperçu
Label6.Caption=Enregistrer dans
RzButtonEdit1.AccessibleName=Enregistrer dans
RzButtonEdit1Button.AccessibleName=Choisir un dossier
RzCheckList1.AccessibleName=Taille
RzSpinEdit1.AccessibleName=Largeur
RzSpinEdit2.AccessibleName=Hauteur
PanelColor.AccessibleName=Couleur de fond
RzButton1.Caption=&OK
RzButton2.Caption=&Annuler

[Messages]
MS_Homepage=Site : %1
MS_EMail=Courriel : %1
MS_CopyRight=Copyright (C) %1
MS_Ver=Version %1
MS_Opening=Ouverture des fichiers, veuillez patienter...
MS_Processing=Exportation, veuillez patienter...
MS_Ready_1=Prêt. Ouvrez des fichiers ou un dossier.
MS_Ready_2=Prêt : %1 éléments.
MS_Export_1=Tout exporter (%1 fichiers)
MS_Export_2=Exporter la sélection (%1 fichiers)
MS_SelDir=Choisissez un dossier
MS_Confirm=Confirmer
MS_Info=Information
MS_ConfirmMsg=Exporter %1 fichiers dans le dossier%3%2 ?
MS_Sample=Aperçu
MS_Check_1=Cochez au moins une taille d'icône.
MS_Check_2=Indiquez une largeur et une hauteur supérieures à 0.
MS_Check_3=Le dossier de destination n'existe pas.
MS_Export_0=Rien à exporter : aucun des fichiers n'existe plus.
MS_Export_Failed=Ces éléments n'ont pas été exportés :
MS_Options_Failed=Les paramètres n'ont pas pu être enregistrés dans %1.
