#!/usr/bin/env bash
# Paired runs of one job on a shared machine: ours and each peer run in turn,
# RUNS times interleaved, so that a change of load hits both alike; the
# order alternates (ours first in odd rounds, last in even ones), so that
# neither side always runs on caches and a file cache the other warmed.
# Prints each tool's median wall time with its spread (fastest and slowest
# run), the median of the per-pair ratios peer/ours (> 1: ours faster), the
# median processor time (user + system of the run's processes), which the
# load of other programs changes less than the wall time, and the cores the
# run kept busy (its processor time over its wall time, median). Every run
# is checked (bench/checks.sh): a failed run or a wrong output stops the job.
# PAIRED_RSS=1 runs every tool through GNU time and prints the largest peak
# resident memory of its runs too.
#   bench/paired.sh JOB [RUNS] [PEER...]   (default 5 runs; peers: the job's
#   job_peers when it lists them, else vips)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# BENCH_BIN: the folder of our programs (default build/bin).
export BENCH_BIN=${BENCH_BIN:-$root/build/bin}
export MVN="$BENCH_BIN/mvn"
jobs_dir="$root/bench/jobs"
job=${1:?usage: bench/paired.sh JOB [RUNS] [PEER...]}
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
asked=("$@")
export work="$root/build/bench-work/$job" jobs_dir job
mkdir -p "$work"
# shellcheck source=bench/checks.sh
source "$root/bench/checks.sh"
# shellcheck source=/dev/null
source "$jobs_dir/$job.sh"
cd "$work"
declare -F setup >/dev/null && setup
if ((${#asked[@]})); then peers=("${asked[@]}")
elif [[ -n ${job_peers+set} ]]; then peers=("${job_peers[@]}")
else peers=(vips)
fi

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
spread() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.3f..%.3f", lo, hi}'; }

declare -A times cpus busy ratios peaks
record() { # tool: the run just made
  peaks[$1]=$((${RSS:-0} > ${peaks[$1]:-0} ? ${RSS:-0} : ${peaks[$1]:-0}))
  times[$1]+="$REPLY "
  cpus[$1]+="$CPU "
  busy[$1]+="$(echo "$CPU / $REPLY" | bc -l) "
}
for ((i = 0; i < runs; i++)); do
  declare -A round=()
  order=(ours "${peers[@]}")
  ((i % 2)) && order=("${peers[@]}" ours)
  for tool in "${order[@]}"; do
    # wall seconds in REPLY, processor seconds in CPU (peak MiB in RSS)
    if [[ ${PAIRED_RSS:-0} == 1 ]]; then rss_run "$tool"; else timed_run "$tool"; fi
    record "$tool"
    round[$tool]=$REPLY
  done
  for peer in "${peers[@]}"; do ratios[$peer]+="$(echo "${round[$peer]} / ${round[ours]}" | bc -l) "; done
done
for tool in ours "${peers[@]}"; do
  values=$(tr ' ' '\n' <<<"${times[$tool]}" | grep .)
  cpu=$(tr ' ' '\n' <<<"${cpus[$tool]}" | grep .)
  cores=$(tr ' ' '\n' <<<"${busy[$tool]}" | grep .)
  printf '%-8s median %7.3f s  (%s s)  cpu %7.3f s  busy %4.2f cores' "$tool" "$(median <<<"$values")" \
    "$(spread <<<"$values")" "$(median <<<"$cpu")" "$(median <<<"$cores")"
  [[ ${PAIRED_RSS:-0} == 1 ]] && printf '  peak %d MiB' "${peaks[$tool]}"
  if [[ $tool != ours ]]; then
    r=$(tr ' ' '\n' <<<"${ratios[$tool]}" | grep .)
    printf '   %s/ours median %.2f  (%s)' "$tool" "$(median <<<"$r")" "$(spread <<<"$r")"
  fi
  echo
done
