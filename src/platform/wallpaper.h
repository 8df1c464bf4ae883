#pragma once
// The desktop's wallpaper: the one shown now, and showing another, through
// what the desktop offers: GNOME's settings (gsettings), Xfce's
// (xfconf-query) or the freedesktop wallpaper portal over D-Bus (gdbus).
// The tools run as programs with their arguments as a list, and paths go to
// them as percent-encoded file URIs, so no character of a path means
// anything to them. Paths are held whole, however long.
#include <memory>
#include <string>

// How the picture covers the desktop. The program sets the first three; a
// desktop's other styles read back as the rest, so that putting back what
// was shown puts back its style as well.
enum TWallpaperStyle : int {
  wsCentered = 0,
  wsTiled = 1,
  wsStretched = 2,
  wsZoomed = 3,   // fills the screen, cut at two edges
  wsScaled = 4,   // fits the screen, with borders
  wsSpanned = 5,  // over all screens
  wsNone = 6,     // no picture
};

struct TWallpaper {
  std::string Path;  // empty: no picture file (none, or not a local file)
  int Style = wsCentered;
};

class TWallpaperBackend {
public:
  virtual ~TWallpaperBackend() = default;
  // "GNOME", "Xfce", "portal", ... for messages.
  virtual std::string Name() const = 0;
  // The wallpaper shown now; false with error when the desktop cannot be
  // asked. A backend that cannot read it answers an empty path.
  virtual bool Current(TWallpaper& wallpaper, std::string& error) = 0;
  // Shows the picture at path with its style; false with error when the
  // desktop refused it.
  virtual bool Set(const TWallpaper& wallpaper, std::string& error) = 0;
};

std::unique_ptr<TWallpaperBackend> MakeGnomeWallpaper();
std::unique_ptr<TWallpaperBackend> MakeXfceWallpaper();
// The portal shows a picture but cannot tell the current one nor take a
// style: Current answers an empty path, and the desktop chooses the style.
std::unique_ptr<TWallpaperBackend> MakePortalWallpaper();

// The backend of this session: the desktop's own settings where
// XDG_CURRENT_DESKTOP names GNOME (or a desktop on GNOME's settings) or Xfce
// and its tool is installed, since only they keep the style and tell the
// current wallpaper; else the portal when one answers on the session bus;
// else nullptr.
std::unique_ptr<TWallpaperBackend> DesktopWallpaperBackend();

// "file:///a%20b.bmp" for "/a b.bmp" (every byte but letters, digits and
// "-._~/" percent-encoded); and back, "" for a URI of another scheme.
std::string WallpaperFileUri(const std::string& path);
std::string WallpaperPathOfUri(const std::string& uri);
