#include "app/batch/rowclaims.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The path with its folder resolved; the last part stays as written (a
// beginning of names, or a file that may not exist yet).
std::string ResolvedKey(const std::string& path) {
  const fs::path p(path);
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(fs::absolute(p, ec).parent_path(), ec);
  if (ec) folder = fs::absolute(p, ec).parent_path().lexically_normal();
  return (folder / p.filename()).string();
}

bool BeginsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

}  // namespace

TRowClaims TRowClaims::Of(const std::vector<std::string>& files, const std::vector<std::string>& prefixes) {
  TRowClaims claims;
  for (const std::string& file : files) {
    // A symbolic link is read through, but replaced itself by a write.
    claims.Names.push_back(ResolvedKey(file));
    std::error_code ec;
    const std::string target = fs::weakly_canonical(file, ec).string();
    if (!ec && target != claims.Names.back()) claims.Names.push_back(target);
    struct stat st;
    if (::stat(file.c_str(), &st) == 0)  // never a path: those begin with "/"
      claims.Names.push_back("@" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
  }
  for (const std::string& prefix : prefixes) claims.Prefixes.push_back(ResolvedKey(prefix));
  return claims;
}

bool TRowClaims::Overlaps(const TRowClaims& other) const {
  if (Everything || other.Everything) return true;
  const auto names = [](const TRowClaims& a, const TRowClaims& b) {
    for (const std::string& name : a.Names) {
      for (const std::string& same : b.Names)
        if (name == same) return true;
      for (const std::string& prefix : b.Prefixes)
        if (BeginsWith(name, prefix)) return true;
    }
    return false;
  };
  if (names(*this, other) || names(other, *this)) return true;
  for (const std::string& a : Prefixes)
    for (const std::string& b : other.Prefixes)
      if (BeginsWith(a, b) || BeginsWith(b, a)) return true;
  return false;
}
