; Perdix language file: Chinese. One section per window (component.property=value),
; lists joined by ||; section Messages holds the texts of messages and labels.

[FrmIcon]
Caption=Perdix
LabelTitle.Caption=Perdix
BtnOpenFiles.Caption=打开文件
BtnOpenFiles.Hint=打开可执行文件、库、图标文件或图片
BtnOpenFolder.Caption=打开文件夹
BtnExport.Caption=导出
BtnSysClose.Hint=关闭
BtnSysMinSize.Hint=最小化
BtnSysClose.AccessibleName=关闭
BtnSysMinSize.AccessibleName=最小化
IEImageMView.AccessibleName=图标列表
Label25.Caption=正在处理......
Label28.Caption=>> 语言
PM_ExportSel.Caption=导出所选
PM_ExportAll.Caption=全部导出
PM_RemoveSel.Caption=移除所选
PM_RemoveAll.Caption=全部移除
PM_ExportSel2.Caption=导出所选
PM_ExportAll2.Caption=全部导出

[FrmExport]
BtnSysClose.Hint=关闭
AccessibleName=导出
BtnSysClose.AccessibleName=关闭
Label1.Caption=格式
RzComboBox1.Items=ICO (*.ico)||BMP (*.bmp)||PNG (*.png)||GIF (*.gif)||JPEG (*.jpg)||TIF (*.tif)||PSD (*.psd)||TGA (*.tga)||PCX (*.pcx)
Label3.Caption=宽度
Label4.Caption=高度
Label2.Caption=尺寸
RzCheckList1.Items=16 * 16||24 * 24||32 * 32||48 * 48||64 * 64||72 * 72||96 * 96||128 * 128||256 * 256
RzCheckBox1.Caption=设置透明
Label8.Caption=填充颜色
Label5.Caption=预览
Label6.Caption=保存路径
RzButtonEdit1.AccessibleName=保存路径
RzButtonEdit1Button.AccessibleName=选择文件夹
RzCheckList1.AccessibleName=尺寸
RzSpinEdit1.AccessibleName=宽度
RzSpinEdit2.AccessibleName=高度
PanelColor.AccessibleName=填充颜色
RzButton1.Caption=确定(&O)
RzButton2.Caption=取消(&C)

[Messages]
MS_Homepage=主页：%1
MS_EMail=电子邮件：%1
MS_CopyRight=版权所有 (C) %1
MS_Ver=版本 %1
MS_Opening=正在打开文件，请稍候……
MS_Processing=正在导出，请稍候……
MS_Ready_1=就绪。请打开文件或文件夹以收集图标。
MS_Ready_2=就绪：共 %1 项。
MS_Export_1=全部导出（%1 个文件）
MS_Export_2=导出所选（%1 个文件）
MS_SelDir=请选择文件夹
MS_Confirm=确认
MS_Info=提示
MS_ConfirmMsg=将 %1 个文件导出到文件夹%3%2 吗？
MS_Sample=预览
MS_Check_1=请至少选择一个图标尺寸。
MS_Check_2=请输入大于 0 的宽度和高度。
MS_Check_3=保存文件夹不存在。
MS_Export_0=没有可导出的内容：列表中的文件都已不存在。
MS_Export_Failed=以下项目未能导出：
MS_Options_Failed=无法将设置写入 %1。
