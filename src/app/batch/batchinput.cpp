/*
 * Gathers the paths a batch run works on, in one ordered list that every method here shares. Paths
 * come from picked names, dropped files, a scanned folder or a saved text list; each source
 * appends, except the saved list, which replaces what was there. A folder scan first turns the
 * chosen file type into masks and then lets a TRecurseDir report the matches through a callback.
 * Nothing compares new paths with those already listed, so adding the same folder twice lists its
 * files twice.
 */
#include "app/batch/batchinput.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "app/batch/recursedir.h"
#include "platform/filehandle.h"
#include "platform/stream.h"

namespace {

struct TMaskRow {
  const char* Flat;
  const char* Recursive;  // nullptr: the flat masks
};

// By position 1 to 55 of the open dialog's file types.
const TMaskRow kMaskRows[55] = {
    {"*.bmp;*.jpg;*.jpeg;*.gif;*.png;*.tif;*.tiff;*.pcx;*.psd;*.psp;*.wmf;*.emf;*.tga;*.rla;*.rpf;*.ppm;*.pbm;*.pgm;"
     "*.rle;*j2k;*.dib;*.jng;*.mng;*.jp2;*.ico;*.dcx;*.arw;*.bay;*.bmq;*.cr2;*.crw;*.cs1;*.pdf;*.ps;*.eps",
     "*.bmp;*.jpg;*.jpeg;*.gif;*.png;*.tif;*.tiff;*.pcx;*.psd;*.psp;*.wmf;*.emf;*.tga;*.rla;*.rpf;*.ppm;*.pbm;*.pgm;"
     "*.rle;*.dib;*.jng;*.mng;*.j2k;*.jp2;*.ico;*.dcx;*.arw;*.bay;*.bmq;*.cr2;*.crw;*.cs1;*.dc2;*.dcr;*.dng;*.erf;"
     "*.fff;*.hdr;*.ia;*.k25;*.kc2;*.kdc;*.mdc;*.mos;*.mrw;*.nef;*.orf;*.pef;*.pxn;*.raf;*.raw;*.rdc;*.sr2;*.srf;"
     "*.sti;*.x3f;*.pdf;*.ps;*.eps"},
    {"*.bmp;*.dib;*.rle;*.rl4;*.rl8;*.sys", nullptr},
    {"*.gif;*.giff", nullptr},
    {"*.jpg;*.jpe;*.jpeg;*.jif;*.jfif;*.jfi;*.thm;*.j", nullptr},
    {"*.png;*.mng;*.jng", nullptr},
    {"*.tif;*.fax;*.tiff;*.g3f;*.g3n;*.g3;*.tim", "*.tif;*.tiff;*.fax;*.g3f;*.g3n;*.g3;*.tim;*.xif"},
    {"*.tga;*.tar;*.afi;*.pix;*.targa;*.bpx", "*.tga;*.tar;*.targa;*.afi;*.pix;*.bpx"},
    {"*.psd;*.pdd", nullptr},
    {"*.pcd", nullptr},
    {"*.wmf;*.emf", nullptr},
    {"*.psp", nullptr},
    {"*.pcc;*.pcx;*.scr;*.dcx", nullptr},
    {"*.jp2;*.j2k;*.jpc;*.jpx;*.j2c", nullptr},
    {"*.pic;*.cel", nullptr},
    {"*.icb;*.vda;*.win;*.vst;*.tpi;*.tpic", nullptr},
    {"*.cut", nullptr},
    {"*.rgb;*.rgba;*.sgi;*.bw;*.int;*.inta;*.iri;*.iris", nullptr},
    {"*.rla;*.rpf", nullptr},
    {"*.ppm;*.pbm;*.pgm;*.pxm;*.pnm;*.rppm;*.rpbm;*.rpgm;*.rpxm;*.rpnm;*.rpp;*.rpb;*.rpg;*.rpx;*.rpn", nullptr},
    {"*.ico;*.cur;*.ani", nullptr},
    {"*.411", nullptr},
    {"*.wbmp;*.wbm;*.wap", nullptr},
    {"*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.arw;*.bmq;*.cs1;*.dc2;*.erf;*.fff;"
     "*.hdr;*.ia;*.k25;*.kc2;*.kdc;*.mdc;*.mos;*.pxn;*.rdc;*.sr2;*.sti",
     nullptr},
    {"*.pdf", nullptr},
    {"*.ps;*.ps2;*.ps3", nullptr},
    {"*.eps;*.epi;*.epsf;*.epsi;*.ept;*.eps2;*.eps3", nullptr},
    {"*.ai", nullptr},
    {"*.wdp;*.hdp", nullptr},
    {"*.dicom;*.dcm;*.dic", nullptr},
    {"*.jbig;*.jbg;*.jbi;*.bie", nullptr},
    {"*.avs", nullptr},
    {"*.cin", nullptr},
    {"*.dot", nullptr},
    {"*.dpx", nullptr},
    {"*.fits;*.fit", nullptr},
    {"*.fpx", nullptr},
    {"*.hdf", nullptr},
    {"*.mat", nullptr},
    {"*.miff;*.mif", nullptr},
    {"*.mtv", nullptr},
    {"*.palm;*.pal", nullptr},
    {"*.pcl", nullptr},
    {"*.pict;*.pic", nullptr},
    {"*.pix", nullptr},
    {"*.pwp", nullptr},
    {"*.sun", nullptr},
    {"*.svg", nullptr},
    {"*.ttf", nullptr},
    {"*.vicar;*.vic", nullptr},
    {"*.viff;*.vif", nullptr},
    {"*.xbm", nullptr},
    {"*.xcf", nullptr},
    {"*.xpm", nullptr},
    {"*.avi;*.mpeg;*.mpg;*.mpe;*.wmv", "*.avi;*.mpeg;*.mpe;*.mpg;*.wmv"},
    {"*.*", nullptr},
};

// Cuts at each semicolon and keeps empty parts, so an empty text gives one empty string and the
// result is never empty. For "*.gif;*.giff" the first cut is at 5 and the second part starts at 6.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t semi = text.find(';', start);
    parts.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) return parts;
    start = semi + 1;
  }
}

// stat follows symbolic links, so a link to a regular file counts; folders and paths that cannot
// be read do not.
bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Positions count from 1, and one outside the table gives no masks, which AddAll takes as nothing
// to do. Position 6 gives seven masks for a flat list but eight with subfolders, where "*.xif"
// joins.
std::vector<std::string> AddAllMasks(int typePosition, bool subFolders) {
  if (typePosition < 1 || typePosition > 55) return {};
  const TMaskRow& row = kMaskRows[typePosition - 1];
  return Split(subFolders && row.Recursive ? row.Recursive : row.Flat);
}

// The form of the names depends on their number. A single name is used as a full path, without the
// folder, and must be an existing file; two or more are joined to the folder and added unchecked.
void TBatchInputList::Add(const std::string& folder, const std::vector<std::string>& names) {
  if (names.size() < 2) {
    if (names.size() == 1 && IsFile(names[0])) PathList.push_back(names[0]);
    return;
  }
  for (const std::string& name : names) PathList.push_back(IEIncludeTrailingSlash(folder) + name);
}

void TBatchInputList::AddDropped(const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    if (IsFile(path)) PathList.push_back(path);
}

void TBatchInputList::AddAll(const std::string& folder, int typePosition, bool subFolders, TRecurseDir& scanner) {
  const std::vector<std::string> masks = AddAllMasks(typePosition, subFolders);
  if (masks.empty()) return;
  // The caller's scanner is used here, and its masks, start folder and excluded attributes stay
  // changed afterwards; only its handler is put back.
  if (subFolders) {
    scanner.FileMasks = masks;
    scanner.StartDir = folder;
    scanner.AttrExclude = atrHidden | atrSysFile;
    // The earlier handler is kept so that it can be called after each path is added, letting the
    // caller still follow the scan.
    const TRecDirFileEvent previous = scanner.OnGotFile;
    scanner.OnGotFile = [&](const TSearchRec& entry, const std::string& path) {
      PathList.push_back(path + entry.Name);
      if (previous) previous(entry, path);
    };
    scanner.Execute();
    // The temporary handler refers to this call's local variables, so it must not stay on the
    // scanner after the return.
    scanner.OnGotFile = previous;
    return;
  }
  // The flat list shows each matching file once, hidden files left out.
  TRecurseDir flat;
  flat.FileMasks = masks;
  flat.StartDir = folder;
  flat.MaxDepth = 0;
  // The set also sorts the names by byte value, so upper case comes before lower case whatever
  // order the scan reports.
  std::set<std::string> names;
  std::string base = IEIncludeTrailingSlash(folder);
  flat.OnGotFile = [&](const TSearchRec& entry, const std::string&) {
    if (!(entry.Attr & atrHidden)) names.insert(entry.Name);
  };
  flat.Execute();
  for (const std::string& name : names) PathList.push_back(base + name);
}

// Rows are positions in the list as it stands before the call, which is why the list is rebuilt
// rather than erased from in place. Repeated rows and rows past the end do no harm: {1, 1, 9} on
// A, B, C leaves A, C.
void TBatchInputList::Remove(const std::vector<size_t>& rows) {
  std::set<size_t> drop(rows.begin(), rows.end());
  std::vector<std::string> kept;
  for (size_t i = 0; i < PathList.size(); ++i)
    if (!drop.count(i)) kept.push_back(PathList[i]);
  PathList.swap(kept);
}

// The list is emptied before the file is opened, so a false result also leaves it empty. Lines
// that no longer name a regular file are dropped without changing the true result.
bool TBatchInputList::LoadFromFile(const std::string& fileName) {
  PathList.clear();
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    // Steps over CR LF as one break, or over a lone CR or LF. In "a\r\nb" the first line ends at 1
    // and the next starts at 3; after "b" the position becomes 5, past the text, which ends the
    // loop.
    pos = end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
    if (!line.empty() && IsFile(line)) PathList.push_back(line);
  }
  return true;
}

// Returns the name written, which can differ from the one given, or an empty string if writing
// failed.
std::string TBatchInputList::SaveToFile(const std::string& fileName) const {
  std::string name = fileName;
  const size_t dot = name.rfind('.'), slash = name.rfind('/');
  // A dot counts only after the last slash, so "/my.lists/jobs" has no extension and becomes
  // "/my.lists/jobs.txt". "JOBS.TXT" stays as it is, and "jobs.lst" becomes "jobs.lst.txt".
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != ".txt") name += ".txt";
  std::string text;
  for (const std::string& path : PathList) text += path + "\r\n";
  try {
    TAtomicFileStream file(name);
    file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    file.Commit();
  } catch (const std::exception&) {
    return {};
  }
  return name;
}

std::string TBatchInputList::Caption() const { return "Files: " + std::to_string(PathList.size()); }
