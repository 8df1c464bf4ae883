# Shared by the shell tests of the developer scripts (sourced): a scratch
# folder removed at the end, `check WHAT COMMAND...` that counts a failed
# command without stopping, and `finish` that prints the count CTest reads
# and sets the exit status.
set -uo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvane-script-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0
check() { # what, command...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [[ $failed -eq 0 ]]
}
# A file of the fake tools' notes holds LINE.
noted() { grep -qxF -- "$2" "$1"; }
# ... holds no line that matches REGEX.
not_noted() { ! grep -qE -- "$2" "$1"; }
