#!/usr/bin/env bash
# scripts/install-deps against a fake dpkg-query, apt-get and sudo that note
# their calls: one question for the whole list, none while the list and
# dpkg's database are as they were when everything was last found, and an
# install of exactly the missing packages.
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
stamp=$XDG_CACHE_HOME/morvane/install-deps.stamp
run() { # script: runs it with fresh notes, fails when it fails
  : >"$notes"
  "$1" >"$scratch/out" 2>&1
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
sed 's/^  # build$/  # build\n  one-more-package/' "$script" >"$scratch/install-deps-longer"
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
export FAKE_MISSING="qpdf cmake" FAKE_INSTALL_STATUS=1
check "a failed install fails" eval '! run "$script"'
check "... after updating the lists" noted "$notes" "apt-get -o DPkg::Lock::Timeout=900 update -q"
check "... and installing exactly the missing packages, in the list's order" \
  noted "$notes" "apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends cmake qpdf"
check "... and names them" grep -qxF "install-deps: installing cmake qpdf" "$scratch/out"
# The install works this time.
export FAKE_INSTALL_STATUS=0
check "a failed install leaves no stamp: the next run asks again" run "$script"
check "... once" queries 1
check "... and installs" noted "$notes" "apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends cmake qpdf"
export FAKE_MISSING=""
check "a good install leaves a stamp" run "$script"
check "... so the next run asks nothing" queries 0

finish
