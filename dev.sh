#!/usr/bin/env bash
# Morvane developer entry point.
usage() {
  cat <<'EOF'
usage: dev.sh [COMMAND]
  build              install what building needs, build build/ (binaries in build/bin)
  run ARGS           build the programs, then run mvn with ARGS in the
                     current folder (relative paths mean what they mean there)
  test               install the test tools, build and run every test, also
                     under ASan+UBSan (build-asan/)
  fuzz NAME SECONDS  build the libFuzzer targets with clang and run one
  bench [JOB]        install the viewers, build and run the benchmarks and the
                     comparison script
  --help             this text
Without a command: build. Each command first installs the Debian packages
it needs (scripts/install-deps). MORVANE_JOBS sets the parallel jobs.
EOF
}
set -euo pipefail
here=$PWD
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The command is known before anything is installed or built; each installs
# its own set of packages.
cmd=${1:-build}
[[ $# -gt 0 ]] && shift
case "$cmd" in
  build | run) deps=build ;;
  test | fuzz) deps=test ;;
  bench) deps=bench ;;
  -h | --help | help) usage; exit 0 ;;
  *) echo "dev.sh: unknown command '$cmd'" >&2; usage >&2; exit 2 ;;
esac
cd "$root"

# Each phase prints its wall and CPU time (bench/ci-cold.sh collects them),
# also when it fails. A phase runs in a subshell of its own, whose children
# are its processor time, so that phases can run side by side.
phase() { # name command...
  (
    name=$1 t0=$SECONDS
    shift
    trap 'cpu_seconds; echo "dev.sh: phase $name: $((SECONDS - t0)) s wall, $REPLY s CPU" >&2' EXIT
    "$@"
  )
}
cpu_seconds() { # user + system time of this shell's finished children, in REPLY
  local f; f=$(mktemp); times >"$f"
  REPLY=$(awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); n += a[1] * 60 + a[2] } printf "%.0f", n }' "$f")
  rm -f "$f"
}

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# The compiler's own list of the headers it read keys the cache: no second
# pass of the preprocessor over every file that is not in it yet.
export CCACHE_DEPEND=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
# Parallel jobs: MORVANE_JOBS, else one more than the cores this process may
# run on (nproc counts its affinity; a job that waits on the disk, a child
# process or a timer leaves its core to the next) while each has 1.5 GB of
# free memory (a sanitizer build of a test file can take that much). The
# build never waits on the machine's load: on a busy machine it is slower
# because the cores are shared, not because it holds back.
jobs=${MORVANE_JOBS:-$(awk -v n="$(($(nproc) + 1))" '/^MemAvailable:/ { j = int($2 / 1572864); print (j < 1 ? 1 : (j > n ? n : j)) }' /proc/meminfo)}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  if [[ ! -f "$dir/build.ninja" ]]; then
    cmake -S "$root" -B "$dir" -G Ninja "$@"
  fi
}

# Debug information is line tables only (-g1): enough for backtraces and the
# sanitizers' reports, and a third cheaper to compile and link than -g. For a
# debugger that shows local variables, configure a tree of your own with -g.
build_main() { # targets (all: with the tests; programs: the programs, their
  # helpers, modules and plug-ins; benches: the benchmarks, which `all` leaves out)
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  cmake --build build -j "$jobs" --target "$@"
}

# The sanitizer tree is compiled by clang, whose sanitizers cost a third of
# gcc's compile time on the tests' code (CMakeLists.txt); a tree that gcc
# configured starts again.
build_asan() {
  if [[ -f build-asan/CMakeCache.txt ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' build-asan/CMakeCache.txt; then
    echo "dev.sh: build-asan was configured for another compiler: configuring it again" >&2
    rm -rf build-asan
  fi
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON -DMORVANE_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
  cmake --build build-asan -j "$jobs" --target test_programs
}

# Each CTest case runs one GoogleTest suite in one process (tests/support/
# ctest_suites.cmake; MORVANE_CTEST_SPLIT=test makes a case of every test).
# The tests a suite skipped (a tool missing) are listed after the run.
run_ctest() { # dir
  local status=0
  (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 900) |
    tee "$1/ctest.log" || status=$?
  grep -h '^\[  SKIPPED \] [^ ]* (' "$1/Testing/Temporary/LastTest.log" 2>/dev/null |
    sed 's/^\[  SKIPPED \] /dev.sh: skipped /' >&2 || true
  return "$status"
}

# The failed CTest cases of a tree (from its ctest.log), a line each with
# the GoogleTest tests that failed in it (from CTest's LastTest.log); a tree
# whose tests did not run says so.
failures() { # dir
  if [[ ! -f $1/ctest.log ]]; then
    echo "dev.sh: $1: no tests ran (the build failed)"
    return
  fi
  local logs=("$1/ctest.log")
  [[ -f $1/Testing/Temporary/LastTest.log ]] && logs+=("$1/Testing/Temporary/LastTest.log")
  awk -v tree="$1" '
    FILENAME != ARGV[1] { if (match($0, /^\[  FAILED  \] [^ ]+ \([0-9]+ ms\)/)) { split($0, w, " "); tests[w[4]] = 1 }; next }
    /The following tests FAILED:/ { listing = 1; next }
    listing && /^[ \t]+[0-9]+ - / { cases[++n] = $0 }
    END {
      for (i = 1; i <= n; i++) {
        line = cases[i]; sub(/^[ \t]+[0-9]+ - /, "", line)
        name = line; sub(/ .*/, "", name); suite = name; sub(/:.*/, "", suite)
        named = ""
        for (t in tests) if (t == name || index(t, suite ".") == 1) named = named " " t
        printf "dev.sh: %s: FAILED %s%s\n", tree, line, (named == "" ? "" : ":" named)
      }
    }' "${logs[@]}"
}

[[ $cmd == run ]] || phase install "$root/scripts/install-deps" "$deps"
case "$cmd" in
  build) phase build build_main all benches ;;
  run)
    # The build's lines go to stderr: the standard output is the program's.
    "$root/scripts/install-deps" build >&2
    build_main programs >&2
    cd "$here"
    exec "$root/build/bin/mvn" "$@" ;;
  test)
    # The two trees build and test side by side, each with half the jobs: while
    # the tests of one wait (on a child process, a window, a server), the
    # other's compilers have the cores. Their compilers together are no more
    # than the cores (four compilers on two cores cost 30 % more processor
    # time than two, each evicting the others' caches); the sanitizer tree,
    # the larger, takes the odd one. The sanitizer tree's lines are marked
    # "asan: ". Each tree runs in a process group of its own, ended with dev.sh.
    cores=$(( jobs > $(nproc) ? $(nproc) : jobs ))
    main_build_jobs=$(( cores / 2 > 0 ? cores / 2 : 1 )) asan_build_jobs=$(( (cores + 1) / 2 ))
    jobs=$(((jobs + 1) / 2))
    rm -f build/ctest.log build-asan/ctest.log
    # The answers of Debian's tools that the two trees share (tests/support/
    # toolcache.h) start afresh with each run: all of them when the shared
    # folder is this user's, else this user's own.
    if [[ -O build-toolcache || ! -e build-toolcache ]]; then rm -rf build-toolcache
    else rm -rf "build-toolcache/$(id -u)"; fi
    set -m
    (
      jobs=$main_build_jobs phase build build_main all
      phase tests run_ctest build
    ) </dev/null &
    main=$!
    (
      (
        # clang's runtime guesses the size of a dynamically loaded library's
        # thread-local block from what lies before it, and its leak check then
        # crashes reading a range that is not there; the blocks are found
        # through the threads' own tables without that guess.
        export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:intercept_tls_get_addr=0"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
        export MORVANE_SANITIZED=1
        jobs=$asan_build_jobs phase build-asan build_asan
        phase tests-asan run_ctest build-asan
      ) 2>&1 | sed -u 's/^/asan: /'
    ) </dev/null &
    asan=$!
    set +m
    trap 'kill -- -$main -$asan 2>/dev/null; exit 130' INT TERM
    status=0
    wait "$main" || status=$?
    wait "$asan" || status=$?
    # The failures of both trees, then one closing line for both, since their
    # lines interleave.
    failures build
    failures build-asan
    cat build/ctest.log build-asan/ctest.log 2>/dev/null |
      awk '/tests failed out of/ { failed += $4; passed += $NF - $4 }
           END { printf "dev.sh: %d passed, %d failed\n", passed, failed }'
    exit "$status" ;;
  fuzz)
    name=${1:?usage: dev.sh fuzz NAME SECONDS}; secs=${2:-60}
    configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_FUZZ=ON -DMORVANE_BENCH=OFF \
      -DMORVANE_GUI=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    cmake --build build-fuzz -j "$jobs" --target "fuzz_$name"
    corpus="build-fuzz/corpus/$name"; crashes="tests/crashers/$name"
    mkdir -p "$corpus" "$crashes"
    seeds=()
    [[ -d "fuzz/seeds/$name" ]] && seeds=("fuzz/seeds/$name")
    "build-fuzz/bin/fuzz_$name" -max_total_time="$secs" -artifact_prefix="$crashes/" \
      -timeout=10 -rss_limit_mb=2048 "$corpus" "${seeds[@]}" ;;
  bench)
    build_main all benches
    "$root/bench/compare.sh" "$@" ;;
esac
