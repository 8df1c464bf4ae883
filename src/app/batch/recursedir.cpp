/*
 * Walks a folder tree on an explicit stack of folder listings and hands what it meets to the
 * caller's events. Execute reads a folder whole on entering it, takes entries from the top listing
 * one at a time, and pops the listing when it runs out. Events run on the thread that called
 * Execute.
 */
#include "app/batch/recursedir.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

namespace {

struct TFolder {
  std::string Path;  // ending in "/"
  std::vector<TSearchRec> Entries;
  size_t Next = 0;
};

// The entries of a folder, "." and ".." first, the rest by name; none when
// it cannot be read.
std::vector<TSearchRec> ReadFolder(const std::string& path) {
  std::vector<TSearchRec> entries;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return entries;
  while (const dirent* e = ::readdir(dir)) {
    TSearchRec rec;
    rec.Name = e->d_name;
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder; when it fails, as for a
    // dangling link, the entry stays listed as a file of size 0.
    if (::stat((path + rec.Name).c_str(), &st) == 0) {
      rec.IsDirectory = S_ISDIR(st.st_mode);
      rec.Size = rec.IsDirectory ? 0 : static_cast<int64_t>(st.st_size);
      rec.Time = static_cast<int64_t>(st.st_mtime);
      if (!(st.st_mode & S_IWUSR)) rec.Attr |= atrReadOnly;
    }
    if (!rec.Name.empty() && rec.Name[0] == '.' && rec.Name != "." && rec.Name != "..") rec.Attr |= atrHidden;
    entries.push_back(std::move(rec));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const TSearchRec& a, const TSearchRec& b) {
    const bool aDots = a.Name == "." || a.Name == "..", bDots = b.Name == "." || b.Name == "..";
    if (aDots != bDots) return aDots;
    return a.Name < b.Name;
  });
  return entries;
}

bool FolderId(const std::string& path, std::pair<dev_t, ino_t>& id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace

bool MatchesFileMask(const std::string& name, const std::string& mask) {
  // fnmatch would demand a dot here and miss "README".
  if (mask == "*.*") return true;  // any name, with or without a dot
  return ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

void TRecurseDir::Execute() {
  // A Stop made before this point is lost.
  FStop = false;
  FProcessed = FFound = 0;
  FRunning = true;
  std::set<std::pair<dev_t, ino_t>> visited;
  std::vector<TFolder> stack;
  auto enter = [&](const std::string& folder) {
    std::pair<dev_t, ino_t> id;
    if (!FolderId(folder, id) || !visited.insert(id).second) return;
    stack.push_back({folder, ReadFolder(folder), 0});
  };
  std::string start = StartDir;
  if (!start.empty() && start.back() != '/') start += '/';
  enter(start);

  while (!stack.empty() && !FStop) {
    TFolder& folder = stack.back();
    if (folder.Next >= folder.Entries.size()) {
      stack.pop_back();
      continue;
    }
    // Entry and path are copied because entering a sub-folder can reallocate the stack under them.
    const TSearchRec entry = folder.Entries[folder.Next++];
    const std::string path = folder.Path;
    ++FProcessed;
    if (FProcessed % FStatusEvery == 0 && OnStatus) OnStatus(FProcessed, FFound, entry, path);
    if (entry.Name == "." || entry.Name == "..") {
      if (OnGotDir) OnGotDir(entry, path);
    } else if (entry.IsDirectory) {
      if (FStop) break;
      if (OnGotDir) OnGotDir(entry, path);
      // With only the start folder stacked this is 1, so MaxDepth 0 enters no sub-folder and 1
      // enters just the direct ones.
      const int32_t depth = static_cast<int32_t>(stack.size());  // of the folder to enter
      if (MaxDepth < 0 || depth <= MaxDepth) enter(path + entry.Name + "/");  // `folder` may move here
    } else {
      for (const std::string& mask : FileMasks) {
        if (!MatchesFileMask(entry.Name, mask)) continue;
        // A hidden read-only file has 3: excluding 2 leaves 1 and it is reported; excluding 3
        // leaves 0 and it is skipped.
        if (entry.Attr != 0 && (entry.Attr & ~AttrExclude) == 0) continue;
        ++FFound;
        if (OnGotFile) OnGotFile(entry, path);
      }
    }
  }
  // Cleared before OnReady, which also fires after a Stop.
  FRunning = false;
  if (OnReady) OnReady();
}
