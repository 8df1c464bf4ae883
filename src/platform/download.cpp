/*
 * Downloads an http, https or ftp address to the end of a memory stream through libcurl.
 * IEDownloadURL splits the address with IEParseURL, has IELoadWinInet open and initialise the
 * library, sets up a handle and runs the transfer. While it runs, libcurl calls WriteBlock for the
 * data and PollAbort for the abort flags, both working on one TTransfer. The function table gCurl
 * is shared by the whole process and is filled under gCurlLock. IEUnloadWinInet must not be called
 * while a download is running, because it takes down libcurl's global state.
 */
#include "platform/download.h"

// libcurl (and the TLS stack under it) is opened when the first download
// starts, not with the program: its calls go through gCurl.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <exception>
#include <memory>
#include <mutex>

#include "platform/plugin.h"

namespace {

// The pointer types are taken from curl's header, so a call through the table is checked like a
// direct one, while the program itself does not link to the library.
struct TCurlLibrary {
  void* Handle = nullptr;
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_global_cleanup) global_cleanup = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
};
TCurlLibrary gCurl;

// Opens libcurl once; false when it or one of its calls is not there.
bool OpenCurlLibrary() {
  // The handle stays set after IEUnloadWinInet, so loading again does not open the library a
  // second time.
  if (gCurl.Handle) return true;
  void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  // Filled as a local copy and assigned at the end, so gCurl is not left with some of its calls
  // missing when a symbol is not found.
  TCurlLibrary c;
  c.Handle = handle;
  const auto find = [handle](auto& function, const char* name) { return IEFindSymbol(handle, function, name); };
  if (!find(c.global_init, "curl_global_init") || !find(c.global_cleanup, "curl_global_cleanup") ||
      !find(c.easy_init, "curl_easy_init") || !find(c.easy_cleanup, "curl_easy_cleanup") ||
      !find(c.easy_setopt, "curl_easy_setopt") || !find(c.easy_perform, "curl_easy_perform") ||
      !find(c.easy_getinfo, "curl_easy_getinfo")) {
    ::dlclose(handle);
    return false;
  }
  gCurl = c;
  return true;
}

// The index is the kind that IEGetURLType returns, 0 meaning none. kDefaultPorts and the test for
// kind 2 (https) in IEDownloadURL depend on this order.
constexpr const char* kSchemes[] = {"", "http://", "https://", "ftp://"};
constexpr size_t kMaxFtpExtension = 10;

// The prefix must be given in lower case, since only the text is folded. Folding just A to Z keeps
// the result independent of the locale.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsHostChar(unsigned char c) {
  // Bytes from 0x80 let host names in UTF-8 through. Brackets are not accepted, so IPv6 addresses
  // are refused.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c >= 0x80;
}

// A written port: digits only, else 80; false for a number that is no port.
bool ParsePort(const std::string& text, int& port) {
  bool digits = !text.empty();
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits) {
    port = 80;
    return true;
  }
  long value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    // Tested after every digit, so value stays at or below 655359 and a long row of digits cannot
    // overflow it.
    if (value > 65535) return false;
  }
  port = static_cast<int>(value);
  return port != 0;
}

// Spaces, control characters and non-ASCII bytes are sent percent-encoded;
// existing escapes stay as they are.
std::string EscapePath(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // The percent sign (0x25) lies outside both ranges, which keeps existing escapes: "/a b%20c"
    // becomes "/a%20b%20c". Line breaks are encoded too, so they cannot split the request.
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Extension of the last name in an address, without its dot.
std::string FtpContentType(const std::string& url) {
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole text is the name. "a.tar.gz"
  // gives "gz".
  std::string name = url.substr(url.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return name.substr(dot + 1, kMaxFtpExtension);
}

// Asks the handle, not the address, because a redirect may have changed the scheme. The prefix
// also covers https, and case is ignored because libcurl versions differ in it.
bool IsHTTP(CURL* curl) {
  char* scheme = nullptr;
  gCurl.easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
  return scheme && StartsWithNoCase(scheme, "http");
}

// Lives on the stack of IEDownloadURL and mostly holds references, so it is valid just for that
// call. Start is the stream's size before the download; Error carries an exception out of the
// callback.
struct TTransfer {
  CURL* Curl;
  TMemoryStream& Stream;
  int64_t Start;
  const TIEProgressEvent& Progress;
  TObject* Sender;
  bool* AbortFlag;
  const TIEDownloadSettings& Settings;
  std::exception_ptr Error;

  bool Aborted() const {
    // The caller can stop the transfer by either flag. Relaxed order is enough for Cancel, as no
    // other data is read on the strength of it.
    return (AbortFlag && *AbortFlag) || (Settings.Cancel && Settings.Cancel->load(std::memory_order_relaxed));
  }
};

// Returning a number other than the bytes offered makes libcurl end the transfer with an error;
// that is how an abort, the size limit and an exception stop it.
size_t WriteBlock(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<TTransfer*>(user);
  const size_t bytes = size * count;
  if (t.Aborted()) return 0;
  // Counts this download alone. With Start 1000, Size 1500, a block of 600 and a limit of 1000,
  // 500 + 600 is over, and the whole block is refused. Needed beside the curl option because a
  // server need not announce a length.
  if (t.Settings.MaxBytes > 0 && t.Stream.Size() - t.Start + static_cast<int64_t>(bytes) > t.Settings.MaxBytes)
    return 0;  // over the size limit
  try {
    t.Stream.WriteBuffer(data, static_cast<int64_t>(bytes));
    if (t.Progress && IsHTTP(t.Curl)) {
      curl_off_t expected = -1;
      gCurl.easy_getinfo(t.Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
      // An unannounced length comes as -1, and then no progress is reported. 500 of 2000 bytes
      // gives 25.
      if (expected > 0)
        t.Progress(t.Sender, static_cast<int>((t.Stream.Size() - t.Start) * 100 / expected));
    }
  } catch (...) {
    // An exception must not pass through libcurl's C code, so it is kept here and rethrown by
    // IEDownloadURL.
    t.Error = std::current_exception();
    return 0;
  }
  return bytes;
}

// Called while waiting as well as between blocks: a set flag ends the transfer.
int PollAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<TTransfer*>(user)->Aborted() ? 1 : 0;
}

std::mutex gCurlLock;
// True between a successful global_init and the matching global_cleanup, so the two calls stay
// paired.
bool gCurlLoaded = false;

}  // namespace

int IEGetURLType(const std::string& URL) {
  for (int kind = 1; kind <= 3; ++kind)
    if (StartsWithNoCase(URL, kSchemes[kind])) return kind;
  return 0;
}

bool IEParseURL(const std::string& URL, TIEURLParts& parts) {
  parts = TIEURLParts();
  parts.Kind = IEGetURLType(URL);
  if (parts.Kind == 0) return false;
  const std::string rest = URL.substr(std::string(kSchemes[parts.Kind]).size());
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  std::string server = rest.substr(0, slash);
  parts.Path = rest.substr(slash);

  const size_t at = server.find('@');
  if (at != std::string::npos) {
    const size_t colon = server.find(':');
    // Also catches a missing colon, as npos is greater than any position. In "me@host:80" the
    // colon belongs to the port and lies after the at sign.
    if (colon > at) return false;  // user@server: the password is missing
    parts.UserName = server.substr(0, colon);
    parts.Password = server.substr(colon + 1, at - colon - 1);
    server.erase(0, at + 1);
  }

  // The credentials are already cut off here, so the first colon left is the one before the port.
  const size_t colon = server.find(':');
  if (colon != std::string::npos) {
    if (!ParsePort(server.substr(colon + 1), parts.Port)) return false;
    server.erase(colon);
  } else {
    static constexpr int kDefaultPorts[] = {0, 80, 443, 21};
    parts.Port = kDefaultPorts[parts.Kind];
  }

  if (server.empty()) return false;
  for (unsigned char c : server)
    if (!IsHostChar(c)) return false;
  parts.Server = server;
  return true;
}

bool IELoadWinInet() {
  std::lock_guard<std::mutex> lock(gCurlLock);
  // Opening comes first because global_init is a pointer found by it. After a failure the flag
  // stays false and the next call tries again.
  if (!gCurlLoaded) gCurlLoaded = OpenCurlLibrary() && gCurl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return gCurlLoaded;
}

void IEUnloadWinInet() {
  std::lock_guard<std::mutex> lock(gCurlLock);
  if (gCurlLoaded) gCurl.global_cleanup();
  gCurlLoaded = false;
}

bool IEDownloadURL(const std::string& URL, TMemoryStream& stream, const std::string& proxy,
                   const std::string& proxyUserName, const std::string& proxyPassword,
                   const TIEProgressEvent& progress, TObject* sender, bool* abortFlag,
                   std::string& contentType, const TIEDownloadSettings& settings) {
  contentType.clear();
  TIEURLParts parts;
  if (!IEParseURL(URL, parts) || !IELoadWinInet()) return false;
  // The handle is released on every way out, including the rethrow at the end.
  std::unique_ptr<CURL, decltype(gCurl.easy_cleanup)> handle(gCurl.easy_init(), gCurl.easy_cleanup);
  CURL* curl = handle.get();
  if (!curl) return false;

  // Built again from the parts, so the port is explicit and the credentials are left out; they are
  // set as options below.
  const std::string address = std::string(kSchemes[parts.Kind]) + parts.Server + ":" +
                              std::to_string(parts.Port) + EscapePath(parts.Path);
  gCurl.easy_setopt(curl, CURLOPT_URL, address.c_str());
  // libcurl knows further schemes, such as file, which neither the address nor a redirect may use.
  // A download begun over https may be redirected to https alone.
  gCurl.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  gCurl.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, parts.Kind == 2 ? "https" : "http,https,ftp");
  gCurl.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  gCurl.easy_setopt(curl, CURLOPT_MAXREDIRS, settings.MaxRedirects);
  gCurl.easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/4.*");
  // easy_setopt takes variable arguments and reads a long here, so the enum value is cast and the
  // plain numbers carry an L.
  gCurl.easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  gCurl.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  gCurl.easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  gCurl.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  gCurl.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.CAFile.empty()) gCurl.easy_setopt(curl, CURLOPT_CAINFO, settings.CAFile.c_str());
  gCurl.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.ConnectTimeout);
  // Ends a transfer that stays below LowSpeedLimit bytes a second for LowSpeedTime seconds, so a
  // stalled server cannot hold the caller even without a total limit.
  gCurl.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings.LowSpeedLimit);
  gCurl.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.LowSpeedTime);
  gCurl.easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, settings.LowSpeedTime);
  if (settings.TotalTimeout > 0) gCurl.easy_setopt(curl, CURLOPT_TIMEOUT, settings.TotalTimeout);
  if (settings.MaxBytes > 0)
    gCurl.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.MaxBytes));
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  gCurl.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  gCurl.easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L);

  // An empty proxy means a direct connection, whatever the environment says.
  gCurl.easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  if (!proxy.empty()) {
    gCurl.easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUserName.c_str());
    gCurl.easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
  }
  if (!parts.UserName.empty() || !parts.Password.empty()) {
    gCurl.easy_setopt(curl, CURLOPT_USERNAME, parts.UserName.c_str());
    gCurl.easy_setopt(curl, CURLOPT_PASSWORD, parts.Password.c_str());
  }

  // What the stream already holds is kept: new data goes after it, and start is the size to return
  // to on failure.
  const int64_t start = stream.Size();
  stream.Position(start);
  TTransfer transfer{curl, stream, start, progress, sender, abortFlag, settings, nullptr};
  gCurl.easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBlock);
  gCurl.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // libcurl does not call the progress function unless this is 0, and PollAbort would then not
  // run.
  gCurl.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  gCurl.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, PollAbort);
  gCurl.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  bool ok = gCurl.easy_perform(curl) == CURLE_OK;
  if (ok && IsHTTP(curl)) {
    long status = 0;
    gCurl.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // FAILONERROR covers codes from 400 up; this also refuses answers such as 304, which carry no
    // file.
    ok = status >= 200 && status < 300;
  }
  if (ok) {
    if (IsHTTP(curl)) {
      char* type = nullptr;
      gCurl.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
      const std::string text = type ? type : "";
      const size_t slash = text.find('/');
      // Keeps what follows the slash, parameters included: "image/png" gives "png". Without the
      // header or a slash, contentType stays empty.
      if (slash != std::string::npos) contentType = text.substr(slash + 1);
    } else {
      char* effective = nullptr;
      gCurl.easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
      contentType = FtpContentType(effective ? effective : address);
    }
  } else {
    // Removes the part already received, before the rethrow below, so the caller finds the stream
    // at its old size in both cases.
    stream.SetSize(start);
  }
  if (transfer.Error) std::rethrow_exception(transfer.Error);
  return ok;
}
