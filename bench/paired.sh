#!/usr/bin/env bash
# Paired runs of one job on a shared machine: ours and each peer run in turn,
# RUNS times interleaved, so that a change of load hits both alike. Prints
# each tool's median wall time with its spread (fastest and slowest run), and
# the median of the per-pair ratios peer/ours (> 1: ours faster).
#   bench/paired.sh JOB [RUNS] [PEER...]   (default 5 runs; peers: the job's
#   job_peers when it lists them, else vips)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export MVN="$root/build/bin/mvn" BENCH_BIN="$root/build/bin"
jobs_dir="$root/bench/jobs"
job=${1:?usage: bench/paired.sh JOB [RUNS] [PEER...]}
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
asked=("$@")
export work="$root/build/bench-work/$job"
mkdir -p "$work"
# shellcheck source=/dev/null
source "$jobs_dir/$job.sh"
cd "$work"
declare -F setup >/dev/null && setup
if ((${#asked[@]})); then peers=("${asked[@]}")
elif [[ -n ${job_peers+set} ]]; then peers=("${job_peers[@]}")
else peers=(vips)
fi

seconds() { # function name -> wall seconds of one run
  local start end
  start=$(date +%s.%N)
  "$1" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
spread() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.3f..%.3f", lo, hi}'; }

declare -A times ratios
for ((i = 0; i < runs; i++)); do
  t=$(seconds ours)
  times[ours]+="$t "
  for peer in "${peers[@]}"; do
    p=$(seconds "$peer")
    times[$peer]+="$p "
    ratios[$peer]+="$(echo "$p / $t" | bc -l) "
  done
done
for tool in ours "${peers[@]}"; do
  values=$(tr ' ' '\n' <<<"${times[$tool]}" | grep .)
  printf '%-8s median %7.3f s  (%s s)' "$tool" "$(median <<<"$values")" "$(spread <<<"$values")"
  if [[ $tool != ours ]]; then
    r=$(tr ' ' '\n' <<<"${ratios[$tool]}" | grep .)
    printf '   %s/ours median %.2f  (%s)' "$tool" "$(median <<<"$r")" "$(spread <<<"$r")"
  fi
  echo
done
