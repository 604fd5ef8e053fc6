#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The LV2 bundle as `cmake --install` puts it into a prefix, checked one way:
#   validate  the bundle's files, its one exported symbol, lv2_validate,
#             sord_validate and lv2info
#   host      the lilv host's comparisons with the runtime library's engine
#   jalv      jalv plays a saved state on a JACK server (dummy driver) of its
#             own; jack_capture records it and the recording is compared
#             with the C API's sound
#   lv2_bundle.sh CHECK CMAKE BUILD_DIR TEST_HOST DATA_DIR
set -Eeuo pipefail

check=$1
cmake=$2
build=$3
test_host=$4
data=$5
uri=https://quellora.org/plugins/quellora

work=$(mktemp -d /tmp/quellora-lv2.XXXXXX)
started=()
# The last started first: clients leave before their server, so that the
# server can clear their semaphores.
cleanup() {
  local i pid
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "lv2_$check: unexpected failure at line $LINENO" >&2' ERR

fail() {
  echo "lv2_$check: FAILED: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.txt"
lv2dir=$work/prefix/lib/lv2
bundle=$lv2dir/quellora.lv2
# The system's LV2 vocabulary bundles stay in the path: hosts learn the
# plug-in classes from them.
export LV2_PATH=$lv2dir:/usr/lib/lv2
export QUELLORA_LV2_DIR=$lv2dir

require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/bootstrap installs it)"
  done
}

validate() {
  require lv2_validate sord_validate lv2info lv2ls nm
  local files
  files=$(cd "$bundle" && ls | tr '\n' ' ')
  [[ $files == "manifest.ttl quellora.so quellora.ttl " ]] ||
    fail "the bundle holds $files"
  local symbols
  symbols=$(nm -D --defined-only "$bundle/quellora.so" | awk '{print $3}' | tr '\n' ' ')
  [[ $symbols == "lv2_descriptor " ]] || fail "quellora.so exports $symbols"
  if grep -q 'libquellora\|not found' <<<"$(ldd "$bundle/quellora.so")"; then
    fail "quellora.so is not self-contained: $(ldd "$bundle/quellora.so")"
  fi

  local output
  output=$(lv2_validate "$bundle"/*.ttl 2>&1) || fail "lv2_validate:"$'\n'"$output"
  echo "$output"
  grep -q '^Found 0 errors' <<<"$output" || fail "lv2_validate:"$'\n'"$output"
  grep -qi 'warning' <<<"$output" && fail "lv2_validate warns:"$'\n'"$output"

  # sord_validate itself, with every vocabulary bundle the system has (the
  # bundles that name no plug-in binary).
  local vocabularies=() dir
  for dir in /usr/lib/lv2/*.lv2; do
    if ! grep -q 'lv2:binary' "$dir/manifest.ttl"; then
      vocabularies+=("$dir"/*.ttl)
    fi
  done
  output=$(sord_validate "${vocabularies[@]}" "$bundle"/*.ttl 2>&1) ||
    fail "sord_validate:"$'\n'"$output"
  grep -q '^Found 0 errors' <<<"$output" || fail "sord_validate:"$'\n'"$output"
  grep -qi 'warning' <<<"$output" && fail "sord_validate warns:"$'\n'"$output"

  grep -qx "$uri" <<<"$(lv2ls)" || fail "lv2ls does not list $uri"
  output=$(lv2info "$uri") || fail "lv2info $uri failed"
  local line
  for line in "Name: *Quellora" "Class: *Instrument Plugin" "Bundle: *file://$bundle/" \
              "http://lv2plug.in/ns/ext/urid#map" \
              "http://lv2plug.in/ns/ext/worker#schedule" "http://lv2plug.in/ns/lv2core#hardRTCapable" \
              "http://lv2plug.in/ns/ext/state#interface" "Symbol: *out_l" "Symbol: *out_r" \
              "Symbol: *gain" "Symbol: *rate" "Symbol: *width" "Symbol: *follow"; do
    grep -q "$line" <<<"$output" || fail "lv2info does not show \"$line\":"$'\n'"$output"
  done
  # Audio ports: two outputs, no input.
  local audio
  audio=$(awk '/^\tPort [0-9]+:/ { if (types ~ /AudioPort/) print kind; types = ""; kind = "" }
               /lv2core#(Input|Output)Port/ { kind = $NF }
               /lv2core#/ { types = types " " $NF }
               END { if (types ~ /AudioPort/) print kind }' <<<"$output" |
          sed 's/.*#//' | tr '\n' ' ')
  [[ $audio == "OutputPort OutputPort " ]] ||
    fail "the audio ports are $audio, not two outputs"
}

host() {
  "$test_host"
}

# Polls until COMMAND succeeds, for at most SECONDS.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

process_ended() { ! kill -0 "$1" 2>/dev/null; }

jalv_ports_exist() {
  local ports
  ports=$(jack_lsp 2>/dev/null) || return 1
  grep -qx 'quellora:out_l' <<<"$ports" && grep -qx 'quellora:out_r' <<<"$ports"
}

jalv() {
  require jackd jalv jack_capture jack_lsp
  export JACK_DEFAULT_SERVER=quellora-lv2-$$
  export JACK_NO_START_SERVER=1
  export JACK_NO_AUDIO_RESERVATION=1
  "$test_host" --write-state "$data/play_sweep.crv" "$work/state" ||
    fail "no state to give jalv"

  jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
  started+=($!)
  if ! wait_for 10 jack_lsp >/dev/null 2>&1; then
    echo "lv2_jalv: jackd cannot start a dummy server here, skipping:" >&2
    cat "$work/jackd.log" >&2
    exit 77
  fi

  # jalv reads commands from standard input and quits at its end: the pipe
  # stays open until the recording is done.
  mkfifo "$work/jalv.in"
  exec 3<>"$work/jalv.in"
  command jalv -n quellora -x -l "$work/state" <"$work/jalv.in" >"$work/jalv.log" 2>&1 3>&- &
  started+=($!)
  wait_for 20 jalv_ports_exist || fail "jalv's ports did not appear:"$'\n'"$(cat "$work/jalv.log")"

  timeout 30 jack_capture -d 2 -hbu -p quellora:out_l -p quellora:out_r "$work/capture.wav" \
    >"$work/capture.log" 2>&1 3>&- || fail "jack_capture:"$'\n'"$(cat "$work/capture.log")"
  # Its input's end makes jalv close its client.
  exec 3>&-
  local jalv_pid=${started[1]}
  wait_for 10 process_ended "$jalv_pid" || fail "jalv does not quit at the end of its input"
  wait "$jalv_pid" || fail "jalv failed:"$'\n'"$(cat "$work/jalv.log")"
  started=("${started[0]}")
  "$test_host" --compare-recording "$data/play_sweep.crv" "$work/capture.wav" ||
    fail "the recording is not the design's sound"
}

case $check in
validate | host | jalv) "$check" ;;
*) fail "no check $check" ;;
esac
echo "lv2_$check: passed"
