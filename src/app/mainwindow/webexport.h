#pragma once
// Save for web and save to text, without any widget: the eight web formats
// with their presets, names and writers, the four text modes, and the steps
// of a save for web (fresh I/O object with the library's defaults, the
// remembered preset, the parameters preview, the name, the write, the new
// preset). The dialogs come in as callbacks.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TIEBitmap;
class TIEImageIO;

struct TWebFormat {
  const char* Command;    // swGIF ...
  const char* Preset;     // file in the settings folder
  uint32_t Pages;         // page set of the parameters preview
  const char* Title;      // of the save dialog
  const char* Extension;  // ".gif"
  const char* Filter;     // "(*.gif) Compurseve GIF|*.gif"
  int32_t FileType;       // the writer
};
const std::vector<TWebFormat>& WebFormats();
const TWebFormat* FindWebFormat(const std::string& command);

// The chosen name with the format's extension appended unless its lower-cased
// extension is already it.
std::string WebTargetName(const std::string& chosen, const std::string& extension);

struct TTextExport {
  const char* Command;  // sw1 ...
  const char* Caption;
  int32_t Mode;         // SaveToText's format
  bool OptionsFormat;   // the image format comes from the Options
};
const std::vector<TTextExport>& TextExports();
const TTextExport* FindTextExport(const std::string& command);
// The image format code of the Options item index (0 for none).
int32_t TextFormatCode(int itemIndex);
// ".txt" appended to a name without extension.
std::string TextTargetName(const std::string& chosen);
// The Options' item of the text export's image format (5, "BMP", when unset).
int StoredTextFormatItem();

struct TWebSaveSteps {
  // The parameters preview over the object (true: confirmed).
  std::function<bool(TIEImageIO&, uint32_t pages)> Preview;
  // The save dialog: the chosen name, "" on Cancel.
  std::function<std::string()> AskName;
  // Asked when the final name exists: true to replace it.
  std::function<bool(const std::string& name)> ConfirmReplace;
};
enum class TWebSaveResult { Saved, Cancelled, Failed };
// Saves image for the web in format; the preset lives in presetFolder.
// Failed: error says why (the image file may be written when only the
// preset failed).
TWebSaveResult SaveForWeb(const TWebFormat& format, TIEBitmap& image, const std::string& presetFolder,
                          const TWebSaveSteps& steps, std::string& written, std::string& error);
