#include "app/cmdline/filemask.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// The characters of a UTF-8 text: a lead byte with its continuation bytes.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    chars.push_back(text.substr(i, n));
    i += n;
  }
  return chars;
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  const std::vector<std::string> s = Characters(name), m = Characters(mask);
  // Greedy matching that returns to the last "*" on a mismatch.
  size_t si = 0, mi = 0, starMask = std::string::npos, starName = 0;
  while (si < s.size()) {
    if (mi < m.size() && m[mi] == "*") {
      starMask = mi++;
      starName = si;
    } else if (mi < m.size() && (m[mi] == "?" || m[mi] == s[si])) {
      ++si;
      ++mi;
    } else if (starMask != std::string::npos) {
      mi = starMask + 1;
      si = ++starName;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == "*") ++mi;
  return mi == m.size();
}

std::vector<std::string> FindMatchingFiles(const std::string& folder, const std::string& mask,
                                           std::vector<std::string>* others) {
  std::vector<std::string> files;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return files;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !MatchesMask(name, mask)) continue;
    const std::string path = folder + name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (S_ISREG(st.st_mode)) files.push_back(path);
    else if (others) others->push_back(path);
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end());
  if (others) std::sort(others->begin(), others->end());
  return files;
}
