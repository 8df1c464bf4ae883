# Timed runs of a job's tools, each checked, for compare.sh and paired.sh
# (sourced before the job). A run counts only when its function
# ended with status 0 and its output is there and right; otherwise the job
# stops with the tool's messages.
#
# What a job declares about the output of each tool (one of):
#   outputs[TOOL]=PATH and output_size="W H": the picture PATH (a file or a
#     folder of files, removed before each run) must have that size; a
#     folder also output_count=N files;
#   check_output TOOL: a function of its own, status 0 when the run's output
#     is right (it may read the run's messages in $work/.log_TOOL, with
#     expect_log, and call check_declared for the tools declared above).
# A tool with neither is checked by its exit status alone.
declare -A outputs

# The width and height of a picture, "W H".
picture_size() {
  case $1 in
    *.mpc | *.miff | *.bmp) /usr/bin/identify -ping -format '%w %h' "$1[0]" ;;
    *) printf '%s %s' "$(/usr/bin/vipsheader -f width "$1")" "$(/usr/bin/vipsheader -f height "$1")" ;;
  esac
}

# expect_picture FILE W H: FILE is a picture of W x H.
expect_picture() {
  local size
  if [[ ! -s $1 ]]; then
    echo "no output $1" >&2
    return 1
  fi
  size=$(picture_size "$1" 2>/dev/null) || size="unreadable"
  if [[ $size != "$2 $3" ]]; then
    echo "$1 is $size, not $2 $3" >&2
    return 1
  fi
}

# expect_picture_near FILE W H TOLERANCE: FILE is a picture whose sides are
# within TOLERANCE pixels of W and H (tools round a rotated size apart).
expect_picture_near() {
  local size w h
  size=$(picture_size "$1" 2>/dev/null) || size=""
  read -r w h <<<"$size"
  if [[ -z $w || -z $h ]] || ((w < $2 - $4 || w > $2 + $4 || h < $3 - $4 || h > $3 + $4)); then
    echo "$1 is ${size:-unreadable}, not within $4 of $2 $3" >&2
    return 1
  fi
}

# expect_log TOOL REGEX: the messages of TOOL's run match REGEX (an
# extended regular expression).
expect_log() {
  if ! grep -Eq "$2" "$work/.log_$1"; then
    echo "$1 printed no line matching $2" >&2
    return 1
  fi
}

# expect_pictures FOLDER COUNT W H: FOLDER holds COUNT pictures of W x H.
expect_pictures() {
  local files=("$1"/*) sizes
  if [[ ! -e ${files[0]} ]] || ((${#files[@]} != $2)); then
    echo "$1 holds ${#files[@]} files, not $2" >&2
    return 1
  fi
  sizes=$(/usr/bin/identify -ping -format '%w %h\n' "${files[@]}" 2>/dev/null | sort -u)
  if [[ $sizes != "$3 $4" ]]; then
    echo "$1: sizes $(tr '\n' ' ' <<<"$sizes")instead of $3 $4" >&2
    return 1
  fi
}

# The check of outputs[TOOL], output_size and output_count, when declared.
check_declared() {
  [[ -n ${outputs[$1]:-} ]] || return 0
  if [[ -d ${outputs[$1]} ]]; then
    # shellcheck disable=SC2086  # output_size holds two numbers
    expect_pictures "${outputs[$1]}" "${output_count:?the job names no output_count}" $output_size
  else
    # shellcheck disable=SC2086
    expect_picture "${outputs[$1]}" $output_size
  fi
}

# The check of one tool's run: the job's check_output (which may call
# check_declared for its other tools), else the declared outputs.
check_run() {
  if declare -F check_output >/dev/null; then
    check_output "$1"
  else
    check_declared "$1"
  fi
}

# The user + system seconds of this shell's finished children so far, in
# CPU (`times` in this shell: a subshell's children would be its own).
children_cpu() {
  local f
  f=$(mktemp)
  times >"$f"
  CPU=$(awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); n += a[1] * 60 + a[2] } printf "%.3f", n }' "$f")
  rm -f "$f"
}

# timed_run TOOL [WRAPPER...]: runs the job's function TOOL once (through
# WRAPPER, a command that takes the shell command to run, when given) and
# leaves its wall seconds in REPLY and the processor seconds of its
# processes in CPU (the check of its output, which runs other programs, not
# counted); stops the job when the run failed.
timed_run() {
  local tool=$1 start end status=0 cpu
  shift
  [[ -n ${outputs[$tool]:-} ]] && rm -rf "${outputs[$tool]}"
  children_cpu
  cpu=$CPU
  start=$(date +%s.%N)
  if (($#)); then
    "$@" "source '$jobs_dir/$job.sh'; cd '$work'; $tool" >"$work/.log_$tool" 2>&1 || status=$?
  else
    "$tool" >"$work/.log_$tool" 2>&1 || status=$?
  fi
  end=$(date +%s.%N)
  children_cpu
  cpu=$(echo "$CPU - $cpu" | bc -l)
  if ((status != 0)); then
    echo "$job: $tool failed (status $status):" >&2
    tail -n 20 "$work/.log_$tool" >&2
    exit 1
  fi
  if ! check_run "$tool"; then
    echo "$job: $tool ended with status 0 but its output is wrong" >&2
    exit 1
  fi
  REPLY=$(echo "$end - $start" | bc -l)
  CPU=$cpu
}

# rss_run TOOL: timed_run through GNU time, also leaving the peak resident
# memory of the run (its largest process, GNU time's %M) in RSS, in MiB.
rss_run() {
  timed_run "$1" /usr/bin/time -f %M -o "$work/.rss_$1" bash -c
  RSS=$(($(tail -1 "$work/.rss_$1") / 1024))
}
