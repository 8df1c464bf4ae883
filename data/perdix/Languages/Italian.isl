; Perdix language file: Italian. One section per window (component.property=value),
; lists joined by ||; section Messages holds the texts of messages and labels.

[FrmIcon]
Caption=Perdix
LabelTitle.Caption=Perdix
BtnOpenFiles.Caption=Apri file
BtnOpenFiles.Hint=Apri eseguibili, librerie, icone o immagini
BtnOpenFolder.Caption=Apri cartella
BtnExport.Caption=Esporta
BtnSysClose.Hint=Chiudi
BtnSysMinSize.Hint=Riduci a icona
BtnSysClose.AccessibleName=Chiudi
BtnSysMinSize.AccessibleName=Riduci a icona
IEImageMView.AccessibleName=Elenco delle icone
Label25.Caption=Elaborazione......
Label28.Caption=>> Lingua
PM_ExportSel.Caption=Esporta selezionati
PM_ExportAll.Caption=Esporta tutto
PM_RemoveSel.Caption=Rimuovi selezionati
PM_RemoveAll.Caption=Rimuovi tutto
PM_ExportSel2.Caption=Esporta selezionati
PM_ExportAll2.Caption=Esporta tutto

[FrmExport]
BtnSysClose.Hint=Chiudi
AccessibleName=Esporta
BtnSysClose.AccessibleName=Chiudi
Label1.Caption=Formato
RzComboBox1.Items=ICO (*.ico)||BMP (*.bmp)||PNG (*.png)||GIF (*.gif)||JPEG (*.jpg)||TIF (*.tif)||PSD (*.psd)||TGA (*.tga)||PCX (*.pcx)
Label3.Caption=Larghezza
Label4.Caption=Altezza
Label2.Caption=Dimensione
RzCheckList1.Items=16 * 16||24 * 24||32 * 32||48 * 48||64 * 64||72 * 72||96 * 96||128 * 128||256 * 256
RzCheckBox1.Caption=Imposta trasparenza
Label8.Caption=Colore di riempimento
Label5.Caption=Anteprima
Label6.Caption=Salva in
RzButtonEdit1.AccessibleName=Salva in
RzButtonEdit1Button.AccessibleName=Scegli una cartella
RzCheckList1.AccessibleName=Dimensione
RzSpinEdit1.AccessibleName=Larghezza
RzSpinEdit2.AccessibleName=Altezza
PanelColor.AccessibleName=Colore di riempimento
RzButton1.Caption=&OK
RzButton2.Caption=&Annulla

[Messages]
MS_Homepage=Sito: %1
MS_EMail=E-mail: %1
MS_CopyRight=Copyright (C) %1
MS_Ver=Versione %1
MS_Opening=Apertura dei file, attendere...
MS_Processing=Esportazione, attendere...
MS_Ready_1=Pronto. Apri file o una cartella per raccogliere icone.
MS_Ready_2=Pronto: %1 elementi.
MS_Export_1=Esporta tutto (%1 file)
MS_Export_2=Esporta selezionati (%1 file)
MS_SelDir=Scegli una cartella
MS_Confirm=Conferma
MS_Info=Informazione
MS_ConfirmMsg=Esportare %1 file nella cartella%3%2?
MS_Sample=Anteprima
MS_Check_1=Seleziona almeno una dimensione di icona.
MS_Check_2=Indica larghezza e altezza maggiori di 0.
MS_Check_3=La cartella di destinazione non esiste.
MS_Export_0=Niente da esportare: nessuno dei file esiste più.
MS_Export_Failed=Questi elementi non sono stati esportati:
MS_Options_Failed=Impossibile scrivere le impostazioni in %1.
