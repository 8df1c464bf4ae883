#pragma once
// The tests run Debian's tools hundreds of times, to make pictures to read
// and to read back what the program wrote, and both build trees (optimised
// and sanitized) run the same commands on the same bytes. A tool's answer is
// a function of its command, its input files and the installed packages, so
// it is kept in a cache that both trees share, a folder for each user
// (UserFolder; MORVANE_TOOL_CACHE names another, "off" turns it off; dev.sh
// empties the user's before each test run):
//
//   Succeeds("convert -size 8x8 xc:red '" + dir.File("a.png") + "'")
//
// (Succeeds, RunQuiet and RunOutput of toolrun.h run their commands here.)
// A command is answered from the cache only when nothing outside its text and
// the files it names can change the answer: every segment of its pipeline
// starts with a tool of the list below, every file is named in single quotes
// (unquoted text holds no '/', no variable, no subshell, no redirection but to
// /dev/null), and the run made every file it names that was not there, no
// other file, and changed no file it found. The key holds the text (the
// files' folders replaced by their place in it), the bytes of the files that
// existed, the tools' own files, the package database's date and the locale;
// the answer holds the exit status, the standard output (folders replaced
// likewise) and the files made. A file's dates are not in the key: what a
// tool says of them (exiftool's System group) is from the first run.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "readfile.h"

namespace toolcache {

namespace fs = std::filesystem;

struct TShellResult {
  int Status = -1;  // as std::system and pclose give it
  std::string Output;
};

// The shared folder holds one for each user, which that user alone writes
// and reads: another user's answers are neither trusted nor in the way. The
// shared folder is open to all with the sticky bit (as /tmp), set by
// whoever makes it. "" when this user's folder cannot be had (a shared
// folder made by another without that bit, or a folder of this user's name
// that is not this user's alone): the tools then run every time.
inline std::string UserFolder(const std::string& shared) {
  if (::mkdir(shared.c_str(), 0777) == 0) ::chmod(shared.c_str(), 01777);
  const std::string mine = shared + "/" + std::to_string(::getuid());
  ::mkdir(mine.c_str(), 0700);
  struct stat st {};
  if (::lstat(mine.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return std::string();
  return mine;
}

inline std::string Folder() {
  const char* set = std::getenv("MORVANE_TOOL_CACHE");
  if (set) return std::string(set) == "off" ? std::string() : std::string(set);
#ifdef MORVANE_TOOL_CACHE_DIR
  static const std::string mine = UserFolder(MORVANE_TOOL_CACHE_DIR);
  return mine;
#else
  return std::string();
#endif
}

// Tools whose answer depends on their command and input files alone.
inline bool PureTool(const std::string& name) {
  static const std::set<std::string> tools = {
      "convert",  "identify", "compare",  "composite", "montage",   "magick",    "gm",        "exiftool",
      "tiffinfo", "tiffcp",   "tiffcmp",  "tiffdump",  "tiff2rgba", "tiff2bw",   "tiffsplit", "pngcheck",
      "gs",       "pdfinfo",  "pdftoppm", "pdftotext", "pdfimages", "qpdf",      "python3",   "ffmpeg",
      "ffprobe",  "icotool",  "wrestool", "djpeg",     "cjpeg",     "jpegtran",  "dcmdump",   "dcm2pnm",
      "dcmj2pnm", "dcmcjpeg", "dcmdjpeg", "dcmcrle",   "dcmdrle",   "img2dcm",   "dcmcjpls",  "dcmdjpls",
      "opj_compress", "opj_decompress", "JxrDecApp", "JxrEncApp", "jbgtopbm", "pbmtojbg", "jbgtopbm85",
      "pbmtojbg85", "vips",   "vipsheader", "rsvg-convert", "wmf2svg", "cut",  "grep",      "head",
      "tail",     "tr",       "md5sum",   "sha256sum", "sort",      "wc",        "od",        "xxd",
      "cmp",      "cat",      "uniq"};
  if (tools.count(name)) return true;
  // netpbm: pnmtopng, ppmtobmp, bmptopnm, pamdepth...
  for (const char* family : {"pnm", "ppm", "pgm", "pbm", "pam"}) {
    if (name.rfind(family, 0) == 0) return true;
    const std::string to = std::string("to") + family;
    if (name.size() > to.size() && name.compare(name.size() - to.size(), to.size(), to) == 0) return true;
  }
  return false;
}

inline std::string ResolveTool(const std::string& word) {
  if (word.find('/') != std::string::npos) return access(word.c_str(), X_OK) == 0 ? word : std::string();
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= rest.size();) {
    const size_t end = std::min(rest.find(':', start), rest.size());
    const std::string candidate = rest.substr(start, end - start) + "/" + word;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

// 64-bit hash of bytes, a word at a time.
struct THash {
  uint64_t Value = 0x243f6a8885a308d3ull;
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      Mix(w);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, size - i);
    Mix(tail ^ (uint64_t(size) << 56));
  }
  void Add(const std::string& s) { Add(s.data(), s.size()); }
  void Mix(uint64_t w) {
    Value = (Value ^ w) * 0x9e3779b97f4a7c15ull;
    Value ^= Value >> 29;
  }
};

inline bool HashFile(const std::string& path, THash& hash) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  constexpr size_t kSize = 1 << 20;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kSize);  // not cleared: every command hashes its files
  size_t n;
  while ((n = std::fread(buffer.get(), 1, kSize, f)) > 0) hash.Add(buffer.get(), n);
  std::fclose(f);
  return true;
}

// A file named in the command (in 'png:/a/b.png', /a/b.png).
struct TNamed {
  std::string Path;
  bool Existed = false;
};

struct TEntry {
  uintmax_t Size;
  int64_t Modified;
  bool operator==(const TEntry&) const = default;
};
using TSnapshot = std::map<std::string, TEntry>;

inline TSnapshot Snapshot(const std::set<std::string>& folders) {
  TSnapshot entries;
  for (const std::string& folder : folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      const int64_t modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      entries[it->path().string()] = {uintmax_t(st.st_size), modified};
    }
  }
  return entries;
}

struct TPlan {
  std::vector<TNamed> Named;
  std::set<std::string> Folders;
  std::string Key;
};

inline void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Names (and their folders) longest first, for replacing them in outputs.
inline std::vector<std::pair<std::string, std::string>> Placeholders(const std::vector<TNamed>& named) {
  std::vector<std::pair<std::string, std::string>> marks;
  for (size_t i = 0; i < named.size(); ++i) {
    marks.emplace_back(named[i].Path, "\x01" + std::to_string(i) + "\x01");
    const std::string folder = fs::path(named[i].Path).parent_path().string();
    if (folder.size() > 1) marks.emplace_back(folder, "\x02" + std::to_string(i) + "\x02");
  }
  std::stable_sort(marks.begin(), marks.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return marks;
}

// Whether the command may be answered from the cache; its key if so.
inline std::optional<TPlan> Plan(const std::string& cmd) {
  TPlan plan;
  std::string skeleton;  // the command with the folders replaced
  std::vector<std::string> tools;
  bool segmentStart = true;
  char quote = 0;
  std::string word;
  bool scriptFollows = false;  // an interpreter's next word must be -c
  auto endWord = [&]() {
    if (word.empty()) return true;
    if (scriptFollows && word != "-c") return false;
    scriptFollows = false;
    if (segmentStart) {
      tools.push_back(word);
      segmentStart = false;
      // A script from a file may read files the command does not name.
      scriptFollows = fs::path(word).filename() == "python3";
    }
    word.clear();
    return true;
  };
  for (size_t i = 0; i < cmd.size(); ++i) {
    const char c = cmd[i];
    if (c == '\'') {
      const size_t close = cmd.find('\'', i + 1);
      if (close == std::string::npos) return std::nullopt;
      const std::string text = cmd.substr(i + 1, close - i - 1);
      // A file: it exists, or its folder does. "fmt:/path" names /path.
      std::string path = text;
      const size_t colon = text.find(":/");
      if (colon != std::string::npos && colon > 0 && text.find('/') > colon) path = text.substr(colon + 1);
      struct stat st {};
      const bool plain = path.size() < 1024 && path.find('\n') == std::string::npos;  // not a script
      const bool exists = plain && ::stat(path.c_str(), &st) == 0;
      const fs::path parent = plain ? fs::path(path).parent_path() : fs::path();
      std::error_code ec;
      const bool named = exists || (plain && path.find('/') != std::string::npos &&
                                    fs::is_directory(parent.empty() ? "." : parent, ec));
      if (named) {
        if (exists && !S_ISREG(st.st_mode)) return std::nullopt;
        size_t index = plan.Named.size();
        for (size_t k = 0; k < plan.Named.size(); ++k)
          if (plan.Named[k].Path == path) index = k;
        if (index == plan.Named.size()) plan.Named.push_back({path, exists});
        plan.Folders.insert(fs::absolute(parent.empty() ? "." : parent, ec).lexically_normal().string());
        std::string marked = text;
        // The folder is the run's own; the name stays, as tools take the
        // format from it.
        marked.replace(text.size() - path.size(), path.size(),
                       "\x01" + std::to_string(index) + "\x01" + fs::path(path).filename().string());
        skeleton += "'" + marked + "'";
      } else {
        if (plain && text.find('/') != std::string::npos && text.find(' ') == std::string::npos &&
            text.find('=') == std::string::npos && text.find(':') == std::string::npos)
          return std::nullopt;  // a path under a missing folder: not plainly a word
        skeleton += "'" + text + "'";
      }
      word += "'";
      i = close;
      continue;
    }
    if (quote == '"') {
      if (c == '"') quote = 0;
      else if (c == '$' || c == '`' || c == '\\' || c == '/') return std::nullopt;
      skeleton += c;
      word += c;
      continue;
    }
    if (c == '"') {
      quote = '"';
      skeleton += c;
      word += c;
      continue;
    }
    // Unquoted: redirections to /dev/null and between the standard streams only.
    for (const char* redirection : {"2>/dev/null", ">/dev/null", "2>&1"}) {
      const std::string r = redirection;
      if (cmd.compare(i, r.size(), r) == 0 && (i == 0 || cmd[i - 1] == ' ')) {
        skeleton += r;
        i += r.size() - 1;
        goto next;
      }
    }
    if (c == ' ' || c == '\t') {
      if (!endWord()) return std::nullopt;
      skeleton += c;
      continue;
    }
    if (c == '|') {
      if ((i + 1 < cmd.size() && cmd[i + 1] == '|') || !endWord() || scriptFollows) return std::nullopt;
      segmentStart = true;
      skeleton += c;
      continue;
    }
    if (std::string(";&$`()<>*?~{}[]\\\n").find(c) != std::string::npos) return std::nullopt;
    // Only a tool may be named by its path, at the start of a segment, and
    // no variable may be set before it.
    if ((c == '/' && !segmentStart) || (c == '=' && segmentStart)) return std::nullopt;
    word += c;
    skeleton += c;
  next:;
  }
  if (quote || !endWord() || scriptFollows) return std::nullopt;
  if (tools.empty()) return std::nullopt;

  THash key;
  key.Add(skeleton);
  for (const std::string& tool : tools) {
    const std::string path = ResolveTool(tool);
    if (path.empty() || !PureTool(fs::path(tool).filename().string())) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    key.Add(path);
    key.Mix(uint64_t(st.st_size));
    key.Mix(uint64_t(st.st_mtim.tv_sec));
  }
  struct stat packages {};
  if (::stat("/var/lib/dpkg/status", &packages) == 0) key.Mix(uint64_t(packages.st_mtim.tv_sec));
  for (const char* name : {"LANG", "LC_ALL", "LC_NUMERIC", "TZ", "PATH", "MAGICK_CONFIGURE_PATH", "PYTHONPATH"}) {
    const char* value = std::getenv(name);
    key.Add(std::string(name) + "=" + (value ? value : "\x03"));
  }
  for (const TNamed& named : plan.Named) {
    key.Mix(named.Existed);
    if (named.Existed && !HashFile(named.Path, key)) return std::nullopt;
  }
  plan.Folders.insert(fs::current_path().string());
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key.Value));
  plan.Key = hex;
  return plan;
}

inline TShellResult RunUncached(const std::string& cmd, bool capture) {
  TShellResult result;
  if (!capture) {
    result.Status = std::system(("(" + cmd + ") >/dev/null 2>&1").c_str());
    return result;
  }
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) result.Output.append(buf, n);
    result.Status = pclose(p);
  }
  return result;
}

// The answer kept for the key, written where the command would write it.
inline std::optional<TShellResult> Replay(const TPlan& plan, const std::string& entry) {
  std::ifstream meta(entry + "/meta");
  TShellResult result;
  size_t outputs = 0;
  if (!(meta >> result.Status >> outputs)) return std::nullopt;
  std::vector<size_t> made(outputs);
  for (size_t& index : made)
    if (!(meta >> index) || index >= plan.Named.size() || plan.Named[index].Existed) return std::nullopt;
  for (size_t k = 0; k < made.size(); ++k) {
    std::error_code ec;
    fs::copy_file(entry + "/out" + std::to_string(k), plan.Named[made[k]].Path, ec);
    if (ec) return std::nullopt;
  }
  result.Output = ReadWholeFile(entry + "/stdout");
  for (const auto& [text, mark] : Placeholders(plan.Named)) ReplaceAll(result.Output, mark, text);
  return result;
}

inline void Keep(const TPlan& plan, const std::string& folder, const TShellResult& result, const TSnapshot& before,
                 const TSnapshot& after) {
  // Nothing changed or went away; whatever is new is a file the command names.
  for (const auto& [path, entry] : before) {
    const auto it = after.find(path);
    if (it == after.end() || !(it->second == entry)) return;
  }
  // A name that is still no file was no output: an input with a modifier
  // the tool reads ("a.psd[1]"), whose bytes the key does not hold.
  for (const TNamed& named : plan.Named)
    if (!named.Existed && !fs::exists(named.Path)) return;
  std::vector<size_t> made;
  uintmax_t bytes = 0;
  for (const auto& [path, entry] : after) {
    if (before.count(path)) continue;
    size_t index = plan.Named.size();
    for (size_t k = 0; k < plan.Named.size(); ++k)
      if (!plan.Named[k].Existed && fs::absolute(plan.Named[k].Path).lexically_normal() == fs::path(path)) index = k;
    std::error_code unreadable;
    if (index == plan.Named.size() || !fs::is_regular_file(path, unreadable)) return;
    made.push_back(index);
    bytes += entry.Size;
  }
  if (bytes > (16u << 20)) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string temporary = folder + "/.new-" + plan.Key + "-XXXXXX";
  if (!mkdtemp(temporary.data())) return;
  std::string output = result.Output;
  for (const auto& [text, mark] : Placeholders(plan.Named)) ReplaceAll(output, text, mark);
  std::ofstream(temporary + "/stdout", std::ios::binary) << output;
  bool copied = true;
  for (size_t k = 0; k < made.size(); ++k) {
    fs::copy_file(plan.Named[made[k]].Path, temporary + "/out" + std::to_string(k), ec);
    copied = copied && !ec;
  }
  {
    std::ofstream meta(temporary + "/meta");
    meta << result.Status << " " << made.size();
    for (size_t index : made) meta << " " << index;
    meta << "\n";
  }
  // Written last and in one step: a reader sees the whole answer or none.
  if (!copied || std::rename(temporary.c_str(), (folder + "/" + plan.Key).c_str()) != 0) fs::remove_all(temporary, ec);
}

// How many answers this process took from the cache.
inline size_t& Hits() {
  static size_t hits = 0;
  return hits;
}

// A run that gave no answer of its tool's own: the shell could not be
// started (-1), could not start the tool (126, 127), or the tool was ended by
// a signal (128 and up; the kernel's or a resource limit's on a crowded
// machine). Its answer is not the tool's: the command is run once more, and
// its answer is not kept.
inline bool NoAnswer(int status) {
  return status == -1 || WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) >= 126);
}

// Runs a shell command: its standard output captured (capture), or its
// output and errors discarded.
inline TShellResult RunShell(const std::string& cmd, bool capture) {
  const std::string folder = Folder();
  const std::optional<TPlan> plan = folder.empty() ? std::nullopt : Plan(cmd);
  if (!plan) {
    TShellResult result = RunUncached(cmd, capture);
    return NoAnswer(result.Status) ? RunUncached(cmd, capture) : result;
  }
  const std::string entry = folder + "/" + plan->Key;
  std::error_code unreadable;  // an entry this user may not read is none
  if (fs::exists(entry + "/meta", unreadable))
    if (std::optional<TShellResult> replayed = Replay(*plan, entry)) {
      ++Hits();
      return *replayed;
    }
  const TSnapshot before = Snapshot(plan->Folders);
  TShellResult result = RunUncached(cmd, capture);
  if (NoAnswer(result.Status)) return RunUncached(cmd, capture);  // what it made is made again
  Keep(*plan, folder, result, before, Snapshot(plan->Folders));
  return result;
}

}  // namespace toolcache
