// The texts of the advanced options form, in the order of its design.
#include "app/batch/window/formtexts.h"

namespace {

// A row holds the widget's name, a kind letter, a field left empty here, then the English, German
// and Russian text. The kinds are c for a caption, h for a hint, t for a dialog title and x for a
// longer text; one name may have rows of several kinds, as "Button3" has c and h. Since "|"
// separates the fields, no text may contain it. {n} marks a line break, because a real one would
// end the row. In the raw string a backslash is an ordinary character, and spaces before a "|" or
// a line's end belong to the text, as in "Label10".
const char* const kRows = R"(
Form13|c||Advanced options: set for all images|Erweiterte Optionen: für alle Bilder festlegen|Дополнительные параметры: для всех обрабатываемых изображений
Button1|c||OK|OK|OK
Button2|c||Cancel|Abbrechen|Отмена
Button3|c||Reset all|Alles zurücksetzen|Очистить
XPButton1|c||Save to file|In Datei speichern|Сохранить
XPButton2|c||Load from file|Aus Datei laden|Загрузить
TabSheet1|c||Resize|Größe ändern|Размер
Label1|c||New width:|Neue Breite:|Новая ширина:
Label2|c||New height:|Neue Höhe:|Новая высота:
Label7|c||pixels|Pixel|пикселей
Label15|c||New width:|Neue Breite:|Новая ширина:
Label16|c||New height:|Neue Höhe:|Новая высота:
Label21|c||pixels|Pixel|пикселей
w1|c||Width:|Breite:|Ширина:
h1|c||Height:|Höhe:|Высота:
Label26|c||New width:|Neue Breite:|Новая ширина:
Label27|c||New height:|Neue Höhe:|Новая высота:
Label28|c||pixels|Pixel|пикселей
ElGroupBox21|c||Interpolation filter|Interpolationsfilter|Фильтр интерполяции
CheckBox1|c||Preserve aspect ratio|Seitenverhältnis beibehalten|Сохранять пропорции
Label23|c||New width:|Neue Breite:|Новая ширина:
Label24|c||New height:|Neue Höhe:|Новая высота:
Label25|c||pixels|Pixel|пикселей
w2|c||Width:|Breite:|Ширина:
h2|c||Height:|Höhe:|Высота:
Label29|c||New width:|Neue Breite:|Новая ширина:
Label30|c||New height:|Neue Höhe:|Новая высота:
Label31|c||pixels|Pixel|пикселей
ElGroupBox1|c||Resize|Größe ändern|Изменить размер
ElGroupBox2|c||Resize if image larger than|Größe ändern wenn Bild größer als|Изменять, если изображение больше
ElGroupBox3|c||Resize if image smaller than|Größe ändern wenn Bild kleiner als|Изменять, если изображение меньше
ElGroupBox4|c||Resize if image in landscape mode|Größe ändern wenn Bild im Landschaftsmodus|Изменять, если ширина больше высоты
ElGroupBox5|c||Resize if image in portrait mode|Größe ändern wenn Bild im Porträtmodus|Изменять, если высота больше ширины
TabSheet2|c||Crop/Flip/Mirror/Rotate/Canvas Size|Zuschneiden/Kippen/Drehen/Größe der Arbeitsfläche|Редактирование изображения
Label48|c||X-Coord:|X-Koordinate:|Координата X:
Label49|c||Y-Coord:|Y-Koordinate:|Координата Y:
Label50|c||Width:|Breite:|Ширина:
Label51|c||Height:|Höhe:|Высота:
Label52|c||pixels|Pixel|пикселей
Label54|c||pixels|Pixel|пикселей
CheckBox3|c||Flip|Kippen|Отразить по вертикали
CheckBox5|c||Mirror|Spiegeln|Отразить по горизонтали
XPGroupBox3|c||Angle|Winkel|Угол
RadioButton16|c||Free:|Frei:|Другой:
XPCheckBox8|c||Antialiasing|Kantenglättung|Сглаживание
Label13|c||Width:|Breite:|Ширина:
Label14|c||Height:|Höhe:|Высота:
Label55|c||pixels|Pixel|пикселей
GroupBox2|c||Position|Position|Положение
XPGroupBox5|c||Background color|Hintergrundfarbe|Цвет фона
Label17|c||%|%|%
Label22|c||Tolerance:|Toleranz:|Допуск:
Label53|c||Base color:|Grundfarbe:|Базовый цвет:
ElGroupBox13|c||Crop|Zuschneiden|Обрезать
ElGroupBox14|c||Rotate|Drehen|Повернуть
ElGroupBox22|c||Autocrop|Automatisch zuschneiden|Автообрезка
ElGroupBox18|c||Canvas size|Größe der Arbeitsfläche|Размер холста
TabSheet3|c||Watermarks|Wasserzeichen|Добавить текст\изображение
XPGroupBox4|c||Text|Text|Текст
Label4|c||%|%|%
Label5|c||Transparency:|Transparenz:|Прозрачность:
XPCheckBox9|c||Full size|Volle Zeilenlänge|Полноразм.
Button4|c||Font...|Schriftart...|Шрифт...
XPGroupBox8|c||Position|Position|Положение
XPRadioButton4|c||Top|Oben|Сверху
XPRadioButton5|c||Bottom|Unten|Снизу
XPRadioButton6|c||Custom|Benutzerdefiniert|Задать
Button5|c||Variables...|Variablen...|Переменные
XPGroupBox6|c||Position|Position|Положение
ElRadioButton1|c||Center|Mitte|По центру
ElRadioButton2|c||Custom|Benutzerdefiniert|Задать
ElGroupBox19|c||Background color:|Hintergrundfarbe:|Цвет фона:
ElGroupBox20|c||Transparent color:|Transparente Farbe:|Прозрачный цвет:
Label58|c||Image Filename|Bilddatei|Файл изображения
Label59|c||Overall transparency:|Gesamttransparenz:|Общая прозрачность:
Label60|c|| (255=opaque..0=transparent)| (255=undurchsichtig..0=transparent)| (255=непрозр..0=прозрач)
ElGroupBox15|c||Add watermark text|Text für Wasserzeichen hinzufügen|Добавить текст
ElGroupBox17|c||Add watermark image|Bild für Wasserzeichen hinzufügen|Добавить изображение
TabSheet4|c||Color Effects|Farbeffekte|Цвет
CheckBox8|c||Negative|Negativ|Негатив
CheckBox9|c||Grayscale|Graustufen|Оттенки серого
CheckBox14|c||Brightness|Helligkeit|Яркость
CheckBox15|c||Contrast|Kontrast|Контраст
Label41|c||colors|Farben|цветов
RadioButton8|c||16,7 million colors (24 bit)|16,7 Millionen Farben (24 Bit)|16,7 миллионов цветов (24 бита)
RadioButton9|c||256 colors (8 bit)|256 Farben (8 Bit)|256 цветов (8 бит)
RadioButton10|c||16 colors (4 bit)|16 Farben (4 Bit)|16 цветов (4 бита)
RadioButton11|c||2 colors (1 bit) - Ordered|2 Farben (1 Bit) - Geordnet|2 цвета (1 бит) - упорядоченно
RadioButton12|c||Custom:|Benutzerdefiniert:|Задать:
RadioButton17|c||2 colors (1 bit) - Threshold|2 Farben (1 Bit) - Schwellenwert|2 цвета (1 бит) - порог
RadioButton3|c||RGB to RBG|RGB zu RBG|RGB в RBG
RadioButton4|c||RGB to BGR|RGB zu BGR|RGB в BGR
RadioButton5|c||RGB to BRG|RGB zu BRG|RGB в BRG
RadioButton6|c||RGB to GRB|RGB zu GRB|RGB в GRB
RadioButton7|c||RGB to GBR|RGB zu GBR|RGB в GBR
Label32|c||Hue:|Farbton:|Тон:
Label8|c||Saturation:|Sättigung:|Насыщенность:
Label9|c||Value:|Wert:|Значение:
Label33|c||Hue:|Farbton:|Тон:
Label34|c||Saturation:|Sättigung:|Насыщенность:
Label35|c||Lightness:|Helligkeit:|Яркость:
Label36|c||Red:|Rot:|Красный:
Label37|c||Green:|Grün:|Зеленый:
Label38|c||Blue:|Blau:|Синий:
ElGroupBox9|c||Change color depth|Farbtiefe ändern|Изменить глубину цвета
ElGroupBox10|c||Swap colors|Farben tauschen|Поменять цвета
ElGroupBox6|c||Hue/Saturation/Value|Farbton/Sättigung/Wert|Тон/Насыщенность/Значение
ElGroupBox7|c||Hue/Saturation/Lightness|Farbton/Sättigung/Helligkeit|Тон/Насыщенность/Яркость
ElGroupBox8|c||Red/Green/Blue|Rot/Grün/Blau|Красный/Зеленый/Синий
TabSheet5|c||Filters/Distort/Morphing|Filter|Эффекты
GroupBox3|c||Filters|Filter|Фильтры
CheckBox10|c||Blur|Weichzeichnen|Размытие
CheckBox11|c||Emboss|Relief|Рельеф
CheckBox12|c||Sharpen|Schärfen|Резкость
CheckBox13|c||Soften|Glätten|Смягчение
CheckBox18|c||Enhance|Verbessern|Улучшение
CheckBox20|c||Hi pass|Hochpass|Высокие частоты
CheckBox21|c||Focus|Fokus|Фокус
CheckBox22|c||Gaussian soft|Gaußsches Glätten|Размытие по Гауссу
XPCheckBox1|c||Emboss more|Starkes Relief|Сильный рельеф
XPCheckBox2|c||Find all|Alle Kanten finden|Все края
XPCheckBox3|c||Find vertically|Senkrechte Kanten finden|Вертикальные края
XPCheckBox4|c||Soften more|Stärker glätten|Сильное смягчение
XPCheckBox5|c||Sun|Sonne|Солнце
XPGroupBox2|c||Distort effects|Verzerrungseffekte|Искажения
Label39|c||Left:|Links:|Слева:
Label40|c||Top:|Oben:|Сверху:
Label42|c||Width:|Breite:|Ширина:
Label43|c||Height:|Höhe:|Высота:
Label44|c||Refraction:|Brechung:|Преломление:
Label45|c||Amplitude:|Amplitude:|Амплитуда:
Label46|c||Wave length:|Wellenlänge:|Длина волны:
Label47|c||Phase:|Phase:|Фаза:
CheckBox23|c||Reflective|Reflektierend|Отражение
ElGroupBox11|c||Lens|Linse|Линза
ElGroupBox12|c||Wave|Welle|Волна
XPGroupBox1|c||Morphing effects|Morphologische Effekte|Морфологические эффекты
XPCheckBox6|c||Maximum|Maximum|Максимум
XPCheckBox7|c||Minimum|Minimum|Минимум
XPCheckBox10|c||Closing|Schließen|Замыкание
XPCheckBox14|c||Opening|Öffnen|Размыкание
TabSheet7|c||Add Mask|Add Mask|Маска
Q1|c||Retro|Retro|Ретро
Q2|c||Nostalgy|Nostalgy|Ностальгия
Q3|c||Blizzard|Blizzard|Метель
Q4|c||Draft|Draft|Эскиз
Q5|c||Manuscript|Manuscript|Рукопись
Q6|c||Chronical|Chronical|Хроника
Q7|c||Siberia|Siberia|Сибирь
Q8|c||Elegy|Elegy|Элегия
Q9|c||Clouds|Clouds|Облака
Q10|c||Treasure|Treasure|Клад
Q11|c||Sketch|Sketch|Набросок
Q12|c||Heart|Heart|Сердце
Q13|c||Folklore|Folklore|Фольклор
Q14|c||Wadding|Wadding|Вата
Q15|c||Kaleydoscope|Kaleydoscope|Калейдоскоп
Q16|c||Cigarette Case|Cigarette Case|Портсигар
Q17|c||Flying|Flying|Полет
Q18|c||Submarine|Submarine|Подводная лодка
Q19|c||Classic|Classic|Классика
Q20|c||Spring|Spring|Весна
Q21|c||Album|Album|Альбом
Q22|c||Cascet|Cascet|Шкатулка
Q23|c||Eve|Eve|Ева
Q24|c||Locket|Locket|Медальон
Q25|c||Pulse|Pulse|Пульс
Q26|c||Faberge|Faberge|Фаберже
QAddMask|c||Add Mask|Mask|Добавить маску
QRotateMask|c||Rotate Mask|Rotate Mask|Повернуть маску
TabSheet6|c||Other|Anderes|Другое
GroupBox5|c||Multipage images (TIF,GIF,DCX,AVI,MPEG etc)|Mehrseitige Bilder (TIF,GIF,DCX,AVI,MPEG usw)|Мультистраничные изображения (TIF,GIF и т.д.)
Label10|c||Output filename = old filename + |Ausgabedateiname = alter Dateiname + |Имя файла = старое имя файла + 
mult1|c||Convert first page|Erste Seite konvertieren|Конвертировать первую страницу
mult2|c||Convert all pages:|Alle Seiten konvertieren:|Конвертировать все страницы:
mult3|c||Multipage image -> multipage image conversion|Mehrseitiges Bild -> zu mehrseitigem Bild konvertieren|Мультистраничные в мультистраничные
RadioButton1|c||All files|Alle Dateien|Все файлы
RadioButton2|c||Done files|Dateien fertig|Обработанные
ElGroupBox23|c||Change resolution:|Auflösung ändern:|Разрешение:
ElGroupBox16|c||Delete original files after conversion:|Originaldateien nach Konvertierung löschen:|Удалять исходные файлы после конвертации:
Button3|h||Reset all settings|Alle Einstellungen zurücksetzen|Очистить все значения
XPButton1|h||Save advanced options|Erweiterte Optionen speichern|Сохранить текущие параметры в файл
XPButton2|h||Load advanced options|Erweiterte Optionen laden|Загрузить текущие параметры из файла
TBXItem3|h||Browse...|Durchsuchen...|Изменить...
OpenPictureDialog1|t||Open|Öffnen|Открыть
OpenPictureDialog2|t||Open|Öffnen|Открыть
WatermarkVariablesHelp|x||Available variables:{n}{n}%w - image width{n}%h - image height{n}%f - input filename{n}%p - input filepath{n}%s - output filename{n}%d - output filepath{n}{n}%1 - EXIF description{n}%2 - EXIF copyright{n}%3 - EXIF date/time{n}%4 - EXIF image width{n}%5 - EXIF image height{n}{n}%c - copyright symbol|Verfügbare Variablen:{n}{n}%w - Bildbreite{n}%h - Bildhöhe{n}%f - Name der Eingabedatei{n}%p - Pfad der Eingabedatei{n}%s - Name der Ausgabedatei{n}%d - Pfad der Ausgabedatei{n}{n}%1 - EXIF Beschreibung{n}%2 - EXIF Copyright{n}%3 - EXIF Datum/Zeit{n}%4 - EXIF Bildbreite{n}%5 - EXIF Bildhöhe{n}{n}%c - Copyright-Symbol|Доступные переменные:{n}{n}%w - ширина изображения{n}%h - высота изображения{n}%f - оригинальное имя файла{n}%p - оригинальная папка{n}%s - результирующее имя файла{n}%d - результирующая папка{n}{n}%1 - EXIF описание{n}%2 - EXIF копирайт{n}%3 - EXIF время/дата{n}%4 - EXIF ширина изображения{n}%5 - EXIF высота изображения{n}{n}%c - символ копирайта
)";

// Labels that repeat a caption take the text just given to the first of them.
const char* const kCopies = R"(
Label15|c||Label1|c|
Label23|c||Label1|c|
Label26|c||Label1|c|
Label29|c||Label1|c|
Label16|c||Label2|c|
Label24|c||Label2|c|
Label27|c||Label2|c|
Label30|c||Label2|c|
Label21|c||Label7|c|
Label25|c||Label7|c|
Label28|c||Label7|c|
Label31|c||Label7|c|
Label52|c||Label7|c|
Label54|c||Label7|c|
Label55|c||Label7|c|
w2|c||w1|c|
h2|c||h1|c|
Label13|c||Label50|c|
Label14|c||Label51|c|
Label4|c||Label17|c|
Label33|c||Label32|c|
Label34|c||Label8|c|
XPGroupBox6|c||XPGroupBox8|c|
OpenPictureDialog2|t||OpenPictureDialog1|t|
)";

}  // namespace

// The tables are parsed on the first call and kept until the program ends, so callers may hold on
// to the reference, and a change of language needs no second parse because all three languages are
// in the one object. C++ makes the initialization of a local static happen once even if threads
// arrive together. A row of kCopies names the receiving widget and kind first and the source after
// it: "Label33|c||Label32|c|" gives "Label33" the caption of "Label32". A caption shared this way
// should keep the same wording in both widgets' rows of kRows.
const TFormTexts& AdvancedOptionsTexts() {
  static const TFormTexts texts = ParseFormTexts(kRows, kCopies);
  return texts;
}
