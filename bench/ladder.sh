#!/usr/bin/env bash
# The size ladder: each common job at 6, 24 and 96 megapixels (3000 x 2000,
# 6000 x 4000, 12000 x 8000: BENCH_SIZE of the jobs), ours and the job's
# best peer interleaved (bench/paired.sh, every run through GNU time). For
# each job and size one line: both median times, the median ratio peer/ours
# with its range over the rounds, both sides' median processor time (user +
# system of every process of a run) and their ratio, our peak resident
# memory and the load average before the runs; then per job the growth of
# each side's time from one size to the next (4 times the pixels: 4.0 is a
# cost that grows with the pixels and no faster).
#   bench/ladder.sh [--busy] [RUNS] [JOB...]   (default 5 rounds, every job;
#   LADDER_MP="96" runs those sizes only, without the growth; the pictures
#   are camera scenes enlarged with texture and grain, BENCH_PICTURE=plasma
#   the smooth plasma instead)
# On a shared machine give both sides the same cores, e.g.
# `taskset -c 0-2 bench/ladder.sh 7`: our workers follow the affinity.
# --busy runs every job beside stress-ng's processor hogs, one on each core
# the jobs may use and pinned to them, as a machine whose cores are shared:
# there the wall time follows the processor time.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
busy=0
if [[ ${1:-} == --busy ]]; then busy=1; shift; fi
runs=${1:-5}
shift $(($# ? 1 : 0))
# job:peer, the peer being the job's fastest.
ladder=(rotate_90:vips jpeg_to_png:vips png_to_jpeg:vips resample_lanczos_half:vips gaussblur_r5:vips rank3x3:vips
  thumbnail_1500:vips tiff_read_lzw:tiffcp)
if (($#)); then
  asked=("$@") ladder_all=("${ladder[@]}") ladder=()
  for job in "${asked[@]}"; do
    for entry in "${ladder_all[@]}"; do [[ ${entry%%:*} == "$job" ]] && ladder+=("$entry"); done
  done
fi
sizes=()
for s in 6:3000x2000 24:6000x4000 96:12000x8000; do
  [[ " ${LADDER_MP:-6 24 96} " == *" ${s%%:*} "* ]] && sizes+=("$s")
done
# The jobs on one picture take the camera scene (jobs/picture_common.inc)
# unless BENCH_PICTURE=plasma asks the smooth plasma of the earlier runs.
export BENCH_PICTURE=${BENCH_PICTURE:-photo}
# The thumbnail job converts a photo per core: as many photos as the cores.
export SHRINK_PHOTOS=${SHRINK_PHOTOS:-$(nproc)}

# The field after NAME on TOOL's line of paired.sh's report.
field() { awk -v tool="$2" -v name="$3" '$1 == tool { for (i = 1; i < NF; i++) if ($i == name) { print $(i + 1); exit } }' <<<"$1"; }
quotient() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }

cpus=$(taskset -pc $$ | sed 's/.*: //')
hog=
stop_hog() { [[ -z $hog ]] || { kill "$hog" 2>/dev/null; wait "$hog" 2>/dev/null || true; hog=; }; }
trap stop_hog EXIT
if ((busy)); then
  command -v stress-ng >/dev/null || { echo "ladder.sh: --busy needs stress-ng (scripts/install-deps test)" >&2; exit 1; }
fi
echo "cores $(nproc) ($cpus), $runs rounds$( ((busy)) && echo ", beside stress-ng --cpu $(nproc) on them")"
for entry in "${ladder[@]}"; do
  job=${entry%%:*} peer=${entry#*:}
  declare -A ours_t=() peer_t=()
  for s in "${sizes[@]}"; do
    mp=${s%%:*} size=${s#*:}
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    if ((busy)); then
      stress-ng --cpu "$(nproc)" --taskset "$cpus" --quiet &
      hog=$!
    fi
    report=$(BENCH_SIZE=$size PAIRED_RSS=1 "$root/bench/paired.sh" "$job" "$runs" "$peer") || {
      echo "$report"
      exit 1
    }
    stop_hog
    ours_t[$mp]=$(field "$report" ours median)
    peer_t[$mp]=$(field "$report" "$peer" median)
    ratio=$(awk -v p="$peer/ours" '$1 != "ours" { for (i = 1; i < NF; i++) if ($i == p) print $(i + 2), $(i + 3) }' <<<"$report")
    ours_cpu=$(field "$report" ours cpu) peer_cpu=$(field "$report" "$peer" cpu)
    printf '%-22s %3d MP  ours %7.3f s  %s %7.3f s  %s/ours %s  cpu ours %s s %s %s s (%s/ours %s)  peak %s MiB  load %s\n' \
      "$job" "$mp" "${ours_t[$mp]}" "$peer" "${peer_t[$mp]}" "$peer" "$ratio" "$ours_cpu" "$peer" "$peer_cpu" "$peer" \
      "$(quotient "$ours_cpu" "$peer_cpu")" "$(field "$report" ours peak)" "$load"
  done
  ((${#sizes[@]} == 3)) || continue
  printf '%-22s growth per 4 x pixels: ours %s, %s; %s %s, %s\n' "$job" "$(quotient "${ours_t[6]}" "${ours_t[24]}")" \
    "$(quotient "${ours_t[24]}" "${ours_t[96]}")" "$peer" "$(quotient "${peer_t[6]}" "${peer_t[24]}")" \
    "$(quotient "${peer_t[24]}" "${peer_t[96]}")"
done
