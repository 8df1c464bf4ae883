#!/usr/bin/env bash
# dev.sh run and dev.sh test in a copy of dev.sh whose tools are fakes that
# note their calls (scripts/install-deps, cmake, ctest), with the real mvn
# (the argument) in its build/bin: run converts with the relative paths of
# the folder it was typed in, builds the programs and not the tests, keeps
# the standard output for mvn and passes its status on; test builds the tests,
# runs them in both trees and closes with the failed tests of each and one
# count for both; --help and a mistyped command print the usage before
# anything is installed; each command installs its own set of packages.
#   devsh_test.sh MVN
source "$(dirname "${BASH_SOURCE[0]}")/scriptcheck.sh"
mvn=$1
devsh=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/dev.sh

checkout=$scratch/checkout
fake=$scratch/bin
notes=$scratch/notes
mkdir -p "$checkout/scripts" "$checkout/build/bin" "$fake"
cp "$devsh" "$checkout/dev.sh"
ln -s "$mvn" "$checkout/build/bin/mvn"
cat >"$checkout/scripts/install-deps" <<'EOF'
#!/bin/sh
echo "install-deps $*" >>"$FAKE_NOTES"
EOF
cat >"$fake/cmake" <<'EOF'
#!/usr/bin/env bash
# Notes the call; configuring (-B DIR) leaves DIR/build.ninja; talks on stdout as ninja does.
echo "cmake $*" >>"$FAKE_NOTES"
while [[ $# -gt 0 ]]; do
  [[ $1 == -B ]] && mkdir -p "$2" && : >"$2/build.ninja"
  shift
done
echo "ninja: no work to do."
EOF
cat >"$fake/ctest" <<'EOF'
#!/bin/sh
# Three cases pass, but in the tree FAKE_CTEST_FAILS, where one of them fails
# as CTest and GoogleTest tell it.
echo "ctest in ${PWD##*/}" >>"$FAKE_NOTES"
if [ "${PWD##*/}" != "$FAKE_CTEST_FAILS" ]; then
  echo "100% tests passed, 0 tests failed out of 3"
  exit 0
fi
mkdir -p Testing/Temporary
printf '[ RUN      ] Codec.Reads\n[  FAILED  ] Codec.Reads (12 ms)\n[  FAILED  ] Other.Test, where\n' >Testing/Temporary/LastTest.log
printf '67%% tests passed, 1 tests failed out of 3\n\nThe following tests FAILED:\n\t 12 - Codec:2/4 (Failed)\n'
exit 8
EOF
mkdir -p "$checkout/bench"
printf '#!/bin/sh\necho "compare $*" >>"$FAKE_NOTES"\n' >"$checkout/bench/compare.sh"
chmod +x "$checkout/scripts/install-deps" "$checkout/bench/compare.sh" "$fake"/*
: >"$checkout/build/build.ninja"
export PATH="$fake:$PATH" FAKE_NOTES="$notes" MORVANE_JOBS=1 FAKE_CTEST_FAILS=none

# A folder of the user's, with a space in its name, holding photos/a.ppm.
user="$scratch/my pictures"
mkdir -p "$user/photos" "$user/deeper"
printf 'P6\n2 1\n255\n\377\0\0\0\0\377' >"$user/photos/a.ppm"

run_from() { # folder, dev.sh as typed there, output folder
  : >"$notes"
  (cd "$1" && "$2" run 'photos/*.ppm' "--output=$3/*.png" >"$scratch/stdout" 2>"$scratch/stderr")
}
is_png() { [[ -f $1 && $(head -c 4 "$1" | tail -c 3) == PNG ]]; }

# The same conversion, with dev.sh typed as an absolute path, as a path
# relative to the user's folder, and from the checkout itself.
check "run by absolute path" run_from "$user" "$checkout/dev.sh" small
check "... writes the output in the user's folder" is_png "$user/small/a.png"
check "... and nothing in the checkout" test ! -e "$checkout/small"
check "... builds the programs" noted "$notes" "cmake --build build -j 1 --target programs"
check "... and not the tests" not_noted "$notes" 'target.* all( |$)'
check "... says nothing on stdout (the build talks on stderr)" test ! -s "$scratch/stdout"
check "... where ninja's words went" grep -qxF "ninja: no work to do." "$scratch/stderr"

rel=$(realpath --relative-to="$user/deeper" "$checkout/dev.sh")
check "run by a relative path from the user's folder" run_from "$user" "$(realpath --relative-to="$user" "$checkout/dev.sh")" rel
check "... writes the output there" is_png "$user/rel/a.png"
mkdir -p "$checkout/photos" && cp "$user/photos/a.ppm" "$checkout/photos/"
check "run from the checkout" run_from "$checkout" ./dev.sh here
check "... writes the output in the checkout" is_png "$checkout/here/a.png"

: >"$notes"
(cd "$user/deeper" && "$rel" run 'photos/*.ppm' '--output=out/*.png' >/dev/null 2>"$scratch/stderr")
check "a run that matches no file ends with mvn's status" test $? -eq 1
check "... and mvn's message" grep -q "no file matches" "$scratch/stderr"
check "... and makes nothing in the checkout" test ! -e "$checkout/out"

: >"$notes"
check "test succeeds with its fakes" eval '(cd "$user" && "$checkout/dev.sh" test >"$scratch/stdout" 2>&1)'
check "... installs the test tools" noted "$notes" "install-deps test"
check "... builds the tests" noted "$notes" "cmake --build build -j 1 --target all"
check "... and runs them in both trees" eval 'noted "$notes" "ctest in build" && noted "$notes" "ctest in build-asan"'
check "... and closes with one line for both" eval '[[ $(tail -1 "$scratch/stdout") == "dev.sh: 6 passed, 0 failed" ]]'
check "... after the sanitizer tree's marked lines" grep -qxF "asan: 100% tests passed, 0 tests failed out of 3" "$scratch/stdout"
check "... and names no failure" not_noted "$scratch/stdout" 'FAILED'

# A test that fails in one tree: named with its tree before the count, which
# stays the last line, and the run fails.
for tree in build build-asan; do
  : >"$notes"
  rm -rf "$checkout/build/Testing" "$checkout/build-asan/Testing"
  (cd "$user" && FAKE_CTEST_FAILS=$tree "$checkout/dev.sh" test >"$scratch/stdout" 2>&1)
  check "test with a failure in $tree fails" test $? -ne 0
  check "... names the case and its failed test in its tree" eval \
    '[[ $(tail -2 "$scratch/stdout" | head -1) == "dev.sh: $tree: FAILED Codec:2/4 (Failed): Codec.Reads" ]]'
  check "... and closes with the count" eval '[[ $(tail -1 "$scratch/stdout") == "dev.sh: 5 passed, 1 failed" ]]'
done

# Each command installs the packages it needs, and only those.
for row in "build build" "run build" "test test" "bench bench"; do
  set -- $row
  : >"$notes"
  # run is given --version, which mvn answers and ends (with no parameter it
  # would open its window, which a test's offscreen display keeps open).
  args=()
  [[ $1 == run ]] && args=(--version)
  (cd "$checkout" && "$checkout/dev.sh" "$1" "${args[@]}" >/dev/null 2>&1 </dev/null)
  check "$1 installs the set $2" noted "$notes" "install-deps $2"
  check "... once" eval '[[ $(grep -c "^install-deps" "$notes") -eq 1 ]]'
done
check "bench runs the comparison" noted "$notes" "compare "

# --help and a mistyped command print the usage and end before any install.
: >"$notes"
(cd "$user" && "$checkout/dev.sh" --help >"$scratch/stdout" 2>"$scratch/stderr")
check "--help ends with status 0" test $? -eq 0
check "... prints the usage on stdout" grep -q '^usage: dev.sh' "$scratch/stdout"
check "... and installs and builds nothing" test ! -s "$notes"
(cd "$user" && "$checkout/dev.sh" tset >"$scratch/stdout" 2>"$scratch/stderr")
check "a mistyped command ends with status 2" test $? -eq 2
check "... names it and prints the usage on stderr" eval \
  'grep -qF "unknown command '"'"'tset'"'"'" "$scratch/stderr" && grep -q "^usage: dev.sh" "$scratch/stderr"'
check "... and installs and builds nothing" test ! -s "$notes"

finish
