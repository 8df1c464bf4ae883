#!/usr/bin/env bash
# dev.sh run and dev.sh test in a copy of dev.sh whose tools are fakes that
# note their calls (scripts/install-deps, cmake, ctest), with the real mvn
# (the argument) in its build/bin: run converts with the relative paths of
# the folder it was typed in, builds the programs and not the tests, keeps
# the standard output for mvn and passes its status on; test builds the tests,
# runs them in both trees and closes with one count for both.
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
echo "install-deps" >>"$FAKE_NOTES"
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
echo "ctest in ${PWD##*/}" >>"$FAKE_NOTES"
echo "100% tests passed, 0 tests failed out of 3"
EOF
chmod +x "$checkout/scripts/install-deps" "$fake"/*
: >"$checkout/build/build.ninja"
export PATH="$fake:$PATH" FAKE_NOTES="$notes" MORVANE_JOBS=1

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
check "... installs" noted "$notes" "install-deps"
check "... builds the tests" noted "$notes" "cmake --build build -j 1 --target all"
check "... and runs them in both trees" eval 'noted "$notes" "ctest in build" && noted "$notes" "ctest in build-asan"'
check "... and closes with one line for both" eval '[[ $(tail -1 "$scratch/stdout") == "dev.sh: 6 passed, 0 failed" ]]'
check "... after the sanitizer tree's marked lines" grep -qxF "asan: 100% tests passed, 0 tests failed out of 3" "$scratch/stdout"

finish
