#include "platform/sandbox.h"

#include <fcntl.h>
#include <link.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace {

// The rights of later ABIs than the system's header knows (the kernel's
// values, which never change).
constexpr uint64_t kFsRefer = 1ULL << 13;     // ABI 2
constexpr uint64_t kFsTruncate = 1ULL << 14;  // ABI 3
constexpr uint64_t kFsIoctlDev = 1ULL << 15;  // ABI 5
constexpr uint64_t kNetBindTcp = 1ULL << 0;   // ABI 4
constexpr uint64_t kNetConnectTcp = 1ULL << 1;
constexpr uint64_t kScopeAbstractUnix = 1ULL << 0;  // ABI 6
constexpr uint64_t kScopeSignal = 1ULL << 1;

// The ruleset's attributes as ABI 6 and later have them; earlier ABIs take
// the first field (ABI 1 to 3) or two (ABI 4 and 5).
struct TRulesetAttr {
  uint64_t HandledFs = 0;
  uint64_t HandledNet = 0;
  uint64_t Scoped = 0;
};

struct __attribute__((packed)) TPathBeneath {
  uint64_t Allowed = 0;
  int32_t Parent = -1;
};

constexpr uint64_t kFsRead = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// The rights that apply to a file (the others are a folder's).
constexpr uint64_t kFsOfFile =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE | kFsTruncate | kFsIoctlDev;

// The file-system rights the ABI handles.
uint64_t FsRights(int abi) {
  uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // ABI 1: executing to making symbolic links
  if (abi >= 2) rights |= kFsRefer;
  if (abi >= 3) rights |= kFsTruncate;
  if (abi >= 5) rights |= kFsIoctlDev;
  return rights;
}

// Allows rights beneath path; false when the kernel refused a path that is there.
bool AllowBeneath(int ruleset, const std::string& path, uint64_t rights) {
  TPathBeneath rule;
  rule.Parent = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (rule.Parent < 0) return true;  // not there (or not ours to see): nothing to allow
  struct stat st {};
  const bool folder = ::fstat(rule.Parent, &st) == 0 && S_ISDIR(st.st_mode);
  rule.Allowed = folder ? rights : rights & kFsOfFile;
  // A file rule for writing allows no ioctl on a device (a terminal's included).
  if (!folder) rule.Allowed &= ~kFsIoctlDev;
  const bool added =
      rule.Allowed == 0 || ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
  ::close(rule.Parent);
  return added;
}

// A Landlock ruleset of the rules (not yet applied); -1 when the kernel refused them.
int LandlockRuleset(int abi, const TSealRules& rules) {
  TRulesetAttr attr;
  attr.HandledFs = FsRights(abi);
  size_t size = sizeof attr.HandledFs;
  if (abi >= 4) {
    attr.HandledNet = kNetBindTcp | kNetConnectTcp;  // no rule allows a port
    size = offsetof(TRulesetAttr, Scoped);
  }
  if (abi >= 6) {
    attr.Scoped = kScopeAbstractUnix | kScopeSignal;
    size = sizeof attr;
  }
  const int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) return -1;
  bool ok = true;
  for (const std::string& path : rules.Read) ok = ok && AllowBeneath(ruleset, path, kFsRead);
  for (const std::string& path : rules.Write) ok = ok && AllowBeneath(ruleset, path, attr.HandledFs);
  if (ok) return ruleset;
  ::close(ruleset);
  return -1;
}

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kAuditArch = 0;
#endif

// Refuses socket() (every family: the process keeps the sockets it has)
// and io_uring, whose requests could open sockets past the filter; system
// calls of another architecture (x32's numbers, 32-bit entry points) are
// refused too, so that none reaches socketcall.
bool RefuseSockets() {
  if (kAuditArch == 0) return false;
  constexpr uint32_t kX32 = 0x40000000;
  const sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]),
                    const_cast<sock_filter*>(program)};
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

// The folders of the shared objects this process has loaded, and of its program.
std::set<std::string> LibraryFolders() {
  std::set<std::string> folders;
  auto add = [&folders](const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0) folders.insert(file.substr(0, slash));
  };
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* to) {
        if (info->dlpi_name && info->dlpi_name[0] == '/') (*static_cast<decltype(add)*>(to))(info->dlpi_name);
        return 0;
      },
      &add);
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) add(std::string(self, size_t(n)));
  return folders;
}

}  // namespace

int LandlockAbi() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

TPreparedSeal::TPreparedSeal(const TSealRules& rules) : FAbi(LandlockAbi()) {
  if (FAbi == 0) return;
  FRuleset = LandlockRuleset(FAbi, rules);
  FRefused = FRuleset < 0;
}

TPreparedSeal::~TPreparedSeal() {
  if (FRuleset >= 0) ::close(FRuleset);
}

TSealState TPreparedSeal::Apply() const {
  TSealState state;
  if (FRefused || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    state.Failed = true;
    return state;
  }
  if (FAbi > 0) {
    if (::syscall(SYS_landlock_restrict_self, FRuleset, 0) != 0) {
      state.Failed = true;
      return state;
    }
    state.Abi = FAbi;
  }
  state.NoSockets = RefuseSockets();
  return state;
}

TSealState SealProcess(const TSealRules& rules) { return TPreparedSeal(rules).Apply(); }

TSealRules DecoderWorkerRules(const std::string& folder) {
  TSealRules rules;
  rules.Read = {
      // programs and libraries (merged /usr or not), their data and modules
      "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
      "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/localtime", "/etc/locale.alias",
      // fonts and the libraries' configuration
      "/etc/fonts", "/var/cache/fontconfig", "/etc/ImageMagick-6", "/etc/ImageMagick-7", "/etc/ghostscript",
      "/var/lib/ghostscript", "/etc/papersize",
      // the processors and memory the libraries size their threads and caches by
      "/proc/self", "/proc/cpuinfo", "/proc/meminfo", "/sys/devices/system/cpu",
      "/dev/zero", "/dev/urandom", "/dev/random"};
  for (const std::string& library : LibraryFolders()) rules.Read.push_back(library);
  rules.Write = {folder, "/dev/null"};
  return rules;
}

TSealRules ForkedProgramRules(const std::string& folder) {
  TSealRules rules = DecoderWorkerRules(folder);
  std::erase(rules.Read, "/proc/self");
  return rules;
}

std::string DecoderSealLine() {
  const int abi = LandlockAbi();
  if (abi > 0) return "decoder workers and Ghostscript: sealed (Landlock ABI " + std::to_string(abi) + ")";
  return "decoder workers and Ghostscript: not sealed (this kernel lacks Landlock: Linux 5.13 or later with "
         "Landlock enabled seals them); their limits and the socket filter hold";
}

uint64_t SealReadRights() { return kFsRead; }
