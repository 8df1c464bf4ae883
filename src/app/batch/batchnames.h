#pragma once
// Where each output of a batch goes and what it is called, by the output
// panel's folder and name rules and the rename settings.
#include <cstdint>
#include <string>

class TFormValues;

// The output folder of an input path, ending in "/": the input's folder
// ("The same as input folder") or the chosen folder, with the input's
// sub-path below the reference root appended when "Preserve folder
// structure" is on (and the root is a proper, case-exact prefix). "" when no
// folder is chosen (the run then refuses the row).
std::string MakeOutputFolder(const TFormValues& panel, const std::string& inputPath);

// The file name (no folder) for a path that already ends in the output
// extension: the rename pattern ("$" old name with its cuts, "#" the number
// with leading zeros) and the case rule.
std::string MakeOutputName(const TFormValues& panel, const TFormValues& rename, const std::string& path,
                           int64_t number);
