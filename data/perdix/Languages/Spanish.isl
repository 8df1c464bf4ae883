; Perdix language file: Spanish. One section per window (component.property=value),
; lists joined by ||; section Messages holds the texts of messages and labels.

[FrmIcon]
Caption=Perdix
LabelTitle.Caption=Perdix
BtnOpenFiles.Caption=Abrir archivos
BtnOpenFiles.Hint=Abrir ejecutables, bibliotecas, iconos o imágenes
BtnOpenFolder.Caption=Abrir carpeta
BtnExport.Caption=Exportar
BtnSysClose.Hint=Cerrar
BtnSysMinSize.Hint=Minimizar
BtnSysClose.AccessibleName=Cerrar
BtnSysMinSize.AccessibleName=Minimizar
IEImageMView.AccessibleName=Lista de iconos
Label25.Caption=Procesando......
Label28.Caption=>> Idioma
PM_ExportSel.Caption=Exportar selección
PM_ExportAll.Caption=Exportar todo
PM_RemoveSel.Caption=Quitar selección
PM_RemoveAll.Caption=Quitar todo
PM_ExportSel2.Caption=Exportar selección
PM_ExportAll2.Caption=Exportar todo

[FrmExport]
BtnSysClose.Hint=Cerrar
AccessibleName=Exportar
BtnSysClose.AccessibleName=Cerrar
Label1.Caption=Formato
RzComboBox1.Items=ICO (*.ico)||BMP (*.bmp)||PNG (*.png)||GIF (*.gif)||JPEG (*.jpg)||TIF (*.tif)||PSD (*.psd)||TGA (*.tga)||PCX (*.pcx)
Label3.Caption=Ancho
Label4.Caption=Alto
Label2.Caption=Tamaño
RzCheckList1.Items=16 * 16||24 * 24||32 * 32||48 * 48||64 * 64||72 * 72||96 * 96||128 * 128||256 * 256
RzCheckBox1.Caption=Transparente
Label8.Caption=Color de relleno
Label5.Caption=Muestra
Label6.Caption=Guardar en
RzButtonEdit1.AccessibleName=Guardar en
RzButtonEdit1Button.AccessibleName=Elegir carpeta
RzCheckList1.AccessibleName=Tamaño
RzSpinEdit1.AccessibleName=Ancho
RzSpinEdit2.AccessibleName=Alto
PanelColor.AccessibleName=Color de relleno
RzButton1.Caption=&Aceptar
RzButton2.Caption=&Cancelar

[Messages]
MS_Homepage=Web: %1
MS_EMail=Correo: %1
MS_CopyRight=Copyright (C) %1
MS_Ver=Versión %1
MS_Opening=Abriendo archivos, espere...
MS_Processing=Exportando, espere...
MS_Ready_1=Listo. Abra archivos o una carpeta para reunir iconos.
MS_Ready_2=Listo: %1 elementos.
MS_Export_1=Exportar todo (%1 archivos)
MS_Export_2=Exportar selección (%1 archivos)
MS_SelDir=Elija una carpeta
MS_Confirm=Confirmar
MS_Info=Información
MS_ConfirmMsg=¿Exportar %1 archivos a la carpeta%3%2?
MS_Sample=Muestra
MS_Check_1=Marque al menos un tamaño de icono.
MS_Check_2=Indique un ancho y un alto mayores que 0.
MS_Check_3=La carpeta de destino no existe.
MS_Export_0=Nada que exportar: ninguno de los archivos existe ya.
MS_Export_Failed=Estos elementos no se exportaron:
MS_Options_Failed=No se pudo guardar la configuración en %1.
