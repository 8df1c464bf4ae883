#!/usr/bin/env bash
# What CI costs on a new machine: a fresh clone of a commit, an empty compiler
# cache and only CORES processors (default 0,1), then .ci/run. Prints the wall
# and CPU time of each phase (install, build, tests, build-asan, tests-asan)
# and the whole, from clone to the last test, and the compiler runs that cost
# the most processor time.
#   bench/ci-cold.sh [REV]        CORES=0,1 by default; KEEP=1 keeps the clone
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rev=${1:-HEAD}
cores=${CORES:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/ci-cold.XXXXXX")
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT
export CCACHE_DIR="$work/ccache"   # empty: every object is compiled
# Each compiler run records its processor time and output (both trees), for
# the costliest steps listed at the end.
cat >"$work/steptime" <<'EOF'
#!/bin/sh
out=; prev=
for a in "$@"; do [ "$prev" = -o ] && out=$a; prev=$a; done
exec /usr/bin/time -a -o "${0%/*}/steps" -f "%U %S $PWD/$out" "$@"
EOF
chmod +x "$work/steptime"
export CCACHE_PREFIX="$work/steptime"
start=$SECONDS
git clone -q --no-local "$src" "$work/repo"
git -C "$work/repo" checkout -q "$(git -C "$src" rev-parse "$rev")"
echo "ci-cold: $(git -C "$work/repo" log -1 --format='%h %s'), cores $cores" >&2
status=0
taskset -c "$cores" "$work/repo/.ci/run" >"$work/log" 2>&1 || status=$?
# The sanitizer tree's lines are marked "asan: " (its phases run beside the others).
grep -E '^(asan: )?dev.sh: phase' "$work/log" | sed -E 's/^(asan: )?dev.sh: phase /  /'
grep -E '^(asan: )?dev.sh: phase' "$work/log" |
  awk '{ n += $(NF - 2) } END { printf "  processor time of the phases: %d s\n", n }'
grep -E '^(asan: )?([0-9]+% tests passed|.*tests failed out of)' "$work/log" | sed 's/^/  /' || true
if [[ -f $work/steps ]]; then
  awk '{ n += $1 + $2 } END { printf "  compiler runs: %d, %d s of processor time; the costliest:\n", NR, n }' "$work/steps"
  awk -v repo="$work/repo/" '{ sub(repo, "", $3); printf "    %6.1f s  %s\n", $1 + $2, $3 }' "$work/steps" | sort -rn | head -12
fi
echo "  total, clone to last test: $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s, status $status"
if [[ $status -eq 0 ]]; then
  # ./dev.sh run with nothing to build, typed in another folder: a conversion
  # of a tiny picture there, three times.
  user="$work/user"
  mkdir -p "$user/photos"
  printf 'P6\n2 1\n255\n\377\0\0\0\0\377' >"$user/photos/a.ppm"
  times=""
  for run in 1 2 3; do
    t0=$EPOCHREALTIME
    (cd "$user" && taskset -c "$cores" "$work/repo/dev.sh" run 'photos/*.ppm' '--output=small/*.png' >/dev/null 2>&1) || status=$?
    times+=" $(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }') s"
  done
  [[ -f $user/small/a.png ]] || { echo "  dev.sh run wrote no small/a.png where it was typed" >&2; status=1; }
  echo "  dev.sh run with nothing to build, from another folder:$times"
fi
[[ $status -eq 0 ]] || { tail -40 "$work/log"; cp "$work/log" "${TMPDIR:-/tmp}/ci-cold.failed.log"; }
exit $status
