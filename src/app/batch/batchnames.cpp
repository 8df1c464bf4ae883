/*
 * Works out the folder and the file name of one batch output from the panel and rename settings.
 * Both functions are plain text work on paths: they touch no file and create no folder. The caller
 * joins the two results, so the folder ends in a slash and the name holds none from the pattern.
 */
#include "app/batch/batchnames.h"

#include "platform/filehandle.h"
#include "platform/formstorage.h"

namespace {

// Changes ASCII letters only; other bytes, such as those of UTF-8 sequences, pass through
// unchanged.
std::string ChangeCase(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Number of an up-down of the rename settings.
int64_t Count(const TFormValues& rename, const char* key) { return rename.Int(key); }

}  // namespace

std::string MakeOutputFolder(const TFormValues& panel, const std::string& inputPath) {
  const size_t slash = inputPath.rfind('/');
  // A path without a slash counts as lying in the current folder.
  const std::string inputFolder = IEIncludeTrailingSlash(slash == std::string::npos ? std::string(".") : inputPath.substr(0, slash));
  const bool sameFolder = panel.Bool("CheckBox3_Checked");
  // No folder chosen is no folder: "" + "/" would be the root folder.
  if (!sameFolder && panel.Text("DirectoryEdit1_Text").empty()) return {};
  std::string folder = IEIncludeTrailingSlash(sameFolder ? inputFolder : panel.Text("DirectoryEdit1_Text"));
  if (!sameFolder && panel.Bool("fstructure_Checked")) {
    const std::string root = IEIncludeTrailingSlash(panel.Text("DirectoryEdit2_Text"));
    // The slash at the end of root keeps "/pics" from matching "/pics2/". With root "/pics/" and
    // input folder "/pics/a/b/", "a/b/" is appended; an input directly in the root adds nothing.
    if (root.size() < inputFolder.size() && inputFolder.compare(0, root.size(), root) == 0)
      folder += inputFolder.substr(root.size());
  }
  return IEIncludeTrailingSlash(folder);
}

std::string MakeOutputName(const TFormValues& panel, const TFormValues& rename, const std::string& path,
                           int64_t number) {
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is the file name.
  const std::string fileName = path.substr(path.rfind('/') + 1);
  const size_t dot = fileName.rfind('.');
  std::string name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : fileName.substr(dot);

  if (panel.Bool("Rename_Checked")) {
    const std::string& pattern = panel.Text("newname_Text");
    const int64_t zeros = Count(rename, "UpDown3_Position");
    std::string result;
    for (const char c : pattern) {
      if (c == '$') {
        // A cut that would use up the whole name is left out: first = 2 turns "photo" into "oto",
        // but first = 5 leaves it as it is.
        const int64_t first = Count(rename, "UpDown4_Position"), last = Count(rename, "UpDown5_Position");
        if (rename.Bool("removefirst_Checked") && first < static_cast<int64_t>(name.size()))
          name.erase(0, static_cast<size_t>(std::max<int64_t>(first, 0)));
        if (rename.Bool("removelast_Checked") && last < static_cast<int64_t>(name.size()))
          name.erase(name.size() - static_cast<size_t>(std::max<int64_t>(last, 0)));
        result += name;
      } else if (c == '#') {
        const std::string digits = std::to_string(number);
        // Pads to a total width of zeros digits: with zeros = 3, 7 becomes "007" and 1234 stays
        // whole.
        if (zeros > 1 && static_cast<int64_t>(digits.size()) < zeros)
          result.append(static_cast<size_t>(zeros) - digits.size(), '0');
        result += digits;
      } else {
        result += c;
      }
    }
    // A name stays in its folder: a "/" typed into the pattern is no folder.
    for (char& ch : result)
      if (ch == '/') ch = '_';
    name = result;
  }
  if (panel.Bool("ChangeCase_Checked")) {
    const bool upper = panel.Bool("case1_Checked");
    ext = ChangeCase(ext, upper);
    // The extension has been changed by now; caseext_Checked limits the change to it.
    if (!panel.Bool("caseext_Checked")) name = ChangeCase(name, upper);
  }
  return name + ext;
}
