; Perdix language file: English. One section per window (component.property=value),
; lists joined by ||; section Messages holds the texts of messages and labels.

[FrmIcon]
Caption=Perdix
LabelTitle.Caption=Perdix
BtnOpenFiles.Caption=Open files
BtnOpenFiles.Hint=Open executables, libraries, icon files or pictures
BtnOpenFolder.Caption=Open folder
BtnExport.Caption=Export
BtnSysClose.Hint=Close
BtnSysMinSize.Hint=Minimize
BtnSysClose.AccessibleName=Close
BtnSysMinSize.AccessibleName=Minimize
IEImageMView.AccessibleName=Icon list
Label25.Caption=Processing......
Label28.Caption=>> Language
PM_ExportSel.Caption=Export selected
PM_ExportAll.Caption=Export all
PM_RemoveSel.Caption=Remove selected
PM_RemoveAll.Caption=Remove all
PM_ExportSel2.Caption=Export selected
PM_ExportAll2.Caption=Export all

[FrmExport]
BtnSysClose.Hint=Close
AccessibleName=Export
BtnSysClose.AccessibleName=Close
Label1.Caption=Format
RzComboBox1.Items=ICO (*.ico)||BMP (*.bmp)||PNG (*.png)||GIF (*.gif)||JPEG (*.jpg)||TIF (*.tif)||PSD (*.psd)||TGA (*.tga)||PCX (*.pcx)
Label3.Caption=Width
Label4.Caption=Height
Label2.Caption=Size
RzCheckList1.Items=16 * 16||24 * 24||32 * 32||48 * 48||64 * 64||72 * 72||96 * 96||128 * 128||256 * 256
RzCheckBox1.Caption=Set transparent
Label8.Caption=Gradual color
Label5.Caption=Sample
Label6.Caption=Save path
RzButtonEdit1.AccessibleName=Save path
RzButtonEdit1Button.AccessibleName=Choose folder
RzCheckList1.AccessibleName=Size
RzSpinEdit1.AccessibleName=Width
RzSpinEdit2.AccessibleName=Height
PanelColor.AccessibleName=Gradual color
RzButton1.Caption=&Ok
RzButton2.Caption=&Cancel

[Messages]
MS_Homepage=Homepage: %1
MS_EMail=E-mail: %1
MS_CopyRight=Copyright (C) %1
MS_Ver=Version %1
MS_Opening=Opening files, please wait...
MS_Processing=Exporting, please wait...
MS_Ready_1=Ready. Open files or a folder to collect icons.
MS_Ready_2=Ready: %1 items.
MS_Export_1=Export all (%1 files)
MS_Export_2=Export selected (%1 files)
MS_SelDir=Select a folder
MS_Confirm=Confirm
MS_Info=Information
MS_ConfirmMsg=Export %1 files to the folder%3%2?
MS_Sample=Sample
MS_Check_1=Please check at least one icon size.
MS_Check_2=Please enter a width and a height above 0.
MS_Check_3=The save folder does not exist.
MS_Export_0=Nothing to export: none of the listed files exists any more.
MS_Export_Failed=These items were not exported:
MS_Options_Failed=The settings could not be written to %1.
