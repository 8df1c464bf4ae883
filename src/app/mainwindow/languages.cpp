/*
 * Holds the window's and dialogs' texts in English, German and Russian and picks the language at
 * the first start. The texts are raw string tables, which ParseRows turns into TTextRow records on
 * first use and Rows keeps, so that the accessors hand out references to one parsed copy. An
 * English cell of "=" is filled from DesignText while parsing. Lookups then go through
 * TTextRow::In, which gives null for a language it does not know, and each caller decides what to
 * fall back on. The language functions at the end read only the environment, the installer's entry
 * and the settings.
 */
#include "app/mainwindow/languages.h"

#include <sstream>


#include "app/mainwindow/commandtable.h"
#include "platform/inifile.h"
#include "platform/settings.h"

namespace {

// component | property (c caption, h hint, t title, x text, v chevron hint) |
// English ("=": the design text) | German | Russian; "{bar}" stands for "|",
// "{nl}" for a line break.
const char* const kRows = R"(
btoolbar|v|More Buttons{bar}|Weitere Schaltflächen{bar}|Остальные кнопки{bar}
mtoolbar|v|More Buttons{bar}|Weitere Schaltflächen{bar}|Остальные кнопки{bar}
select|h|=|Rechteckige Auswahl|Прямоугольное выделение
circle|h|=|Elliptische Auswahl|Эллиптическое выделение
polygon|h|=|Polygon-Lasso|Многоугольное лассо
lasso|h|=|Lasso|Лассо
magicwand|h|=|Zauberstab|Волшебная палочка
picker|h|=|Pipette|Пипетка
Fill|h|Fill|Füllen|Заливка
scroll|h|=|Verschieben|Прокрутка
Pen|h|=|Stift|Карандаш
Batch|h|Batch mode...|Batch-Modus...|Пакетный режим...
Open|h|Open|Öffnen|Открыть
Convert|h|Convert...|Konvertieren...|Сохранить...
Options|h|Options...|Optionen...|Настройки...
Copy3|h|Copy|Kopieren|Копировать
Cut|h|Cut|Ausschneiden|Вырезать
Paste|h|Paste|Einfügen|Вставить
Prev|h|Previous image|Vorheriges Bild|Предыдущее изображение
Next|h|Next image|Nächstes Bild|Следующее изображение
Slideshow|h|Stop/Resume Slideshow|Diashow anhalten/wieder aufnehmen|Запустить\Остановить режим Слайдшоу
PrevPage|h|Previous Page|Vorherige Seite|Предыдущая страница
NextPage|h|=|Nächste Seite|Следующая страница
reload|h|=|Neu laden|Перезагрузить
Describe|c|=|Beschreiben|Описание
Describe|h|=|Beschreibung bearbeiten|Изменить описание
TBXItem2|h|Zoom out|Verkleinern|Уменьшить
TBXItem16|h|Actual size|Originalgröße|Реальный размер
TBXItem3|h|Zoom in|Vergrößern|Увеличить
Print|h|Print...|Drucken...|Печать...
rotate2|h|Rotate|Drehen|Повернуть
resize2|h|Resize...|Größe ändern...|Изменить размер...
About|h|About...|Über...|О программе...
Help|h|=|Hilfe|Справка
ExitApp|h|Exit|Beenden|Выход
o1|h|Open file (shell)|Open file (shell)|Открыть файл (шелл)
o2|h|=|Ordner öffnen (Shell)|Открыть папку (шелл)
TBXLabelItem5|c| Color:| Farbe:| Цвет:
Batch|c|Batch mode|Batch-Modus|
TBXSubmenuItem1|c|&File|Datei|Файл
TBXItem8|c|Open|Öffnen|Открыть
TBXItem9|c|Convert...|Konvertieren...|Сохранить...
TBXItem7|c|Batch mode...|Batch-Modus...|Пакетный режим...
TBXSubmenuItem15|c|Save for Web|Für Web speichern|Сохранить для Web
Download|c|=|Von URL laden...|Загрузить из URL...
TBXSubmenuItem30|c|=|Als Text speichern|Сохранить как текст
TBXItem50|c|=|Scannen...|Сканировать...
TBXItem51|c|Select Scanner|Scanner auswählen|Выбрать сканер
TBXItem12|c|=|Drucken...|Печать...
TBXItem11|c|=|Druckereinrichtung...|Настройка принтера...
TBXItem10|c|=|Schließen|Закрыть
delete2|c|=|Löschen|Удалить
Rename2|c|=|Umbenennen...|Переименовать...
TBXItem13|c|=|Beenden|Выход
TBXSubmenuItem2|c|&Edit|Bearbeiten|Правка
Undo1|c|=|Rückgängig|Отменить
addtext|c|=|Text hinzufügen...|Добавить текст...
addimage|c|=|Bild hinzufügen...|Добавить изображение...
Crop1|c|Crop|Ausschneiden|Обрезать
Autocrop|c|=|Automatisch zuschneiden|Автообрезка
Cut1|c|Cut|Ausschneiden|Вырезать
Copy1|c|=|Kopieren|Копировать
Paste1|c|=|Einfügen|Вставить
SelectAll|c|=|Alles auswählen|Выделить всё
TBXItem20|c|=|Auswahl aufheben|Снять выделение
CustomSelect|c|=|Benutzerdefinierte Auswahl...|Выделить область...
TBXItem21|c|=|Zwischenablage leeren|Очистить буфер обмена
Describe2|c|=|Beschreiben...|Описание...
TBXSubmenuItem16|c|I&mage|Bild|Изображение
TBXItem18|c|=|Neues Bild...|Новое изображение...
TBXItem38|c|=|Neues Panoramabild...|Новая панорама...
maketile|c|Make tile...|Hintergrund kacheln...|Размножить
Flip1|c|Flip|Kippen|Отразить вертикально
Mirror1|c|Mirror|Spiegeln|Отразить горизонтально
TBXSubmenuItem17|c|=|Drehen|Повернуть
TBXItem22|c|Rotate|Drehen|На любой угол...
TBXItem23|c|=|Größe ändern...|Изменить размер...
TBXItem49|c|=|Arbeitsfläche...|Размер холста...
removered|c|=|Rote Augen entfernen|Убрать красные глаза
TBXSubmenuItem18|c|=|Bildschirmfoto|Снимок экрана
TBXItem55|c|=|Desktop|Рабочий стол
TBXItem56|c|=|Bereich|Область
TBXItem57|c|=|Fenster|Окно
TBXItem58|c|=|Objekt|Объект
exifdata1|c|=|EXIF/IPTC-Daten...|Данные EXIF/IPTC...
Resolution|c|Resolution|Auflösung|Разрешение
TBXItem54|c|=|Verwendete Farben zählen...|Подсчитать цвета...
TBXSubmenuItem8|c|Effect&s|Effekte|Эффекты
TBXSubmenuItem19|c|=|Farben|Цвета
TBXSubmenuItem23|c|=|Anpassen|Коррекция
TBXItem61|c|=|Helligkeit/Kontrast...|Яркость/Контраст...
TBXItem62|c|=|Farbton/Sättigung/Wert...|Тон/Насыщенность/Яркость (HSV)...
TBXItem63|c|=|Farbton/Sättigung/Helligkeit...|Тон/Насыщенность/Светлота (HSL)...
TBXItem64|c|=|Rot/Grün/Blau...|Красный/Зелёный/Синий...
gamma|c|=|Gammakorrektur...|Гамма-коррекция...
Negative1|c|=|Negativ|Негатив
Grayscale1|c|=|Graustufen|Оттенки серого
TBXItem59|c|=|Einfärben|Тонировать цветом
TBXItem60|c|=|Ausgleichen...|Выравнивание...
TBXItem43|c|=|Automatisch ausgleichen|Автовыравнивание
TBXItem45|c|=|Automatisch schärfen|Авторезкость
fft|c|=|Schnelle Fourier-Transformation...|Быстрое преобразование Фурье...
TBXSubmenuItem24|c|=|Farbtiefe ändern|Изменить глубину цвета
TBXItem65|c|=|16,7 Millionen Farben (24 Bit)|16,7 миллиона цветов (24 бита)
TBXItem66|c|=|256 Farben (8 Bit)|256 цветов (8 бит)
TBXItem67|c|=|16 Farben (4 Bit)|16 цветов (4 бита)
TBXItem68|c|=|2 Farben (1 Bit) - Geordnet|2 цвета (1 бит) - упорядоченно
TBXItem69|c|=|2 Farben (1 Bit) - Schwellwert|2 цвета (1 бит) - по порогу
TBXItem70|c|=|Benutzerdefiniert (2..256 Farben)...|Произвольно (2..256 цветов)...
TBXSubmenuItem25|c|=|Farben tauschen|Поменять цвета
TBXItem71|c|=|RGB zu RBG|RGB в RBG
TBXItem72|c|=|RGB zu BGR|RGB в BGR
TBXItem73|c|=|RGB zu BRG|RGB в BRG
TBXItem74|c|=|RGB zu GRB|RGB в GRB
TBXItem75|c|=|RGB zu GBR|RGB в GBR
TBXSubmenuItem20|c|=|Filter|Фильтры
TBXItem76|c|=|Filterbrowser...|Обзор фильтров...
TBXItem86|c|Sharpen|Schärfen|Резкость
TBXItem77|c|=|Weichzeichnen|Размытие
TBXItem78|c|=|Prägen|Тиснение
TBXItem79|c|=|Stärker prägen|Сильное тиснение
TBXItem80|c|=|Verbessern|Улучшение
TBXItem81|c|=|Alle Kanten finden|Все края
TBXItem82|c|=|Vertikale Kanten finden|Вертикальные края
TBXItem83|c|=|Fokus|Фокус
TBXItem84|c|=|Gaußsche Weichzeichnung|Размытие по Гауссу
TBXItem85|c|=|Hochpass|Высокие частоты
TBXItem87|c|=|Weicher|Смягчение
TBXItem89|c|=|Viel weicher|Сильное смягчение
TBXItem88|c|=|Sonne|Солнце
TBXSubmenuItem21|c|=|Morphologie|Морфология
TBXItem90|c|=|Maximum|Максимум
TBXItem91|c|=|Minimum|Минимум
TBXItem92|c|=|Öffnen|Размыкание
TBXItem93|c|=|Schließen|Замыкание
TBXSubmenuItem22|c|=|Verzerren|Искажение
TBXItem94|c|=|Relief...|Рельеф...
TBXItem95|c|=|Linse...|Линза...
TBXItem39|c|=|Markierung malen...|Нарисовать метку...
TBXItem96|c|=|Welle...|Волна...
inner_shadow|c|=|Innerer Schatten...|Внутренняя тень...
soft_shadow|c|=|Weicher Schatten...|Мягкая тень...
TBXSubmenuItem28|c|=|Schwarzweiß|Чёрно-белое
TBXItem97|c|=|Kantenerkennung|Выделение краёв
TBXItem40|c|=|Rauschen entfernen|Удалить шум
TBXItem41|c|=|Einzelne Pixel entfernen|Удалить одиночные пиксели
enh|c|Automatic|Automatic|Автоматика
enh1|c|=|Verbesserung 1|Улучшение 1
enh2|c|=|Verbesserung 2|Улучшение 2
enh3|c|=|Verbesserung 3|Улучшение 3
enh4|c|=|Verbesserung 4|Улучшение 4
enh5|c|=|Verbesserung 5|Улучшение 5
enh6|c|=|Verbesserung 6|Улучшение 6
TBXSubmenuItem29|c|=|Weißabgleich|Баланс белого
TBXItem37|c|Auto white|Automatisches Weiß|Автобаланс белого
TBXItem42|c|Gray world|Graue Welt|Серый мир
SpTBXItem7|c|Gain offset|Gain offset|Выгодный
SpTBXSubmenuItem3|c|Add mask|Maske hinzufügen|Добавить маску
maskfile|c|=|Aus Datei hinzufügen...|Добавить из файла...
mask1|c|Retro|Retro|Ретро
mask2|c|Nostalgy|Nostalgy|Ностальгия
mask3|c|Blizzard|Blizzard|Метель
mask4|c|Draft|Draft|Черновик
mask5|c|Manuscript|Manuscript|Манускрипт
mask6|c|Chronical|Chronical|Хроника
mask7|c|Siberia|Siberia|Сибирь
mask8|c|Elegy|Elegy|Элегия
mask9|c|Clouds|Clouds|Облака
mask10|c|Treasure|Treasure|Сокровища
mask11|c|Sketch|Sketch|Набросок
mask12|c|Heart|Heart|Сердце
mask13|c|Folklore|Folklore|Фольклор
mask14|c|Wadding|Wadding|Вата
mask15|c|Kaleidoscope|Kaleidoscope|Калейдоскоп
mask16|c|Cigarette Case|Cigarette Case|Портсигар
mask17|c|Flying|Flying|Полет
mask18|c|Submarine|Submarine|Субмарина
mask19|c|Classic|Classic|Классика
mask20|c|Spring|Spring|Весна
mask21|c|Album|Album|Альбом
mask22|c|Casket|Casket|Шкатулка
mask23|c|Eve|Eve|Канун
mask24|c|Locket|Locket|Медальон
mask25|c|Pulse|Pulse|Пульс
mask26|c|Faberge|Faberge|Фаберже
RotateMask|c|=|Maske drehen|Повернуть маску
TBXSubmenuItem3|c|&View|Ansicht|Вид
Toolbar1|c|=|Symbolleiste|Панель инструментов
t2|c|=|Bearbeitungsleiste|Панель редактирования
Statusbar1|c|=|Statusleiste|Строка состояния
TBXSubmenuItem10|c|=|Seite|Страница
pPrev|c|=|Vorherige|Предыдущая
pNext|c|=|Nächste|Следующая
pFirst|c|=|Erste|Первая
pLast|c|=|Letzte|Последняя
SpTBXSpinEditItem1|c|=|Gehe zu: |Перейти к: 
TBXSubmenuItem6|c|=|Bild|Изображение
Previous1|c|=|Vorheriges|Предыдущее
Next1|c|=|Nächstes|Следующее
First1|c|=|Erstes|Первое
Last1|c|=|Letztes|Последнее
fullscreen|c|=|Vollbild|Полный экран
slideshow2|c|=|Diashow|Слайдшоу
Histogram|c|=|Histogramm|Гистограмма
ShowRulers|c|=|Lineale anzeigen|Показать линейки
coords|c|=|Bildkoordinaten anzeigen|Показать координаты
reload2|c|=|Neu laden|Перезагрузить
TBXSubmenuItem4|c|&Zoom|Zoom|Масштаб
Zoomin1|c|=|Vergrößern|Увеличить
Zoomout1|c|=|Verkleinern|Уменьшить
ActualPixels1|c|=|Originalgröße|Реальный размер
fit1|c|Auto-shrink to fit|Zum Einpassen automatisch verkleinern|Большие изображения по размеру окна
fit2|c|Auto-enlarge to fit|Zum Einpassen automatisch vergrößern|Все изображения по размеру окна
fit3|c|Do not fit|Nicht einpassen|Не изменять размер
lockzoom|c|=|Zoom sperren|Зафиксировать масштаб
TBXSubmenuItem5|c|&Tools|Werkzeuge|Утилиты
TBXSubmenuItem11|c|=|Hintergrundbild|Обои
wc1|c|=|Zentriert|По центру
ws1|c|=|Gestreckt|Растянуть
wt1|c|=|Gekachelt|Замостить
wr|c|=|Wiederherstellen|Восстановить
TBXSubmenuItem12|c|=|Shell|Оболочка
sopen|c|=|Öffnen (Shell)|Открыть (шелл)
swopen|c|=|Öffnen mit...|Открыть с помощью...
TBXItem5|c|=|Dateizuordnungen festlegen...|Ассоциации файлов...
TBXSubmenuItem27|c|=|Hilfsprogramme|Инструменты
webcolor|c|=|Webfarben...|Веб-цвета...
Language|c|Language|Sprache|Язык
TBXSubmenuItem13|c|=|Werkzeug|Инструмент
Rectangle1|c|=|Rechteckige Auswahl|Прямоугольное выделение
Circle1|c|=|Elliptische Auswahl|Эллиптическое выделение
Polygon1|c|=|Polygon-Lasso|Многоугольное лассо
Lasso1|c|=|Lasso|Лассо
Magicwand1|c|=|Zauberstab|Волшебная палочка
picker1|c|=|Pipette|Пипетка
Fill1|c|Fill|Füllen|Заливка
scroll1|c|=|Verschieben|Прокрутка
pen1|c|=|Stift|Карандаш
TBXItem14|c|=|Optionen...|Настройки...
Favorites|c|&Favorites|Favoriten|Избранное
Addtofavorites1|c|=|Zu Favoriten hinzufügen|Добавить в избранное
TBXItem25|c|=|Favoriten verwalten...|Упорядочить избранное...
TBXSubmenuItem7|c|&Help|Hilfe|Справка
TBXItem15|c|Contents...|Inhalte...|Справка...
How2Convert|c|=|Wie konvertiert man PostScript-Dateien (PDF, PS, EPS, EPI und AI)?|Как конвертировать файлы PostScript (PDF, PS, EPS, EPI и AI)?
TBXItem1|c|Show tips...|Tipps anzeigen...|Заметки...
TBXSubmenuItem14|c|E-mail us|Schreiben Sie uns eine E-mail|Написать нам
TBXItem6|c|=|Fehlerbericht|Сообщить об ошибке
TBXItem19|c|=|Informationsanfrage|Запрос информации
TBXItem29|c|=|Vorschläge|Предложения
TBXItem30|c|=|Sonstiges|Другое
TBXItem17|c|=|Über...|О программе...
Open2|c|Open|Öffnen|Открыть
Convert2|c|Convert...|Konvertieren...|Сохранить...
Undo2|c|Undo|Rückgängig|Отменить
Crop2|c|Crop|Ausschneiden|Обрезать
Zoom1|c|&Zoom|Zoom|Масштаб
Zoomin2|c|Zoom in|Vergrößern|Увеличить
Zoomout2|c|Zoom out|Verkleinern|Уменьшить
Actualpixels2|c|Actual size|Originalgröße|Реальный размер
fullscreen2|c|Fullscreen|Vollbild|Полный экран
Previousimage1|c|=|Vorheriges Bild|Предыдущее изображение
Nextimage1|c|=|Nächstes Bild|Следующее изображение
Cut2|c|Cut|Ausschneiden|Вырезать
Copy2|c|Copy|Kopieren|Копировать
Paste2|c|Paste|Einfügen|Вставить
BatchMode2|c|Batch mode...|Batch-Modus...|Пакетный режим...
Options2|c|Options...|Optionen...|Настройки...
Exit2|c|Exit|Beenden|Выход
ApOpenDialog1|t|Open|Öffnen|Открыть
ApSaveDialog1|t|Save as...|Speichern unter...|Сохранить как...
TForm1.FFrameText|x|frame: |frame: |фрейм: 
TForm1.FLoadedInText|x|Loaded in: |Geladen in: |Загружено за: 
TForm1.FSecondsText|x|s|Sek.|сек
MsgUniqueColors|x|The number of unique colors in this image is |Die Zahl eindeutiger Farben in diesem Bild beträgt |Количество уникальных цветов в этом изображении: 
MsgBatchMode|x|Batch Mode|Batch-Modus|Пакетный режим
flip2|h|Flip|Kippen|Отразить вертикально
mirror2|h|Mirror|Spiegeln|Отразить горизонтально
mtoolbar-wallpaper|c|Wallpaper|Hintergrundbild|Обои
wc|c|Centered|Zentriert|По центру
wt|c|Tiled|Gekachelt|Замостить
ws|c|Stretched|Gestreckt|Растянуть
Restore|c|Restore|Wiederherstellen|Восстановить
SpTBXItem8|c|Lossless cut...|Verlustfreier Zuschnitt...|Обрезка без потерь...
SpTBXItem18|c|Resource loader...|Ressourcen-Lader...|Загрузчик ресурсов...
TBXItem44|c|Gain Offset|Verstärkung und Versatz|Усиление и смещение
TBXSubmenuItem7-web|c|Web|Web|Веб
TBXItem33|c|Software portal|Software-Portal|Портал программ
OpenMRU|c|Recent files|Zuletzt geöffnete Dateien|Последние файлы
FavoritesMRU|c|Favorite files|Favorisierte Dateien|Избранные файлы
o1|c|Open|Öffnen|Открыть
o2|c|Open folder|Ordner öffnen|Открыть папку
)";

// The letter in a row's second column. Any letter not listed counts as a caption, so a mistyped
// one does not fail but puts the text on the wrong property.
TTextProperty PropertyOf(char c) {
  switch (c) {
    case 'h': return TTextProperty::Hint;
    case 't': return TTextProperty::Title;
    case 'x': return TTextProperty::Text;
    case 'v': return TTextProperty::ChevronHint;
    default: return TTextProperty::Caption;
  }
}

// Has to run on single fields, after the table was split: a "|" put back earlier would be taken
// for a column border. Each loop searches from the start again and ends because the replacement
// does not contain the mark it replaces. "More Buttons{bar}" becomes "More Buttons|".
std::string Unescape(std::string text) {
  for (size_t at; (at = text.find("{bar}")) != std::string::npos;) text.replace(at, 5, "|");
  for (size_t at; (at = text.find("{nl}")) != std::string::npos;) text.replace(at, 4, "\n");
  return text;
}

// The dialogs' rows, in the same form.
const char* const kPreviewRows = R"(
Label1|c|Format:|Format:|Формат:
Label2|c|Width:|Breite:|Ширина:
Label3|c|Height:|Höhe:|Высота:
Label4|c|File Size:|Dateigröße:|Размер:
CheckBox1|c|Show Preview|Vorschau zeigen|Предпросмотр
)";
// Component names are unique within a table only: coords here is a check box about the file's
// date, while in kRows it is the command that shows image coordinates. That is why each dialog has
// its own table and accessor. The doubled "&&" is the usual way to show one "&" in a caption,
// where a single one would mark the access key; Unescape leaves it as it is.
const char* const kSaveOptionsRows = R"(
Button1|c|Options...|Optionen...|Параметры
coords|c|Keep date && time the file was created|Aufnahmedatum && -zeit der Datei beibehalten|Сохранять время создания файла
ElCheckBox1|c|Multipage image -> multipage image conversion|Mehrseitiges Bild -> zu mehrseitigem Bild konvertieren|Мультистраничное в мультистраничное
)";
// Open, TBXItem1 and Save have a hint row and a caption row each, so a reader of these rows must
// compare the property as well as the component. The English texts are written out here on purpose
// of lookup: "=" would ask DesignText, which knows the main window's components, and Open there is
// another control.
const char* const kFavoritesRows = R"(
Form17|c|Organize Favorites|Favoriten verwalten|Редактирование Избранного
Button3|c|Clear Favorites|Favoriten löschen|Очистить
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
CheckBox2|c|Show Preview|Vorschau zeigen|Предпросмотр
Open|h|Move up|Nach oben verschieben|Переместить вверх
TBXItem1|h|Delete|Löschen|Удалить
Save|h|Move down|Nach unten verschieben|Переместить вниз
Open|c|Move up|Nach oben|Вверх
Save|c|Move down|Nach unten|Вниз
TBXItem1|c|Delete|Löschen|Удалить
)";

// The names of controls without a caption (English | German | Russian).
const char* const kAccessibleRows = R"(
Up|Nach oben|Вверх
Down|Nach unten|Вниз
Color|Farbe|Цвет
Scanners|Scanner|Сканеры
Programs|Programme|Программы
Free angle|Freier Winkel|Произвольный угол
Antialiasing mode|Kantenglättung|Режим сглаживания
Interpolation filter|Interpolationsfilter|Фильтр интерполяции
Description|Beschreibung|Описание
Both sizes|Beide Größen|Оба размера
Browse...|Durchsuchen...|Обзор...
Text|Text|Текст
Preview|Vorschau|Предпросмотр
Name|Name|Имя
Extension|Erweiterung|Расширение
JPEG image|JPEG-Bild|Изображение JPEG
Web colour chart|Webfarbtafel|Таблица веб-цветов
Drawing color|Zeichenfarbe|Цвет рисования
Resources|Ressourcen|Ресурсы
Zoom|Zoom|Масштаб
Resource image|Ressourcenbild|Изображение ресурса
Favorites|Favoriten|Избранное
)";

// Each row needs five fields from SplitTableLines, since f[0] to f[4] are read by index. The rows
// keep the order of the table, which matters to TableText, where the first match wins.
std::vector<TTextRow> ParseRows(const char* table) {
  std::vector<TTextRow> rows;
  for (const std::vector<std::string>& f : SplitTableLines(table, 5)) {
    // An empty property column means a caption. The component name is taken as it stands; only the
    // three texts are unescaped.
    TTextRow row{f[0], PropertyOf(f[1].empty() ? 'c' : f[1][0]), Unescape(f[2]), Unescape(f[3]), Unescape(f[4])};
    // Only the English cell knows "="; in the German or Russian column it would be shown as a
    // text. The design text is put in after Unescape, so it holds a real "|" where it needs one. A
    // component unknown to DesignText gets an empty English text here.
    if (row.English == "=") row.English = DesignText(row.Component, row.Property);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The rows of a table, parsed once.
const std::vector<TTextRow>& Rows(const char* table) {
  // The key is the pointer, not the characters behind it, so a table must stay at one address with
  // unchanged content, as the string constants here do. A std::map does not move its entries when
  // others are added, so references returned earlier stay valid while further tables are parsed.
  static std::map<const char*, std::vector<TTextRow>> parsed;
  auto it = parsed.find(table);
  if (it == parsed.end()) it = parsed.emplace(table, ParseRows(table)).first;
  return it->second;
}

}  // namespace

// The pointer leads into the row and lives as long as it does. Null means an unknown language and
// nothing else: an empty cell gives a pointer to an empty string, which callers do not replace by
// English.
const std::string* TTextRow::In(const std::string& language) const {
  if (language == LangEnglish) return &English;
  if (language == LangGerman) return &German;
  if (language == LangRussian) return &Russian;
  return nullptr;
}

// Lets a table kept elsewhere use the same parser and cache. It must have the five-column form
// and, because Rows remembers it by address, last as long as the program, as a string literal
// does.
const std::vector<TTextRow>& TextRowsOf(const char* table) { return Rows(table); }

// Takes the first row of the component whatever its property. In kFavoritesRows, Open in German
// gives the hint "Nach oben verschieben", because that row stands before the caption "Nach oben".
// An unknown language falls back to English, an unknown component to its own name.
std::string TableText(const char* table, const std::string& component, const std::string& language) {
  for (const TTextRow& row : Rows(table))
    if (row.Component == component) {
      const std::string* text = row.In(language);
      return text ? *text : row.English;
    }
  return component;
}
// Parsed at the first call, which also fixes the design texts taken for "="; later calls return
// the same vector.
const std::vector<TTextRow>& MainWindowTexts() { return Rows(kRows); }
const std::vector<TTextRow>& PreviewPanelTexts() { return Rows(kPreviewRows); }
const std::vector<TTextRow>& SaveOptionsPanelTexts() { return Rows(kSaveOptionsRows); }
const std::vector<TTextRow>& FavoritesDialogTexts() { return Rows(kFavoritesRows); }

// Pairs of a target and the component whose text it takes, each with its property. No target is
// also a source, so the copies can be made in any order without one reading a text that another
// has just replaced. Keep it so when adding pairs, or the order begins to matter.
const std::vector<TTextCopy>& MainWindowTextCopies() {
  using P = TTextProperty;
  static const std::vector<TTextCopy> copies = [] {
    std::vector<TTextCopy> c;
    // Target first, then source, caption to caption. Open2 also has a row of its own in kRows with
    // the same three texts as TBXItem8, so a changed wording belongs in both rows.
    const std::pair<const char*, const char*> captions[] = {
        {"Open2", "TBXItem8"}, {"Convert2", "TBXItem9"}, {"Undo2", "Undo1"}, {"Crop2", "Crop1"},
        {"Zoom1", "TBXSubmenuItem4"}, {"Zoomin2", "Zoomin1"}, {"Zoomout2", "Zoomout1"},
        {"Actualpixels2", "ActualPixels1"}, {"fullscreen2", "fullscreen"}, {"Copy2", "Copy1"}, {"Cut2", "Cut1"},
        {"Paste2", "Paste1"}, {"BatchMode2", "TBXItem7"}, {"Options2", "TBXItem14"}, {"Exit2", "TBXItem13"}};
    for (const auto& [to, from] : captions) c.push_back({to, P::Caption, from, P::Caption});
    // Here the target's hint takes the source's caption: Prev gets the caption of Previousimage1,
    // "Vorheriges Bild" in German, as its hint.
    const std::pair<const char*, const char*> hints[] = {
        {"Batch", "TBXItem7"}, {"Open", "TBXItem8"}, {"Convert", "TBXItem9"}, {"Options", "TBXItem14"},
        {"Copy3", "Copy1"}, {"Cut", "Cut1"}, {"Paste", "Paste1"}, {"Prev", "Previousimage1"},
        {"Next", "Nextimage1"}, {"TBXItem2", "Zoomout1"}, {"TBXItem16", "ActualPixels1"}, {"TBXItem3", "Zoomin1"},
        {"Print", "TBXItem12"}, {"rotate2", "TBXSubmenuItem17"}, {"resize2", "TBXItem23"}, {"About", "TBXItem17"},
        {"ExitApp", "TBXItem13"}};
    for (const auto& [to, from] : hints) c.push_back({to, P::Hint, from, P::Caption});
    // The other way round from the list above: a caption taken from a hint, which is why it is
    // added by itself.
    c.push_back({"Fill1", P::Caption, "Fill", P::Hint});
    c.push_back({"mtoolbar", P::ChevronHint, "btoolbar", P::ChevronHint});
    return c;
  }();
  return copies;
}

// The English text a component has before any table is applied. The command table is asked first
// and answers for captions and hints only; other properties of a command go on to the fixed texts
// below. ParseRows calls this for "=" cells, so it must not read the parsed tables itself: Rows
// would start parsing the same table again.
std::string DesignText(const std::string& component, TTextProperty property) {
  if (const TCommand* c = FindCommand(component)) {
    if (property == TTextProperty::Caption) return c->Caption;
    if (property == TTextProperty::Hint) return c->Hint;
  }
  // Answers for every component, so it has to stand before the tests by name. The "|" is written
  // directly, as this text does not pass through Unescape.
  if (property == TTextProperty::ChevronHint) return "More Buttons|";
  // From here on the component alone decides, and the property asked for is not looked at.
  if (component == "ApOpenDialog1") return "Open";
  if (component == "ApSaveDialog1") return "Save as...";
  if (component == "TForm1.FFrameText") return "frame: ";
  if (component == "TForm1.FLoadedInText") return "Loaded in: ";
  if (component == "TForm1.FSecondsText") return "s";
  if (component == "MsgUniqueColors") return "The number of unique colors in this image is ";
  if (component == "MsgBatchMode") return "Batch Mode";
  return {};
}

// The table's messages are set after SetLanguage, so they are the ones written last. The prefix
// test keeps the TForm1 rows out, which have the same Text property but are not messages:
// MsgBatchMode is set, TForm1.FFrameText is not. For an unknown language In gives null and no
// message is set from the table.
void ApplyMainWindowMessages(TMessageStrings& messages, const std::string& language) {
  messages.SetLanguage(language);
  for (const TTextRow& row : MainWindowTexts())
    if (row.Property == TTextProperty::Text && row.Component.rfind("Msg", 0) == 0)
      if (const std::string* text = row.In(language)) messages.Set(row.Component, *text);
}

// Reads the interface language anew at each call; a caller that already has it can pass it to the
// other form.
std::string AccessibleText(const std::string& english) { return AccessibleText(english, ReadUiLanguage()); }

// The English text is the key and must match a row exactly, including case. Rewording it at a
// caller without changing kAccessibleRows leaves that control in English in all languages, as a
// text without a row is returned unchanged. "Both sizes" in German gives "Beide Größen". These
// rows do not go through Unescape, so the {bar} and {nl} marks have no meaning in them.
std::string AccessibleText(const std::string& english, const std::string& language) {
  static const std::vector<std::vector<std::string>> rows = SplitTableLines(kAccessibleRows, 3);
  // An unknown language takes column 0, the English key itself.
  const size_t column = language == LangGerman ? 1 : language == LangRussian ? 2 : 0;
  for (const std::vector<std::string>& row : rows)
    if (row[0] == english) return row[column];
  return english;
}

// Empty stands for English and for any unknown language alike, so a caller cannot tell the two
// apart by it.
std::string QtLocaleOf(const std::string& language) {
  if (language == LangGerman) return "de";
  if (language == LangRussian) return "ru";
  return {};
}

// The installer's value wins over the locale when there is one. Only "German" is translated to the
// program's own constant; another value is handed on as it stands and works as a language only if
// it equals one of the Lang constants. Otherwise TTextRow::In gives null for it.
std::string FirstRunLanguage(const std::string& installerValue, const std::string& localeLanguage) {
  if (installerValue == "German") return LangGerman;
  if (installerValue.empty()) return localeLanguage;
  return installerValue;
}

// The environment comes in as a function, which must return null for a variable that is not set,
// as getenv does. The result is always one of the three Lang constants, English when nothing fits.
std::string LocaleLanguage(const std::function<const char*(const char*)>& env) {
  std::string locale;
  // The POSIX order of precedence: the first variable that is set and not empty decides, and the
  // later ones are not read.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = env(name); value && *value) {
      locale = value;
      break;
    }
  // Has to come before LANGUAGE is read: in the plain C locale, with or without a character set as
  // in "C.UTF-8", a preference list has no effect and the program stays English.
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) return LangEnglish;
  const char* preferred = env("LANGUAGE");
  // The preferred languages come first, the locale last. LANGUAGE "fr:de_AT" with LANG
  // "fr_FR.UTF-8" gives "fr:de_AT:fr_FR.UTF-8": fr is passed over and de_AT chooses German.
  std::stringstream list((preferred ? std::string(preferred) + ":" : std::string()) + locale);
  for (std::string item; std::getline(list, item, ':');) {
    // Cuts territory, character set and modifier: "de_DE.UTF-8" becomes "de". Without any of these
    // marks the search gives npos and substr keeps the whole item. An empty item matches nothing
    // and is passed over.
    const std::string language = item.substr(0, item.find_first_of("_.@"));
    if (language == "de") return LangGerman;
    if (language == "ru") return LangRussian;
    // English has to be matched too, or a list such as "en:de" would go on to German.
    if (language == "en") return LangEnglish;
  }
  return LangEnglish;
}

// The system file's entry comes before the one in the settings. The result is the raw value, empty
// when neither has one, which FirstRunLanguage takes as a sign to use the locale.
std::string ReadInstallLanguage(const std::string& systemFile) {
  const TIniFile system(systemFile);
  // Asks whether the entry exists, not whether it has a value: an entry present but empty is
  // returned as it is, and the settings are not consulted.
  if (system.ValueExists("Install", "InstLang")) return system.ReadString("Install", "InstLang", "");
  return ReadSettings().ReadString("Install", "InstLang", "");
}

