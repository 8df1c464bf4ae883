/*
 * Turns the stored values of the output options form into the writer fields of one parameter
 * record. ApplyFormatOptions picks a single branch by the extension, and the helpers around it map
 * item indexes to codes, sample layouts and page sizes. The form's values may be missing or out of
 * range, so an index is checked against its table or clamped before use. Where a choice is
 * invalid, some fields fall back to a fixed code while others keep what the record already held,
 * so the record's earlier content matters.
 */
#include "app/common/formatoptions.h"

#include <algorithm>
#include <initializer_list>

#include "app/common/imagecompose.h"
#include "app/common/outputsave.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ioparams.h"
#include "platform/formstorage.h"

namespace {

// The clamp is applied after the default has been filled in, so def must itself lie within lo to
// hi to come through unchanged. A quality of 250 with the range 0 to 100 gives 100.
int32_t Clamped(const TFormValues& v, const char* key, int32_t lo, int32_t hi, int32_t def) {
  return std::clamp(v.IntOfText(key, def), lo, hi);
}

uint8_t TiffCompressionCode(int32_t item) {
  // The codes have a gap after 5, so the item is not the code from there on: item 5 gives 5, but
  // item 6 gives 7 and item 8 gives 9.
  static const uint8_t kCodes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9};
  return item >= 0 && item < 9 ? kCodes[item] : 0;
}

// "Keep EXIF/IPTC data" off: none of the source's metadata is written, in a
// JPEG none of its markers: no EXIF, IPTC, XMP, colour profile or comment.
void DropMetadata(TIOParamsVals& p) {
  p.IPTC_RECORDS.Clear();
  p.JPEG_MARKERS.Clear();
  p.EXIF_HASEXIF = false;
  p.XMP_INFO.clear();
  p.ICC_INPUT.reset();
}

void PaperOf(const TFormValues& f, int32_t& width, int32_t& height) {
  const int32_t paper = f.Int("pdf_papersize_ItemIndex");
  // An early return leaves both references as the caller passed them, so the record's former paper
  // size stays.
  if (paper < 0 || paper >= BatchPaperCount) return;
  width = BatchPaperSizes[paper].Width;
  height = BatchPaperSizes[paper].Height;
}

}  // namespace

uint8_t PSCompressionCode(int32_t item) {
  static const uint8_t kCodes[] = {0, 2, 1, 3};  // RLE, G3 two-dimensional, G4, JPEG
  return item >= 0 && item < 4 ? kCodes[item] : 0;
}

// The shift by one also applies to the fallback: items 0 to 3 give 1, 3, 2 and 4, and an item
// outside the list gives 1, not 0.
uint8_t PDFCompressionCode(int32_t item) { return static_cast<uint8_t>(PSCompressionCode(item) + 1); }

void PDFPaperSize(const TFormValues& f, int imageWidth, int imageHeight, int32_t& width, int32_t& height) {
  // "Actual size" counts only when "custom size" is ticked too; without the latter the paper table
  // decides alone.
  if (!f.Bool("pdf_customsize_Checked")) return PaperOf(f, width, height);
  if (f.Bool("pdf_actsize_Checked")) {
    width = imageWidth;
    height = imageHeight;
  } else {
    width = Clamped(f, "Edit20_Text", 0, 32000, 1024);
    height = Clamped(f, "Edit21_Text", 0, 32000, 768);
  }
}

// Extensions are compared exactly, so an upper case one would match no branch and leave the record
// unchanged. The image's width and height matter only to the PostScript and PDF pages.
void ApplyFormatOptions(TIOParamsVals& p, const std::string& e, const TFormValues& f, int width, int height,
                        TFormatRules rules) {
  if (e == ".bmp" || e == ".dib" || e == ".rle") {
    p.BMP_COMPRESSION = static_cast<uint8_t>(f.Int("RadioGroup3_ItemIndex") == 1);
    // Each pair is bits per sample, then samples: item 3 means 3 samples of 5 bits, 15 bits a
    // pixel, and item 4 means 24.
    SetSampleColors(p, f.Int("RadioGroup4_ItemIndex"), {{1, 1}, {4, 1}, {8, 1}, {5, 3}, {8, 3}});
    // The first two items are swapped against their codes: item 0 stores 1 and item 1 stores 0. An
    // item outside the table keeps the record's version.
    static const uint8_t kVersions[] = {1, 0, 2, 3};
    const int32_t version = f.Int("RadioGroup5_ItemIndex");
    if (version >= 0 && version < 4) p.BMP_VERSION = kVersions[version];
  } else if (e == ".gif") {
    p.SAMPLESPERPIXEL = 1;
    // The list starts at 1 bit, so item 0 gives 1 and item 7 gives 8; with nothing selected (-1)
    // the sum is 0 and the clamp raises it to 1.
    p.BITSPERSAMPLE = std::clamp(f.Int("RadioGroup6_ItemIndex") + 1, 1, 8);
    p.GIF_INTERLACED = f.Bool("CheckBox5_Checked");
    p.GIF_TRANSPARENT = f.Bool("CheckBox4_Checked");
    // The stored colour has red in its low byte, while TRGB begins with blue; 0x0000FF has to
    // become red 255, which ColorToRGB sees to.
    p.GIF_TRANSPCOLOR = ColorToRGB(static_cast<uint32_t>(f.Int("color2_SelectedColor")));
    p.GIF_VERSION = f.Int("RadioGroup7_ItemIndex") == 0 ? "GIF87a" : "GIF89a";
  } else if (e == ".jpg" || e == ".jpeg") {
    p.BITSPERSAMPLE = 8;
    p.SAMPLESPERPIXEL = 3;
    p.JPEG_QUALITY = Clamped(f, "Edit4_Text", 0, 100, 75);
    p.JPEG_COLORSPACE = f.Bool("CheckBox10_Checked") ? 1 : 2;
    p.JPEG_DCTMETHOD = static_cast<uint8_t>(std::clamp(f.Int("RadioGroup2_ItemIndex"), 0, 2));
    p.JPEG_OPTIMALHUFFMAN = f.Bool("CheckBox2_Checked");
    p.JPEG_SMOOTH = Clamped(f, "Edit5_Text", 0, 100, 0);
    p.JPEG_PROGRESSIVE = f.Bool("CheckBox3_Checked");
    // Metadata already in the record stays unless it is dropped here; of the formats below, only
    // TIFF has a similar switch.
    if (!f.Bool("exif_Checked")) DropMetadata(p);
  } else if (e == ".tif" || e == ".tiff") {
    if (!f.Bool("exif2_Checked")) DropMetadata(p);
    p.TIFF_COMPRESSION = TiffCompressionCode(f.Int("TIFFCom_ItemIndex"));
    const int32_t photometric = f.Int("TIFFPho_ItemIndex");
    if (photometric >= 0 && photometric <= 7) p.TIFF_PHOTOMETINTEPRET = static_cast<uint8_t>(photometric);
    // Photometric 5 needs four samples per pixel, so it overrides the colour item; the other
    // values, even those outside 0 to 7, use the colour list.
    if (photometric == 5) SetSampleColors(p, 0, {{8, 4}});
    else SetSampleColors(p, f.Int("TIFFCol_ItemIndex"), {{1, 1}, {4, 1}, {8, 1}, {16, 1}, {8, 3}});
  } else if (e == ".png") {
    p.PNG_COMPRESSION = std::clamp(f.Int("RadioGroup11_ItemIndex"), 0, 9);
    p.PNG_INTERLACED = f.Bool("CheckBox6_Checked");
    SetSampleColors(p, f.Int("RadioGroup12_ItemIndex"), {{1, 1}, {8, 1}, {8, 3}});
    p.PNG_FILTER = static_cast<uint8_t>(std::clamp(f.Int("RadioGroup10_ItemIndex"), 0, 2));
    p.PNG_BACKGROUND = ColorToRGB(static_cast<uint32_t>(f.Int("color1_SelectedColor")));
  } else if (e == ".pcx" || e == ".pcc") {
    p.PCX_COMPRESSION = static_cast<uint8_t>(f.Int("RadioGroup13_ItemIndex") == 1);
    SetSampleColors(p, f.Int("RadioGroup14_ItemIndex"), {{1, 1}, {4, 1}, {8, 1}, {8, 3}});
  } else if (e == ".tga") {
    p.TGA_COMPRESSED = f.Int("RadioGroup16_ItemIndex") == 1;
    SetSampleColors(p, f.Int("RadioGroup15_ItemIndex"), {{1, 1}, {8, 1}, {8, 3}});
  } else if (e == ".ico") {
    static const int32_t kBits[] = {4, 8, 32};
    static const int32_t kSizes[] = {16, 32, 48, 64, 72, 120};
    const int32_t colors = f.Int("ICO_colors_ItemIndex"), size = f.Int("ICO_size_ItemIndex");
    // Only the first entry of each icon array is set, and an item outside its list keeps what that
    // entry held.
    if (colors >= 0 && colors <= 2) p.ICO_IMAGEBITS[0] = kBits[colors];
    if (size >= 0 && size <= 5) p.ICO_IMAGESIZES[0] = {kSizes[size], kSizes[size]};
  } else if (e == ".jp2" || e == ".j2k") {
    p.J2000_COLORSPACE = static_cast<uint8_t>(std::clamp(f.Int("jp2metric_ItemIndex"), 0, 1));
    // This conversion can raise, by which time the colour space above has already been stored.
    p.J2000_RATE = f.Real("jp2rate_Text");
  } else if (e == ".ps" || e == ".eps") {
    p.PS_COMPRESSION = PSCompressionCode(f.Int("pdf_compression_ItemIndex"));
    // The same values can give two pages: with "actual size" ticked and "custom size" not, the
    // batch takes the paper table and Convert takes the image's size.
    if (rules == TFormatRules::Batch) {
      PDFPaperSize(f, width, height, p.PS_PAPERWIDTH, p.PS_PAPERHEIGHT);
    } else if (f.Bool("pdf_actsize_Checked")) {
      p.PS_PAPERWIDTH = width;
      p.PS_PAPERHEIGHT = height;
    } else {
      PaperOf(f, p.PS_PAPERWIDTH, p.PS_PAPERHEIGHT);
    }
    // The title becomes a comment line of the document: a line break in it
    // would start a line of PostScript.
    p.PS_TITLE = IERemoveControlChars(f.Text("pdf_title_Text"));
  } else if (e == ".pdf") {
    p.PDF_COMPRESSION = PDFCompressionCode(f.Int("pdf_compression_ItemIndex"));
    PDFPaperSize(f, width, height, p.PDF_PAPERWIDTH, p.PDF_PAPERHEIGHT);
    p.PDF_TITLE = f.Text("pdf_title_Text");
    if (rules == TFormatRules::Convert) {
      p.PDF_AUTHOR = f.Text("pdf_author_Text");
      p.PDF_CREATOR = f.Text("pdf_creator_Text");
      p.PDF_KEYWORDS = f.Text("pdf_keywords_Text");
      p.PDF_PRODUCER = f.Text("pdf_producer_Text");
      p.PDF_SUBJECT = f.Text("pdf_subject_Text");
    }
  }
}

void SetSampleColors(TIOParamsVals& p, int32_t index, std::initializer_list<TSampleColors> table) {
  // The table is read through a plain pointer without a bounds check of its own, so this test must
  // come first. Bits and samples change together or not at all.
  if (index < 0 || index >= static_cast<int32_t>(table.size())) return;
  p.BITSPERSAMPLE = table.begin()[index].Bits;
  p.SAMPLESPERPIXEL = table.begin()[index].Samples;
}
