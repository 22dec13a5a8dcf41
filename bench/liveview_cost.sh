#!/usr/bin/env bash
# CPU cost of the running monitor while its cameras stream into the views
# and nothing is judged: the board simulator answers as a plain board (every
# input 0, so the mould stays closed and no detection runs), N simulated
# cameras at F frames/s show their frames in the views.  The monitor is
# pinned to the given cores; after a warm-up the script reads the CPU time
# of the process and of each thread from /proc over the measuring window and
# prints it as % of one core (CPU time, not wall time, so a loaded machine
# changes it little).  With --perf it also records a profile of the window
# and prints perf's top functions (PERF_CALLGRAPH="--call-graph dwarf" for
# call chains through libraries built without frame pointers).
#
#   bench/liveview_cost.sh BUILD_DIR [--cameras N] [--fps F] [--seconds S]
#       [--warmup S] [--cores LIST] [--display :N | --offscreen]
#       [--size WxH] [--perf] [--shot FILE] [--monitor FILE]
#
# --monitor runs another build of the monitor (e.g. the tree before a
# change) in the same program directory, for before/after figures.
#
# The program directory is BUILD_DIR/liveview-demo-N (laid out once with
# mm_make_demo for N cameras, so the stored serials match the bus); the
# camera bus is written per run as camsim-F.json there.  No relay is
# started.
set -euo pipefail

usage() { sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; }

[ $# -ge 1 ] || { usage >&2; exit 2; }
case "$1" in -h|--help) usage; exit 0 ;; esac
BUILD=$(realpath "$1"); shift
CAMERAS=8 FPS=30 SECONDS_=20 WARMUP=8 CORES=6,7 DISPLAY_ARG="" SIZE=1280x800 PERF=0 SHOT="" MONITOR=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cameras) CAMERAS=$2; shift ;;
    --fps) FPS=$2; shift ;;
    --seconds) SECONDS_=$2; shift ;;
    --warmup) WARMUP=$2; shift ;;
    --cores) CORES=$2; shift ;;
    --display) DISPLAY_ARG=$2; shift ;;
    --offscreen) DISPLAY_ARG="" ;;
    --size) SIZE=$2; shift ;;
    --perf) PERF=1 ;;
    --shot) SHOT=$(realpath -m "$2"); shift ;;
    --monitor) MONITOR=$(realpath "$2"); shift ;;
    *) echo "liveview_cost: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

DEMO="$BUILD/liveview-demo-$CAMERAS"
if [ ! -f "$DEMO/camsim.json" ]; then
  "$BUILD/tools/demo/mm_make_demo" "$DEMO" --cameras "$CAMERAS" >/dev/null 2>&1
  QT_QPA_PLATFORM=offscreen "$BUILD/tools/images/mm_make_images" "$DEMO/images" >/dev/null 2>&1
fi
cd "$DEMO"

# The layout's bus at F frames/s.
CAMSIM="$DEMO/camsim-${FPS}.json"
python3 - "$DEMO/camsim.json" "$CAMSIM" "$CAMERAS" "$FPS" <<'EOF'
import json, sys
bus = json.load(open(sys.argv[1]))
for d in bus["devices"]:
    d["fps"] = float(sys.argv[4])
json.dump(bus, open(sys.argv[2], "w"), indent=1)
EOF

SIM_PID="" MON_PID="" XVFB_PID=""
cleanup() {
  # Only what this script started, by its process id.
  [ -n "$MON_PID" ] && kill "$MON_PID" 2>/dev/null || true
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  rm -f "$DEMO/board.cmd"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A plain board: inputs all 0 (mould closed), it answers every poll.
mkdir -p dev
rm -f board.cmd dev/ttyS0
mkfifo board.cmd
exec 3<>board.cmd
"$BUILD/tools/boardsim/mm_boardsim" --link "$DEMO/dev/ttyS0" <&3 >board.log 2>&1 &
SIM_PID=$!
for _ in $(seq 100); do [ -L dev/ttyS0 ] && break; sleep 0.1; done
[ -L dev/ttyS0 ] || { echo "liveview_cost: the board simulator did not start" >&2; exit 1; }

if [ -n "$DISPLAY_ARG" ]; then
  if ! DISPLAY=$DISPLAY_ARG xdpyinfo >/dev/null 2>&1; then
    Xvfb "$DISPLAY_ARG" -screen 0 "${SIZE}x24" -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do DISPLAY=$DISPLAY_ARG xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  fi
  export DISPLAY=$DISPLAY_ARG
  unset QT_QPA_PLATFORM
else
  export QT_QPA_PLATFORM=offscreen
fi

export MOULDMON_SERIAL="$DEMO/dev/ttyS0" MOULDMON_CAMSIM="$CAMSIM" MOULDMON_DEMO_DISK="$DEMO/usbdisk"
unset MOULDMON_RELAY MOULDMON_UVC MOULDMON_PANEL
taskset -c "$CORES" "${MONITOR:-$BUILD/app/mouldmonitor}" >monitor.log 2>&1 &
MON_PID=$!
sleep "$WARMUP"
kill -0 "$MON_PID" 2>/dev/null || { echo "liveview_cost: the monitor ended (see $DEMO/monitor.log)" >&2; exit 1; }

# utime + stime of the process and of every thread (clock ticks).
snapshot() {
  local out=$1
  : >"$out"
  for t in /proc/"$MON_PID"/task/*; do
    [ -r "$t/stat" ] || continue
    # comm may hold spaces: take the fields after the closing parenthesis.
    local s name rest
    s=$(cat "$t/stat" 2>/dev/null) || continue
    name=$(cat "$t/comm" 2>/dev/null | tr ' ' '_')
    rest=${s##*) }
    set -- $rest
    local wakes
    wakes=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null || echo 0)
    echo "${t##*/} $name $(( ${12} + ${13} )) ${wakes:-0}" >>"$out"
  done
}
A=$(mktemp) B=$(mktemp)
PERF_DATA="$DEMO/perf-${FPS}.data"
if [ "$PERF" = 1 ]; then
  perf record ${PERF_CALLGRAPH:--g} -o "$PERF_DATA" -p "$MON_PID" -- sleep "$SECONDS_" >/dev/null 2>&1 &
  PERF_PID=$!
fi
snapshot "$A"
sleep "$SECONDS_"
snapshot "$B"
[ -n "$SHOT" ] && [ -n "$DISPLAY_ARG" ] && import -window root "$SHOT"
[ "$PERF" = 1 ] && wait "$PERF_PID" || true
TICKS=$(getconf CLK_TCK)

python3 - "$A" "$B" "$TICKS" "$SECONDS_" "$CAMERAS" "$FPS" "$CORES" <<'EOF'
import collections, sys
def load(path):
    rows = {}
    for line in open(path):
        tid, name, ticks, wakes = line.split()
        rows[tid] = (name, int(ticks), int(wakes))
    return rows
a, b = load(sys.argv[1]), load(sys.argv[2])
ticks, seconds = int(sys.argv[3]), float(sys.argv[4])
per_name = collections.Counter()
count = collections.Counter()
wakes = collections.Counter()
for tid, (name, t, w) in b.items():
    before = a.get(tid, (name, 0, 0))
    per_name[name] += t - before[1]
    wakes[name] += w - before[2]
    count[name] += 1
total = sum(per_name.values())
pct = lambda t: 100.0 * t / ticks / seconds
print("%s cameras at %s frames/s, cores %s, %g s: process %.1f %% of one core"
      % (sys.argv[5], sys.argv[6], sys.argv[7], seconds, pct(total)))
for name, t in per_name.most_common():
    if t > 0:
        print("  %-18s x%-2d %5.1f %%  %6.0f wake-ups/s"
              % (name, count[name], pct(t), wakes[name] / seconds))
EOF
rm -f "$A" "$B"

if [ "$PERF" = 1 ]; then
  echo "perf top functions (self, % of samples):"
  perf report -i "$PERF_DATA" --no-children --sort symbol --stdio 2>/dev/null \
    | grep -E '^ +[0-9.]+%' | head -15
fi
