#!/usr/bin/env bash
# The speed and memory goals, each from one interleaved run of its job
# (bench/paired.sh: ours and the peer in turn, RUNS pairs, every run's status
# and output checked), printed as the median ratio peer/ours beside the goal.
#   bench/goals.sh [RUNS] [GOAL...]   (default 3 runs; goals: all below)
# Goals:
#   shrink    thumbnail_1500: vipsthumbnail/ours at least 1.2, and our
#             result at least 45 dB from our full decode's resize
#   rank      rank3x3, rank5x5, rank7x7: vips/ours at least 1.0
#   memory    halve_400mp: ours at most the input and output bitmaps and
#             5 % (1502 MiB; makes a 1.2 GB input once)
#   lanczos   the Lanczos3 reduction's distance from the exact one
#             (bench/lanczos_distance.sh; no time)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-3}
shift $(($# ? 1 : 0))
goals=("$@")
((${#goals[@]})) || goals=(shrink rank memory lanczos)
bench="$root/bench"
mvn="$root/build/bin/mvn"

# ratio JOB PEER GOAL: the job's interleaved runs, then one line with the
# median ratio peer/ours against the goal.
ratio() {
  local out r
  out=$("$bench/paired.sh" "$1" "$runs" "$2") || { echo "$out"; return 1; }
  echo "$out"
  r=$(awk -v peer="$2" '$1 == peer { for (i = 1; i <= NF; i++) if ($i == peer "/ours") print $(i + 2) }' <<<"$out")
  printf 'goal %-16s %s/ours %s (goal at least %s): %s\n' "$1" "$2" "$r" "$3" \
    "$(awk -v r="$r" -v g="$3" 'BEGIN { print (r >= g) ? "met" : "NOT MET" }')"
}

# Our shrink-on-load result of the job's first photo beside the resize of
# its full decode (a PPM of it resized), in dB.
shrink_quality() {
  local work="$root/build/bench-work/thumbnail_1500" photo db
  photo="$root/build/bench-work/photos-24mp/photo001.jpg"
  rm -rf "$work/quality" && mkdir -p "$work/quality"
  cd "$work/quality"
  "$mvn" "$photo" '-resize=(1500,0,5)' '--output=shrunk/*.ppm'
  "$mvn" "$photo" '--output=full/*.ppm'
  "$mvn" full/photo001.ppm '-resize=(1500,0,5)' '--output=resized/*.ppm'
  db=$(/usr/bin/compare -metric PSNR shrunk/photo001.ppm resized/photo001.ppm null: 2>&1 || true)
  printf 'goal %-16s %s dB from the full decode (goal at least 45): %s\n' shrink-quality "$db" \
    "$(awk -v d="$db" 'BEGIN { print (d == "inf" || d >= 45) ? "met" : "NOT MET" }')"
  cd "$root"
}

for goal in "${goals[@]}"; do
  case $goal in
    shrink)
      ratio thumbnail_1500 vips 1.2
      shrink_quality
      ;;
    rank)
      for job in rank3x3 rank5x5 rank7x7; do ratio "$job" vips 1.0; done
      ;;
    memory)
      out=$("$bench/compare.sh" halve_400mp 1)
      echo "$out"
      peak=$(awk '$1 == "morvane" { for (i = 1; i <= NF; i++) if ($i == "RSS") print $(i + 1) }' <<<"$out")
      goal_mib=$(((20000 * 20000 * 3 + 10000 * 10000 * 3) * 105 / 100 / 1048576))
      printf 'goal %-16s peak %s MiB (goal at most %s MiB): %s\n' halve_400mp "$peak" "$goal_mib" \
        "$(awk -v p="$peak" -v g="$goal_mib" 'BEGIN { print (p <= g) ? "met" : "NOT MET" }')"
      ;;
    lanczos)
      "$bench/lanczos_distance.sh"
      ;;
    *)
      echo "unknown goal $goal" >&2
      exit 2
      ;;
  esac
done
