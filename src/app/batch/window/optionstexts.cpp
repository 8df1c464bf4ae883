// The texts of the output format options and of the Options form.
#include "app/batch/window/formtexts.h"

namespace {

const char* const kFormatRows = R"(
Form7|c||Output format options|Optionen für Ausgabeformat|Параметры формата
RadioGroup3|c||Compression|Komprimierung|Компрессия
RadioGroup4|c||Colors|Farben|Цвета
RadioGroup5|c||Version|Version|Версия
RadioGroup6|c||Colors|Farben|Цвета
Label34|c||T&ransparent color:|T&ransparente Farbe:|Прозрачный цвет:
CheckBox4|c||&Transparent:|&Transparent:|Прозрачность:
CheckBox5|c||I&nterlaced:|I&nterlace:|Чередующийся формат:
RadioGroup7|c||Version|Version|Версия
GroupBox1|c||Image quality|Bildqualität|Качество изображения
Label23|c||Value:|Wert:|Значение:
GroupBox2|c||Smoothing factor|Glättungsfaktor|Сглаживание
Label27|c||Value:|Wert:|Значение:
CheckBox10|c||Grayscale|Graustufen|Оттенки серого
exif|c||Keep EXIF/IPTC data|EXIF/IPTC-Daten beibehalten|Сохранять EXIF/IPTC данные
RadioGroup2|c||DCT method|DCT-Methode|DCT метод
CheckBox3|c||P&rogressive|P&rogressiv|Прогрессивный
CheckBox2|c||&Optimal Huffman|&Optimales Huffman|Оптимальный Хаффман
TIFFCom|c||Compression|Komprimierung|Компрессия
TIFFPho|c||Photometric|Photometrie|Фотометрия
exif2|c||Keep EXIF/IPTC data|EXIF/IPTC-Daten beibehalten|Сохранять EXIF/IPTC данные
TIFFCol|c||Colors|Farben|Цвета
ICO_colors|c||Colors|Farben|Цвета
ICO_size|c||Size|Größe|Размер
RadioGroup13|c||Compression|Komprimierung|Компрессия
RadioGroup14|c||Colors|Farben|Цвета
Label1|c||Background color:|Hintergrundfarbe:|Цвет фона:
RadioGroup11|c||Compression|Komprimierung|Компрессия
RadioGroup12|c||Colors|Farben|Цвета
CheckBox6|c||I&nterlaced:|I&nterlace:|Чередующийся формат:
RadioGroup10|c||Filter|Filter|Фильтр
RadioGroup16|c||Compression|Komprimierung|Компрессия
RadioGroup15|c||Colors|Farben|Цвета
ElGroupBox2|c||Image quality|Bildqualität|Качество изображения
Label2|c||Rate:|Rate:|Значение:
jp2metric|c||Photometric|Photometrie|Фотометрия
Label3|c||Author:|Autor:|Автор:
Label4|c||Creator:|Schopfer:|Создатель:
Label5|c||Keywords:|Schlusselwort:|Ключи:
Label6|c||Producer:|Erzeuger:|Продюсер:
Label7|c||Subject:|Thema:|Тема:
Label8|c||Title:|Titel:|Заголовок:
pdf_papersize|c||Paper size:|Papierformat:|Размер:
pdf_compression|c||Compression:|Komprimierung|Компрессия:
Label26|c||Width:|Breite:|Ширина:
Label9|c||Height:|Höhe:|Высота:
pdf_actsize|c||Use actual size|Wirkliche Große|Размер входного файла
pdf_customsize|c||Use custom size|Benutzerdefinierte Größe verwenden|Другой размер
Button1|c||&Default|Voreinstellungen|По умолчанию
Button2|c||OK|OK|OK
Button3|c||Cancel|Abbrechen|Отмена
RadioGroup4|i|0|1 bit (B/W)|1 Bit (S/W)|1 бит (Ч/Б)
RadioGroup4|i|1|4 bit (16 colors)|4 Bit (16 Farben)|4 бита (16 цветов)
RadioGroup4|i|2|8 bit (256 colors)|8 Bit (256 Farben)|8 бит (256 цветов)
RadioGroup4|i|3|16 bit (65536 colors)|16 Bit (65536 Farben)|16 бит (65536 цветов)
RadioGroup4|i|4|24 bit (16M colors)|24 Bit (16M Farben)|24 бита (16M цветов)
RadioGroup6|i|0|1 bit (B/W)|1 Bit (S/W)|1 бит (Ч/Б)
RadioGroup6|i|1|2 bit (4 colors)|2 Bit (4 Farben)|2 бита (4 цвета)
RadioGroup6|i|2|3 bit (8 colors)|3 Bit (8 Farben)|3 бита (8 цветов)
RadioGroup6|i|3|4 bit (16 colors)|4 Bit (16 Farben)|4 бита (16 цветов)
RadioGroup6|i|4|5 bit (32 colors)|5 Bit (32 Farben)|5 бит (32 цвета)
RadioGroup6|i|5|6 bit (64 colors)|6 Bit (64 Farben)|6 бит (64 цвета)
RadioGroup6|i|6|7 bit (128 colors)|7 Bit (128 Farben)|7 бит (128 цветов)
RadioGroup6|i|7|8 bit (256 colors)|8 Bit (256 Farben)|8 бит (256 цветов)
ICO_colors|i|0|4 bit (16 colors)|4 Bit (16 Farben)|4 бита (16 цветов)
ICO_colors|i|1|8 bit (256 colors)|8 Bit (256 Farben)|8 бит (256 цветов)
ICO_colors|i|2|32 bit (16M colors + alpha)|32 Bit (16M Farben + Alpha)|32 бита (16M цветов + альфа)
RadioGroup14|i|0|1bit (B/W)|1 Bit (S/W)|1 бит (Ч/Б)
RadioGroup14|i|1|4bit (16 colors)|4 Bit (16 Farben)|4 бита (16 цветов)
RadioGroup14|i|2|8bit (256 colors)|8 Bit (256 Farben)|8 бит (256 цветов)
RadioGroup14|i|3|24bit (16M colors)|24 Bit (16M Farben)|24 бита (16M цветов)
RadioGroup11|i|0|NONE|KEINE|Нет
RadioGroup11|i|9|MAX|MAX|Максимальная
RadioGroup12|i|0|1bit (B/W)|1 Bit (S/W)|1 бит (Ч/Б)
RadioGroup12|i|1|8bit (256 colors)|8 Bit (256 Farben)|8 бит (256 цветов)
RadioGroup12|i|2|24bit (16M colors)|24 Bit (16M Farben)|24 бита (16M цветов)
RadioGroup15|i|0|1bit (B/W)|1 Bit (S/W)|1 бит (Ч/Б)
RadioGroup15|i|1|8bit (256 colors)|8 Bit (256 Farben)|8 бит (256 цветов)
RadioGroup15|i|2|24bit (16M colors)|24 Bit (16M Farben)|24 бита (16M цветов)
Button1|h||Restore default settings.|Einstellungen zurücksetzen.|Восстановить значения по умолчанию
)";
// The format options have no English procedure: the copies serve German
// and Russian, whose rows they repeat.
const char* const kFormatCopies = R"(
RadioGroup13|c||RadioGroup3|c|
TIFFCom|c||RadioGroup3|c|
RadioGroup11|c||RadioGroup3|c|
RadioGroup16|c||RadioGroup3|c|
TIFFCol|c||RadioGroup4|c|
RadioGroup14|c||RadioGroup4|c|
RadioGroup12|c||RadioGroup4|c|
RadioGroup15|c||RadioGroup4|c|
RadioGroup6|c||RadioGroup4|c|
CheckBox6|c||CheckBox5|c|
ElGroupBox2|c||GroupBox1|c|
Label27|c||Label23|c|
exif2|c||exif|c|
jp2metric|c||TIFFPho|c|
)";

const char* const kOptionsRows = R"(
Form2|c||Options|Optionen|Параметры
TabSheet1|c||Main Window|Hauptfenster|Главное
TabSheet2|c||Interface|Schnittstelle|Интерфейс
XPGroupBox1|c||Background color|Hintergrundfarbe|Цвет фона
CheckBox7|c||Color:|Farbe:|Цвет:
wtopLabel|c||Window top:|Fenster oben:|Верх окна:
wbottomLabel|c||Window bottom:|Fenster unten:|Низ окна:
CheckBox8|c||&Fullsize toolbars|&Große Symbolleisten|Большие панели инструментов
scrollbars|c||Show scrollbars|Bildlaufleisten anzeigen|Показывать полосы прокрутки
Splash|c||Load splash image on startup|Load splash image on startup|Загружать заставку при старте
TabSheet3|c||Open Dialog|Dialog öffnen|Диалог загрузки
RadioGroup1|c||Resample Filter|Resamplingfilter|Сглаживание
GroupBox2|c||Components|Komponenten|Компоненты
CheckBox1|c||&Placebar|&Ortsleiste|Панель мест
CheckBox2|c||&Flat scrollbars|&Flache Bildlaufleisten|Плоские полосы прокрутки
CheckBox3|c||F&lat toolbar|F&lache Symbolleiste|Плоская панель инструментов
CheckBox4|c||&Hot track|&Hervorhebung|Подсветка
GroupBox1|c||Dialog Type|Dialogtyp|Тип диалога
RadioButton1|c||&Advanced|&Erweitert|Расширенный
RadioButton2|c||S&tandard|S&tandard|Стандартный
TabSheet4|c||Save Dialog|Dialog speichern|Диалог сохранения
GroupBox6|c||Components|Komponenten|Компоненты
CheckBox10|c||&Flat scrollbars|&Flache Bildlaufleisten|Плоские полосы прокрутки
CheckBox11|c||F&lat toolbar|F&lache Symbolleiste|Плоская панель инструментов
CheckBox12|c||&Hot track|&Hervorhebung|Подсветка
GroupBox7|c||Initial directory|Startverzeichnis|Начальная папка
RadioButton14|c||&Last open  directory|&Letztes Öffnen-Verzeichnis|Последняя папка загрузки
RadioButton15|c||L&ast save directory|L&etztes Speichern-Verzeichnis|Последняя папка сохранения
TabSheet5|c||Slideshow|Diashow|Слайдшоу
Sequence|c||Sequence|Reihenfolge|Порядок
ElGroupBox2|c||Transition Effect|Übergangseffekt|Эффект перехода
Label4|c||Duration:|Dauer:|Длительность:
ElGroupBox1|c||Delay|Verzögerung|Задержка
Label3|c||milliseconds|Millisekunden|миллисекунд
Wrap|c||Wrap around|Endlos wiederholen|По кругу
TabSheet6|c||Input Formats|Eingabeformate|Форматы
XPGroupBox2|c||Background color|Hintergrundfarbe|Цвет фона
CheckBox31|c||Color:|Farbe:|Цвет:
XPGroupBox4|c||Default size|Standardgröße|Размер по умолчанию
Label2|c||Width and Height are required image sizes (the rectangle where the vectorial image will be painted). To maintain image ratio check only one size or uncheck both.|Breite und Höhe sind erforderliche Bildgrößen (das Rechteck, in dem das Vektorbild gezeichnet wird). Um das Seitenverhältnis beizubehalten, aktivieren Sie nur ein Kästchen oder deaktivieren Sie beide.|Выберите ширину и высоту для загружаемого файла. Метафайлы не всегда содержат информацию о размерах изображения. Чтобы сохранить пропорции, выберите только одно из значений или не выбирайте ни одного.
CheckBox5|c||Width:|Breite:|Ширина:
CheckBox6|c||Height:|Höhe:|Высота:
XPGroupBox3|c||Background color|Hintergrundfarbe|Цвет фона
Label10|c||Color:|Farbe:|Цвет:
CheckBox9|c||Decrease colors|Farben reduzieren|Уменьшить количество цветов
CheckBox30|c||Vertical orientation|Senkrechte Anordnung|Вертикальная ориентация
PCDGroup|c||Loading size|Ladegröße|Размер при загрузке
Label6|c||Resolution (0 for default):|Resolution (0 for default):|Разрешение (по умолчанию, 0):
PostScript1|c||How to convert PostScript (PDF, EPS, PS, EPI and AI) files?|How to convert PostScript (PDF, EPS, PS, EPI and AI) files?|Как конвертировать файлы PostScript (PDF, EPS, PS, EPI и AI)?
GroupBox3|c||Display option for multipple GIFs|Anzeigeoption für animierte GIFs|Как показывать аннимированные GIF файлы
RadioButton3|c||Display the first image|Erstes Bild anzeigen|Показывать первое изображение
RadioButton4|c||Ask|Fragen|Спрашивать
TIFFPreview|c||Load preview images|Load preview images|Загружать все страницы
TabSheet11|c||Zoom|Zoom|Масштаб
Label7|c||Zoom value|Zoomwert|Значение:
RadioGroup4|c||Zoom Filter|Zoom-Filter|Сглаживание
TabSheet12|c||Tools|Werkzeuge|Инструменты
Filltolerance|c||Fill Tolerance:|Fill Tolerance:|Диапазон заливки:
ElGroupBox5|c||Magic wand|Zauberstab|Волшебная палочка
selmode|c||Selection mode|Auswahlmodus|Метод выделения
maxfilter|c||Apply a maximum filter to the selection|Maximumfilter auf die Auswahl anwenden|Применить фильтр максимума к выделению
ElGroupBox6|c||Tolerance|Toleranz|Значение
ElGroupBox7|c||Pencil|Stift|Карандаш
Label9|c||Width:|Breite:|Ширина:
Label11|c||Mode:|Modus:|Режим:
Label12|c||Style:|Stil:|Стиль:
TabSheet13|c||Scanner|Scanner|Сканнер
ElGroupBox8|c||Resolution|Auflösung|Разрешение
duplex|c||Enable Duplex|Duplex aktivieren|Двусторонее сканирование
TabSheet14|c||Other|Anderes|Другое
ElGroupBox3|c||Autocrop|Automatisch zuschneiden|Автообрезка
Label1|c||Tolerance:|Toleranz:|Допуск:
ElGroupBox4|c||Save to text|Als Text speichern|Сохранить как текст
Label5|c||Image format:|Bildformat:|Формат изображения:
ElGroupBox10|c||Color Management System|Farbmanagement|Управление цветом
CMS|c||Enable CMS|CMS aktivieren|Включить
Button1|c||Default|Voreinstellungen|По умолчанию
Button2|c||OK|OK|OK
Button3|c||Cancel|Abbrechen|Отмена
Sequence|i|0|Forward|Vorwärts|Вперед
Sequence|i|1|Reverse|Rückwärts|Назад
selmode|i|0|Inclusive|Inklusiv|Включать цвет
selmode|i|1|Exclusive|Exklusiv|Исключать цвет
selmode|i|2|Global|Global|Глобальное выделение
Button1|h||Restore default settings.|Auf Voreinstellungen zurücksetzen.|Восстановить значения по умолчанию
)";
const char* const kOptionsCopies = R"(
GroupBox6|c||GroupBox2|c|
CheckBox10|c||CheckBox2|c|
CheckBox11|c||CheckBox3|c|
CheckBox12|c||CheckBox4|c|
XPGroupBox2|c||XPGroupBox1|c|
XPGroupBox3|c||XPGroupBox1|c|
Label10|c||CheckBox7|c|
CheckBox31|c||CheckBox7|c|
Label9|c||CheckBox5|c|
)";
// What the form shows until the English texts are applied.
const char* const kOptionsDesign = R"(
XPGroupBox1|c||Colors
CheckBox7|c||Background:
CheckBox10|c||Flat &scrollbars
CheckBox11|c||&Flat toolbar
Label7|c||Zoom value:
)";

}  // namespace

const TFormTexts& FormatOptionsTexts() {
  static const TFormTexts texts = [] {
    TFormTexts t = ParseFormTexts(kFormatRows, kFormatCopies);
    const std::pair<int, int> colours14[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}}, colours3[] = {{0, 0}, {1, 2}, {2, 4}};
    for (const auto& [to, from] : colours14)
      t.Copies.push_back({"RadioGroup14", TFormTextKind::Item, to, "RadioGroup4", TFormTextKind::Item, from});
    for (const char* group : {"RadioGroup12", "RadioGroup15"})
      for (const auto& [to, from] : colours3)
        t.Copies.push_back({group, TFormTextKind::Item, to, "RadioGroup4", TFormTextKind::Item, from});
    t.Copies.push_back({"ICO_colors", TFormTextKind::Item, 0, "RadioGroup6", TFormTextKind::Item, 3});
    t.Copies.push_back({"ICO_colors", TFormTextKind::Item, 1, "RadioGroup6", TFormTextKind::Item, 7});
    return t;
  }();
  return texts;
}

const TFormTexts& OptionsFormTexts() {
  static const TFormTexts texts = ParseFormTexts(kOptionsRows, kOptionsCopies, kOptionsDesign);
  return texts;
}
