// The reasons of failure messages in the interface language: whole reasons,
// reasons with a name or a number kept inside, reasons inside reasons, the
// system's error texts, and reasons no row knows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/mainwindow/reasons.h"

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
      {"unsupported TIFF sample format (24 bits, format 3)", "nicht unterstütztes TIFF-Sampleformat (24 Bit, Format 3)",
       "неподдерживаемый формат отсчётов TIFF (24 бит, формат 3)"},
      // what the metafile weighing refuses
      {"the metafile has more than 10000 clipping records", "die Metadatei hat mehr als 10000 Datensätze zum Beschneiden",
       "в метафайле больше 10000 записей отсечения"},
      // a worker that its processor-time limit ended
      {"the decoder took more than 1.5 s of processor time", "der Decoder brauchte mehr als 1.5 s Prozessorzeit",
       "декодеру потребовалось больше 1.5 с процессорного времени"},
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

}  // namespace

}  // namespace reasons_test
