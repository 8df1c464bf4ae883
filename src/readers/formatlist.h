#pragma once
// TFileFormatList: the graphic-class family's bookkeeping of its extensions
// on top of the picture registry (a class entry per class with its common
// description and use count, an extension entry per extension).
//
// ReadersStartup() fills the program's picture registry once, in this order:
// the pictures of the imaging library (bmp, ico, metafiles, png), the JPEG and
// WBMP pictures, then the format list's rows (formatlist.cpp), so that its
// classes win for its extensions ("png" ends at the family's PNG reader).
// Call it before the first lookup; further calls do nothing.
#include <memory>
#include <string>
#include <vector>

#include "readers/graphic.h"
#include "readers/graphickit.h"

class TFileFormatList {
public:
  struct TClassEntry {
    TGraphicClassRef ClassRef = nullptr;
    std::string CommonText;
    int32_t UseCount = 0;
  };
  struct TExtensionEntry {
    std::string Ext;
    std::string OwnText;
    TFileKinds Kinds = 0;
    TClassEntry* Owner = nullptr;
  };

  explicit TFileFormatList(TPictureRegistry& registry) : FRegistry(registry) {}
  ~TFileFormatList() { Clear(); }
  TFileFormatList(const TFileFormatList&) = delete;
  TFileFormatList& operator=(const TFileFormatList&) = delete;

  // Unregisters every class from the registry and empties both lists.
  void Clear();
  // Index of the extension (any case), -1 when none or empty.
  int FindExtension(const std::string& extension) const;
  int FindGraphicClass(TGraphicClassRef graphicClass) const;
  // Raises EInvalidGraphic "Attempt to register %s twice." for a registered
  // extension unless replace; registers the extension with the registry.
  void RegisterFileFormat(const std::string& extension, const std::string& common, const std::string& individual,
                          TFileKinds kinds, bool replace, TGraphicClassRef graphicClass);
  // One extension, or (empty extension) the whole class (EListError for a
  // class never registered).
  void UnregisterFileFormat(const std::string& extension, TGraphicClassRef graphicClass);

  int ExtensionCount() const { return static_cast<int>(FExtensions.size()); }
  const TExtensionEntry& Extension(int i) const { return *FExtensions.at(static_cast<size_t>(i)); }
  int ClassCount() const { return static_cast<int>(FClasses.size()); }
  const TClassEntry& ClassEntry(int i) const { return *FClasses.at(static_cast<size_t>(i)); }

private:
  TClassEntry* AttachTo(TGraphicClassRef graphicClass, const std::string& common);
  void RemoveClassEntry(TClassEntry* entry);
  TPictureRegistry& FRegistry;
  std::vector<std::unique_ptr<TClassEntry>> FClasses;
  std::vector<std::unique_ptr<TExtensionEntry>> FExtensions;
};

// One row of the family's registrations.
struct TFileFormatRow {
  const char* Extension;
  TGraphicClassRef Class;
  const char* Common;
  const char* Individual;
  TFileKinds Kinds;
};
// The family's rows, in registration order.
const std::vector<TFileFormatRow>& GraphicKitFormatRows();

// Registers the rows with the list (Replace false).
void RegisterGraphicKitFormats(TFileFormatList& list);

// Fills the program's picture registry once (see above).
void ReadersStartup();
// The program's format list (after ReadersStartup).
TFileFormatList& FileFormatList();
