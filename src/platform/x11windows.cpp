/*
 * Answers each question over an X connection of its own, opened at the start of the call and
 * closed at its end. Both rectangle queries first replace the windows to skip by the root's
 * children that hold them, since a window manager may have put a frame around them. They then go
 * through the children from the top down, each step being a round trip to the server.
 */
#include "platform/x11windows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// xcb hands out replies allocated with malloc, which the caller must free.
template <class T> using TXcbReply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> TXcbReply<T> XcbReply(T* reply) { return TXcbReply<T>(reply, &std::free); }

// One connection for one question.
class TConnection {
public:
  TConnection() {
    int screenNumber = 0;
    FConnection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, so the destructor can disconnect it either
    // way; FRoot stays XCB_NONE, which is what Ok tests.
    if (xcb_connection_has_error(FConnection)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
    // Steps to the screen that DISPLAY names, such as the second for ":0.1".
    for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
    if (it.rem) FRoot = it.data->root;
  }
  ~TConnection() { xcb_disconnect(FConnection); }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  bool Ok() const { return FRoot != XCB_NONE; }
  xcb_window_t Root() const { return FRoot; }

  // Children bottom to top; the parent through parent.
  std::vector<xcb_window_t> Children(xcb_window_t window, xcb_window_t* parent = nullptr) const {
    auto tree = XcbReply(xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), nullptr));
    // A window destroyed meanwhile gives no reply: the list is empty and parent keeps the caller's
    // value.
    if (!tree) return {};
    if (parent) *parent = tree->parent;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
  }
  // The child of the root that holds window (XCB_NONE when none).
  xcb_window_t TopLevelOf(xcb_window_t window) const {
    // Climbs until the parent is the root: for a client inside a frame inside the root, the answer
    // is the frame. The root itself has no parent and gives XCB_NONE. The depth limit bounds the
    // round trips.
    for (int depth = 0; window != XCB_NONE && depth < 64; ++depth) {
      xcb_window_t parent = XCB_NONE;
      if (Children(window, &parent).empty() && parent == XCB_NONE) return XCB_NONE;
      if (parent == FRoot) return window;
      window = parent;
    }
    return XCB_NONE;
  }
  // Shown (viewable) and drawn (input-output), not a pop-up the manager leaves alone when normalOnly.
  bool Shown(xcb_window_t window, bool normalOnly) const {
    auto a = XcbReply(xcb_get_window_attributes_reply(FConnection, xcb_get_window_attributes(FConnection, window), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
           !(normalOnly && a->override_redirect);
  }
  // The window's rectangle on the screen, its border included.
  std::optional<TScreenRect> Rect(xcb_window_t window) const {
    auto g = XcbReply(xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, window), nullptr));
    if (!g) return std::nullopt;
    auto t = XcbReply(xcb_translate_coordinates_reply(
        FConnection, xcb_translate_coordinates(FConnection, window, FRoot, 0, 0), nullptr));
    if (!t) return std::nullopt;
    // The translated point is the corner inside the border, so the border is taken off once and
    // added twice to the size: corner (102, 52), border 2 and 300x200 give (100, 50) and 304x204.
    const int border = g->border_width;
    return TScreenRect{t->dst_x - border, t->dst_y - border, g->width + 2 * border, g->height + 2 * border};
  }
  xcb_window_t ActiveWindow() const {
    static const char name[] = "_NET_ACTIVE_WINDOW";
    // The 1 asks for the atom only if it exists, so the query does not create it on the server.
    auto atom = XcbReply(xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 1, sizeof name - 1, name), nullptr));
    if (!atom || atom->atom == XCB_NONE) return XCB_NONE;
    auto p = XcbReply(xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, FRoot, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!p || p->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(p.get()) < 4) return XCB_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(p.get()));
  }
  std::vector<xcb_window_t> TopLevels(const std::vector<uint32_t>& windows) const {
    std::vector<xcb_window_t> result;
    // A window that cannot be traced adds XCB_NONE, which matches no child.
    for (uint32_t w : windows) result.push_back(TopLevelOf(w));
    return result;
  }

private:
  xcb_connection_t* FConnection = nullptr;
  xcb_window_t FRoot = XCB_NONE;
};

bool RectHolds(const TScreenRect& r, int x, int y) {
  // The right and bottom edges lie outside: X 10 with Width 5 holds 10 to 14.
  return x >= r.X && y >= r.Y && x < r.X + r.Width && y < r.Y + r.Height;
}

bool IsSkippedTop(const std::vector<xcb_window_t>& skip, xcb_window_t w) {
  return std::find(skip.begin(), skip.end(), w) != skip.end();
}

}  // namespace

bool X11DisplayAvailable() { return TConnection().Ok(); }

std::optional<TScreenRect> X11ForegroundWindow(const std::vector<uint32_t>& skipWindows) {
  const TConnection x;
  if (!x.Ok()) return std::nullopt;
  const std::vector<xcb_window_t> skip = x.TopLevels(skipWindows);
  const xcb_window_t active = x.ActiveWindow();
  // An active window that is skipped, hidden or override-redirect falls through to the stacking
  // order below.
  if (active != XCB_NONE) {
    const xcb_window_t top = x.TopLevelOf(active);
    if (top != XCB_NONE && !IsSkippedTop(skip, top) && x.Shown(top, true)) return x.Rect(top);
  }
  std::vector<xcb_window_t> children = x.Children(x.Root());
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (!IsSkippedTop(skip, *it) && x.Shown(*it, true)) return x.Rect(*it);
  return std::nullopt;
}

std::optional<TScreenRect> X11WindowAt(int px, int py, const std::vector<uint32_t>& skipWindows) {
  const TConnection x;
  if (!x.Ok()) return std::nullopt;
  const std::vector<xcb_window_t> skip = x.TopLevels(skipWindows);
  std::optional<TScreenRect> found;
  xcb_window_t window = x.Root();
  // Goes one level deeper each round, into the topmost shown child that holds the point. found
  // keeps the last match, so it stays empty when just the root lies there.
  for (int depth = 0; depth < 64; ++depth) {
    const std::vector<xcb_window_t> children = x.Children(window);
    xcb_window_t inner = XCB_NONE;
    for (auto it = children.rbegin(); it != children.rend() && inner == XCB_NONE; ++it) {
      // Skipped windows are all children of the root, so they are compared at the first level
      // alone. Pop-ups count here, unlike in the foreground search.
      if ((window == x.Root() && IsSkippedTop(skip, *it)) || !x.Shown(*it, false)) continue;
      const std::optional<TScreenRect> r = x.Rect(*it);
      if (r && RectHolds(*r, px, py)) {
        inner = *it;
        found = r;
      }
    }
    if (inner == XCB_NONE) break;
    window = inner;
  }
  return found;
}
