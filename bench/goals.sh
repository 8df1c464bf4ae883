#!/usr/bin/env bash
# The speed and memory goals, each from one interleaved run of its job
# (bench/paired.sh: ours and the peer in turn, the order alternating, RUNS
# pairs, every run's status and output checked; bench/viewers.sh for the
# viewer, the viewers in turn within each round), printed as
#   goal JOB peer/ours R (goal at least G): met
# lines, with the processor times where the goal asks for no more than the
# peer's, after the job's own report.
#   bench/goals.sh [RUNS] [GOAL...]   (default 3 runs; goals: all below)
# Goals:
#   shrink    thumbnail_1500: vipsthumbnail/ours at least 1.2, both a photo
#             per core, and at 1500 and 750 wide (the decode at 1/2 and 1/4)
#             our result at least as near the exact Lanczos3 reduction of
#             the full decode as vipsthumbnail's (in dB; shrink_distance.sh)
#   rank      rank3x3, rank5x5, rank7x7: vips/ours at least 1.0
#   blur      gaussblur_r5: vips (its 17 taps)/ours at least 1.5, with no
#             more processor time
#   png       jpeg_to_png: vips copy/ours at least 1.5, no more processor time
#   tiff      tiff_load_lzw: tiffcp/ours at least 1.5, no more processor time
#   batch     batch_thumbnail: one core/three cores at least 2.5 (with the
#             processor time and the cores kept busy), vipsthumbnail/ours at
#             least 1.5 on the same three cores
#   viewer    window_open and window_next: the fastest of qimgv, feh and
#             geeqie over ours at least 1.2 for the open, the first step
#             after it and the later steps (needs an X server of its own,
#             which viewers.sh starts)
#   memory    halve_400mp: ours at most the input and output bitmaps and
#             5 % (1502 MiB; makes a 1.2 GB input once), beside the earlier
#             goal of 1 GB
#   lanczos   the Lanczos3 reduction's distance from the exact one
#             (bench/lanczos_distance.sh; no time)
# On a machine shared with other work, give every tool the same cores
# (`taskset -c 0-2 bench/goals.sh 5`; our workers follow the affinity, and
# the batch goal takes the first three of those cores, which must be free
# of other work for its ratio to mean anything) or
# run it when `uptime` shows little load: the wall-clock ratios of
# multi-threaded runs suffer most from load, the processor times least.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-3}
shift $(($# ? 1 : 0))
goals=("$@")
((${#goals[@]})) || goals=(shrink rank blur png tiff batch viewer memory lanczos)
bench="$root/bench"

verdict() { # value goal at-least|at-most
  awk -v v="$1" -v g="$2" -v how="$3" 'BEGIN { ok = how == "at-least" ? v >= g : v <= g; print ok ? "met" : "NOT MET" }'
}

# The field after NAME on the output line of TOOL in paired.sh's report.
field() { # report tool name
  awk -v tool="$2" -v name="$3" '$1 == tool { for (i = 1; i <= NF; i++) if ($i == name) print $(i + 1) }' <<<"$1"
}

# The median ratio PEER/ours in paired.sh's report.
peer_ratio() { # report peer
  awk -v peer="$2" '$1 == peer { for (i = 1; i <= NF; i++) if ($i == peer "/ours") print $(i + 2) }' <<<"$1"
}

# ratio JOB PEER GOAL [cpu]: the job's interleaved runs, then one line with
# the median ratio peer/ours against the goal; with cpu, one more with our
# median processor time against the peer's.
ratio() {
  local out r
  out=$("$bench/paired.sh" "$1" "$runs" "$2") || { echo "$out"; return 1; }
  echo "$out"
  r=$(peer_ratio "$out" "$2")
  printf 'goal %-16s %s/ours %s (goal at least %s): %s\n' "$1" "$2" "$r" "$3" "$(verdict "$r" "$3" at-least)"
  if [[ ${4:-} == cpu ]]; then
    local ours peer
    ours=$(field "$out" ours cpu)
    peer=$(field "$out" "$2" cpu)
    printf 'goal %-16s processor ours %s s, %s %s s (goal at most the peer'"'"'s): %s\n' "$1" "$ours" "$2" "$peer" \
      "$(verdict "$ours" "$peer" at-most)"
  fi
}

# Our shrink-on-load result of the job's first photo and vipsthumbnail's,
# each against the exact Lanczos3 reduction of its full decode, in dB.
shrink_quality() {
  local out ours vips
  out=$("$bench/shrink_distance.sh" 1500 750) || { echo "$out"; return 1; }
  echo "$out"
  while read -r ours vips; do
    printf 'goal %-16s ours %s dB, vips %s dB from the exact reduction (goal at least vips): %s\n' shrink-quality \
      "$ours" "$vips" "$(verdict "$ours" "$vips" at-least)"
  done < <(awk '/ours \(corner\)/ { o = $5 } /vips \(centre\)/ { print o, $5 }' <<<"$out")
}

# The batch on three cores beside one core and vipsthumbnail, from one run.
batch() {
  local out
  out=$("$bench/paired.sh" batch_thumbnail "$runs" one_core vips) || { echo "$out"; return 1; }
  echo "$out"
  for peer in one_core vips; do
    local r g
    r=$(peer_ratio "$out" "$peer")
    g=$([[ $peer == one_core ]] && echo 2.5 || echo 1.5)
    printf 'goal %-16s %s/ours %s (goal at least %s): %s' batch_thumbnail "$peer" "$r" "$g" "$(verdict "$r" "$g" at-least)"
    [[ $peer == one_core ]] && printf ' (processor %s s on three cores, %s s on one; %s cores busy)' \
      "$(field "$out" ours cpu)" "$(field "$out" one_core cpu)" "$(field "$out" ours busy)"
    echo
  done
}

# The viewer jobs: each phase's median over the rounds of the fastest peer
# over ours.
viewer() {
  local job out
  for job in window_open window_next; do
    out=$("$bench/viewers.sh" "$job" "$runs") || { echo "$out"; return 1; }
    echo "$out"
    awk -v job="$job" '
      /^[a-z0-9]+ \(/ { phase = $1 }
      /fastest peer \/ ours: median/ {
        r = $6
        printf "goal %-16s %-5s fastest peer/ours %s (goal at least 1.2): %s\n", job, phase, r, (r >= 1.2) ? "met" : "NOT MET"
      }' <<<"$out"
  done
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
    blur) ratio gaussblur_r5 vips 1.5 cpu ;;
    png) ratio jpeg_to_png vips 1.5 cpu ;;
    tiff) ratio tiff_load_lzw tiffcp 1.5 cpu ;;
    batch) batch ;;
    viewer) viewer ;;
    memory)
      out=$("$bench/compare.sh" halve_400mp 1)
      echo "$out"
      peak=$(awk '$1 == "morvane" { for (i = 1; i <= NF; i++) if ($i == "RSS") print $(i + 1) }' <<<"$out")
      goal_mib=$(((20000 * 20000 * 3 + 10000 * 10000 * 3) * 105 / 100 / 1048576))
      printf 'goal %-16s peak %s MiB (goal at most %s MiB, the bitmaps and 5 %%): %s; (earlier goal at most 1024 MiB, 1 GB: %s)\n' \
        halve_400mp "$peak" "$goal_mib" "$(verdict "$peak" "$goal_mib" at-most)" "$(verdict "$peak" 1024 at-most)"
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
