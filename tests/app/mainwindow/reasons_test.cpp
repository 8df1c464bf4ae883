// The reasons of failure messages in the interface language: whole reasons,
// reasons with a name or a number kept inside, reasons inside reasons, the
// system's error texts, and reasons no row knows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/mainwindow/reasons.h"
#include "ieimage/codecs/codeccommon.h"

namespace reasons_test {

namespace {

TEST(FailureReasons, ReadInTheInterfaceLanguage) {
  const struct {
    std::string English;
    const char* German;
    const char* Russian;
  } cases[] = {
      {"no scanner found", "kein Scanner gefunden", "сканер не найден"},
      // a name kept, and the device's own reason inside
      {"cannot open scanner \"test:9\": Invalid argument", "Scanner „test:9“ lässt sich nicht öffnen: ungültiges Argument",
       "не удаётся открыть сканер «test:9»: недопустимый аргумент"},
      // two kept parts in order; a kept part is never looked up, even when it reads as a reason
      {"scanner option \"no data\" does not take \"12\"", "die Scanner-Option „no data“ nimmt „12“ nicht an",
       "параметр сканера «no data» не принимает значение «12»"},
      {"scan failed: a colour frame is missing", "Scannen fehlgeschlagen: ein Farbauszug fehlt",
       "сканирование не удалось: не хватает цветового кадра"},
      // a number kept, a reason inside a reason
      {"page 3 cannot be read: the page cannot be read", "Seite 3 lässt sich nicht lesen: die Seite kann nicht gelesen werden",
       "страницу 3 не удаётся прочитать: страницу не удаётся прочитать"},
      // the system's text, whatever language the C library speaks
      {"the image could not be written: " + std::string(strerror(ENOSPC)),
       "das Bild konnte nicht geschrieben werden: Auf dem Gerät ist kein Speicherplatz mehr verfügbar",
       "не удалось записать изображение: на устройстве не осталось свободного места"},
      {"Cannot create file \"/ro/a b.bmp\". " + std::string(strerror(EROFS)),
       "Datei „/ro/a b.bmp“ lässt sich nicht anlegen. Dateisystem nur lesbar",
       "Не удаётся создать файл «/ro/a b.bmp». файловая система доступна только для чтения"},
      // the place of a single kept part may differ between languages
      {"frame.png cannot be read", "frame.png lässt sich nicht lesen", "не удаётся прочитать frame.png"},
      // a desktop tool's name, and its reason
      {"gsettings: no answer within 10 s", "gsettings: keine Antwort innerhalb von 10 s",
       "gsettings: нет ответа в течение 10 с"},
      {"xfconf-query: program not found: xfconf-query", "xfconf-query: Programm nicht gefunden: xfconf-query",
       "xfconf-query: программа не найдена: xfconf-query"},
      // what the decoder host and its plug-ins give for a failed read
      {"not enough memory", "nicht genug Speicher", "недостаточно памяти"},
      {"no space for the decoder's temporary files in TMPDIR",
       "kein Platz für die temporären Dateien des Decoders in TMPDIR", "нет места для временных файлов декодера в TMPDIR"},
      {"the SVG has more than 256 gradient stops", "das SVG hat mehr als 256 Farbverlaufspunkte",
       "в SVG больше 256 точек градиента"},
      {"the SVG has more than 64 KB of text", "das SVG hat mehr als 64 KB Text", "в SVG больше 64 KB текста"},
      // what the HDF checks refuse
      {"the HDF file keeps its picture in another file", "die HDF-Datei hält ihr Bild in einer anderen Datei",
       "HDF-файл хранит своё изображение в другом файле"},
      {"the HDF palette holds 3 of its 768 bytes", "die HDF-Palette enthält 3 ihrer 768 Bytes",
       "палитра HDF содержит 3 из своих 768 байт"},
      // what a reader names of a form it does not read
      {"DICOM transfer syntax JPEG-LS is not read", "die DICOM-Transfersyntax JPEG-LS wird nicht gelesen",
       "синтаксис передачи DICOM JPEG-LS не поддерживается"},
      {"Invalid color format in PCX file.", "Ungültiges Farbformat in der PCX-Datei.",
       "Недопустимый формат цвета в файле PCX."},
      {"unsupported TIFF sample format (24 bits, format 3)", "nicht unterstütztes TIFF-Sampleformat (24 Bit, Format 3)",
       "неподдерживаемый формат отсчётов TIFF (24 бит, формат 3)"},
      // what the metafile weighing refuses
      {"the metafile has more than 10000 clipping records", "die Metadatei hat mehr als 10000 Datensätze zum Beschneiden",
       "в метафайле больше 10000 записей отсечения"},
      // a worker that its processor-time limit ended
      {"the decoder took more than 1.5 s of processor time", "der Decoder brauchte mehr als 1.5 s Prozessorzeit",
       "декодеру потребовалось больше 1.5 с процессорного времени"},
      // a worker or its server that another process killed
      {"the decoder was killed (signal 9)", "der Decoder wurde beendet (Signal 9)",
       "декодер был принудительно завершён (сигнал 9)"},
      {"the decoder host was killed (signal 9)", "der Decoder-Prozess wurde beendet (Signal 9)",
       "процесс декодирования был принудительно завершён (сигнал 9)"},
      {"videos cannot be read: ffprobe cannot be run (package ffmpeg)",
       "Videodateien lassen sich nicht lesen: ffprobe lässt sich nicht ausführen (Paket ffmpeg)",
       "видео не удаётся прочитать: не удаётся запустить ffprobe (пакет ffmpeg)"},
      // what a load kept of a picture cut short, a reason inside a reason
      {"damaged: the file ends before its picture does; rows 1 to 12 of 40 were read, the rest is gray",
       "beschädigt: die Datei endet vor ihrem Bild; die Zeilen 1 bis 12 von 40 wurden gelesen, der Rest ist grau",
       "повреждён: файл заканчивается раньше изображения; прочитаны строки с 1 по 12 из 40, остальное серое"},
      // what no row knows (a tool's own words) stays as it came
      {"No such schema “org.gnome.desktop.background”", "No such schema “org.gnome.desktop.background”",
       "No such schema “org.gnome.desktop.background”"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.English);
    EXPECT_EQ(ReasonText(c.English, "English"), c.English);
    EXPECT_EQ(ReasonText(c.English, "Deutsch"), c.German);
    EXPECT_EQ(ReasonText(c.English, "Russian"), c.Russian);
    EXPECT_EQ(ReasonText(c.English, "Klingon"), c.English);  // an unknown language value reads English
  }
}

// Words of text made of Latin letters (lower case), and whether each was
// written all in capitals (a format's or a program's name: "SVG", "TMPDIR");
// a row's places of parts ("{}", "{r}") are no words.
std::vector<std::pair<std::string, bool>> LatinWords(const std::string& row) {
  std::vector<std::pair<std::string, bool>> words;
  static const std::regex word("[A-Za-z]+"), place(R"(\{r?\})");
  const std::string text = std::regex_replace(row, place, " ");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
    std::string w = it->str();
    const bool name = w.size() > 1 && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    words.emplace_back(w, name);
  }
  return words;
}

// Every reason and every note the readers give, in German and Russian, holds
// no English word: of the words of the English texts only names in capitals
// stay, and in German the words the two languages share. A row keeps its
// parts in every language.
TEST(FailureReasons, EveryReasonAndNoteIsWholeInEachLanguage) {
  const std::vector<std::vector<std::string>> rows = ReasonTableRows();
  ASSERT_GT(rows.size(), 50u);
  std::set<std::string> english;
  for (const auto& row : rows)
    for (const auto& [w, name] : LatinWords(row[0])) english.insert(w);
  // German words spelt as English ones.
  const std::set<std::string> shared = {"scanner", "scan", "option", "argument", "format", "decoder", "text",
                                        "rest", "in", "an", "s", "x", "pixel", "palette", "bytes", "signal"};
  // Names written in small letters (a compression's).
  const std::set<std::string> names = {"szip"};
  const auto check = [&](const std::string& text, int column) {
    for (const auto& [w, name] : LatinWords(text)) {
      if (name || w == "x" || names.count(w) || !english.count(w)) continue;
      EXPECT_TRUE(column == 1 && shared.count(w)) << (column == 1 ? "German" : "Russian") << ": \"" << w << "\" in " << text;
    }
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    for (int column : {1, 2}) {
      check(row[column], column);
      for (const char* part : {"{}", "{r}"}) {
        const auto count = [&](const std::string& t) {
          size_t n = 0;
          for (size_t at = t.find(part); at != std::string::npos; at = t.find(part, at + 1)) ++n;
          return n;
        };
        EXPECT_EQ(count(row[column]), count(row[0])) << row[column];
      }
    }
  }
  // The notes of pictures kept of files cut short, as the readers make them.
  const std::vector<std::string> notes = {
      IECodecCutNote(true, 1, 237, 480),   IECodecCutNote(false, 12, 30, 480), IECodecCutNote(true, 0, 0, 480),
      IECodecCutNote(true, 1, 0, 480),     IECodecCutRowsNote(true, 3, 10, false),
  };
  for (const std::string& note : notes) {
    SCOPED_TRACE(note);
    for (int column : {1, 2}) {
      const std::string shown = ReasonText("damaged: " + note, column == 1 ? "Deutsch" : "Russian");
      EXPECT_NE(shown, "damaged: " + note);
      check(shown, column);
    }
  }
  EXPECT_EQ(ReasonText("damaged: " + IECodecCutNote(true, 1, 237, 480), "Deutsch"),
            "beschädigt: die Datei endet vor ihrem Bild; die Zeilen 1 bis 237 von 480 wurden gelesen, der Rest ist leer");
  EXPECT_EQ(ReasonText("damaged: " + IECodecCutNote(true, 1, 237, 480), "Russian"),
            "повреждён: файл заканчивается раньше изображения; прочитаны строки с 1 по 237 из 480, остальное пустое");
}

}  // namespace

}  // namespace reasons_test
