/*
 * Turns an English failure reason into German or Russian by matching the whole sentence against a
 * list of patterns. Two tables, one keyed by system error numbers and one of text rows, are
 * compiled into regular expressions at the first lookup and stay unchanged afterwards. A lookup
 * takes the first row that matches, copies the captured names and numbers into the translated
 * sentence and sends captured inner reasons through the same lookup, so a message is translated
 * layer by layer. A reason without a row, or a request for another language, comes back as it was
 * given.
 */
#include "app/mainwindow/reasons.h"

#include <locale.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <vector>

#include "app/common/messagestrings.h"
#include "app/mainwindow/commandtable.h"

namespace {

// English | German | Russian. In a row, {} stands for a part kept as it is
// (a name, a number) and {r} for a reason of its own, itself looked up;
// where a row has more than one, they come in the same order in every
// language. The first row that matches the whole reason gives its text; the
// last one reads "program: reason" (a desktop tool that failed).
const char* const kReasonRows = R"(
no scanner found|kein Scanner gefunden|сканер не найден
SANE cannot be set up|SANE lässt sich nicht einrichten|не удаётся инициализировать SANE
cannot open scanner "{}": {r}|Scanner „{}“ lässt sich nicht öffnen: {r}|не удаётся открыть сканер «{}»: {r}
scanner option "{}" cannot be set now|die Scanner-Option „{}“ lässt sich jetzt nicht setzen|параметр сканера «{}» сейчас нельзя установить
scanner option "{}" does not take "{}"|die Scanner-Option „{}“ nimmt „{}“ nicht an|параметр сканера «{}» не принимает значение «{}»
the scanner has no option "{}"|der Scanner hat keine Option „{}“|у сканера нет параметра «{}»
no scanner is open|kein Scanner ist geöffnet|сканер не открыт
no more documents|keine Vorlagen mehr im Einzug|в податчике больше нет документов
scan failed: {r}|Scannen fehlgeschlagen: {r}|сканирование не удалось: {r}
scan failed|Scannen fehlgeschlagen|сканирование не удалось
scan stopped|Scannen angehalten|сканирование остановлено
no parameters|keine Bildparameter|нет параметров изображения
bad line size|ungültige Zeilenlänge|неверная длина строки
bad page size|ungültige Seitengröße|неверный размер страницы
bad read|Lesefehler|ошибка чтения
no data|keine Daten|нет данных
frames disagree|die Farbauszüge passen nicht zusammen|цветовые кадры не совпадают
a colour frame is missing|ein Farbauszug fehlt|не хватает цветового кадра
unsupported frame format|nicht unterstütztes Bildformat des Scanners|неподдерживаемый формат кадра
unsupported sample depth|nicht unterstützte Farbtiefe|неподдерживаемая глубина цвета
page too large|die Seite ist zu groß|страница слишком велика
bad request|ungültige Anfrage|неверный запрос
the scanning helper {} is missing|das Scan-Hilfsprogramm {} fehlt|вспомогательная программа сканирования {} отсутствует
cannot start the scanning helper: {r}|das Scan-Hilfsprogramm lässt sich nicht starten: {r}|не удаётся запустить вспомогательную программу сканирования: {r}
cannot start {}: {r}|{} lässt sich nicht starten: {r}|не удаётся запустить {}: {r}
the scanning helper ended unexpectedly|das Scan-Hilfsprogramm wurde unerwartet beendet|вспомогательная программа сканирования неожиданно завершилась
the scanned page cannot be read|die gescannte Seite lässt sich nicht lesen|отсканированную страницу не удаётся прочитать
Success|Erfolg|успешно
Operation not supported|Vorgang nicht unterstützt|операция не поддерживается
Operation was canceled|Vorgang abgebrochen|операция отменена
Device busy|Gerät belegt|устройство занято
Invalid argument|ungültiges Argument|недопустимый аргумент
End of file reached|Ende der Daten erreicht|достигнут конец данных
not a regular file|keine reguläre Datei|не обычный файл
Document feeder jammed|Papierstau im Einzug|замятие в податчике документов
Document feeder out of documents|keine Vorlagen mehr im Einzug|в податчике больше нет документов
Scanner cover is open|der Scannerdeckel ist offen|крышка сканера открыта
Error during device I/O|Ein-/Ausgabefehler des Geräts|ошибка ввода-вывода устройства
Out of memory|nicht genug Speicher|недостаточно памяти
Access to resource has been denied|Zugriff verweigert|доступ запрещён
failed|fehlgeschlagen|не удалось
no answer within {} s|keine Antwort innerhalb von {} s|нет ответа в течение {} с
program not found: {}|Programm nicht gefunden: {}|программа не найдена: {}
page {} cannot be read: {r}|Seite {} lässt sich nicht lesen: {r}|страницу {} не удаётся прочитать: {r}
page {} could not be written|Seite {} konnte nicht geschrieben werden|страницу {} не удалось записать
the file could not be written: {r}|die Datei konnte nicht geschrieben werden: {r}|не удалось записать файл: {r}
the image could not be written: {r}|das Bild konnte nicht geschrieben werden: {r}|не удалось записать изображение: {r}
the {} writer refuses the picture ({})|das Schreibmodul {} lehnt das Bild ab ({})|модуль записи {} отказывается записать изображение ({})
too large for the {} writer ({} MB needed)|zu groß für das Schreibmodul {} ({} MB nötig)|слишком велико для модуля записи {} (нужно {} МБ)
the image could not be written in this format|das Bild lässt sich in diesem Format nicht schreiben|изображение нельзя записать в этом формате
no writer for a file name without an extension|kein Schreibmodul für einen Dateinamen ohne Erweiterung|нет модуля записи для имени файла без расширения
no writer for {} files|kein Schreibmodul für {}-Dateien|нет модуля записи для файлов {}
there is no image to write|es gibt kein Bild zum Schreiben|нет изображения для записи
no private temporary folder for the decoder host ({r})|kein privater temporärer Ordner für den Decoder-Prozess ({r})|нет личной временной папки для процесса декодирования ({r})
no private temporary folder for the decoder host|kein privater temporärer Ordner für den Decoder-Prozess|нет личной временной папки для процесса декодирования
the decoder host is missing beside the program|der Decoder-Prozess fehlt neben dem Programm|процесс декодирования отсутствует рядом с программой
the decoder host stopped answering|der Decoder-Prozess antwortet nicht mehr|процесс декодирования перестал отвечать
the decoder host could not take the job ({r})|der Decoder-Prozess konnte die Aufgabe nicht übernehmen ({r})|процесс декодирования не смог принять задание ({r})
the decoder host could not take the job|der Decoder-Prozess konnte die Aufgabe nicht übernehmen|процесс декодирования не смог принять задание
the decoder stopped answering|der Decoder antwortet nicht mehr|декодер перестал отвечать
the decoder crashed or was killed at a limit|der Decoder ist abgestürzt oder wurde an einer Grenze beendet|декодер аварийно завершился или был остановлен на пределе
the decoder was killed (signal {})|der Decoder wurde beendet (Signal {})|декодер был принудительно завершён (сигнал {})
the decoder host was killed (signal {})|der Decoder-Prozess wurde beendet (Signal {})|процесс декодирования был принудительно завершён (сигнал {})
the decoder host ended|der Decoder-Prozess hat sich beendet|процесс декодирования завершился
not enough memory|nicht genug Speicher|недостаточно памяти
no space for the decoder's temporary files in TMPDIR|kein Platz für die temporären Dateien des Decoders in TMPDIR|нет места для временных файлов декодера в TMPDIR
the decoder host cannot seal its workers|der Decoder-Prozess kann seine Arbeitsprozesse nicht abschotten|процесс декодирования не может изолировать свои рабочие процессы
the image library stopped: {}|die Bildbibliothek brach ab: {}|библиотека изображений остановилась: {}
the SVG has more than {} gradient stops|das SVG hat mehr als {} Farbverlaufspunkte|в SVG больше {} точек градиента
the SVG has more than {} of text|das SVG hat mehr als {} Text|в SVG больше {} текста
the SVG has more than {} numbers in one element's points or path|das SVG hat mehr als {} Zahlen in den Punkten oder im Pfad eines Elements|в SVG больше {} чисел в точках или пути одного элемента
the SVG has a stroke wider than {}|das SVG hat eine Linie breiter als {}|в SVG есть линия шире {}
the SVG's entities expand past {} or nest deeper than {}|die Entitäten des SVG wachsen über {} hinaus oder sind tiefer als {} verschachtelt|сущности SVG разворачиваются больше чем в {} или вложены глубже {}
the SVG declares an entity of another kind than an internal one|das SVG deklariert eine andere Entität als eine interne|SVG объявляет сущность, не являющуюся внутренней
the drawing's {r} and {} more links to other files were left out: a picture file opens only itself|In der Zeichnung wurden {r} und {} weitere Verweise auf andere Dateien weggelassen: eine Bilddatei öffnet nur sich selbst|из рисунка убраны {r} и другие ссылки на другие файлы (ещё {}): файл изображения открывает только сам себя
the drawing's {r} was left out: a picture file opens only itself|In der Zeichnung wurde {r} weggelassen: eine Bilddatei öffnet nur sich selbst|из рисунка убрано: {r}; файл изображения открывает только сам себя
linked picture {}|das verknüpfte Bild {}|связанное изображение {}
linked part {}|der verknüpfte Teil {}|связанная часть {}
filter picture {}|das Filterbild {}|изображение фильтра {}
included file {}|die eingebundene Datei {}|включаемый файл {}
style sheet {}|die Stilvorlage {}|таблица стилей {}
document type definition {}|die Dokumenttypdefinition {}|определение типа документа {}
outside entity {}|die externe Entität {}|внешняя сущность {}
the HDF file keeps its picture in another file|die HDF-Datei hält ihr Bild in einer anderen Datei|HDF-файл хранит своё изображение в другом файле
the HDF file's data descriptors are damaged|die Datenbeschreiber der HDF-Datei sind beschädigt|дескрипторы данных HDF-файла повреждены
the HDF file holds no raster image|die HDF-Datei enthält kein Rasterbild|HDF-файл не содержит растрового изображения
the HDF image's data end before its picture does|die Daten des HDF-Bildes enden vor seinem Bild|данные HDF-изображения заканчиваются раньше самого изображения
the HDF image's run-length codes run past its picture|die Lauflängencodes des HDF-Bildes reichen über sein Bild hinaus|коды длин серий HDF-изображения выходят за пределы изображения
the HDF image claims {} x {} pixels, more than its data can hold|das HDF-Bild gibt {} x {} Pixel an, mehr als seine Daten fassen können|HDF-изображение заявляет {} x {} пикселей — больше, чем вмещают его данные
the HDF palette holds {} of its 768 bytes|die HDF-Palette enthält {} ihrer 768 Bytes|палитра HDF содержит {} из своих 768 байт
HDF raster image with szip compression is not read|HDF-Rasterbilder mit szip-Kompression werden nicht gelesen|растровые изображения HDF со сжатием szip не читаются
HDF raster image with an unknown compression is not read|HDF-Rasterbilder mit unbekannter Kompression werden nicht gelesen|растровые изображения HDF с неизвестным сжатием не читаются
HDF raster image of {} samples of number type {} a pixel is not read|HDF-Rasterbilder mit {} Abtastwerten des Zahlentyps {} je Pixel werden nicht gelesen|растровые изображения HDF с {} отсчётами числового типа {} на пиксель не читаются
the decoder took more than {} s of processor time|der Decoder brauchte mehr als {} s Prozessorzeit|декодеру потребовалось больше {} с процессорного времени
the enhanced metafile's drawing holds markup its converter never writes|die Zeichnung der erweiterten Metadatei enthält Auszeichnungen, die ihr Konverter nie schreibt|рисунок расширенного метафайла содержит разметку, которую его конвертер никогда не пишет
the metafile has more than {} points in its lines and shapes|die Metadatei hat mehr als {} Punkte in ihren Linien und Formen|в метафайле больше {} точек в линиях и фигурах
the metafile has more than {} clipping records|die Metadatei hat mehr als {} Datensätze zum Beschneiden|в метафайле больше {} записей отсечения
the metafile saves more than {} drawing states at once|die Metadatei sichert mehr als {} Zeichenzustände zugleich|метафайл сохраняет одновременно больше {} состояний рисования
the metafile holds more than {} objects at once|die Metadatei hält mehr als {} Objekte zugleich|метафайл одновременно держит больше {} объектов
the metafile has more than {} text records|die Metadatei hat mehr als {} Textdatensätze|в метафайле больше {} текстовых записей
the metafile has more than {} drawing records|die Metadatei hat mehr als {} Zeichendatensätze|в метафайле больше {} записей рисования
damaged: {r}|beschädigt: {r}|повреждён: {r}
the file ends before its picture does; {r}|die Datei endet vor ihrem Bild; {r}|файл заканчивается раньше изображения; {r}
no row was read, the picture is gray|keine Zeile wurde gelesen, das Bild ist grau|ни одна строка не прочитана, изображение серое
rows 1 to {} of {} were read, the rest is gray|die Zeilen 1 bis {} von {} wurden gelesen, der Rest ist grau|прочитаны строки с 1 по {} из {}, остальное серое
the picture is kept with the detail of the scans that were read|das Bild bleibt mit den Details der gelesenen Durchgänge erhalten|изображение сохранено с детализацией прочитанных проходов
the picture is kept as far as it was read|das Bild bleibt erhalten, so weit es gelesen wurde|изображение сохранено в той части, что была прочитана
the picture's data break off before its end; {r}|die Bilddaten brechen vor ihrem Ende ab; {r}|данные изображения обрываются раньше конца; {r}
no row was read, the picture is blank|keine Zeile wurde gelesen, das Bild ist leer|ни одна строка не прочитана, изображение пустое
rows {} to {} of {} were read, the rest is blank|die Zeilen {} bis {} von {} wurden gelesen, der Rest ist leer|прочитаны строки с {} по {} из {}, остальное пустое
the picture is kept as far as it was read, the rest is blank|das Bild bleibt erhalten, so weit es gelesen wurde, der Rest ist leer|изображение сохранено в той части, что была прочитана, остальное пустое
the file ends before the trailer that closes a GIF; the picture was read whole|die Datei endet vor dem Abschluss, der ein GIF beendet; das Bild wurde ganz gelesen|файл заканчивается раньше завершающего блока GIF; изображение прочитано целиком
the file ends before the chunk that closes a PNG; the picture was read whole|die Datei endet vor dem Abschnitt, der ein PNG beendet; das Bild wurde ganz gelesen|файл заканчивается раньше завершающего блока PNG; изображение прочитано целиком
the file ends before its palette|die Datei endet vor ihrer Farbpalette|файл заканчивается раньше своей палитры
the file ends before its picture data|die Datei endet vor ihren Bilddaten|файл заканчивается раньше данных изображения
the file ends before its first directory|die Datei endet vor ihrem ersten Verzeichnis|файл заканчивается раньше своего первого каталога
samples lie above the file's maximum of {}; they are read as it|Werte liegen über dem Höchstwert {} der Datei; sie werden als dieser gelesen|значения превышают максимум файла {}; они прочитаны как он
the file's frame count "{}" is no number of frames; its first frame is shown|die Einzelbildzahl „{}“ der Datei ist keine Anzahl von Einzelbildern; ihr erstes Einzelbild wird gezeigt|число кадров «{}» в файле не является количеством кадров; показан первый кадр
the file holds the data of {} of its {} frames|die Datei enthält die Daten von {} ihrer {} Einzelbilder|файл содержит данные {} из своих {} кадров
the file ends before its pixel data does; the frame shown is whole|die Datei endet vor ihren Pixeldaten; das gezeigte Einzelbild ist vollständig|файл заканчивается раньше своих пиксельных данных; показанный кадр цел
several tiles point at the same data|mehrere Kacheln verweisen auf dieselben Daten|несколько фрагментов указывают на одни и те же данные
the file is damaged or of a kind this program cannot read|die Datei ist beschädigt oder von einer Art, die dieses Programm nicht lesen kann|файл повреждён или имеет формат, который программа не читает
DICOM transfer syntax {} is not read|die DICOM-Transfersyntax {} wird nicht gelesen|синтаксис передачи DICOM {} не поддерживается
Invalid color format in {} file.|Ungültiges Farbformat in der {}-Datei.|Недопустимый формат цвета в файле {}.
unsupported TIFF sample format ({} bits, format {})|nicht unterstütztes TIFF-Sampleformat ({} Bit, Format {})|неподдерживаемый формат отсчётов TIFF ({} бит, формат {})
not an image file this program knows|keine Bilddatei, die dieses Programm kennt|это не файл изображения, известный программе
the page cannot be read|die Seite kann nicht gelesen werden|страницу не удаётся прочитать
videos cannot be read: {} cannot be run (package {})|Videodateien lassen sich nicht lesen: {} lässt sich nicht ausführen (Paket {})|видео не удаётся прочитать: не удаётся запустить {} (пакет {})
videos cannot be read: {} cannot be run ({r})|Videodateien lassen sich nicht lesen: {} lässt sich nicht ausführen ({r})|видео не удаётся прочитать: не удаётся запустить {} ({r})
not a video file this program can read|keine Videodatei, die dieses Programm lesen kann|это не видеофайл, который программа может прочитать
the file holds no single image to convert|die Datei enthält kein einzelnes Bild zum Konvertieren|файл не содержит отдельного изображения для конвертации
{} cannot be read|{} lässt sich nicht lesen|не удаётся прочитать {}
a picture of {} x {} pixels cannot be made|ein Bild von {} x {} Pixeln lässt sich nicht anlegen|не удаётся создать изображение {} x {} пикселей
the picture cannot be held|das Bild passt nicht in den Speicher|изображение не помещается в память
not enough memory for the image|nicht genug Speicher für das Bild|недостаточно памяти для изображения
Cannot create file "{}". {r}|Datei „{}“ lässt sich nicht anlegen. {r}|Не удаётся создать файл «{}». {r}
Cannot open file "{}". {r}|Datei „{}“ lässt sich nicht öffnen. {r}|Не удаётся открыть файл «{}». {r}
Stream read error|Lesefehler|ошибка чтения
Stream write error|Schreibfehler|ошибка записи
The printer name is too long: {}|Der Druckername ist zu lang: {}|Имя принтера слишком длинное: {}
The printer settings do not fit the set-up file|Die Druckereinstellungen passen nicht in die Einrichtungsdatei|Настройки принтера не помещаются в файл настройки
the file is larger than the {} MB this reader takes|die Datei ist größer als die {} MB, die dieses Lesemodul annimmt|файл больше {} МБ, которые принимает этот модуль чтения
a picture of {} x {} pixels is larger than this reader takes|ein Bild von {} x {} Pixeln ist größer, als dieses Lesemodul annimmt|изображение {} x {} пикселей больше, чем принимает этот модуль чтения
a JBIG picture of more than {} pixels needs a byte of data for every {} pixels beyond them|ein JBIG-Bild von mehr als {} Pixeln braucht ein Datenbyte je {} Pixel darüber hinaus|изображению JBIG более чем из {} пикселей нужен байт данных на каждые {} пикселей сверх них
{}: {r}|{}: {r}|{}: {r}
)";

// The system's texts of the errors a file or a program can meet, by their
// number (their English text is the C library's own).
struct TSystemReason {
  // An errno value. It serves only to fetch the English text while the rows are built; a lookup
  // compares texts and never sees the number.
  int Number;
  // Both translations are complete sentences without {} or {r}, as the system texts they answer to
  // are matched as fixed wording with nothing captured.
  const char* German;
  const char* Russian;
};
// These become the first rows of the list, ahead of the text table, and are mostly met as the
// inner part of a longer reason. For example "the file could not be written: Permission denied"
// matches a text row, and its captured "Permission denied" then finds the EACCES row and becomes
// "Keine Berechtigung". An error number that is not listed here keeps its English text inside the
// translated sentence, unless a text row happens to match it.
const TSystemReason kSystemReasons[] = {
    {ENOENT, "Datei oder Verzeichnis nicht gefunden", "нет такого файла или каталога"},
    {EACCES, "Keine Berechtigung", "отказано в доступе"},
    {EPERM, "Vorgang nicht erlaubt", "операция не разрешена"},
    {EROFS, "Dateisystem nur lesbar", "файловая система доступна только для чтения"},
    {ENOSPC, "Auf dem Gerät ist kein Speicherplatz mehr verfügbar", "на устройстве не осталось свободного места"},
    {EDQUOT, "Der zugewiesene Plattenplatz ist erschöpft", "превышена дисковая квота"},
    {EFBIG, "Datei zu groß", "файл слишком велик"},
    {EIO, "Eingabe-/Ausgabefehler", "ошибка ввода-вывода"},
    {ENOTDIR, "Ist kein Verzeichnis", "это не каталог"},
    {EISDIR, "Ist ein Verzeichnis", "это каталог"},
    {ENAMETOOLONG, "Dateiname zu lang", "слишком длинное имя файла"},
    {EEXIST, "Die Datei existiert bereits", "файл уже существует"},
    {ENOMEM, "Nicht genügend Hauptspeicher verfügbar", "недостаточно памяти"},
    {EMFILE, "Zu viele offene Dateien", "слишком много открытых файлов"},
    {EBUSY, "Das Gerät oder die Ressource ist belegt", "устройство или ресурс занято"},
    {ETXTBSY, "Das Programm wird gerade ausgeführt", "текстовый файл занят"},
    {EXDEV, "Ungültiger Link über Gerätegrenzen hinweg", "недопустимая ссылка между устройствами"},
    {ENOEXEC, "Fehler im Format der ausführbaren Datei", "ошибка формата выполняемого файла"},
};

// One compiled row. The three fields depend on each other: capture group i + 1 of English, entry i
// of Nested and the i-th place in each of the Texts all mean the same part. A row must therefore
// name its parts in one order in every language, since nothing in a place says which part it
// wants.
struct TReasonRow {
  std::regex English;  // the whole reason, the kept parts and reasons captured
  // Its length is also the number of captured parts, which is what ReasonText loops over. It is
  // empty for a fixed sentence.
  std::vector<bool> Nested;  // for each captured part: a reason of its own
  // The index is the column that ReasonText works out from the language, 0 for German and 1 for
  // Russian; a change of order here has to be made there and in MakeRow as well.
  std::string Texts[2];       // German, Russian, with the parts' places
};

// Makes literal text harmless inside a pattern by putting a backslash before each character that
// regular expressions treat specially. The rows do contain such characters: the full stop in
// "Invalid color format in {} file." would match any character, and the round brackets in "the
// decoder was killed (signal {})" would form a capture group of their own, which would shift the
// numbers of the parts after it and no longer match the brackets in the reason.
std::string Escaped(const std::string& text) {
  // Compiled once and reused, as MakeRow calls this for each piece of literal text in each row.
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // In the replacement, $& stands for the character that was found and the backslash before it is
  // plain text, so "." becomes "\." and "(" becomes "\(".
  return std::regex_replace(text, special, R"(\$&)");
}

// Builds a row by walking the English text from one place to the next, escaping the literal text
// between them and putting a capture group at each place. The scanner row, cannot open scanner
// "{}": {r}, gives the pattern cannot open scanner "(.*?)": (.*) and the Nested values false,
// true. The translations are stored as they are; their places are looked for only when a reason is
// shown.
TReasonRow MakeRow(const std::string& english, const std::string& german, const std::string& russian) {
  TReasonRow row;
  std::string pattern;
  for (size_t at = 0;;) {
    const size_t kept = english.find("{}", at), nested = english.find("{r}", at);
    // A search that finds nothing returns npos, the largest size_t, so the minimum is the nearer
    // of the two places, or npos when neither is left.
    const size_t next = std::min(kept, nested);
    // With next at npos the length is far too large, and substr cuts it to the end of the text.
    // The literal tail is thus added before the break below; after a row that ends in a place, at
    // equals the text's length and the tail is empty.
    pattern += Escaped(english.substr(at, next - at));
    if (next == std::string::npos) break;
    // A kept part takes as little as it can and a nested reason as much as it can, so a chain of
    // reasons is split at its first separator. With "{}: {r}", the reason "tool: page 2: failed"
    // gives "tool" and "page 2: failed"; a greedy first group would take "tool: page 2" and leave
    // only "failed" to be looked up. A short group still grows where the rest of the sentence
    // would not fit otherwise, because the whole reason has to match.
    pattern += next == nested ? "(.*)" : "(.*?)";
    row.Nested.push_back(next == nested);
    // Steps over the place just handled: three characters for {r}, two for {}.
    at = next + (next == nested ? 3 : 2);
  }
  // The pattern carries no anchors, as ReasonText uses regex_match, which accepts a row only when
  // it covers the reason from end to end. In this syntax a dot does not match a line break, so a
  // part that contains one keeps its row from matching.
  row.English = std::regex(pattern);
  row.Texts[0] = german;
  row.Texts[1] = russian;
  return row;
}

// Hands out the compiled list, which is built at the first call and lives until the program ends,
// so the reference stays valid. The language guarantees that a local static is initialised once
// even when several threads arrive together, and the rows are only read after that. The order of
// the list is part of its meaning, since a lookup stops at the first match.
const std::vector<TReasonRow>& ReasonRows() {
  static const std::vector<TReasonRow> rows = [] {
    std::vector<TReasonRow> made;
    // The C library's English texts, whatever the locale the program runs in.
    if (const locale_t english = newlocale(LC_ALL_MASK, "C", locale_t(0))) {
      // The "C" locale keeps these patterns English even when the program runs under a German or
      // Russian one. If newlocale fails, the system rows are left out and the text rows still
      // work. MakeRow receives each text as a string of its own, so the locale can be freed once
      // the loop is done.
      for (const TSystemReason& r : kSystemReasons)
        made.push_back(MakeRow(strerror_l(r.Number, english), r.German, r.Russian));
      freelocale(english);
    }
    // The rows are added in the order of the table, and special sentences have to stay above the
    // general ones that would match them too. "the page cannot be read" stands before "{} cannot
    // be read"; the other way round, German would show "the page lässt sich nicht lesen". Likewise
    // the video row with "(package {})" comes before the one with "({r})", which also fits a
    // package name. "{}: {r}" has to remain last, as it fits almost any reason with a colon and a
    // space in it.
    for (const std::vector<std::string>& f : SplitTableLines(kReasonRows, 3)) made.push_back(MakeRow(f[0], f[1], f[2]));
    return made;
  }();
  return rows;
}

}  // namespace

// Gives the text table alone, split into English, German and Russian with the places still in
// them; the system error rows are not included. The table is split anew at each call, so the
// caller may change the result without touching the compiled rows.
std::vector<std::vector<std::string>> ReasonTableRows() { return SplitTableLines(kReasonRows, 3); }

// Finds the row for a reason and fills its translation, calling itself for the inner reasons.
// "page 3 cannot be read: damaged: no row was read, the picture is gray" takes three levels: the
// page row keeps "3" and passes on the rest, the "damaged: {r}" row passes on its own rest, and
// the last part is a fixed sentence. German then reads "Seite 3 lässt sich nicht lesen:
// beschädigt: keine Zeile wurde gelesen, das Bild ist grau".
std::string ReasonText(const std::string& reason, const std::string& language) {
  // The column is an index into Texts; -1 stands for any language other than these two, for which
  // the reason is returned unchanged and no table is built.
  const int column = language == LangGerman ? 0 : language == LangRussian ? 1 : -1;
  // The test for an empty reason also serves the recursion: {r} can capture nothing, for instance
  // when a message ends right after its separator, and the empty part then stays empty.
  if (column < 0 || reason.empty()) return reason;
  // The matches point into reason and do not copy it, so reason must outlive them; it does, as the
  // caller's string stays in place during the call. Each level of the recursion has its own set,
  // so an inner lookup does not disturb the outer one.
  std::smatch parts;
  for (const TReasonRow& row : ReasonRows()) {
    // The rows are tried one by one and the first full match ends the search, even if a later row
    // would fit as well.
    if (!std::regex_match(reason, parts, row.English)) continue;
    const std::string& text = row.Texts[column];
    std::string shown;
    // Marks how far the translation has been used up. The search for places runs over the
    // translation only, never over the text put together so far, so a file name that itself
    // contains {} is shown as it is and is not taken for a place.
    size_t at = 0;
    for (size_t i = 0; i < row.Nested.size(); ++i) {
      const size_t place = text.find(row.Nested[i] ? "{r}" : "{}", at);
      // A translation with fewer places than the English text ends the filling early; what is left
      // of it is still added after the loop, and the parts without a place are not shown.
      if (place == std::string::npos) break;
      shown += text.substr(at, place - at);
      // Entry 0 of the matches is the whole reason, so the captured parts start at 1.
      const std::string part = parts[i + 1].str();
      // Only {r} parts are looked up again; a name or number stays untouched even if it reads like
      // a known reason. The recursion comes to an end because each row with {r} also has literal
      // text of its own, which makes the captured part shorter than the reason it came from.
      shown += row.Nested[i] ? ReasonText(part, language) : part;
      at = place + (row.Nested[i] ? 3 : 2);
    }
    // Adds what follows the last place. For a fixed sentence the loop has not run and at is still
    // 0, so this is the whole translation.
    return shown + text.substr(at);
  }
  // No row matched, so the text is shown as it came. Inside a recursion this affects one part
  // only: "damaged: xyz" still becomes "beschädigt: xyz" in German.
  return reason;
}
