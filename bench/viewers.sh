#!/usr/bin/env bash
# The viewer jobs (bench/jobs/window_open.sh, window_next.sh): our main
# window and Debian's qimgv, feh and geeqie on one real X server (Xvfb,
# 1600 x 1000, openbox maximising every window), each timed by
# bench/screen_clock from the start of its process, or from the key press
# of a step, until its picture is on the screen.
#   bench/viewers.sh [--busy] [--size=MP] JOB [RUNS] [VIEWER...]   (default 5 runs, every viewer)
# --size=6, 24 or 96 gives the job grained photos of 3000 x 2000, 6000 x 4000
# or 12000 x 8000 pixels (BENCH_SIZE of the jobs; its own work folder).
# --busy runs the timed rounds beside stress-ng's processor hogs, one on each
# core the script may use (give it those cores: taskset -c 5-7 ...).
# First each viewer shows the job's pictures once, untimed, until its screen
# settles: those screens are the references (build/bench-work/JOB/refs-V/
# screenK.ppm, to look at). Then RUNS rounds, the viewers in turn within each
# round. Prints each viewer's median time and spread (fastest..slowest), the
# median processor time of the viewer's processes over the same span, and
# the median over the rounds of the fastest peer's time over ours (the goal:
# at least 1.2).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
busy=0 size=""
while [[ ${1:-} == --* ]]; do
  case $1 in
    --busy) busy=1 ;;
    --size=6) size=3000x2000 ;;
    --size=24) size=6000x4000 ;;
    --size=96) size=12000x8000 ;;
    *) echo "viewers.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
# BENCH_BIN: the folder of our programs and of screen_clock (default build/bin).
export BENCH_BIN=${BENCH_BIN:-$root/build/bin}
job=${1:?usage: bench/viewers.sh [--busy] [--size=MP] JOB [RUNS] [VIEWER...]}
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
export work="$root/build/bench-work/$job"
if [[ -n $size ]]; then
  export BENCH_SIZE=$size
  work+="-$size"
fi
mkdir -p "$work"
# shellcheck source=/dev/null
source "$root/bench/jobs/$job.sh"
cd "$work"
setup
(($#)) && viewers=("$@")
clock="$BENCH_BIN/screen_clock"
[[ -x $clock ]] || { echo "viewers.sh: $clock is not built (needs libx11-dev, libxext-dev, libxtst-dev)" >&2; exit 2; }
for v in "${viewers[@]}"; do
  [[ $v == ours ]] || command -v "$v" >/dev/null || { echo "viewers.sh: $v is not installed (scripts/install-deps)" >&2; exit 2; }
done

# A display of our own, ended with the script.
n=90
while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
wm="" hog=""
if ((busy)); then
  command -v stress-ng >/dev/null || { echo "viewers.sh: --busy needs stress-ng (scripts/install-deps test)" >&2; exit 1; }
fi
cleanup() {
  [[ -n $hog ]] && kill "$hog" 2>/dev/null
  [[ -n $wm ]] && kill "$wm" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
}
trap cleanup EXIT
for ((i = 0; i < 100; i++)); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <applications><application class="*" type="normal"><maximized>yes</maximized><focus>yes</focus></application></applications>
</openbox_config>
XML
openbox --config-file "$work/openbox.xml" >"$work/openbox.log" 2>&1 &
wm=$!
sleep 0.5

# Per viewer and phase (open, step1: the first step after opening, steps:
# the later ones): median wall time and spread, median processor time; then
# per round the fastest peer over ours, its median and spread over the
# rounds.
report() { # results file: lines "ROUND VIEWER open MS CPU" or "ROUND VIEWER step K MS CPU"
  awk -v phases="$phases" '
    function median(list,   n, a, i, j, t) {
      n = split(list, a, " ")
      for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    function low(list,   n, a, i, m) { n = split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] < m) m = a[i]; return m }
    function high(list,   n, a, i, m) { n = split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] > m) m = a[i]; return m }
    {
      # The first step after opening on its own line, the later ones together.
      phase = $3 == "open" ? "open" : $4 == 1 ? "step1" : "steps"
      ms = phase == "open" ? $4 : $5; cpu = phase == "open" ? $5 : $6
      if (!((phase, $2) in seen)) { seen[phase, $2] = 1; order[phase] = order[phase] " " $2 }
      t[phase, $2] = t[phase, $2] " " ms; c[phase, $2] = c[phase, $2] " " cpu
      round[phase, $1, $2] = round[phase, $1, $2] " " ms; rounds[$1] = 1
    }
    END {
      np = split(phases, ps, " ")
      for (p = 1; p <= np; p++) {
        phase = ps[p]; nv = split(order[phase], vs, " ")
        if (nv == 0) continue
        printf "%s (%s):\n", phase, phase == "open" ? "start of the process until the picture is on the screen" : phase == "step1" ? "the first key press after opening until the next picture is on the screen" : "each later key press until the next picture is on the screen, their median"
        for (i = 1; i <= nv; i++)
          printf "  %-7s median %7.1f ms  (%.1f..%.1f)   processor %7.1f ms\n", vs[i], median(t[phase, vs[i]]),
                 low(t[phase, vs[i]]), high(t[phase, vs[i]]), median(c[phase, vs[i]])
        ratios = ""
        for (r in rounds) {
          best = ""
          for (i = 1; i <= nv; i++) if (vs[i] != "ours" && round[phase, r, vs[i]] != "") { m = median(round[phase, r, vs[i]]); if (best == "" || m < best) best = m }
          ours = median(round[phase, r, "ours"])
          if (best != "" && ours > 0) ratios = ratios " " best / ours
        }
        if (ratios != "")
          printf "  fastest peer / ours: median %.2f  (%.2f..%.2f), goal at least 1.2\n", median(ratios), low(ratios), high(ratios)
      }
    }' "$1"
}

session() { # viewer mode(--record=DIR|--refs=DIR) [more clock options]
  local v=$1; shift
  local key_var="key_$v"
  "$clock" "$@" --steps="$steps" --key="${!key_var}" -- bash -c "source '$root/bench/jobs/$job.sh'; cd '$work'; view_$v"
}

for v in "${viewers[@]}"; do
  rm -rf "$work/refs-$v"
  mkdir -p "$work/refs-$v"
  if ! session "$v" --record="$work/refs-$v" >/dev/null; then
    echo "viewers.sh: $v did not show the pictures (see $work/refs-$v)" >&2
    exit 1
  fi
done

results="$work/results.txt"
: >"$results"
if ((busy)); then
  stress-ng --cpu "$(nproc)" --taskset "$(taskset -pc $$ | sed 's/.*: //')" --quiet &
  hog=$!
  echo "beside stress-ng --cpu $(nproc) on the same cores"
fi
for ((r = 0; r < runs; r++)); do
  for v in "${viewers[@]}"; do
    if ! out=$(session "$v" --refs="$work/refs-$v" --dwell="${DWELL:-400}"); then
      echo "viewers.sh: $v failed in round $((r + 1)):" >&2
      echo "$out" >&2
      # A peer that misses a picture (feh beside the hogs, now and then) is
      # left out of that round; ours ends the run.
      [[ $v == ours ]] && exit 1
      echo "viewers.sh: $v left out of round $((r + 1))"
      continue
    fi
    # "open MS CPU" and "step K MS CPU" lines, tagged with the round and viewer.
    awk -v r="$r" -v v="$v" '{print r, v, $0}' <<<"$out" >>"$results"
  done
done
report "$results"
