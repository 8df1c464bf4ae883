#pragma once
// The loopback servers of tests/platform/download_server.py (HTTP, HTTPS with
// a self-signed certificate for 127.0.0.1, and FTP), started for a test
// suite: Start in SetUpTestSuite, Stop in TearDownTestSuite. The servers bind
// to ports the system picks and print them. When they do not start, HttpPort
// stays 0 and Error says why: the tests then fail (python3 and openssl are
// installed with the project), they do not skip.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "readfile.h"

extern char** environ;

class LoopbackServer {
public:
  void Start() {
    Error.clear();
    char tmpl[] = "/tmp/morvane-download-XXXXXX";
    if (!mkdtemp(tmpl)) return Fail("no temporary folder");
    Dir = tmpl;
    Cert = (Dir / "cert.pem").string();
    const std::string key = (Dir / "key.pem").string();
    const std::string makeCert =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" + key +
        "' -out '" + Cert + "' >/dev/null 2>&1";
    if (std::system(makeCert.c_str()) != 0) return Fail("openssl made no certificate");

    const std::string script =
        (std::filesystem::path(MORVANE_TEST_DATA).parent_path() / "platform" / "download_server.py").string();
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return Fail("no pipe");
    if (pipe2(out, O_CLOEXEC) != 0) return Fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {"python3", script.c_str(), Cert.c_str(), key.c_str(), nullptr};
    const int spawned = posix_spawnp(&FServer, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    FToServer = in[1];
    if (spawned != 0) {
      FServer = 0;
      close(out[0]);
      return Fail("python3 did not start");
    }
    // The server prints its ports once it listens, however long a busy
    // machine takes to start it, or dies, closing the pipe. One that spins
    // without listening is given up after a minute of its processor time.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (line.find('\n') == std::string::npos) {
      const int ready = poll(&p, 1, 1000);
      if (ready == 1) {
        if (read(out[0], &c, 1) != 1) break;
        line += c;
      } else if ((ready < 0 && errno != EINTR) || ProcessorSeconds(FServer) > 60) {
        break;
      }
    }
    close(out[0]);
    if (sscanf(line.c_str(), "PORTS %d %d %d", &HttpPort, &HttpsPort, &FtpPort) != 3) {
      HttpPort = 0;
      Fail(script + " printed no ports: \"" + line + "\"");
    }
  }

  void Stop() {
    if (FToServer >= 0) close(FToServer);  // end of its input stops the server
    FToServer = -1;
    if (FServer > 0) {
      for (int i = 0; i < 500 && waitpid(FServer, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (kill(FServer, SIGKILL) == 0) waitpid(FServer, nullptr, 0);
      FServer = 0;
    }
    if (!Dir.empty()) std::filesystem::remove_all(Dir);
    Dir.clear();
    HttpPort = HttpsPort = FtpPort = 0;
  }

  std::string Http(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(HttpPort) + path; }

  std::filesystem::path Dir;  // holds the certificate; removed by Stop
  std::string Error;          // why the servers did not start
  std::string Cert;
  int HttpPort = 0, HttpsPort = 0, FtpPort = 0;

private:
  void Fail(const std::string& why) { Error = why; }
  // User and system time a process has used so far (0 when it is gone).
  static double ProcessorSeconds(pid_t pid) {
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');  // the command name may hold spaces
    if (end == std::string::npos) return 0;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {  // fields 14 and 15: utime, stime
      if (i == 14) user = std::stoull(field);
      if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  pid_t FServer = 0;
  int FToServer = -1;
};
