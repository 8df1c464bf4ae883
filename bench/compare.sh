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
export MVN="$root/build/bin/mvn" BENCH_BIN="$root/build/bin"
jobs_dir="$root/bench/jobs"
if [[ $# -eq 0 ]]; then
  echo "jobs:"; for j in "$jobs_dir"/*.sh; do [[ -e $j ]] && echo "  $(basename "$j" .sh)"; done; exit 0
fi
job=$1; runs=${2:-3}
export work="$root/build/bench-work/$job"
mkdir -p "$work"
# shellcheck source=/dev/null
source "$jobs_dir/$job.sh"
cd "$work"
declare -F setup >/dev/null && setup

# A job that sets measure_rss=1 also gets each tool's peak resident memory
# (the largest process of the run, GNU time's %M), printed after the ratios.
best_time() { # function name -> best wall seconds over $runs
  local best="" t
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s.%N)
    if [[ ${measure_rss:-0} == 1 ]]; then
      /usr/bin/time -f %M -o "$work/.rss_$1" bash -c "source '$jobs_dir/$job.sh'; cd '$work'; $1" >/dev/null 2>&1
    else
      "$1" >/dev/null 2>&1
    fi
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [[ -z $best ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  echo "$best"
}
peak_rss() { # function name -> "peak RSS N MB" of its last run, when measured
  [[ ${measure_rss:-0} == 1 && -f "$work/.rss_$1" ]] && printf '   peak RSS %d MB' "$(($(tail -1 "$work/.rss_$1") / 1024))"
  return 0
}

ours=$(best_time ours)
printf '%-10s %8.3f s%s\n' morvane "$ours" "$(peak_rss ours)"
peers=(vips convert gm tiffcp)
[[ -n ${job_peers+set} ]] && peers=("${job_peers[@]}")
for tool in "${peers[@]}"; do
  if declare -F "$tool" >/dev/null; then
    t=$(best_time "$tool")
    printf '%-10s %8.3f s   %s/morvane = %.2f%s\n' "$tool" "$t" "$tool" "$(echo "$t / $ours" | bc -l)" "$(peak_rss "$tool")"
  fi
done
