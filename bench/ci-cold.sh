#!/usr/bin/env bash
# What CI costs on a new machine: a fresh clone of a commit, an empty compiler
# cache and only CORES processors (default 0,1), then .ci/run. Prints the wall
# and CPU time of each phase (install, build, tests, build-asan, tests-asan)
# and the whole, from clone to the last test.
#   bench/ci-cold.sh [REV]        CORES=0,1 by default; KEEP=1 keeps the clone
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rev=${1:-HEAD}
cores=${CORES:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/ci-cold.XXXXXX")
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
export CCACHE_DIR="$work/ccache"   # empty: every object is compiled
start=$SECONDS
git clone -q --no-local "$src" "$work/repo"
git -C "$work/repo" checkout -q "$(git -C "$src" rev-parse "$rev")"
echo "ci-cold: $(git -C "$work/repo" log -1 --format='%h %s'), cores $cores" >&2
status=0
taskset -c "$cores" "$work/repo/.ci/run" >"$work/log" 2>&1 || status=$?
grep '^dev.sh: phase' "$work/log" | sed 's/^dev.sh: phase /  /'
grep -E '^[0-9]+% tests passed|tests failed out of' "$work/log" | sed 's/^/  /' || true
echo "  total, clone to last test: $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s, status $status"
[[ $status -eq 0 ]] || { tail -40 "$work/log"; cp "$work/log" "${TMPDIR:-/tmp}/ci-cold.failed.log"; }
exit $status
