#!/usr/bin/python3
"""Processor time of every CTest case of a built tree.

Runs the cases as `ctest -j` would (same commands, folders and environment,
JOBS at a time) and prints, longest first, each case's processor time (user +
system of the case and every process it waited for), its wall time and its
status, then the sums. Processor time changes little with the machine's
load: it is what a two-core CI machine pays.
  bench/test_costs.py TREE [JOBS] [REGEX]    e.g. bench/test_costs.py build-asan 8 (the sanitizer
  tree wants the ASAN_OPTIONS, UBSAN_OPTIONS and MORVANE_SANITIZED=1 that dev.sh test sets)
"""
import json, os, re, subprocess, sys, time
from concurrent.futures import ThreadPoolExecutor

tree = os.path.abspath(sys.argv[1])
jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
pattern = re.compile(sys.argv[3]) if len(sys.argv) > 3 else None
listing = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=tree, check=True,
                                    capture_output=True, text=True).stdout)


def environment(props):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for p in props:
        if p["name"] == "ENVIRONMENT":
            for item in p["value"]:
                k, _, v = item.partition("=")
                env[k] = v
        elif p["name"] == "ENVIRONMENT_MODIFICATION":
            for item in p["value"]:
                k, op, v = (item.split("=", 1)[0],) + tuple(item.split("=", 1)[1].split(":", 1))
                if op == "set": env[k] = v
                elif op == "unset": env.pop(k, None)
                elif op in ("path_list_append", "cmake_list_append", "string_append"):
                    sep = {"path_list_append": ":", "cmake_list_append": ";", "string_append": ""}[op]
                    env[k] = env[k] + sep + v if env.get(k) else v
                elif op in ("path_list_prepend", "cmake_list_prepend", "string_prepend"):
                    sep = {"path_list_prepend": ":", "cmake_list_prepend": ";", "string_prepend": ""}[op]
                    env[k] = v + sep + env[k] if env.get(k) else v
                elif op == "reset": pass
    return env


def run(test):
    props = test.get("properties", [])
    cwd = next((p["value"] for p in props if p["name"] == "WORKING_DIRECTORY"), tree)
    t0 = time.monotonic()
    proc = subprocess.Popen(test["command"], cwd=cwd, env=environment(props),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return (usage.ru_utime + usage.ru_stime, time.monotonic() - t0, proc.returncode, test["name"])


tests = [t for t in listing["tests"] if "command" in t and (not pattern or pattern.search(t["name"]))]
with ThreadPoolExecutor(jobs) as pool:
    results = sorted(pool.map(run, tests), reverse=True)
for cpu, wall, rc, name in results:
    print(f"{cpu:8.1f} s CPU {wall:8.1f} s wall  {'ok' if rc == 0 else 'status %d' % rc:10} {name}")
print(f"{sum(r[0] for r in results):8.1f} s CPU {sum(r[1] for r in results):8.1f} s wall  "
      f"{len(results)} cases, {sum(r[2] != 0 for r in results)} failed")
