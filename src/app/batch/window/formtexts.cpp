/*
 * Turns the string tables of the batch forms into rows and answers which text a component shows in
 * a language. Each table is parsed once, on the first call of its accessor, and the result is
 * shared by reference until the program ends. A lookup follows copies first, then the row's own
 * language column, then the design text. An unknown component is not reported as an error, so a
 * misspelt name shows up as an empty text.
 */
#include "app/batch/window/formtexts.h"

#include "app/mainwindow/commandtable.h"
#include "app/mainwindow/languages.h"

namespace {

// Runs on single fields after the line has been split, because a "|" restored earlier would count
// as a column separator. Each search starts again at the front and comes to an end because neither
// replacement contains a token: "a{n}{n}b" becomes a, two line breaks and b.
std::string Unescape(std::string text) {
  for (const auto& [from, to] : {std::pair<const char*, const char*>{"{n}", "\n"}, {"{bar}", "|"}})
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::string(from).size(), to);
  return text;
}

// Looks at the first letter alone. An empty field or an unlisted letter gives Caption.
TFormTextKind KindOf(const std::string& field) {
  switch (field.empty() ? 'c' : field[0]) {
    case 'h': return TFormTextKind::Hint;
    case 't': return TFormTextKind::Title;
    case 'i': return TFormTextKind::Item;
    case 'k': return TFormTextKind::Column;
    case 'f': return TFormTextKind::FolderLabel;
    case 'x': return TFormTextKind::Text;
    default: return TFormTextKind::Caption;
  }
}

// -1 stands for no index and equals the default index argument of the lookups, so a row like
// "Button1|c|" is found without naming one. A field that does not start with a number makes
// std::stoi throw.
int IndexOf(const std::string& field) { return field.empty() ? -1 : std::stoi(field); }

// All three parts form the key: the columns of ListView1 differ in the index alone, the two texts
// of Open in the kind alone.
bool Same(const TFormText& row, const std::string& component, TFormTextKind kind, int index) {
  return row.Component == component && row.Kind == kind && row.Index == index;
}

// The batch input list: its buttons and the strings of the folder scan.
const char* const kInputListRows = R"(
GroupBox1|c||Files: 0|Dateien: 0|Файлов: 0
Button1|c||Convert|Konvertieren|Старт
Button2|c||Cancel|Abbrechen|Отмена
Button3|c||Add|Hinzufügen|Добавить
Button4|c||Add all|Alle hinzufügen|Добавить все
Button5|c||Remove|Entfernen|Удалить
Button6|c||Remove all|Alle entfernen|Удалить все
Open|c||Load|Laden|Загр.
Open|h||Load file list from file|Dateiliste aus Datei laden|Загрузить список файлов
Save|h||Save file list to file|Dateiliste in Datei speichern|Сохранить список файлов
Button7|c||Help|Hilfe|Справка
CheckBox3|c||Include sub-folders|Unterordner einbeziehen|Включать вложенные папки
ScanFilesText|x||Files: |Dateien: |Файлов: 
ScanWaitText|x||Please, wait...|Bitte warten...|Подождите, пожалуйста...
ScanAbortText|x||Abort|Abbruch|Отмена
ScanProcessedText|x||Processed: |Verarbeitet: |Проверено: 
ScanFoundText|x||Found: |Gefunden: |Найдено: 
ScanCurrentFileText|x||Current file: |Aktuelle Datei: |Текущий файл: 
ScanPathText|x||Path: |Pfad: |Путь: 
ScanFilesWord|x||files|Dateien|файл(ов)
)";

// ElFolderDialog1 has two rows, f and t, which the kind keeps apart. A doubled "&&" makes a Qt
// button caption show one "&"; a single one would mark a mnemonic.
const char* const kOutputPanelRows = R"(
GroupBox1|c||Output format|Ausgabeformat|Результирующий формат
Button2|c||Options...|Optionen...|Параметры...
GroupBox2|c||Output folder|Ausgabeverzeichnis|Результирующая папка
CheckBox3|c||The same as input folder|Wie Quellordner|Использовать входящую папку
Label3|c||Reference root folder:|Stammverzeichnis:|Корневая папка:
fstructure|c||Preserve folder structure|Ordnerstruktur beibehalten|Создавать вложенные папки
GroupBox4|c||Advanced options (resize, rotate etc)|Erweiterte Optionen (Größe ändern, Drehen usw)|Дополнительные параметры
CheckBox1|c||Use advanced options|Erweiterte Optionen verwenden|Использовать
Button1|c||Options...|Optionen...|Параметры...
CheckBox2|c||Preview|Vorschau|Вкл/Выкл
PreviewName|x||Preview|Vorschau|Предпросмотр
overwrite|c||Overwrite existing images|Existierende Bilder überschreiben|Заменять существующие файлы
keepdatetime|c||Keep date && time the file was created|Erstellungsdatum && -zeit der Datei beibehalten|Сохранять время создания файла
XPGroupBox2|c||Filename settings|Einstellungen für Dateinamen|Параметры переименования файлов
Label4|c||New filename:|Neuer Dateiname:|Маска имени:
case2|c||lowercase|kleinbuchstaben|прописные буквы
case1|c||UPPERCASE|GROßBUCHSTABEN|ЗАГЛАВНЫЕ БУКВЫ
caseext|c||Apply to extension only|Nur auf Erweiterung anwenden|Применить только для расширений
Rename|c||Rename|Umbenennen|Переименовывать
ChangeCase|c||Change case|Groß-/Kleinbuchstaben ändern|Менять регистр имен файлов
TBXItem1|h||Set current folder as output.|Aktuelles Verzeichnis aus Ausgabeort festlegen.|Использовать текущую папку в качестве результирующей.
TBXItem2|h||Browse...|Durchsuchen...|Изменить...
TBXItem3|h||Browse...|Durchsuchen...|Изменить...
ElFolderDialog1|f||Browse for folder|Verzeichnis auswählen|Выберите результирующую папку:
ElFolderDialog1|t||Select reference root folder|Stammverzeichnis auswählen|Обзор папок
)";
// The targets have rows of their own as well. Text takes the copy before such a row, but
// DesignText still reads the row, so it is needed too.
const char* const kOutputPanelCopies = R"(
Button2|c||Button1|c|
TBXItem3|h||TBXItem2|h|
)";

// The run form; its procedures also set batch message strings (German only
// the caption's).
const char* const kRunFormRows = R"(
Form12|c||Batch Conversion Done|Batch-Konvertierung abgeschlossen|Начинаем пакетную конвертацию.
ListView1|k|0|N|N|№
ListView1|k|1|Input filename|Name der Eingabedatei|Входящий файл
ListView1|k|2|Output filename|Name der Ausgabedatei|Выходящий файл
ListView1|k|3|Information|Information|Информация
Button2|c||Stop|Anhalten|Отмена
Button3|c||Exit|Ende|Выход
Button1|c||Save Log|Protokoll speichern|Сохр. Лог
MsgFiles|x||Files: |-|Файлов: 
MsgError|x||Error: |-|Ошибка: 
MsgConvertingImage|x||Converting Image: |Bild wird konvertiert: |Обрабатываем изображение: 
MsgExistsSkip|x||Warning: Destination file already exists. Skip.|-|Замечание: Исходящий файл существует. Пропускаем.
MsgLoading|x||Loading: |-|Загружаем: 
MsgAddingEffects|x||Adding effects: |-|Добавляем эффекты: 
MsgSaving|x||Saving: |-|Сохраняем: 
MsgExistsOverwrite|x||Warning: Destination file already exists. Overwrite.|-|Замечание: Исходящий файл существует. Заменяем.
MsgDoneDot|x||Done.|-|Успешно сохранен
MsgErrors|x||  Errors: |-|  Ошибок: 
MsgWarnings|x||, Warnings: |-|, Замечаний: 
MsgDoneCount|x||, Done: |-|, Успешно сохранено: 
MsgConversionDone|x||Conversion Done|-|Конвертация выполнена
)";

// "{n}{n}" gives a blank line; a real line break would end the row. The raw string keeps the
// backslash in the Russian text of Label3 as a plain character.
const char* const kRenameRows = R"(
Form28|c||Rename settings|Umbenennen-Einstellungen|Параметры переименования файлов
Label3|c||You can specify your own filename format string here.{n}Use any text you like and combine with these variables:{n}{n}$ - old filename{n}# - one digit, number|Hier können Sie die Formatzeichenfolge Ihrer Dateinamen spezifizieren. Wählen Sie einen beliebigen Text und kombinieren Sie ihn mit diesen Variablen:{n}{n}$ - alter Dateiname{n}# - eine Ziffer oder Zahl|Вы можете указать свою маску для имен. Комбинируйте любой текст с переменными:{n}{n}$ - старое имя файла{n}# - один индекс\номер
Rename|c||For numbers|Für Zahlen|Для номеров
Label4|c||Starting index:|Startindex:|Начальный индекс:
Label1|c||Increment:|Inkrement:|Шаг:
Label2|c||Leading 0's:|Führende Nullen:|Кол-во нулей:
ElGroupBox1|c||Old filename ($)|Alter Dateiname ($)|Удалить из старого имени файла ($)
Label5|c||character(s)|Zeichen|символов
Label6|c||character(s)|Zeichen|символов
removefirst|c||Remove first|Vom Anfang entfernen|Первые
removelast|c||Remove last|Vom Schluss entfernen|Последние
Button1|c||OK|OK|OK
Button2|c||Cancel|Abbrechen|Отмена
)";
const char* const kRenameCopies = R"(
Label6|c||Label5|c|
)";

}  // namespace

// The flags decide, not the strings: a "-" column is stored as the text "-" and must not reach a
// form. English has no flag, so its result is never nullptr. The pointer leads into the row and
// lasts as long as the row does.
const std::string* TFormText::In(const std::string& language) const {
  if (language == LangEnglish) return &English;
  if (language == LangGerman) return HasGerman ? &German : nullptr;
  if (language == LangRussian) return HasRussian ? &Russian : nullptr;
  return nullptr;
}

// The first match wins when rows repeat a key. The pointer goes stale if Rows is changed.
const TFormText* TFormTexts::Find(const std::string& component, TFormTextKind kind, int index) const {
  for (const TFormText& row : Rows)
    if (Same(row, component, kind, index)) return &row;
  return nullptr;
}

std::string TFormTexts::DesignText(const std::string& component, TFormTextKind kind, int index) const {
  for (const TFormText& row : Design)
    if (Same(row, component, kind, index)) return row.English;
  const TFormText* row = Find(component, kind, index);
  return row ? row->English : std::string();
}

// A copy is resolved by asking for its source in the same language, and that source may itself be
// a copy. Copies must not form a circle, or the recursion would not end. In the output panel,
// Button2 in German leads to Button1 and gives "Optionen...".
std::string TFormTexts::Text(const std::string& component, const std::string& language, TFormTextKind kind,
                             int index) const {
  for (const TFormTextCopy& copy : Copies)
    if (copy.Component == component && copy.Kind == kind && copy.Index == index)
      return Text(copy.From, language, copy.FromKind, copy.FromIndex);
  const TFormText* row = Find(component, kind, index);
  const std::string* text = row ? row->In(language) : nullptr;
  // MsgFiles has "-" for German, so In gives nullptr and the result is the English "Files: ".
  return text ? *text : DesignText(component, kind, index);
}

TFormTexts ParseFormTexts(const char* rows, const char* copies, const char* design) {
  TFormTexts texts;
  for (const std::vector<std::string>& f : SplitTableLines(rows, 6)) {
    // f[0] to f[5] are read directly, so a row needs all six columns, the index column included
    // even when it is empty.
    TFormText row{f[0], KindOf(f[1]), IndexOf(f[2]), Unescape(f[3]), Unescape(f[4]), Unescape(f[5])};
    // Compared with the raw field, so "-" must be the whole column. An empty column counts as a
    // text and blanks the caption.
    row.HasGerman = f[4] != "-";
    row.HasRussian = f[5] != "-";
    texts.Rows.push_back(std::move(row));
  }
  // The first three fields name the row that receives, the last three the one it reads. Their
  // order is kept, and ApplyFormTexts runs them in that order.
  for (const std::vector<std::string>& f : SplitTableLines(copies, 6))
    texts.Copies.push_back({f[0], KindOf(f[1]), IndexOf(f[2]), f[3], KindOf(f[4]), IndexOf(f[5])});
  // The German and Russian strings stay empty, as DesignText reads just the English one from these
  // rows.
  for (const std::vector<std::string>& f : SplitTableLines(design, 4))
    texts.Design.push_back({f[0], KindOf(f[1]), IndexOf(f[2]), Unescape(f[3]), {}, {}});
  return texts;
}

const TFormTexts& InputListTexts() {
  // A function's static is built on the first call, and C++ makes concurrent first calls wait for
  // it. Callers may keep the reference and pointers to its rows.
  static const TFormTexts texts = ParseFormTexts(kInputListRows);
  return texts;
}

const TFormTexts& OutputPanelTexts() {
  static const TFormTexts texts = ParseFormTexts(kOutputPanelRows, kOutputPanelCopies);
  return texts;
}

const TFormTexts& RunFormTexts() {
  static const TFormTexts texts = ParseFormTexts(kRunFormRows);
  return texts;
}

const TFormTexts& RenameSettingsTexts() {
  static const TFormTexts texts = ParseFormTexts(kRenameRows, kRenameCopies);
  return texts;
}
