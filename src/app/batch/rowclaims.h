#pragma once
// The files a row of a batch run touches, so that rows converted at once
// never change the order of two rows' work on one file: its input (read,
// perhaps deleted), its output and, when its pages may go to files of their
// own, every name that begins with the output's name and the page separator.
// The run starts a row only when no row under way overlaps it; two rows that
// share a file therefore run one after the other, in row order, as they
// would one at a time (the later of two rows writing one name wins).
//
//   const TRowClaims a = TRowClaims::Of({input, output}, {pagePrefix});
//   if (a.Overlaps(underWay)) ...  // wait for that row first
#include <string>
#include <vector>

struct TRowClaims {
  std::vector<std::string> Names;     // whole files
  std::vector<std::string> Prefixes;  // the beginnings of file names (the pages of an output)
  bool Everything = false;            // a row that may touch any file

  // The claims of the given files and name beginnings (a folder and the
  // beginning of names in it), as keys: each path with its folder resolved
  // (symbolic links, "." and ".."), the file a symbolic link names, and
  // for a file that exists its device and inode (another hard link to it).
  static TRowClaims Of(const std::vector<std::string>& files, const std::vector<std::string>& prefixes);

  bool Overlaps(const TRowClaims& other) const;
};
