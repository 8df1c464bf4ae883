#!/usr/bin/env bash
# Runs one job with Morvane and with Debian's vips, convert (ImageMagick), gm
# (GraphicsMagick) and tiffcp on the same input, and prints each tool's time and
# its ratio to ours.
#   bench/compare.sh            list the jobs
#   bench/compare.sh JOB [RUNS] run a job (best of RUNS, default 3)
# A job is bench/jobs/JOB.sh. It may define setup (run once, in $work), and any
# of ours, vips, convert, gm, tiffcp: each runs the same job once in $work. A
# job whose peers differ from those (other settings of one tool) lists the
# functions to run beside ours in the array job_peers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# BENCH_BIN: the folder of our programs (default build/bin).
export BENCH_BIN=${BENCH_BIN:-$root/build/bin}
export MVN="$BENCH_BIN/mvn"
jobs_dir="$root/bench/jobs"
if [[ $# -eq 0 ]]; then
  echo "jobs:"; for j in "$jobs_dir"/*.sh; do [[ -e $j ]] && echo "  $(basename "$j" .sh)"; done; exit 0
fi
job=$1; runs=${2:-3}
export work="$root/build/bench-work/$job" jobs_dir job
mkdir -p "$work"
# shellcheck source=bench/checks.sh
source "$root/bench/checks.sh"
# shellcheck source=/dev/null
source "$jobs_dir/$job.sh"
cd "$work"
declare -F setup >/dev/null && setup

# A job that sets measure_rss=1 also gets each tool's peak resident memory
# (the largest process of the run, GNU time's %M), printed after the ratios,
# and ours beside the job's rss_goal_mib and rss_earlier_goal_mib when it
# sets them.
# Every run is checked (bench/checks.sh): a failed run or a wrong output
# stops the job.
best_time() { # function name -> best wall seconds over $runs, in REPLY
  local best="" i
  for ((i = 0; i < runs; i++)); do
    if [[ ${measure_rss:-0} == 1 ]]; then
      rss_run "$1"
    else
      timed_run "$1"
    fi
    if [[ -z $best ]] || (($(echo "$REPLY < $best" | bc -l))); then best=$REPLY; fi
  done
  REPLY=$best
}
peak_rss() { # function name -> "peak RSS N MiB" of its last run, when measured
  [[ ${measure_rss:-0} == 1 && -f "$work/.rss_$1" ]] || return 0
  printf '   peak RSS %d MiB' "$(($(tail -1 "$work/.rss_$1") / 1024))"
  [[ $1 == ours && -n ${rss_goal_mib:-} ]] && printf ' (goal at most %d MiB)' "$rss_goal_mib"
  [[ $1 == ours && -n ${rss_earlier_goal_mib:-} ]] && printf ' (earlier goal at most %d MiB)' "$rss_earlier_goal_mib"
  return 0
}

best_time ours
ours=$REPLY
printf '%-10s %8.3f s%s\n' morvane "$ours" "$(peak_rss ours)"
peers=(vips convert gm tiffcp)
[[ -n ${job_peers+set} ]] && peers=("${job_peers[@]}")
for tool in "${peers[@]}"; do
  if declare -F "$tool" >/dev/null; then
    best_time "$tool"
    t=$REPLY
    printf '%-10s %8.3f s   %s/morvane = %.2f%s\n' "$tool" "$t" "$tool" "$(echo "$t / $ours" | bc -l)" "$(peak_rss "$tool")"
  fi
done
