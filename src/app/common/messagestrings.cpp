#include "app/common/messagestrings.h"

#include "platform/inifile.h"
#include "platform/settings.h"

namespace {

struct TMessage {
  const char* Name;
  const char* English;
  const char* German;   // nullptr: the main window's rows give it
  const char* Russian;  // nullptr: the main window's rows give it
};

const TMessage kMessages[] = {
    {"MsgReplaceFile", "Replace file: ", "Datei ersetzen: ", "Заменить файл: "},
    {"MsgUniqueColors", "The number of unique colors in this image is ", nullptr, nullptr},
    {"MsgReduceColors", "Reduce Colors", "Farben reduzieren", "Уменьшение количества цветов"},
    {"MsgInsertColors", "Insert colors of image:", "Anzahl der Farben des Bildes:", "Количество цветов изображения:"},
    {"MsgBatchMode", "Batch Mode", nullptr, nullptr},
    {"MsgBytes", " bytes", " Bytes", " байт"},
    {"PreviewFormName", "preview", "preview", "preview"},
    {"MsgFiles", "Files: ", "Dateien: ", "Файлов: "},
    {"MsgFilesZero", "Files: 0", "Dateien: 0", "Файлов: 0"},
    {"MsgError", "Error: ", "Fehler: ", "Ошибка: "},
    {"MsgConvertingImage", "Converting Image: ", "Bild wird konvertiert: ", "Обрабатываем изображение: "},
    {"MsgExistsSkip", "Warning: Destination file already exists. Skip.",
     "Warnung: Die Zieldatei existiert bereits. Übersprungen.", "Замечание: Исходящий файл существует. Пропускаем."},
    {"MsgLoading", "Loading: ", "Wird geladen: ", "Загружаем: "},
    {"MsgAddingEffects", "Adding effects: ", "Effekte werden angewendet: ", "Добавляем эффекты: "},
    {"MsgSaving", "Saving: ", "Wird gespeichert: ", "Сохраняем: "},
    {"MsgExistsOverwrite", "Warning: Destination file already exists. Overwrite.",
     "Warnung: Die Zieldatei existiert bereits. Überschrieben.", "Замечание: Исходящий файл существует. Заменяем."},
    {"MsgDoneDot", "Done.", "Fertig.", "Успешно сохранен"},
    {"MsgErrors", "  Errors: ", "  Fehler: ", "  Ошибок: "},
    {"MsgWarnings", ", Warnings: ", ", Warnungen: ", ", Замечаний: "},
    {"MsgDoneCount", ", Done: ", ", Fertig: ", ", Успешно сохранено: "},
    {"MsgConversionDone", "Conversion Done", "Konvertierung abgeschlossen", "Конвертация выполнена"},
    // The page bracket of the batch's loading step, and a stopped row.
    {"MsgFrame", " [Frame: ", " [Seite: ", " [Фрейм: "},
    {"MsgAborted", "Aborted...", "Abgebrochen...", "Прервано..."},
};

}  // namespace

void TMessageStrings::SetDefaults() {
  for (const TMessage& m : kMessages) FTexts[m.Name] = m.English;
}

void TMessageStrings::SetLanguage(const std::string& language) {
  for (const TMessage& m : kMessages) {
    const char* text = language == LangEnglish ? m.English
                       : language == LangGerman ? m.German
                       : language == LangRussian ? m.Russian
                                                 : nullptr;
    if (text) FTexts[m.Name] = text;
  }
}

const std::string& TMessageStrings::Get(const std::string& name) const {
  static const std::string empty;
  const auto it = FTexts.find(name);
  return it == FTexts.end() ? empty : it->second;
}

std::string ReadUiLanguage() {
  const TIniFile settings = ReadSettings();
  if (!settings.SectionExists("main_window")) return LangEnglish;
  return settings.ReadString("main_window", "AppLang_Caption", "");
}
