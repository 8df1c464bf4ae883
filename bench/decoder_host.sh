#!/usr/bin/env bash
# The decoder host's costs: what starting it and one job cost a run (a
# small JBIG picture, which needs the host, beside the same picture as a
# PBM, which does not), and the goals of a text file (refused in under 50 ms,
# without the host) and of a small SVG and a small JBIG picture (within
# 1.3 times ImageMagick's convert), each from interleaved runs of its job
# (bench/paired.sh: every run's status and output checked).
#   bench/decoder_host.sh [RUNS]   (default 9 runs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-9}
bench="$root/bench"
mvn="$root/build/bin/mvn"

median_field() { # JOB-OUTPUT TOOL FIELD-AFTER
  awk -v tool="$2" -v key="$3" '$1 == tool { for (i = 1; i <= NF; i++) if ($i == key) print $(i + 1) }' <<<"$1"
}

# The host's start: runs of the JBIG picture and of its PBM, in turn.
work="$root/build/bench-work/host_jbig"
"$bench/paired.sh" host_jbig 1 convert >/dev/null  # makes the picture
cd "$work"
host=() plain=() hostcpu=() plaincpu=()
for ((i = 0; i < runs; i++)); do
  for kind in jbg pbm; do
    rm -rf start && mkdir start
    out=$( { /usr/bin/time -f '%e %U %S' "$mvn" "./small.$kind" '--output=start/*.png' >/dev/null; } 2>&1 | tail -n 1)
    [[ -s start/small.png ]] || { echo "decoder_host: mvn did not convert small.$kind" >&2; exit 1; }
    read -r wall user system <<<"$out"
    if [[ $kind == jbg ]]; then host+=("$wall") hostcpu+=("$(echo "$user + $system" | bc -l)")
    else plain+=("$wall") plaincpu+=("$(echo "$user + $system" | bc -l)")
    fi
  done
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf 'host start: a small JBIG picture %.3f s (cpu %.3f s), its PBM without the host %.3f s (cpu %.3f s): the host and one job %.3f s (cpu %.3f s)\n' \
  "$(median "${host[@]}")" "$(median "${hostcpu[@]}")" "$(median "${plain[@]}")" "$(median "${plaincpu[@]}")" \
  "$(echo "$(median "${host[@]}") - $(median "${plain[@]}")" | bc -l)" \
  "$(echo "$(median "${hostcpu[@]}") - $(median "${plaincpu[@]}")" | bc -l)"
cd "$root"

out=$("$bench/paired.sh" host_text "$runs" vips)
echo "$out"
t=$(median_field "$out" ours median)
printf 'goal %-10s ours %.3f s (goal under 0.050 s): %s\n' host_text "$t" \
  "$(awk -v t="$t" 'BEGIN { print (t < 0.05) ? "met" : "NOT MET" }')"
for job in host_svg host_jbig; do
  out=$("$bench/paired.sh" "$job" "$runs" convert)
  echo "$out"
  r=$(awk '$1 == "convert" { for (i = 1; i <= NF; i++) if ($i == "convert/ours") print $(i + 2) }' <<<"$out")
  printf 'goal %-10s convert/ours %s (goal at least 0.77, ours within 1.3 times convert): %s\n' "$job" "$r" \
    "$(awk -v r="$r" 'BEGIN { print (r >= 0.77) ? "met" : "NOT MET" }')"
done
