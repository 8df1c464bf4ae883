// The file-type registry and the I/O set-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ieimage/core/iesetup.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/iesetupio.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/layers/ielayers.h"
#include "tempdir.h"
#include "toolrun.h"

namespace io_registry_test {

namespace {

// What one registry entry must show. Readable and Writable stand for whether the entry has a
// ReadProc and a WriteProc, and Pages is a bit mask of parameter dialog pages.
struct TEntry {
  int32_t FileType;
  std::string Description, Extensions;
  uint16_t Pages;
  bool Readable, Writable;
};

}  // namespace

TEST(Registry, BuiltinEntriesInOrder) {
  // The order is that of registration and not of the type numbers: 21 follows 5, and 16 comes
  // before 13. It matters because an extension search takes the first entry that matches.
  const std::vector<TEntry> expected = {
      {1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", 1 << 3, true, true},
      {2, "CompuServe Bitmap", "GIF", 1 << 4, true, true},
      {3, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", 1 << 2, true, true},
      {4, "PaintBrush", "PCX", 1 << 6, true, true},
      {5, "Windows Bitmap", "BMP;DIB;RLE", 1 << 5, true, true},
      {21, "Raw Bitmap", "", 0, true, true},
      {6, "Windows Icon", "ICO", 0, true, true},
      {7, "Windows Cursor", "CUR", 0, true, false},
      {8, "Portable Network Graphics", "PNG", 1 << 7, true, true},
      {28, "DICOM Bitmap", "DCM;DIC;DICOM", 0, true, false},
      {9, "Windows Metafile", "WMF", 0, true, false},
      {10, "Enhanced Windows Metafile", "EMF", 0, true, false},
      {11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", 1 << 8, true, true},
      {12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true, true},
      {16, "Wireless Bitmap", "WBMP", 0, true, true},
      {13, "JPEG2000", "JP2", 1 << 9, true, true},
      {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", 1 << 9, true, true},
      {17, "PostScript Level 2", "PS;EPS", 0, false, true},
      {18, "Adobe PDF", "PDF", 0, false, true},
      {19, "Multipage PCX", "DCX", 0, true, true},
      {20, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", 0, true, false},
      {24, "Photoshop PSD", "PSD", 0, true, true},
      {25, "Vectorial objects", "IEV", 0, true, true},
      {26, "Layers", "LYR", 0, true, true},
      {27, "Layers and objects", "ALL", 0, true, true},
      {29, "Microsoft HD Photo", "WDP;HDP", 0, true, true},  // only where its codec is usable
  };
  const auto& list = IEFileFormats();
  // The optional HD Photo entry is last, so a list of 25 still lines up with the table index by
  // index. The check must stop the test, since a longer list would read past the table.
  ASSERT_TRUE(list.size() == 25 || list.size() == 26) << list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    const TIEFileFormatInfo& e = *list[i];
    SCOPED_TRACE(e.Description);
    EXPECT_EQ(e.FileType, expected[i].FileType);
    EXPECT_EQ(e.Description, expected[i].Description);
    EXPECT_EQ(e.ExtensionList, expected[i].Extensions);
    EXPECT_EQ(e.ParamDialogPages, expected[i].Pages);
    // The procedures are compared only as set or empty; Windows Cursor, for instance, can be read
    // but has no writer.
    EXPECT_EQ(static_cast<bool>(e.ReadProc), expected[i].Readable);
    EXPECT_EQ(static_cast<bool>(e.WriteProc), expected[i].Writable);
    EXPECT_TRUE(e.IsBuiltIn);
    // Sixty-four zero bytes carry no format's signature, so every probe must refuse them. Each
    // entry gets a new stream, so no probe depends on where the one before left the position.
    TMemoryStream s(std::vector<uint8_t>(64, 0));
    EXPECT_FALSE(e.TryProc(s, e.FileType));
  }
  // The extension is known exactly when the optional entry is registered, which ties the two
  // possible list lengths to the lookup.
  EXPECT_EQ(IEExtensionToFileType("hdp") != 0, list.size() == 26);
}

TEST(Registry, Lookups) {
  // Case is ignored and one leading dot is dropped: ".JPG" gives 3, but "..jpg" still has a dot
  // left and gives 0. Empty and unknown extensions give 0 too.
  const std::pair<const char*, int32_t> byExtension[] = {
      {".JPG", 3}, {"jpg", 3}, {"Jpg", 3}, {".tif", 1}, {"pix", 11}, {"raw", 20},
      {"xif", 1},  {".lyr", 26}, {"", 0},   {".", 0},   {"xyz", 0},  {"..jpg", 0},
  };
  for (const auto& [ext, type] : byExtension) EXPECT_EQ(IEExtensionToFileType(ext), type) << ext;
  EXPECT_EQ(IEFindFileFormatInfoByExt(""), nullptr);
  EXPECT_EQ(IEFileFormatExtCount(1), 6);
  // Type 21 is registered with an empty extension list, while type 15 is not registered at all;
  // both count as 0.
  EXPECT_EQ(IEFileFormatExtCount(21), 0);
  EXPECT_EQ(IEFileFormatExtCount(15), 0);
  // The index starts at 0, so 3 is the last of JPG, JPEG, JPE and JIF. An index outside the list
  // gives an empty string.
  EXPECT_EQ(IEFileFormatExt(3, 3), "JIF");
  EXPECT_EQ(IEFileFormatExt(3, 4), "");
  EXPECT_EQ(IEFileFormatExt(3, -1), "");
  EXPECT_EQ(IEFindFileFormatInfo(15), nullptr);
  EXPECT_EQ(IEFindFileFormatInfo(0), nullptr);
  EXPECT_EQ(IEFindFileFormatInfo(8)->Description, "Portable Network Graphics");
}

TEST(Registry, AddRemoveAndFirstMatchWins) {
  auto plugin = std::make_unique<TIEFileFormatInfo>();
  plugin->FileType = 4096;
  plugin->Description = "Test format";
  plugin->ExtensionList = "TST;RAW";
  // The pointer is taken before the move, because the registry owns the entry afterwards. It
  // serves to identify the entry and must not be used once type 4096 is removed.
  TIEFileFormatInfo* added = plugin.get();
  IEAddFileFormat(std::move(plugin));
  EXPECT_EQ(IEFindFileFormatInfo(4096), added);
  EXPECT_EQ(IEExtensionToFileType("tst"), 4096);
  EXPECT_EQ(IEExtensionToFileType("raw"), 20);  // the built-in entry comes first
  IERemoveFileFormat(20);
  EXPECT_EQ(IEFindFileFormatInfo(20), nullptr);
  // With the built-in entry gone, the search reaches the added one, which also lists RAW.
  EXPECT_EQ(IEExtensionToFileType("raw"), 4096);
  // No other entry lists CRW, so that extension is now unknown.
  EXPECT_EQ(IEExtensionToFileType("crw"), 0);
  IERemoveFileFormat(20);  // absent: nothing happens
  IERemoveFileFormat(4096);
  EXPECT_EQ(IEExtensionToFileType("tst"), 0);
  // The registry is shared by the whole test program, so the removed entry has to come back; the
  // caption test below needs type 20 again.
  IERegisterBuiltinFormats();
}

TEST(Registry, GIFFollowsItsLZWHooks) {
  // The entry is fetched once and watched through the same pointer, so the update has to change it
  // in place rather than replace it.
  const TIEFileFormatInfo* gif = IEFindFileFormatInfo(2);
  IEUpdateGIFFormatInfo();
  EXPECT_TRUE(gif->ReadProc && gif->WriteProc);
  // Each direction hangs on its own hook: without the decompressor reading goes away while writing
  // stays.
  IEGIFLZWDecompressHook = nullptr;
  IEUpdateGIFFormatInfo();
  EXPECT_FALSE(gif->ReadProc);
  EXPECT_TRUE(gif->WriteProc);
  IEGIFLZWCompressHook = nullptr;
  IEUpdateGIFFormatInfo();
  EXPECT_FALSE(gif->WriteProc);
  // The hooks are global, so they are set back before the last update; otherwise GIF would stay
  // without its procedures for later tests.
  IEGIFLZWDecompressHook = GIFLZWDecompress;
  IEGIFLZWCompressHook = GIFLZWCompress;
  IEUpdateGIFFormatInfo();
  EXPECT_TRUE(gif->ReadProc && gif->WriteProc);
}

TEST(Registry, CaptionsOfTheParameterRecord) {
  TIEImageIO io;  // sets the library up
  TIOParamsVals p;
  p.FILETYPE = 20;
  // The caption is the description, then the first extension of the list in brackets, then a
  // second pair of brackets that is empty for this record.
  EXPECT_EQ(p.GetFileTypeStr(), "Camera RAW (CRW) ()");
  p.FILETYPE = 26;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // the rest of the caption is left open.
  EXPECT_EQ(p.GetFileTypeStr().rfind("Layers (LYR)", 0), 0u);
  EXPECT_EQ(IEFileTypeCaptionOf(0), "");
}

TEST(Registry, ImageCountByExtension) {
  EXPECT_EQ(IEGetFileImageCount("/nowhere/a.png"), 1);  // no need to open it
  EXPECT_EQ(IEGetFileImageCount("/nowhere/a.xyz"), 0);
  // For types that can hold several images the file must be opened, and a missing one counts as 0
  // instead of raising an error.
  for (const char* missing : {"/nowhere/a.tif", "/nowhere/a.gif", "/nowhere/a.ico", "/nowhere/a.dcx"})
    EXPECT_EQ(IEGetFileImageCount(missing), 0) << missing;
}

// Every multi-image type answers with its own count (DICOM frames: with the
// DICOM reader's tests), made by ImageMagick from three different images.
TEST(Registry, ImageCountOfEveryMultiImageType) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  for (const char* extension : {"tif", "gif", "ico", "dcx"}) {
    SCOPED_TRACE(extension);
    const std::string file = dir.File(std::string("three.") + extension);
    ASSERT_TRUE(Succeeds("convert -size 16x16 xc:red xc:lime xc:blue '" + file + "'"));
    EXPECT_EQ(IEGetFileImageCount(file), 3);
    // The file with one image shows that the count is read from the content and is not a fixed
    // answer for the extension.
    const std::string single = dir.File(std::string("one.") + extension);
    ASSERT_TRUE(Succeeds("convert -size 16x16 xc:red '" + single + "'"));
    EXPECT_EQ(IEGetFileImageCount(single), 1);
  }
}

TEST(IOSetup, StartStateAndTeardown) {
  IEInitialize();
  EXPECT_EQ(IETIFFLZWDecompressHook, &TIFFLZWDecompress);
  EXPECT_EQ(IETIFFLZWCompressHook, &TIFFLZWCompress);
  EXPECT_EQ(IEGIFLZWDecompressHook, &GIFLZWDecompress);
  EXPECT_EQ(IEGIFLZWCompressHook, &GIFLZWCompress);
  EXPECT_TRUE(IELayersBitmapSaver && IELayersBitmapLoader);
  EXPECT_EQ(IEMetafileSizeLimit, 8000);
  EXPECT_FALSE(IERelativeStreamPositions);
  // New records take the library's coders.
  TIOParamsVals p;
  EXPECT_EQ(p.TIFF_LZWDECOMPRESS, &TIFFLZWDecompress);
  EXPECT_EQ(p.GIF_LZWCOMPRESS, &GIFLZWCompress);
  // The missing JPEG entry marks this registry, so a rebuilt one can be told from the old one.
  IERemoveFileFormat(3);
  // Only the last teardown frees the registry; the next use sets up again.
  while (IEInitializeCount() > 1) IEFinalize();
  // One initialization is still open. Had the registry been freed already, this lookup would have
  // set it up again and found the entry.
  EXPECT_EQ(IEFindFileFormatInfo(3), nullptr);
  IEFinalize();
  EXPECT_EQ(IEInitializeCount(), 0);
  // This has to be checked before the next lookup, which sets the library up again and brings the
  // saver back.
  EXPECT_FALSE(IELayersBitmapSaver);
  EXPECT_NE(IEFindFileFormatInfo(3), nullptr);  // set up again on first need, with every built-in entry
  // The lookup alone raised the count from 0 to 1, with no call of IEInitialize here.
  EXPECT_EQ(IEInitializeCount(), 1);
  EXPECT_TRUE(IELayersBitmapSaver);
}

}  // namespace io_registry_test
