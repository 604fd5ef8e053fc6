#!/usr/bin/env bash
# Starts the real program on an example document under a virtual X server,
# waits for its window, takes a screenshot, checks that the four plots and the
# filter list are drawn, then asks the program to close and checks that it
# ends cleanly.
#   smoke.sh PROGRAM DOCUMENT [SCREENSHOT.png]
set -euo pipefail

program=$1
document=$2
shot=${3:-}

for tool in Xvfb xwininfo import python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "smoke: $tool is not installed, skipping" >&2
    exit 77
  fi
done

# A sanitizer build reports the system libraries' own leaks otherwise.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

work=$(mktemp -d /tmp/quellora-smoke.XXXXXX)
chmod 700 "$work"
export XDG_RUNTIME_DIR=$work
unset QT_QPA_PLATFORM
pid=
xvfb=
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [[ -n "$xvfb" ]]; then kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server chooses a free display itself and writes its number once it
# accepts clients, so runs side by side never race for one.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.txt" &
xvfb=$!
for _ in $(seq 1 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
if [[ ! -s "$work/display" ]]; then
  echo "smoke: the virtual X server did not start" >&2
  cat "$work/xvfb.txt" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"

title="$(basename "$document" .crv) - Quellora"
"$program" "$document" >"$work/out.txt" 2>&1 &
pid=$!

# The window exists once the root's tree lists its title; its geometry is the
# "WxH+X+Y" after the title.
geometry=
for _ in $(seq 1 200); do
  line=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | grep -E '[0-9]+x[0-9]+\+' | head -n 1 || true)
  if [[ -n "$line" ]]; then
    geometry=$(grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' <<<"$line" | head -n 1)
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "smoke: the program ended before showing its window" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ -z "$geometry" ]]; then
  echo "smoke: no window titled '$title' appeared" >&2
  exit 1
fi
echo "smoke: window '$title' at $geometry"

# Give the first paint a moment to reach the screen, then photograph it.
sleep 1.5
import -window root "$work/shot.ppm"
if [[ -n "$shot" ]]; then import -window root "$shot"; fi

python3 - "$work/shot.ppm" "$geometry" <<'PY'
import re, statistics, sys

path, geometry = sys.argv[1], sys.argv[2]
w, h, x0, y0 = map(int, re.match(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", geometry).groups())
data = open(path, "rb").read()
# Binary PPM: magic, width, height, maximum, one whitespace, then RGB bytes.
fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
width, height = int(fields.group(1)), int(fields.group(2))
pixels = data[fields.end():]

def grey(x, y):
    i = 3 * (y * width + x)
    return (pixels[i] + pixels[i + 1] + pixels[i + 2]) / 3

def check(name, left, top, right, bottom):
    values = [grey(x, y) for y in range(top, bottom, 2) for x in range(left, right, 2)]
    spread = statistics.pstdev(values)
    distinct = len(set(values))
    ok = spread > 8 and distinct > 3
    print(f"smoke: {name}: spread {spread:.1f}, {distinct} shades: {'drawn' if ok else 'BLANK'}")
    return ok

# The plots fill the left part below the menu and tool bars (about 50 px)
# and above the status bar (19 px); the filter list is the right-hand panel
# (146 px wide) under its 21 px radio-button row.
plots_top, plots_bottom = y0 + 55, y0 + h - 22
plots_right = x0 + w - 146 - 8
band = (plots_bottom - plots_top) // 4
ok = True
for i in range(4):
    ok &= check(f"plot {i + 1}", x0 + 4, plots_top + i * band + 3, plots_right,
                plots_top + (i + 1) * band - 3)
ok &= check("filter list", x0 + w - 140, y0 + 80, x0 + w - 6, y0 + 80 + 120)
sys.exit(0 if ok else 1)
PY

# A polite request to close: the program closes its window as File Exit does.
kill -TERM "$pid"
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "smoke: the program did not close within 10 s" >&2
  exit 1
fi
status=0
wait "$pid" || status=$?
pid=
if [[ $status -ne 0 ]]; then
  echo "smoke: the program ended with status $status" >&2
  cat "$work/out.txt" >&2
  exit 1
fi
echo "smoke: closed cleanly"
