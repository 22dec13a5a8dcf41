# Sourced by the screenshot scripts: each case lays out a demo directory of
# its own (never build/demo), starts Xvfb on a free display and an answering
# board simulator, runs the shot program for one state and ends both again.
# shots_main PROGRAM "STATES" OUTDIR [SIZE [LANG [STATE]]]
# (run from the repository root).

# start_xvfb SIZE: Xvfb on a display no one uses (the server picks it);
# sets XVFB_DISPLAY (":N") and XVFB_PID.  stop_xvfb ends it.
start_xvfb() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local number=""
  read -r -t 30 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    echo "shots: Xvfb did not start" >&2
    return 1
  fi
  XVFB_DISPLAY=":$number"
}
stop_xvfb() {
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
}

shots_main() {
  local program=$1 states=$2
  local out
  out=$(realpath -m "${3:?usage: shots.sh OUTDIR [SIZE [LANG [STATE]]]}")
  mkdir -p "$out"
  local build
  build=$(realpath build)
  local size lang state
  for size in ${4:-1280x800 1024x600}; do
    for lang in ${5:-0 1 2}; do
      for state in ${6:-$states}; do
        shots_case "$build" "$program" "$out" "$size" "$lang" "$state"
      done
    done
  done
  echo "shots in $out"
}

shots_case() {   # build program out size lang state
  local build=$1 program=$2 out=$3 size=$4 lang=$5 state=$6
  local name="${state}_${size}_lang${lang}"
  local dir
  dir=$(mktemp -d)
  "$build/tools/demo/mm_make_demo" "$dir" --cameras 2 --lang "$lang" >/dev/null
  "$build/tools/images/mm_make_images" "$dir/images" >/dev/null
  start_xvfb "$size" || { rm -rf "$dir"; return 1; }
  local disp=$XVFB_DISPLAY
  # The board only answers; the shot programs set their scenes themselves.
  "$build/tools/boardsim/mm_boardsim" --link "$dir/dev/ttyS0" </dev/null >"$dir/board.log" 2>&1 &
  local spid=$!
  for _ in $(seq 100); do [ -L "$dir/dev/ttyS0" ] && break; sleep 0.1; done
  sleep 0.5
  (cd "$dir" && DISPLAY=$disp MOULDMON_SERIAL="$dir/dev/ttyS0" MOULDMON_CAMSIM="$dir/camsim.json" \
      timeout 90 "$build/$program" --state "$state" --lang "$lang" \
      --out "$out/$name.png" >"$out/$name.log" 2>&1) || echo "$name failed (see $out/$name.log)"
  kill "$spid" 2>/dev/null || true
  wait "$spid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$dir"
}
