/*
 * Reads and sets the desktop's background picture by running the desktop's own command-line tools.
 * DesktopWallpaperBackend picks a backend from the session's name and the programs found, with the
 * portal as the last resort. The GNOME and Xfce backends translate between the ws... styles and
 * their tool's words through a table, while the portal takes a picture but no style. All calls go
 * through RunDesktopTool, which bounds time and output and turns a failure into one line of text.
 * Pictures travel as file URIs for GNOME and the portal, and as plain paths for Xfce.
 */
#include "platform/wallpaper.h"

#include "platform/desktopfiles.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/process.h"

namespace {

// Both the time limit of a tool and the number shown in its time-out message.
constexpr double kDesktopToolSeconds = 10;

// Runs a desktop tool; its output, or false with the reason in error.
bool RunDesktopTool(const std::string& program, const std::vector<std::string>& args, std::string& output,
             std::string& error) {
  TProcessOptions options;
  options.TimeLimit = kDesktopToolSeconds;
  options.OutputLimit = 1 << 20;
  const TProcessResult result = RunProcess(program, args, options);
  // Handed over even on failure, so a caller must go by the returned value and not by the output
  // being empty.
  output = result.Output;
  if (result.Succeeded()) return true;
  // A tool that never started has no error output of its own, and one stopped by the clock may
  // have none, so these two are told apart first. A time-out reads "gsettings: no answer within 10
  // s".
  std::string why = !result.Started    ? result.StartError
                    : result.TimedOut ? "no answer within " + std::to_string(int(kDesktopToolSeconds)) + " s"
                                      : result.Errors;
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  error = program + ": " + (why.empty() ? "failed" : why);
  return false;
}

// A GVariant string literal ('text', with \ and ' escaped), and back.
std::string VariantString(const std::string& text) {
  // The quotes and backslashes are for the tool's own value parser; the arguments are passed as a
  // list. For example, it's becomes 'it\'s'.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

std::string UnquoteVariant(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Text that is not wrapped in a matching pair of quotes is returned as it is, less its trailing
  // blanks.
  if (text.size() < 2 || (text.front() != '\'' && text.front() != '"') || text.back() != text.front()) return text;
  std::string plain;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    // The bound keeps the closing quote from being taken as an escaped character: in 'a\' the
    // backslash is the last one inside, so it stays.
    if (text[i] == '\\' && i + 2 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

// One row of a table read in both directions: style to word when setting, word to style when
// reading.
struct TWallpaperStyleName {
  int Style;
  const char* Name;
};

// GNOME's picture-options.
const TWallpaperStyleName kGnomeStyles[] = {{wsCentered, "centered"}, {wsTiled, "wallpaper"}, {wsStretched, "stretched"},
                                   {wsZoomed, "zoom"},       {wsScaled, "scaled"},    {wsSpanned, "spanned"},
                                   {wsNone, "none"}};

const char* const kGnomeSchema = "org.gnome.desktop.background";

// Works on the keys of kGnomeSchema through gsettings, whose values are GVariant text and so are
// quoted on the way in and unquoted on the way out.
class TGnomeWallpaper : public TWallpaperBackend {
public:
  std::string Name() const override { return "GNOME"; }

  // Both keys are read before wallpaper is touched, so a failure leaves it unchanged. A
  // picture-options word outside the table reads as zoomed.
  bool Current(TWallpaper& wallpaper, std::string& error) override {
    std::string uri, options;
    if (!RunDesktopTool("gsettings", {"get", kGnomeSchema, "picture-uri"}, uri, error) ||
        !RunDesktopTool("gsettings", {"get", kGnomeSchema, "picture-options"}, options, error))
      return false;
    wallpaper.Path = WallpaperPathOfUri(UnquoteVariant(uri));
    wallpaper.Style = wsZoomed;  // GNOME's default
    const std::string style = UnquoteVariant(options);
    for (const TWallpaperStyleName& s : kGnomeStyles)
      if (style == s.Name) wallpaper.Style = s.Style;
    return true;
  }

  bool Set(const TWallpaper& wallpaper, std::string& error) override {
    // Stays for a style that has no row in the table.
    const char* style = "centered";
    for (const TWallpaperStyleName& s : kGnomeStyles)
      if (s.Style == wallpaper.Style) style = s.Name;
    const std::string uri = VariantString(WallpaperFileUri(wallpaper.Path));
    std::string output, ignored;
    // The same address again would change nothing the desktop notices: the
    // file behind it is new, so the key is reset first.
    if (RunDesktopTool("gsettings", {"get", kGnomeSchema, "picture-uri"}, output, ignored) &&
        UnquoteVariant(output) == WallpaperFileUri(wallpaper.Path))
      RunDesktopTool("gsettings", {"reset", kGnomeSchema, "picture-uri"}, output, ignored);
    if (!RunDesktopTool("gsettings", {"set", kGnomeSchema, "picture-options", VariantString(style)}, output, error) ||
        !RunDesktopTool("gsettings", {"set", kGnomeSchema, "picture-uri", uri}, output, error))
      return false;
    // Newer versions keep a second picture for the dark style; older ones
    // have no such key.
    RunDesktopTool("gsettings", {"set", kGnomeSchema, "picture-uri-dark", uri}, output, ignored);
    return true;
  }
};

// Xfce's image-style: 0 none, 1 centred, 2 tiled, 3 stretched, 4 scaled,
// 5 zoomed, 6 spanning screens.
const TWallpaperStyleName kXfceStyles[] = {{wsNone, "0"},   {wsCentered, "1"}, {wsTiled, "2"}, {wsStretched, "3"},
                                  {wsScaled, "4"}, {wsZoomed, "5"},   {wsSpanned, "6"}};

class TXfceWallpaper : public TWallpaperBackend {
public:
  std::string Name() const override { return "Xfce"; }

  // The first property listed speaks for all monitors and workspaces. With none listed it succeeds
  // with an empty wallpaper, and a style that cannot be read leaves zoomed.
  bool Current(TWallpaper& wallpaper, std::string& error) override {
    std::vector<std::string> images;
    if (!ImageProperties(images, error)) return false;
    wallpaper = {};
    if (images.empty()) return true;
    std::string path, style, ignored;
    if (!Query({"-p", images.front()}, path, error)) return false;
    while (!path.empty() && path.back() == '\n') path.pop_back();
    wallpaper.Path = path;
    wallpaper.Style = wsZoomed;
    if (Query({"-p", StyleProperty(images.front())}, style, ignored)) {
      while (!style.empty() && style.back() == '\n') style.pop_back();
      for (const TWallpaperStyleName& s : kXfceStyles)
        if (style == s.Name) wallpaper.Style = s.Style;
    }
    return true;
  }

  // Every monitor and workspace shows the picture.
  bool Set(const TWallpaper& wallpaper, std::string& error) override {
    std::vector<std::string> images;
    if (!ImageProperties(images, error)) return false;
    // Nothing is stored yet, so one property is named here for the -n option below to create.
    if (images.empty()) images.push_back("/backdrop/screen0/monitor0/workspace0/last-image");
    std::string style = "1", output;
    for (const TWallpaperStyleName& s : kXfceStyles)
      if (s.Style == wallpaper.Style) style = s.Name;
    // The first failure ends the loop; properties already written keep their new values.
    for (const std::string& image : images)
      if (!Query({"-p", StyleProperty(image), "-n", "-t", "int", "-s", style}, output, error) ||
          !Query({"-p", image, "-n", "-t", "string", "-s", wallpaper.Path}, output, error))
        return false;
    return true;
  }

private:
  static bool Query(std::vector<std::string> args, std::string& output, std::string& error) {
    // Every call names the settings channel here, so callers pass only the property and what to do
    // with it.
    args.insert(args.begin(), {"-c", "xfce4-desktop"});
    return RunDesktopTool("xfconf-query", args, output, error);
  }
  // The image name must end in "last-image", as those from ImageProperties and the default in Set
  // do. "/backdrop/screen0/monitor0/workspace0/last-image" gives
  // "/backdrop/screen0/monitor0/workspace0/image-style".
  static std::string StyleProperty(const std::string& image) {
    return image.substr(0, image.size() - std::string("last-image").size()) + "image-style";
  }
  // The "…/last-image" properties of every monitor and workspace.
  static bool ImageProperties(std::vector<std::string>& images, std::string& error) {
    std::string list;
    if (!Query({"-l"}, list, error)) return false;
    std::istringstream lines(list);
    const std::string tail = "/last-image";
    for (std::string line; std::getline(lines, line);)
      if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
          line.rfind("/backdrop/", 0) == 0)
        images.push_back(line);
    return true;
  }
};

const char* const kPortalDest = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";

// Asks the desktop portal over the session bus, for desktops without a backend of their own here.
class TPortalWallpaper : public TWallpaperBackend {
public:
  std::string Name() const override { return "portal"; }
  // Asks nothing: it succeeds with an empty wallpaper, so success here does not mean that a
  // picture is known.
  bool Current(TWallpaper& wallpaper, std::string&) override {
    wallpaper = {};
    return true;
  }
  // Only the picture is sent; wallpaper.Style has no effect. The options ask for no preview and
  // for the background alone.
  bool Set(const TWallpaper& wallpaper, std::string& error) override {
    std::string output;
    return RunDesktopTool("gdbus",
                   {"call", "--session", "--dest", kPortalDest, "--object-path", kPortalPath, "--method",
                    "org.freedesktop.portal.Wallpaper.SetWallpaperURI", "''",
                    VariantString(WallpaperFileUri(wallpaper.Path)),
                    "{'show-preview': <false>, 'set-on': <'background'>}"},
                   output, error);
  }
  // A portal may run without offering wallpapers, so an answer is not enough: the interface must
  // be named in the description.
  static bool Runs() {
    std::string output, error;
    return RunDesktopTool("gdbus", {"introspect", "--session", "--dest", kPortalDest, "--object-path", kPortalPath},
                   output, error) &&
           output.find("org.freedesktop.portal.Wallpaper") != std::string::npos;
  }
};

}  // namespace

std::unique_ptr<TWallpaperBackend> MakeGnomeWallpaper() { return std::make_unique<TGnomeWallpaper>(); }
std::unique_ptr<TWallpaperBackend> MakeXfceWallpaper() { return std::make_unique<TXfceWallpaper>(); }
std::unique_ptr<TWallpaperBackend> MakePortalWallpaper() { return std::make_unique<TPortalWallpaper>(); }

std::unique_ptr<TWallpaperBackend> DesktopWallpaperBackend() {
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  std::string desktops = value ? value : "";
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : desktops) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Compares whole parts between colons, so "ubuntu:GNOME" matches GNOME while a longer name that
  // merely contains it does not.
  const auto names = [&desktops](std::initializer_list<const char*> list) {
    std::istringstream parts(desktops);
    for (std::string part; std::getline(parts, part, ':');)
      for (const char* name : list)
        if (part == name) return true;
    return false;
  };
  // A desktop whose tool is missing falls through to the portal check instead of failing here.
  if (names({"GNOME", "UNITY", "BUDGIE", "POP"}) && !FindProgram("gsettings").empty()) return MakeGnomeWallpaper();
  if (names({"XFCE"}) && !FindProgram("xfconf-query").empty()) return MakeXfceWallpaper();
  // Runs starts gdbus and may wait up to the time limit, so it comes last and only when the
  // program exists.
  if (!FindProgram("gdbus").empty() && TPortalWallpaper::Runs()) return MakePortalWallpaper();
  // The caller must be ready for null: no way to set the wallpaper was found.
  return nullptr;
}

std::string WallpaperFileUri(const std::string& path) { return "file://" + PercentEncodedPath(path); }

std::string WallpaperPathOfUri(const std::string& uri) {
  const std::string scheme = "file://";
  // An absolute path without a scheme is taken as it is; other schemes and relative text give an
  // empty path.
  if (uri.rfind(scheme, 0) != 0) return uri.empty() || uri.front() != '/' ? std::string() : uri;
  std::string rest = uri.substr(scheme.size());
  // "file://host/path": only the local host is ours.
  if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
  // What is left without a leading slash names another host, or nothing.
  if (rest.empty() || rest.front() != '/') return {};
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    // A percent sign without two hex digits after it is kept as text: "%20" becomes 2 * 16 + 0 =
    // 32, a space, while "100%" stays.
    if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
      const char c = static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
      // A zero byte would cut the path short in system calls, so the whole address is refused.
      if (c == 0) return {};
      path += c;
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}
