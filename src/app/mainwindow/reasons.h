#pragma once
// The reasons the window adds to its failure messages ("Nothing was
// scanned: " + reason), in the interface language. The layers below the
// window (scanning, the desktop's wallpaper, the writers, the system) give
// their reasons in English; those the program knows are looked up here by
// their English text, a file name or a number inside them kept as it is.
// A reason no row knows (a tool's own output) stays as it came:
//
//   Message(TableText(kTexts, "MsgScanFailed") + ReasonText(error, FLanguage));
#include <string>
#include <vector>

// reason in language ("English", "Deutsch", "Russian"; any other value
// leaves it in English).
std::string ReasonText(const std::string& reason, const std::string& language);

// The rows of the table the reasons are looked up in: English, German,
// Russian, "{}" where a part is kept and "{r}" where a reason is nested.
std::vector<std::vector<std::string>> ReasonTableRows();
