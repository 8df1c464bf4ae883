#!/usr/bin/env bash
# scripts/install-deps against a fake dpkg-query, apt-get and sudo that note
# their calls: one question for the whole list, none while the list and
# dpkg's database are as they were when everything was last found, and an
# install of exactly the missing packages; the sets nest (build, test, bench)
# and each keeps its own stamp. Last, on this machine: every tool and Python
# module the tests run comes with the test set.
source "$(dirname "${BASH_SOURCE[0]}")/scriptcheck.sh"
script=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/install-deps

fake=$scratch/bin
mkdir -p "$fake" "$scratch/dpkg"
notes=$scratch/notes
cat >"$fake/dpkg-query" <<'EOF'
#!/usr/bin/env bash
# Every package is installed but those in FAKE_MISSING, which dpkg does not know.
echo "dpkg-query" >>"$FAKE_NOTES"
status=0
for p in "${@:3}"; do
  if [[ " $FAKE_MISSING " == *" $p "* ]]; then
    echo "dpkg-query: no packages found matching $p" >&2
    status=1
  else
    echo "$p install ok installed"
  fi
done
exit $status
EOF
cat >"$fake/apt-get" <<'EOF'
#!/usr/bin/env bash
# An install ends with FAKE_INSTALL_STATUS.
echo "apt-get $*" >>"$FAKE_NOTES"
[[ " $* " != *" install "* ]] || exit "${FAKE_INSTALL_STATUS:-0}"
EOF
printf '#!/bin/sh\nexec "$@"\n' >"$fake/sudo"
chmod +x "$fake"/*
echo "Package: dpkg" >"$scratch/dpkg/status"

export PATH="$fake:$PATH" FAKE_NOTES="$notes" FAKE_MISSING="" XDG_CACHE_HOME="$scratch/cache"
export DPKG_ADMINDIR="$scratch/dpkg"
stamp=$XDG_CACHE_HOME/morvane/install-deps-build.stamp
run() { # script [set]: runs it with fresh notes, fails when it fails
  : >"$notes"
  "$@" >"$scratch/out" 2>&1
}
queries() { # count
  [[ $(grep -c '^dpkg-query$' "$notes") -eq $1 ]]
}

check "a first run succeeds" run "$script"
check "a first run asks dpkg once for every package" queries 1
check "nothing missing installs nothing" not_noted "$notes" '^apt-get'
check "a complete list leaves a stamp" test -s "$stamp"

check "a second run succeeds" run "$script"
check "a second run asks dpkg nothing" queries 0

# A checkout whose list has one package more.
sed 's/^build=($/build=(\n  one-more-package/' "$script" >"$scratch/install-deps-longer"
chmod +x "$scratch/install-deps-longer"
check "the longer list holds the new package" grep -qx '  one-more-package' "$scratch/install-deps-longer"
check "a changed list is asked again" run "$scratch/install-deps-longer"
check "... once" queries 1
check "... and the original list again after it" run "$script"
check "... once" queries 1

# dpkg's database changes (a package removed by hand).
echo "Package: other" >>"$scratch/dpkg/status"
check "a changed database is asked again" run "$script"
check "... once" queries 1

# Two packages missing, and apt-get fails.
echo "Package: removed" >>"$scratch/dpkg/status"
export FAKE_MISSING="ninja-build cmake" FAKE_INSTALL_STATUS=1
check "a failed install fails" eval '! run "$script"'
check "... after updating the lists" noted "$notes" "apt-get -o DPkg::Lock::Timeout=900 update -q"
check "... and installing exactly the missing packages, in the list's order" \
  noted "$notes" "apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends cmake ninja-build"
check "... and names them" grep -qxF "install-deps: installing cmake ninja-build" "$scratch/out"
# The install works this time.
export FAKE_INSTALL_STATUS=0
check "a failed install leaves no stamp: the next run asks again" run "$script"
check "... once" queries 1
check "... and installs" noted "$notes" "apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends cmake ninja-build"
export FAKE_MISSING=""
check "a good install leaves a stamp" run "$script"
check "... so the next run asks nothing" queries 0

# The sets: build by default, each holding the one before it.
list() { "$script" --list "$@" | sort; }
check "the default set is build" eval '[[ $(list) == "$(list build)" ]]'
for pair in "build test" "test bench"; do
  set -- $pair
  check "$1 is inside $2" eval '[[ -z $(comm -23 <(list '"$1"') <(list '"$2"')) ]]'
  check "... and smaller" eval '[[ -n $(comm -13 <(list '"$1"') <(list '"$2"')) ]]'
done
check "building needs no test tool" eval '! list build | grep -qxE "imagemagick|netpbm|xvfb|python3-scipy|clang"'
check "the tests need no viewer" eval '! list test | grep -qxE "qimgv|feh|geeqie"'
: >"$notes"
check "an unknown set fails" eval '"$script" tests >"$scratch/out" 2>&1; [[ $? -eq 2 ]]'
check "... with the usage" grep -q "^usage: install-deps" "$scratch/out"
check "... and asks nothing" test ! -s "$notes"

# A test tool missing: building installs nothing, the test set installs it,
# each set with a stamp of its own.
echo "Package: again" >>"$scratch/dpkg/status"
export FAKE_MISSING="netpbm"
check "build with a test tool missing" run "$script" build
check "... installs nothing" not_noted "$notes" '^apt-get'
check "test" run "$script" test
check "... is asked apart from build" queries 1
check "... and installs the tool" noted "$notes" "apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends netpbm"
check "... in a stamp of its own" test -s "$XDG_CACHE_HOME/morvane/install-deps-test.stamp"
export FAKE_MISSING=""
check "build after it" run "$script" build
check "... asks nothing" queries 0

# On this machine, with the real dpkg and apt: the package of every tool the
# tests ask for (HaveTool) and of every Python module their scripts import
# is in the test set or among what its packages depend on, so that a new
# machine that installed the test set has them all. A tool or module missing
# here is a failure too: its package cannot be named.
tests=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
system=(env -u DPKG_ADMINDIR PATH=/usr/bin:/bin:/usr/sbin:/sbin)
needs=()  # "what file" pairs: a tool or module, the file it is
tools=($(grep -rhoE --include='*.cpp' --include='*.h' 'HaveTool\("[^"]+"\)' "$tests" | sed 's/HaveTool("//; s/")//' | sort -u))
modules=($(grep -rhoE --include='*.cpp' --include='*.h' --include='*.py' \
             '(^|"|\\n|; *|python3 -c .)(from [a-zA-Z_][a-zA-Z0-9_.]* import|import [a-zA-Z_][a-zA-Z0-9_.]*)' "$tests" |
           sed -E 's/.*(from|import) //; s/ import$//; s/\..*//' | sort -u))
check "the tests name tools" test ${#tools[@]} -gt 20
check "... and Python modules" test ${#modules[@]} -gt 5
mapfile -t paths < <("${system[@]}" sh -c 'for t; do p=$(command -v "$t") && realpath "$p" || echo "/nonexistent/$t"; done' sh "${tools[@]}")
for ((i = 0; i < ${#tools[@]}; i++)); do needs+=("tool ${tools[i]}" "${paths[i]}"); done
# A module inside python3 itself (built-in, frozen) needs nothing more.
mapfile -t origins < <("${system[@]}" python3 -c '
import importlib.util, sys
for m in sys.argv[1:]:
    try:
        s = importlib.util.find_spec(m)
    except Exception:
        s = None
    print(s.origin if s and s.origin else "/nonexistent/" + m)' "${modules[@]}")
for ((i = 0; i < ${#modules[@]}; i++)); do
  [[ ${origins[i]} == built-in || ${origins[i]} == frozen ]] || needs+=("Python module ${modules[i]}" "${origins[i]}")
done
files=()
for ((i = 1; i < ${#needs[@]}; i += 2)); do files+=("${needs[i]}"); done
# One question each to dpkg (the owners of every file) and to apt (what the
# test set depends on).
declare -A owner=()
while IFS= read -r line; do
  owner[${line#*: }]=${line%%[:,]*}
done < <("${system[@]}" dpkg-query -S "${files[@]}" 2>/dev/null)
closure=$scratch/closure
"${system[@]}" apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
  --no-breaks --no-replaces --no-enhances $("$script" --list test) 2>/dev/null |
  grep -v '^ ' | sed 's/:.*//' | sort -u >"$closure"
check "apt follows the test set's dependencies" test -s "$closure"
in_test_set() { # file
  [[ -n ${owner[$1]:-} ]] && grep -qxF "${owner[$1]}" "$closure"
}
for ((i = 0; i < ${#needs[@]}; i += 2)); do
  check "the tests' ${needs[i]} (${needs[i + 1]}) comes with the test set" in_test_set "${needs[i + 1]}"
done

finish
