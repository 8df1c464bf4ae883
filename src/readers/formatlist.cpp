/*
 * Keeps the table of file extensions and the graphic classes that read them, and passes
 * registrations on to a TPictureRegistry. Each extension entry points to the class entry that owns
 * it, and the class entry counts those extensions in UseCount; when the count reaches zero the
 * class entry is removed. FileFormatList is the way in: its first call runs ReadersStartup, which
 * registers the platform pictures, the pictures of other modules and then the rows of
 * GraphicKitFormatRows, and later calls return the same list.
 */
#include "readers/formatlist.h"

#include <algorithm>
#include <mutex>

#include "ieimage/core/ieutils.h"
#include "readers/platformgraphics.h"

// Graphic-class readers, first group.
#include "readers/cut.h"
#include "readers/pcd.h"
#include "readers/psd.h"
#include "readers/psp.h"
#include "readers/rla.h"
#include "readers/sgi.h"

// Graphic-class readers, second group.
#include "readers/mngimage.h"
#include "readers/pcxgraphic.h"
#include "readers/pnggraphic.h"
#include "readers/ppmgraphic.h"
#include "readers/targagraphic.h"
#include "readers/tiffgraphic.h"

void TFileFormatList::Clear() {
  // The registry is told first, since the class references are read from the entries that the next
  // line destroys.
  for (const auto& c : FClasses) FRegistry.UnregisterGraphicClass(c->ClassRef);
  FClasses.clear();
  FExtensions.clear();
}

int TFileFormatList::FindExtension(const std::string& extension) const {
  if (extension.empty()) return -1;
  const std::string wanted = IELowerCase(extension);
  for (size_t i = 0; i < FExtensions.size(); ++i)
    if (IELowerCase(FExtensions[i]->Ext) == wanted) return static_cast<int>(i);
  return -1;
}

int TFileFormatList::FindGraphicClass(TGraphicClassRef graphicClass) const {
  for (size_t i = 0; i < FClasses.size(); ++i)
    if (FClasses[i]->ClassRef == graphicClass) return static_cast<int>(i);
  return -1;
}

TFileFormatList::TClassEntry* TFileFormatList::AttachTo(TGraphicClassRef graphicClass, const std::string& common) {
  const int c = FindGraphicClass(graphicClass);
  TClassEntry* entry;
  if (c == -1) {
    // Entries live in unique_ptrs, so the pointers that extensions hold as Owner stay valid while
    // FClasses grows or loses other entries.
    FClasses.push_back(std::make_unique<TClassEntry>());
    entry = FClasses.back().get();
    entry->ClassRef = graphicClass;
  } else {
    entry = FClasses[static_cast<size_t>(c)].get();
  }
  if (!common.empty()) entry->CommonText = common;
  // Each call stands for one extension, and the caller must store the returned entry as that
  // extension's Owner, or the count no longer matches.
  ++entry->UseCount;
  return entry;
}

void TFileFormatList::RemoveClassEntry(TClassEntry* entry) {
  std::erase_if(FClasses, [&](const std::unique_ptr<TClassEntry>& c) { return c.get() == entry; });
}

void TFileFormatList::RegisterFileFormat(const std::string& extension, const std::string& common,
                                         const std::string& individual, TFileKinds kinds, bool replace,
                                         TGraphicClassRef graphicClass) {
  if (extension.empty()) return;
  const int i = FindExtension(extension);
  TClassEntry* owner;
  if (i == -1) {
    auto entry = std::make_unique<TExtensionEntry>();
    entry->Ext = extension;
    entry->OwnText = individual;
    entry->Kinds = kinds;
    owner = entry->Owner = AttachTo(graphicClass, common);
    FExtensions.push_back(std::move(entry));
  } else {
    if (!replace) RaiseInvalidGraphicFmt(gs::RegisterTwice, extension);
    TExtensionEntry& entry = *FExtensions[static_cast<size_t>(i)];
    if (entry.Owner->ClassRef != graphicClass) {
      // The extension moves to another class: the new owner gains a use, the old one loses one,
      // and an old class left with no extension drops out of FClasses.
      TClassEntry* old = entry.Owner;
      entry.Owner = AttachTo(graphicClass, common);
      if (--old->UseCount <= 0) RemoveClassEntry(old);
    }
    owner = entry.Owner;
  }
  // Without a text of its own an extension gets the common text of its class: vst passes two empty
  // strings and is registered as "Truevision images", which the win row stored before it. The row
  // that carries a class's common text therefore has to come first.
  FRegistry.RegisterFileFormat(extension, individual.empty() ? owner->CommonText : individual, graphicClass);
}

void TFileFormatList::UnregisterFileFormat(const std::string& extension, TGraphicClassRef graphicClass) {
  // A given extension decides alone and graphicClass is not looked at; an unknown one is ignored.
  // With an empty extension the whole class goes, and an unknown class raises.
  if (!extension.empty()) {
    const int i = FindExtension(extension);
    if (i == -1) return;
    TClassEntry* owner = FExtensions[static_cast<size_t>(i)]->Owner;
    if (--owner->UseCount <= 0) {
      // This call reads owner->ClassRef, so it has to come before the entry is destroyed.
      FRegistry.UnregisterGraphicClass(owner->ClassRef);
      RemoveClassEntry(owner);
    }
    FExtensions.erase(FExtensions.begin() + i);
    return;
  }
  const int c = FindGraphicClass(graphicClass);
  if (c == -1) throw EListError("List index out of bounds (-1)");
  TClassEntry* entry = FClasses[static_cast<size_t>(c)].get();
  // Running from the end keeps the indexes still to be visited valid after an erase, and the loop
  // stops early once UseCount says that no extension of the class is left.
  for (size_t k = FExtensions.size(); k-- > 0 && entry->UseCount > 0;)
    if (FExtensions[k]->Owner == entry) {
      --entry->UseCount;
      FExtensions.erase(FExtensions.begin() + static_cast<std::ptrdiff_t>(k));
    }
  RemoveClassEntry(entry);
  FRegistry.UnregisterGraphicClass(graphicClass);
}

const std::vector<TFileFormatRow>& GraphicKitFormatRows() {
  // Built once, on the first call. The order is the order of registration, and extensions must be
  // unique because RegisterGraphicKitFormats registers them without leave to replace.
  static const std::vector<TFileFormatRow> rows = {
      {"bmp", GraphicClassOf<TPlatformBitmapGraphic>(), "Windows bitmaps", "", ffRaster},
      {"ico", GraphicClassOf<TPlatformIconGraphic>(), "Windows icons", "", ffRaster},
      {"wmf", GraphicClassOf<TPlatformMetafileGraphic>(), "Windows metafiles", "", ffVector},
      {"emf", GraphicClassOf<TPlatformMetafileGraphic>(), "Windows metafiles", "Windows enhanced meta files", ffVector},
      {"rle", GraphicClassOf<TPlatformBitmapGraphic>(), "Windows bitmaps", "Run length encoded Windows bitmaps",
       ffRaster},
      {"dib", GraphicClassOf<TPlatformBitmapGraphic>(), "", "Device independant Windows bitmaps", ffRaster},

      // Truevision
      {"win", GraphicClassOf<TTargaGraphic>(), "Truevision images", "", ffRaster},
      {"vst", GraphicClassOf<TTargaGraphic>(), "", "", ffRaster},
      {"vda", GraphicClassOf<TTargaGraphic>(), "", "", ffRaster},
      {"tga", GraphicClassOf<TTargaGraphic>(), "", "", ffRaster},
      {"icb", GraphicClassOf<TTargaGraphic>(), "", "", ffRaster},

      // TIFF and EPS
      {"tiff", GraphicClassOf<TTIFFGraphic>(), "Tagged image file format images", "Macintosh TIFF images",
       ffMultiImage | ffRaster},
      {"tif", GraphicClassOf<TTIFFGraphic>(), "", "PC TIF images", ffMultiImage | ffRaster},
      {"fax", GraphicClassOf<TTIFFGraphic>(), "", "GFI fax images", ffMultiImage | ffRaster},
      {"eps", GraphicClassOf<TEPSGraphic>(), "Encapsulated Postscript images", "", ffRaster},

      // PCX
      {"pcx", GraphicClassOf<TPCXGraphic>(), "ZSoft Paintbrush images", "", ffRaster},
      {"pcc", GraphicClassOf<TPCXGraphic>(), "", "", ffRaster},
      {"scr", GraphicClassOf<TPCXGraphic>(), "", "Word 5.x screen capture images", ffRaster},

      // RLA
      {"rpf", GraphicClassOf<TRLAGraphic>(), "Alias/Wavefront images", "", ffRaster},
      {"rla", GraphicClassOf<TRLAGraphic>(), "", "", ffRaster},

      // SGI
      {"sgi", GraphicClassOf<TSGIGraphic>(), "SGI images", "SGI true color images", ffRaster},
      {"rgba", GraphicClassOf<TSGIGraphic>(), "", "SGI true color images with alpha", ffRaster},
      {"rgb", GraphicClassOf<TSGIGraphic>(), "", "SGI true color images", ffRaster},
      {"bw", GraphicClassOf<TSGIGraphic>(), "", "SGI black/white images", ffRaster},

      // Photoshop
      {"psd", GraphicClassOf<TPSDGraphic>(), "Photoshop images", "", ffLayered | ffRaster},
      {"pdd", GraphicClassOf<TPSDGraphic>(), "", "", ffLayered | ffRaster},

      // Portable maps
      {"ppm", GraphicClassOf<TPPMGraphic>(), "Portable map images", "Portable pixel map images", ffRaster},
      {"pgm", GraphicClassOf<TPPMGraphic>(), "", "Portable gray map images", ffRaster},
      {"pbm", GraphicClassOf<TPPMGraphic>(), "", "Portable bitmap images", ffRaster},

      // Autodesk
      {"cel", GraphicClassOf<TAutodeskGraphic>(), "Autodesk images", "", ffRaster},
      {"pic", GraphicClassOf<TAutodeskGraphic>(), "Autodesk images", "", ffRaster},

      // Photo CD
      {"pcd", GraphicClassOf<TPCDGraphic>(), "Kodak Photo-CD images", "", ffRaster},

      // Dr. Halo
      {"cut", GraphicClassOf<TCUTGraphic>(), "Dr. Halo images", "", ffRaster},

      // Paint Shop Pro
      {"psp", GraphicClassOf<TPSPGraphic>(), "Paintshop Pro images", "", ffRaster | ffVector},

      // PNG
      {"png", GraphicClassOf<TPNGGraphic>(), "Portable network graphic images", "", ffRaster},

  };
  return rows;
}

void RegisterGraphicKitFormats(TFileFormatList& list) {
  // replace is false, so running this twice on one list is refused at the first row.
  for (const TFileFormatRow& row : GraphicKitFormatRows())
    list.RegisterFileFormat(row.Extension, row.Common, row.Individual, row.Kinds, false, row.Class);
}

namespace {
std::once_flag gStartup;
// Hands out the list without filling it, so that ReadersStartup can reach it while startup is
// still running.
TFileFormatList& FormatListStorage() {
  static TFileFormatList list(TPictureRegistry::Instance());
  return list;
}
}  // namespace

void ReadersStartup() {
  // Concurrent first callers wait until the one running the steps is done. If a step throws, the
  // flag stays unset and the next call starts again from the top.
  std::call_once(gStartup, [] {
    TPictureRegistry& registry = TPictureRegistry::Instance();
    RegisterPlatformPictures(registry);
    // Pictures of their own modules (each adds its extensions here, in turn).
    RegisterNGPictures(registry);
    RegisterWBMPPicture(registry);
    RegisterJPEGPicture(registry);
    // FormatListStorage is used here because FileFormatList would call ReadersStartup again and
    // enter call_once on the same flag from inside it, which can deadlock.
    RegisterGraphicKitFormats(FormatListStorage());
  });
}

TFileFormatList& FileFormatList() {
  ReadersStartup();
  return FormatListStorage();
}
