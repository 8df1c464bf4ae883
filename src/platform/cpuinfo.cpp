/*
 * Counts physical cores as the distinct sibling lists in sysfs for the CPUs of the affinity mask,
 * and caches the answer in an atomic where -1 means not yet asked.
 */
#include "cpuinfo.h"

#include <sched.h>

#include <atomic>
#include <fstream>
#include <set>

int IECountCores(const std::string& cpuRoot, const std::vector<int>& cpus) {
  std::set<std::string> cores;
  for (int cpu : cpus) {
    const std::string dir = cpuRoot + "/cpu" + std::to_string(cpu) + "/topology/";
    std::string siblings;
    // The CPUs sharing one core; older kernels only have the second name.
    for (const char* name : {"core_cpus_list", "thread_siblings_list"}) {
      std::ifstream in(dir + name);
      if (in && std::getline(in, siblings) && !siblings.empty()) break;
      siblings.clear();
    }
    if (siblings.empty()) return 0;
    // CPUs of one core give the same text: "0,4", "1,5", "0,4", "1,5" leave 2 entries.
    cores.insert(siblings);
  }
  return static_cast<int>(cores.size());
}

static int QueryCoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) cpus.push_back(i);
  const int cores = IECountCores("/sys/devices/system/cpu", cpus);
  // Without topology each allowed CPU counts as a core.
  return cores > 0 ? cores : static_cast<int>(cpus.size());
}

static std::atomic<TIECoreCountQuery> gQuery{&QueryCoreCount};
static std::atomic<int> gCoreCount{-1};

int IEGetCoreCount() {
  int cached = gCoreCount.load();
  if (cached != -1) return cached;
  const int found = gQuery.load()();
  // A failed query is cached too, as 1, so it is not repeated before a reset.
  cached = found > 0 ? found : 1;
  gCoreCount.store(cached);
  return cached;
}

void IEResetCoreCount() { gCoreCount.store(-1); }

// Null restores the built-in query; a count already cached stays until IEResetCoreCount.
TIECoreCountQuery IESetCoreCountQuery(TIECoreCountQuery query) {
  return gQuery.exchange(query ? query : &QueryCoreCount);
}

bool IEProcessorHasMMX() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}
