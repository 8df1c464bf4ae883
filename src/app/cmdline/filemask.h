#pragma once
// File masks as the converter and the folder scans use them: "*" stands for
// any run of characters, "?" for one character (a UTF-8 sequence counts as
// one), everything else for itself, case-sensitive. A name starting with "."
// is matched like any other.
#include <string>
#include <vector>

bool MatchesMask(const std::string& name, const std::string& mask);

// The full paths of the files of folder (which ends with "/") whose names
// match mask, sorted by name. Links to files count as files; folders, links
// to folders and broken links do not. An unreadable folder gives none. The
// matching entries that are neither files nor folders (named pipes, sockets,
// devices) go to others when given, sorted too: never opened, a pipe would
// wait for a writer.
std::vector<std::string> FindMatchingFiles(const std::string& folder, const std::string& mask,
                                           std::vector<std::string>* others = nullptr);
