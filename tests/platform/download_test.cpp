#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "platform/download.h"

namespace download_test {

namespace {

// The bytes download_server.py sends.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

std::string Text(const TMemoryStream& s) { return std::string(s.Bytes().begin(), s.Bytes().end()); }

struct TResult {
  bool Ok = false;
  std::vector<uint8_t> Bytes;
  std::string ContentType;
  std::vector<int> Percents;
};

class Sender : public TObject {};

// HTTP, HTTPS (self-signed certificate for 127.0.0.1) and FTP on the loopback
// address, served by download_server.py for the whole suite.
class Download : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server.Start();
    httpPort = server.HttpPort, httpsPort = server.HttpsPort, ftpPort = server.FtpPort;
    cert = server.Cert;
  }
  static void TearDownTestSuite() { server.Stop(); }

  void SetUp() override {
    ASSERT_NE(httpPort, 0) << "no loopback server: " << server.Error;
  }

  static std::string Http(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(httpPort) + path;
  }
  static std::string Https(const std::string& path, const std::string& host = "127.0.0.1") {
    return "https://" + host + ":" + std::to_string(httpsPort) + path;
  }
  static std::string Ftp(const std::string& path, const std::string& login = "user:secret@") {
    return "ftp://" + login + "127.0.0.1:" + std::to_string(ftpPort) + path;
  }
  static TIEDownloadSettings Trusting() {
    TIEDownloadSettings s;
    s.CAFile = cert;
    return s;
  }

  static TResult Get(const std::string& url, const TIEDownloadSettings& settings = TIEDownloadSettings(),
                     const std::string& proxy = "", bool abortAtFirstReport = false) {
    TResult r;
    TMemoryStream stream;
    Sender sender;
    bool aborting = false;
    TIEProgressEvent progress = [&](TObject* s, int percent) {
      EXPECT_EQ(s, &sender);
      r.Percents.push_back(percent);
      if (abortAtFirstReport) aborting = true;
    };
    r.Ok = IEDownloadURL(url, stream, proxy, "puser", "ppass", progress, &sender, &aborting,
                         r.ContentType, settings);
    r.Bytes = stream.Bytes();
    return r;
  }

  static inline LoopbackServer server;
  static inline std::string cert;
  static inline int httpPort = 0, httpsPort = 0, ftpPort = 0;
};

TEST(DownloadURL, URLType) {
  const std::pair<const char*, int> cases[] = {
      {"http://a/", 1}, {"HTTP://A/", 1}, {"https://a/", 2}, {"HtTpS://a/", 2}, {"ftp://a/x", 3},
      {"FTP://a/x", 3}, {"file:///etc/passwd", 0}, {"http:/a/", 0}, {"gopher://a/", 0}, {"", 0},
  };
  for (const auto& [url, kind] : cases) EXPECT_EQ(IEGetURLType(url), kind) << url;
}

TEST(DownloadURL, ParseAddress) {
  struct Case {
    const char* url;
    bool ok;
    const char* server = "";
    int port = 0;
    const char* path = "";
    const char* user = "";
    const char* password = "";
  };
  const Case cases[] = {
      {"http://example.com/a/b.jpg?x=1", true, "example.com", 80, "/a/b.jpg?x=1", "", ""},
      {"https://example.com/", true, "example.com", 443, "/", "", ""},
      {"ftp://example.com/pub/x.png", true, "example.com", 21, "/pub/x.png", "", ""},
      {"https://example.com:8080/p", true, "example.com", 8080, "/p", "", ""},
      {"ftp://example.com:abc/p", true, "example.com", 80, "/p", "", ""},     // not a number: 80
      {"https://example.com:/p", true, "example.com", 80, "/p", "", ""},      // empty: 80
      {"http://u:p@example.com:81/p", true, "example.com", 81, "/p", "u", "p"},
      {"ftp://anna:pa:ss@h/p", true, "h", 21, "/p", "anna", "pa:ss"},
      {"http://:pw@h/p", true, "h", 80, "/p", "", "pw"},
      {"http://example.com", false},          // no path
      {"http://u:p@example.com", false},
      {"http://user@example.com/p", false},   // "@" without ":"
      {"http://user@example.com:81/p", false},
      {"http://a:b@c@d/p", false},            // server "c@d" is no host name
      {"http:///p", false},                   // no server
      {"http://u:p@/p", false},
      {"http://ex ample.com/p", false},
      {"http://example.com:0/p", false},
      {"http://example.com:65536/p", false},
      {"http://example.com:99999999999999999999/p", false},
      {"mailto://x/", false},
  };
  for (const Case& c : cases) {
    TIEURLParts parts;
    ASSERT_EQ(IEParseURL(c.url, parts), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(parts.Server, c.server) << c.url;
    EXPECT_EQ(parts.Port, c.port) << c.url;
    EXPECT_EQ(parts.Path, c.path) << c.url;
    EXPECT_EQ(parts.UserName, c.user) << c.url;
    EXPECT_EQ(parts.Password, c.password) << c.url;
  }
}

TEST_F(Download, HttpBodyContentTypeAndProgress) {
  TResult r = Get(Http("/body/pic.jpg?size=300000&type=image/jpeg"));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Bytes, Pattern(300000));
  EXPECT_EQ(r.ContentType, "jpeg");
  ASSERT_GE(r.Percents.size(), 2u);  // several blocks, each reported
  EXPECT_TRUE(std::is_sorted(r.Percents.begin(), r.Percents.end()));
  EXPECT_EQ(r.Percents.back(), 100);

  // Everything after the first "/" is the content type.
  r = Get(Http("/body/x?size=10&type=image/svg%2Bxml;charset=utf-8"));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.ContentType, "svg+xml;charset=utf-8");

  // Spaces and UTF-8 in the path are sent escaped.
  r = Get(Http("/body/a b\xC3\xA9.jpg?size=3"));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Bytes, Pattern(3));

  // No announced length: the whole body, but no progress.
  r = Get(Http("/nolength?size=200000"));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Bytes, Pattern(200000));
  EXPECT_EQ(r.ContentType, "png");
  EXPECT_TRUE(r.Percents.empty());
}

TEST_F(Download, DownloadAppendsToTheStream) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  stream.Position(0);
  std::string type;
  ASSERT_TRUE(IEDownloadURL(Http("/body/a?size=5"), stream, "", "", "", nullptr, nullptr, nullptr, type));
  std::vector<uint8_t> expected = {'a', 'b', 'c'};
  for (uint8_t b : Pattern(5)) expected.push_back(b);
  EXPECT_EQ(stream.Bytes(), expected);
}

// A failure gives false, an empty content type, and leaves the stream as it was.
TEST_F(Download, FailuresLeaveTheStreamAlone) {
  const std::string cases[] = {
      Http("/missing"),                        // 404: the error page is not the image
      Http("/status?code=300"),               // not followed, not the resource
      Http("/status?code=500"),
      Http("/short?size=100000"),              // connection closed before the announced end
      Ftp("/missing.png"),
      Ftp("/x.png", "user:wrong@"),
      Http("/redirect?to=file:///etc/passwd"), // only http, https and ftp are followed
      Http("/redirect?to=/redirect?to=/redirect?to=/body/x?size=4"),  // too many with the limit below
      "file:///etc/passwd",
      "http://127.0.0.1:" + std::to_string(httpPort),  // no path: no connection
  };
  TIEDownloadSettings settings;
  settings.MaxRedirects = 2;
  for (const std::string& url : cases) {
    TMemoryStream stream;
    stream.WriteBuffer("keep", 4);
    std::string type = "stale";
    EXPECT_FALSE(IEDownloadURL(url, stream, "", "", "", nullptr, nullptr, nullptr, type, settings)) << url;
    EXPECT_EQ(Text(stream), "keep") << url;
    EXPECT_EQ(type, "") << url;
  }
}

TEST_F(Download, Redirects) {
  struct Case {
    std::string url;
    size_t size;
    const char* type;
  };
  const Case cases[] = {
      {Http("/redirect?to=/body/a?size=5000%26type=image/png"), 5000, "png"},
      {Http("/redirect?to=/redirect?to=/body/b?size=7"), 7, "jpeg"},
      {Http("/redirect?to=" + Https("/body/c?size=9")), 9, "jpeg"},
      {Http("/redirect?to=" + Ftp("/d/file.tiff")), 3000, "tiff"},
  };
  for (const Case& c : cases) {
    TResult r = Get(c.url, Trusting());
    ASSERT_TRUE(r.Ok) << c.url;
    EXPECT_EQ(r.Bytes, Pattern(c.size)) << c.url;
    EXPECT_EQ(r.ContentType, c.type) << c.url;
  }
}

TEST_F(Download, HttpsVerifiesCertificateAndName) {
  TResult r = Get(Https("/body/s.jpg?size=70000"), Trusting());
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Bytes, Pattern(70000));
  EXPECT_EQ(r.ContentType, "jpeg");
  EXPECT_EQ(r.Percents.back(), 100);

  // The self-signed certificate is refused unless trusted, a trusted one is
  // refused for another name, and https never falls back to http.
  EXPECT_FALSE(Get(Https("/body/s.jpg?size=10")).Ok);
  EXPECT_FALSE(Get(Https("/body/s.jpg?size=10", "localhost"), Trusting()).Ok);
  EXPECT_FALSE(Get(Https("/redirect?to=" + Http("/body/s.jpg?size=10")), Trusting()).Ok);
  EXPECT_TRUE(Get(Https("/redirect?to=/body/s.jpg?size=10"), Trusting()).Ok);
}

TEST_F(Download, Ftp) {
  const std::pair<std::string, const char*> cases[] = {
      {"/pub/picture.jpeg", "jpeg"},
      {"/a.b/noext", ""},
      {"/x.abcdefghijklmno", "abcdefghij"},  // at most 10 characters
  };
  for (const auto& [path, type] : cases) {
    TResult r = Get(Ftp(path));
    ASSERT_TRUE(r.Ok) << path;
    EXPECT_EQ(r.Bytes, Pattern(3000)) << path;
    EXPECT_EQ(r.ContentType, type) << path;
    EXPECT_TRUE(r.Percents.empty()) << path;
  }
}

TEST_F(Download, CredentialsGoWhereTheyBelong) {
  // Address credentials go to the server; the proxy's are not sent without a proxy.
  TResult r = Get("http://user:pa@ss@127.0.0.1:" + std::to_string(httpPort) + "/headers");
  EXPECT_FALSE(r.Ok);  // "ss@127.0.0.1" is no host name
  r = Get("http://user:secret@127.0.0.1:" + std::to_string(httpPort) + "/headers");
  ASSERT_TRUE(r.Ok);
  std::string headers(r.Bytes.begin(), r.Bytes.end());
  EXPECT_NE(headers.find("GET /headers HTTP/1.1"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Authorization: Basic dXNlcjpzZWNyZXQ="), std::string::npos) << headers;
  EXPECT_NE(headers.find("User-Agent: Mozilla/4.*"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("Proxy-Authorization"), std::string::npos) << headers;

  // Through a proxy: the proxy's credentials to the proxy, the address's to the server.
  r = Get("http://user:secret@no-such-host.invalid/headers", TIEDownloadSettings(),
          "127.0.0.1:" + std::to_string(httpPort));
  ASSERT_TRUE(r.Ok);
  headers.assign(r.Bytes.begin(), r.Bytes.end());
  EXPECT_NE(headers.find("GET http://no-such-host.invalid"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Proxy-Authorization: Basic cHVzZXI6cHBhc3M="), std::string::npos) << headers;
  EXPECT_NE(headers.find("\nAuthorization: Basic dXNlcjpzZWNyZXQ="), std::string::npos) << headers;
}

TEST_F(Download, AbortStopsTheTransfer) {
  const size_t size = 2 << 20;
  TResult r = Get(Http("/body/big?size=" + std::to_string(size)), TIEDownloadSettings(), "", true);
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Bytes.empty());
  EXPECT_EQ(r.Percents.size(), 1u);  // nothing is read after the flag is set
  EXPECT_LT(r.Percents[0], 100);
}

// A server that accepts connections (the kernel does, from the backlog) and
// never answers: the time-out ends the wait, and so does the abort flag
// where no time-out would (a wait that no setting ends is the failure).
TEST_F(Download, SilentServer) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  TIEDownloadSettings settings;
  settings.LowSpeedTime = 1;
  for (const std::string& url : {"http://127.0.0.1:" + port + "/x", "ftp://127.0.0.1:" + port + "/x"}) {
    EXPECT_FALSE(Get(url, settings).Ok) << url;
  }

  TMemoryStream stream;
  bool aborting = true;
  std::string type;
  TIEDownloadSettings endless;
  endless.LowSpeedTime = 1000000;
  EXPECT_FALSE(IEDownloadURL("http://127.0.0.1:" + port + "/x", stream, "", "", "", nullptr, nullptr,
                             &aborting, type, endless));
  close(listener);
}

}  // namespace

}  // namespace download_test
