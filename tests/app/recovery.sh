#!/usr/bin/env bash
# Kills the real program with SIGKILL while it holds unsaved changes and
# starts it again: the second start offers the changes back, and Restore
# shows the document under its own name, marked as changed.
#   recovery.sh PROGRAM DOCUMENT
# Runs under a virtual X server and types as a user would (through the X
# test extension), since nothing else can change a document in the program.
set -euo pipefail

program=$1
document=$2

for tool in Xvfb xwininfo python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "recovery: $tool is not installed, skipping" >&2
    exit 77
  fi
done
if ! python3 -c 'import ctypes.util, sys; sys.exit(0 if ctypes.util.find_library("Xtst") else 1)'; then
  echo "recovery: the X test extension library is not installed, skipping" >&2
  exit 77
fi

export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
work=$(mktemp -d /tmp/quellora-recovery.XXXXXX)
chmod 700 "$work"
export XDG_RUNTIME_DIR=$work HOME=$work/home XDG_DATA_HOME=$work/data
mkdir -p "$HOME"
unset QT_QPA_PLATFORM
pid=
xvfb=
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [[ -n "$xvfb" ]]; then kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# -noreset: the server must outlive the program killed below, its only client.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.txt" &
xvfb=$!
for _ in $(seq 1 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
[[ -s "$work/display" ]] || { echo "recovery: the virtual X server did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"

# Pointer moves and key presses through the X test extension.
xinput() {
  python3 - "$@" <<'PY'
import ctypes, ctypes.util, sys, time
x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
for step in sys.argv[1:]:
    if step.startswith("move="):
        x, y = map(int, step[5:].split(","))
        xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    else:
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(step.encode()))
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XFlush(display)
    time.sleep(0.2)
PY
}

# Prints the "WxH+X+Y" geometry of the first window whose title matches.
window_with_title() {
  xwininfo -root -tree 2>/dev/null | grep -F "\"$1\"" | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' | head -n 1 || true
}
wait_for_window() {
  for _ in $(seq 1 200); do
    geometry=$(window_with_title "$1")
    [[ -n "$geometry" ]] && return 0
    kill -0 "$pid" 2>/dev/null || { echo "recovery: the program ended" >&2; cat "$work/out.txt" >&2; return 1; }
    sleep 0.1
  done
  echo "recovery: no window titled '$1' appeared" >&2
  return 1
}

cp "$document" "$work/sketch.crv"
"$program" "$work/sketch.crv" >"$work/out.txt" 2>&1 &
pid=$!
wait_for_window "sketch - Quellora"
IFS='x+' read -r w h x0 y0 <<<"$geometry"
# Insert a node in the amplitude plot, under the tool bar.
xinput "move=$((x0 + w / 3)),$((y0 + 120))" Insert
wait_for_window "sketch* - Quellora"
echo "recovery: the document is changed"

# The copy is written within the 30 s interval, to the program's folder
# below XDG_DATA_HOME.
copies() { find "$XDG_DATA_HOME" -path '*/recovery/*.crv' 2>/dev/null | sort; }
for _ in $(seq 1 450); do
  [[ -n "$(copies)" ]] && break
  sleep 0.1
done
killed_copy=$(copies)
[[ -n "$killed_copy" ]] || { echo "recovery: no copy was written" >&2; exit 1; }
echo "recovery: $(basename "$killed_copy") written, killing the program"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=

# The next start offers the copy; Return takes the default answer, Restore.
"$program" >"$work/out.txt" 2>&1 &
pid=$!
wait_for_window "default - Quellora"
wait_for_window "Quellora"
xinput Return
wait_for_window "sketch* - Quellora"
echo "recovery: restored as a changed document under its own name"
# The restored changes are this run's now: its own copy replaces the old one.
now=$(copies)
if [[ -e "$killed_copy" || -z "$now" || $(wc -l <<<"$now") -ne 1 ]]; then
  echo "recovery: expected one new copy, found: $now" >&2
  exit 1
fi
