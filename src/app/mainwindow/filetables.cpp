/*
 * Holds the static tables behind the file dialogs and folder browsing, with small lookups over
 * them. The open filters are plain text pairs that QtNameFilter turns into the form Qt expects.
 * The save types are derived once from the batch output table and then fetched by 1-based
 * position. The browsing extensions are a set of their own, so a new file type has to be entered
 * there as well as in the filters.
 */
#include "app/mainwindow/filetables.h"

#include <algorithm>
#include <set>

#include "app/batch/batchsettings.h"

// The masks do the filtering; the extensions inside a label are display text and may differ, as
// with JPEG, whose masks also take *.j. The array size is fixed by OpenFilterCount: an entry too
// many does not compile, while one too few leaves null pointers at the end, which QtNameFilter
// would turn into strings. Change the constant together with the list.
const TOpenFilter OpenFilters[OpenFilterCount] = {
    {"Common Graphic Files", "*.bmp;*.jpg;*.jpeg;*.gif;*.png;*.tif;*.tiff;*.pcx;*.psd;*.psp;*.wmf;*.emf;*.tga;*.rla;*.rpf;*.ppm;*.pbm;*.pgm;*.rle;*.j2k;*.dib;*.jng;*.mng;*.jp2;*.ico;*.dcx;*.pdf;*.eps;*.ps;*.epi;*.ai;*.arw;*.bay;*.bmq;*.cr2;*.crw;*.cs1;*.dc2;*.dcr;*.dng;*.erf;*.fff;*.hdr;*.ia;*.k25;*.kc2;*.kdc;*.mdc;*.mos;*.mrw;*.nef;*.orf;*.pef;*.pxn;*.raf;*.raw;*.rdc;*.sr2;*.srf;*.sti;*.x3f;*.hdf;*.fpx"},
    {"Windows or OS/2 Bitmaps (*.bmp,*.rle,*.dib,*.rl4,*.rl8,*.sys)", "*.bmp;*.rle;*.dib;*.rl4;*.rl8;*.sys"},
    {"Compurseve GIF (*.gif,*.giff)", "*.gif;*.giff"},
    {"JPEG - Files (*.jpg,*.jpeg,*.jpe,*.jif,*.jfif,*.jfi,*.thm)", "*.jpg;*.jpeg;*.jpe;*.jif;*.jfif;*.jfi;*.thm;*.j"},
    {"Portable Network Graphics (*.png,*.jng,*.mng)", "*.png;*.jng;*.mng"},
    {"Tagged Image File Format (*.tif,*.tiff,*.fax,*.g3f,*.g3n,*.tim,*.g3,*.xif)", "*.tif;*.tiff;*.fax;*.g3f;*.g3n;*.tim;*.g3;*.xif"},
    {"TrueVision Targa (*.tga,*.targa,*.tar,*.afi,*.pix,*.bpx)", "*.tga;*.targa;*.tar;*.afi;*.pix;*.bpx"},
    {"Adobe Photoshop (*.psd,*.pdd) ", "*.psd;*.pdd"},
    {"Kodak Photo CD (*.pcd)", "*.pcd"},
    {"Windows Metafiles (*.wmf,*.emf)", "*.wmf;*.emf"},
    {"Paint Shop Pro (*.psp)", "*.psp"},
    {"ZSoft Paintbrush (*.pcx,*.pcc,*.dcx,*.scr)", "*.pcc;*.pcx;*.scr;*.dcx"},
    {"JPEG 2000 (*.jp2,*.j2k,*.jpc,*.jpx,*.j2c)", "*.jp2;*.j2k;*.jpc;*.jpx;*.j2c"},
    {"Autodesk - Files (*.pic;*.cel)", "*.pic;*.cel"},
    {"TrueVision - Files (*.icb,*.vda,*.win,*.vst,*.tpi,*.tpic)", "*.icb;*.vda;*.win;*.vst;*.tpic;*.tpi"},
    {"Dr.Halo - Files (*.cut,*.pal)", "*.cut"},
    {"SGI - Files (*.rgb,*.rgba,*.sgi,*.bw,*.int,*.inta,*.iris,*.iri)", "*.rgb;*.rgba;*.sgi;*.bw;*.int;*.inta;*.iri;*.iris"},
    {"SGI Wavefront - Files (*.rla;*.rpf)", "*.rla;*.rpf"},
    {"Portable - Files (*.ppm,*.pbm,*.pgm,*.pxm,*.pnm)", "*.ppm;*.pbm;*.pgm;*.pxm;*.pnm;*.rppm;*.rpgm;*.rpbm;*.rpxm;*.rpnm;*.rpp;*.rpg;*.rpb;*.rpx;*.rpn"},
    {"Windows Icons/Cursors (*.ico, *.cur, *.ani)", "*.ico;*.cur;*.ani"},
    {"Sony Mavica camera (*.411)", "*.411"},
    {"WAP Bitmaps (*.wbmp,*.wbm,*.wap)", "*.wbmp;*.wbm;*.wap"},
    {"Camera RAW (*.arw,*.bay,*.bmq,*.cr2,*.crw,*.cs1,*.dc2,*.dcr,*.dng,*.erf,*.fff,*.hdr,*.ia,*.k25,*.kc2,*.kdc,*.mdc,*.mos,*.mrw,*.nef,*.orf,*.pef,*.pxn,*.raf,*.raw,*.rdc,*.sr2,*.srf,*.sti,*.x3f)", "*.arw;*.bay;*.bmq;*.cr2;*.crw;*.cs1;*.dc2;*.dcr;*.dng;*.erf;*.fff;*.hdr;*.ia;*.k25;*.kc2;*.kdc;*.mdc;*.mos;*.mrw;*.nef;*.orf;*.pef;*.pxn;*.raf;*.raw;*.rdc;*.sr2;*.srf;*.sti;*.x3f"},
    {"Portable Document Format (*.pdf)", "*.pdf"},
    {"Postscript (*.ps,*.ps2,*.ps3)", "*.ps;*.ps2;*.ps3"},
    {"Encapsulated Postscript (*.eps,*.epi,*.epsf,*.epsi,*.ept,*.eps2,*.eps3)", "*.eps;*.epi;*.epsf;*.epsi;*.ept;*.eps2;*.eps3"},
    {"Adobe Illustrator (*.ai)", "*.ai"},
    {"Microsoft HD Photo (*.wdp,*.hdp)", "*.wdp;*.hdp"},
    {"DICOM Bitmap (*.dicom,*.dcm,*.dic)", "*.dicom;*.dcm;*.dic"},
    {"JBig (*.jbg,*.jbig,*.jbi,*.bie)", "*.jbg;*.jbig;*.jbi;*.bie"},
    {"AVS (*.avs)", "*.avs"},
    {"Kodak Cineon (*.cin)", "*.cin"},
    {"Graphviz DOT (*.dot)", "*.dot"},
    {"SMTPE DPX (*.dpx)", "*.dpx"},
    {"FITS (*.fits,*.fit)", "*.fits;*.fit"},
    {"FlashPIX (*.fpx)", "*.fpx"},
    {"HDF (*.hdf)", "*.hdf"},
    {"Matlab (*.mat)", "*.mat"},
    {"MIFF (*.miff,*.mif)", "*.miff;*.mif"},
    {"MTV Raytracer (*.mtv)", "*.mtv"},
    {"Palm Pixmap (*.palm,*.pal)", "*.palm;*.pal"},
    {"HP PCL Printer (*.pcl)", "*.pcl"},
    {"Apple PICT (*.pict,*.pic)", "*.pict;*.pic"},
    {"PIX (*.pix)", "*.pix"},
    {"PWP (*.pwp)", "*.pwp"},
    {"SUN Rasterfile (*.sun)", "*.sun"},
    {"Scalable Vector Graphic (*.svg)", "*.svg"},
    {"TrueType/Postscript font (*.ttf)", "*.ttf"},
    {"VICAR (*.vicar,*.vic)", "*.vicar;*.vic"},
    {"Khoros VIFF (*.viff,*.vif)", "*.viff;*.vif"},
    {"XBM (*.xbm)", "*.xbm"},
    {"GUMP XCF (*.xcf)", "*.xcf"},
    {"XPM (*.xpm)", "*.xpm"},
    {"Video - Files (*.avi,*.mpeg,*.mpe,*.mpg,*.wmv)", "*.avi;*.mpeg;*.mpe;*.mpg;*.wmv"},
    {"All Files (*.*)", "*.*"},
};

namespace {

// Entries are lower case and start with the dot, since the lookup compares whole strings exactly.
// Nothing links this set to OpenFilters: an extension added there alone can be picked in the open
// dialog, but ListFolderImages will still skip its files.
const std::set<std::string>& BrowsingExtensions() {
  static const std::set<std::string> extensions = {
      ".arw", ".bay", ".bmq", ".cr2", ".crw", ".cs1", ".dc2", ".dcr", ".dng", ".erf", ".fff", ".hdr", ".ia",
      ".k25", ".kc2", ".kdc", ".mdc", ".mos", ".mrw", ".nef", ".orf", ".pef", ".pxn", ".raf", ".raw", ".rdc", ".sr2",
      ".srf", ".sti", ".x3f", ".wbmp", ".wbm", ".wap", ".411", ".ico", ".cur", ".ani", ".ppm", ".pbm", ".pgm",
      ".pxm", ".rppm", ".rpgm", ".rpbm", ".rpxm", ".rpnm", ".rpp", ".rpg", ".rpb", ".rpx", ".rpn", ".rla", ".rpf",
      ".rgb", ".rgba", ".sgi", ".bw", ".int", ".inta", ".iri", ".iris", ".cut", ".icb", ".vda", ".win", ".vst",
      ".tpic", ".tpi", ".pic", ".cel", ".jp2", ".j2k", ".jpc", ".jpx", ".j2c", ".pcc", ".pcx", ".scr", ".dcx",
      ".psp", ".wmf", ".emf", ".pcd", ".psd", ".pdd", ".tga", ".targa", ".tar", ".afi", ".pix", ".bpx", ".tif",
      ".tiff", ".fax", ".g3f", ".g3n", ".tim", ".g3", ".xif", ".png", ".jng", ".mng", ".jpg", ".jpeg", ".jpe",
      ".jif", ".jfif", ".jfi", ".thm", ".j", ".gif", ".giff", ".bmp", ".rle", ".dib", ".rl4", ".rl8", ".sys", ".wdp",
      ".hdp", ".dicom", ".dcm", ".dic", ".jbg", ".jbig", ".jbi", ".bie", ".avs", ".cin", ".dot", ".dpx", ".fits",
      ".fit", ".fpx", ".hdf", ".mat", ".miff", ".mif", ".mtv", ".palm", ".pal", ".pcl", ".pict", ".pwp", ".sun",
      ".svg", ".ttf", ".vicar", ".vic", ".viff", ".vif", ".xbm", ".xcf", ".xpm", ".avi", ".mpeg", ".mpe", ".mpg",
      ".wmv", ".pnm", ".eps", ".eps2", ".eps3", ".epi", ".epsf", ".epsi", ".ept", ".ps", ".ps2", ".ps3", ".pdf",
      ".ai"};
  return extensions;
}

// Keeps the order of the batch table, so position p of the save dialog is batch entry p - 1. That
// table must hold at least SaveTypeCount entries.
std::vector<TSaveType> MakeSaveTypes() {
  std::vector<TSaveType> types;
  for (int i = 0; i < SaveTypeCount; ++i) {
    const TBatchOutputType& batch = BatchOutputTypes[i];
    // A std::string, so that the comparisons below look at the characters; comparing the const
    // char* with a literal would compare addresses.
    const std::string extension = batch.Extension;
    // A negative OptionsTab marks a type without an options page. The multi-page types are named
    // here by extension, so a new one has to be added to this condition.
    TSaveType type{batch.Extension, batch.Item, batch.OptionsTab >= 0,
                   extension == ".gif" || extension == ".tif" || extension == ".tiff" || extension == ".dcx" ||
                       extension == ".pdf"};
    // Replaces the label in this copy alone; the batch table keeps its own wording.
    if (extension == ".psd") type.Label = "(*.psd) Adobe PhotoShop Format";
    types.push_back(type);
  }
  return types;
}

}  // namespace

// The list is built on the first call and kept, so the returned reference stays valid. Position 44
// reads index 43, while 0, -1 or 45 fall back to index 0, which lets a dialog's "nothing chosen"
// value pass without a check by the caller.
const TSaveType& SaveTypeAt(int position) {
  static const std::vector<TSaveType> types = MakeSaveTypes();
  if (position < 1 || position > SaveTypeCount) position = 1;
  return types[position - 1];
}

// The caller lowers the case first: ".jpg" is found, ".JPG" is not. An empty extension is not in
// the set, so files without one are not listed.
bool IsBrowsingExtension(const std::string& lowerExtension) { return BrowsingExtensions().count(lowerExtension) != 0; }

// The masks go last in brackets and are separated by spaces, as Qt reads them. The label's own
// brackets stay in front: the GIF entry becomes "Compurseve GIF (*.gif,*.giff) (*.gif *.giff)".
std::string QtNameFilter(const TOpenFilter& filter) {
  std::string masks = filter.Masks;
  std::replace(masks.begin(), masks.end(), ';', ' ');
  return std::string(filter.Label) + " (" + masks + ")";
}
