#pragma once
// The window's side of PostScript, EPS, PDF and Illustrator pages (the pages
// themselves come from platform/gfl, which runs Ghostscript as a child
// process with -dSAFER): the probe at the first show and the page loader of
// opening, page steps, conversion and the open dialog's preview.
#include <cstdint>
#include <string>

class TIEBitmap;

// True when the first page of the file can be rendered (at 5 dpi).
bool ProbePostScriptSupport(const std::string& fileName);

// Renders page (zero-based) of the file into target: at 25 dpi for a
// preview, else at resolution dpi (0: the page loader's default; above
// 65535 fails). pageCount receives the file's page count when it has more
// than one page, and is left alone otherwise; the caller decides whether
// that count is the window's (a preview's never is). On failure target is
// unchanged and error holds the reason for "File not readable: ".
bool LoadPostScriptPage(const std::string& fileName, bool preview, int64_t resolution, int32_t page,
                        TIEBitmap& target, int32_t& pageCount, std::string& error);
