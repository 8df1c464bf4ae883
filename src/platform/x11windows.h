#pragma once
// The windows of the X display, through xcb, for screen captures: the
// window in the foreground and the window under a point, as rectangles of
// the screen. Where there is no X display (Wayland alone, none at all) every
// answer is empty.
#include <cstdint>
#include <optional>
#include <vector>

struct TScreenRect {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

// True when an X display can be reached.
bool X11DisplayAvailable();
// The top-level window in the foreground with its frame (the window
// manager's active window, else the topmost one shown); the top-level
// windows that hold a window of skip are passed over.
std::optional<TScreenRect> X11ForegroundWindow(const std::vector<uint32_t>& skip);
// The innermost window shown at (x, y) of the screen, passing over the
// top-level windows that hold a window of skip.
std::optional<TScreenRect> X11WindowAt(int x, int y, const std::vector<uint32_t>& skip);
