#pragma once
// The icon tool's export: one output file per item, either one icon file
// holding the item at every chosen size or one picture of a chosen type at a
// chosen width and height. Names never replace an existing file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "icontool/iconfile.h"
#include "ieimage/proc/ieresample.h"

class TIniFile;

// The output types in list order: extension and list text.
struct TExportType {
  const char* Extension;
  const char* Text;
};
extern const TExportType ExportTypes[9];
// The icon sizes of the size list, in list order.
extern const int ExportIconSizes[9];

struct TExportChoices {
  int Format = 0;            // index into ExportTypes
  bool Transparent = false;  // "Set transparent"
  std::string Size;          // one "0"/"1" per entry of ExportIconSizes
  std::string SavePath;
  int Width = 128, Height = 128;
  uint32_t GradualColor = 0xFFFFFF;  // fill colour of transparent pixels, red in the low byte

  // The checked sizes, in list order (characters beyond the list ignored).
  std::vector<int> CheckedSizes() const;
  // Section "EXPORT" of Options.ini.
  void Read(const TIniFile& ini);
  void Write(TIniFile& ini) const;
};

// folder + the source's name without folder, shortened by the source
// extension's length, "_", the icon index + 1 in at least five digits and the
// output extension; while that file exists "_1", "_2" ... go before the
// extension. The folder must end with "/".
std::string MakeExportFileName(const std::string& folder, const std::string& sourceFileName, int iconIndex,
                               const std::string& outputExtension, const std::string& sourceExtension);

// Icon sources: .exe .dll .ocx .icl .ico .cpl (any letter case).
bool IsIconSource(const std::string& fileName);
// A file whose type the library reads.
bool IsReadablePicture(const std::string& fileName);
bool IsSupportedSourceFile(const std::string& fileName);

// A picture source loaded as a 24-bit picture with its alpha channel and
// parameters; false when it cannot be read.
bool LoadExportPicture(const std::string& fileName, TIconView& view);
// A copy of base for one output: with the transparency treatment when asked
// (every pixel of the bottom-left pixel's colour gets alpha 0 and the fill
// colour, red in the low byte, and the view is written with alpha), then
// resampled to exactly width x height.
void PrepareExportView(const TIconView& base, bool transparent, uint32_t fill, int width, int height,
                       TResampleFilter filter, TIconView& view);

struct TExportReport {
  std::vector<std::string> Written;
  std::vector<std::string> Skipped;  // items that could not be read
  std::string Failure;               // a file that could not be written ends the export
};

// Exports the items (files[i] with iconIndexes[i]). progress(done, total) runs
// before each item.
TExportReport ExportItems(const std::vector<std::string>& files, const std::vector<int>& iconIndexes,
                          const TExportChoices& choices, const std::function<void(int, int)>& progress = {});
