#pragma once
// Downloading a whole resource (http, https or ftp) into a memory stream,
// over libcurl. Used by the I/O object's LoadFromURL: it passes its proxy
// fields, its Aborting flag, its progress event and itself as sender, then
// loads the stream from position 0 when the call returned true.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/object.h"
#include "platform/stream.h"

// Kind of an address, by its scheme (case-insensitive): 1 "http://",
// 2 "https://", 3 "ftp://", 0 anything else.
int IEGetURLType(const std::string& URL);

// An address split into what the connection needs.
struct TIEURLParts {
  int Kind = 0;            // as IEGetURLType
  std::string Server;      // host name or address
  int Port = 0;            // written port, or 80 / 443 / 21 by kind
  std::string Path;        // from the first "/" after the server, query included
  std::string UserName;    // from user:password@ before the server, else empty
  std::string Password;
};

// Splits an address. False when the scheme is not one of the three, there is
// no "/" after the server, a "user@" lacks its ":password", the server name is
// empty or holds characters a host name cannot have, or a written port is a
// number outside 1..65535. A port that is not a number becomes 80.
bool IEParseURL(const std::string& URL, TIEURLParts& parts);

// Connection limits and trust. The defaults suit interactive use.
struct TIEDownloadSettings {
  std::string CAFile;          // extra trusted certificates (PEM); empty: the system store
  long ConnectTimeout = 30;    // seconds to establish the connection
  long LowSpeedTime = 60;      // give up after this many seconds below LowSpeedLimit
  long LowSpeedLimit = 1;      // bytes per second
  long MaxRedirects = 10;
  long TotalTimeout = 0;       // seconds for the whole transfer; 0: no limit
  int64_t MaxBytes = 0;        // a larger body fails the transfer; 0: no limit
  // Set from another thread to stop the transfer (polled like *abortFlag).
  const std::atomic<bool>* Cancel = nullptr;
};

// Downloads URL and appends the body to stream. With a proxy address (host or
// host:port) the connection goes through it, and proxyUserName/proxyPassword
// are given to the proxy only; credentials written in the address go to the
// server. Certificates and host names are verified; redirects are followed
// among http, https and ftp, and never from https to anything else.
// progress (when set) gets sender and Trunc(received x 100 / expected size)
// after every block, for HTTP answers that announce their length. *abortFlag
// (when given) is polled while waiting and between blocks; setting it stops
// the transfer. contentType receives the text after the first "/" of the
// server's Content-Type, or for FTP the file's extension without its dot (at
// most 10 characters).
// Returns true only for a complete transfer with a 2xx answer. On false the
// stream is cut back to its size at the call and contentType is empty.
// Exceptions thrown by the stream or by progress pass through.
bool IEDownloadURL(const std::string& URL, TMemoryStream& stream, const std::string& proxy,
                   const std::string& proxyUserName, const std::string& proxyPassword,
                   const TIEProgressEvent& progress, TObject* sender, bool* abortFlag,
                   std::string& contentType,
                   const TIEDownloadSettings& settings = TIEDownloadSettings());

// Process-wide start and release of the internet library (libcurl). Loading
// is thread-safe and happens at most once until released; IEDownloadURL loads
// it on first use. Release only when no download runs.
bool IELoadWinInet();
void IEUnloadWinInet();
