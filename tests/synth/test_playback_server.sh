#!/usr/bin/env bash
# Playback through a real sound server: a private PulseAudio whose null sink is
# recorded from its monitor while `quellora-cli play` plays a document. The
# recording must hold the frames `quellora-cli render` writes for the same
# document and start, bit for bit, and playing must take real time. A
# two-second loop region played three times must have the same level
# envelope in every pass and no click at its loop points (test_synth's
# LoopCapture test measures the recording).
#
# Usage: test_playback_server.sh QUELLORA_CLI TEST_SYNTH DOCUMENT
# Exit 77 (skipped) when PulseAudio's programs are not installed.
set -euo pipefail

cli=$1
test_synth=$2
doc=$3
start=0.5
duration=2

for tool in pulseaudio parec pactl; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done

dir=$(mktemp -d /tmp/quellora-pulse.XXXXXX)
chmod 700 "$dir"
server_pid=
recorder_pid=
cleanup() {
  if [ -n "$recorder_pid" ]; then kill -INT "$recorder_pid" 2>/dev/null || true; wait "$recorder_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Milliseconds since the epoch.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits up to ten seconds for a command to succeed.
wait_until() {
  for _ in $(seq 200); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}

export XDG_RUNTIME_DIR=$dir HOME=$dir
export PULSE_SERVER=unix:$dir/native

# The server's CPU limiter aborts it when a busy machine (a parallel test run)
# starves it for a few seconds; the test needs it to survive that.
pulseaudio --daemonize=no --system=false --exit-idle-time=-1 --no-cpu-limit -n \
  --load="module-null-sink sink_name=out rate=44100 channels=2 format=s16le norewinds=1" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
  --load=module-always-sink >"$dir/server.log" 2>&1 &
server_pid=$!
wait_until pactl info >/dev/null 2>&1 || { cat "$dir/server.log" >&2; fail "the sound server did not start"; }

# The frames a playback from $start sends to the sound card.
"$cli" render "$doc" -o "$dir/expected.wav" --start "$start" --duration "$duration" ||
  fail "quellora-cli render failed"

# Record the sink; the first data can take a while on an idle sink.
parec --device=out.monitor --format=s16le --rate=44100 --channels=2 --raw --latency-msec=20 \
  "$dir/recorded.raw" &
recorder_pid=$!
file_grows() { [ -s "$dir/recorded.raw" ]; }
wait_until file_grows || fail "parec recorded nothing"

began=$(now_ms)
"$cli" play "$doc" --start "$start" --duration "$duration" >"$dir/play.out" 2>"$dir/play.err" ||
  fail "quellora-cli play exited with $?: $(cat "$dir/play.err")"
ended=$(now_ms)
sleep 0.5
kill -INT "$recorder_pid"
wait "$recorder_pid" || true
recorder_pid=

# Nothing but the time on the output; nothing at all on stderr (ALSA's and
# JACK's start-up messages are silenced).
[ ! -s "$dir/play.err" ] || fail "play wrote to stderr: $(head -c 500 "$dir/play.err")"
[ "$(tail -n 1 "$dir/play.out")" = "2.5s" ] || fail "last time shown: $(tail -n 1 "$dir/play.out")"

elapsed=$((ended - began))
echo "play took $elapsed ms for $duration s"
[ "$elapsed" -ge 1900 ] || fail "playback took only $elapsed ms"
[ "$elapsed" -le 8000 ] || fail "playback took $elapsed ms"

# Byte offset of the first frame that is not silent, in a raw stereo stream.
first_sound() {
  { od -An -v -tx1 -w4 "$1" || true; } | awk '$0 !~ /^ 00 00 00 00$/ { print (NR - 1) * 4; found = 1; exit } END { if (!found) print -1 }'
}

# The sample data of the WAV file starts after its "data" chunk header.
data_at=$(grep -obUa data "$dir/expected.wav" | head -n 1 | cut -d: -f1)
tail -c +$((data_at + 9)) "$dir/expected.wav" >"$dir/expected.raw"
expected_bytes=$(stat -c %s "$dir/expected.raw")
[ "$expected_bytes" -eq $((duration * 44100 * 4)) ] || fail "render wrote $expected_bytes bytes"

# Align the first sounding frame of both and compare everything from there.
lead=$(first_sound "$dir/expected.raw")
at=$(first_sound "$dir/recorded.raw")
[ "$lead" -ge 0 ] || fail "the rendered document is silent"
[ "$at" -ge 0 ] || fail "the recording is silent"
offset=$((at - lead))
[ "$offset" -ge 0 ] || fail "the recording starts inside the sound"
echo "found the rendered frames $((offset / 4)) frames into the recording"
recorded_bytes=$(stat -c %s "$dir/recorded.raw")
[ "$recorded_bytes" -ge $((offset + expected_bytes)) ] ||
  fail "the recording ends $(((offset + expected_bytes - recorded_bytes) / 4)) frames early"
cmp -n "$expected_bytes" "$dir/expected.raw" <(tail -c +$((offset + 1)) "$dir/recorded.raw") ||
  fail "the recording differs from the rendered frames"
# After the end the engine plays silence, which the device's reset may cut.
tail -c +$((offset + expected_bytes + 1)) "$dir/recorded.raw" >"$dir/after.raw"
[ "$(first_sound "$dir/after.raw")" -eq -1 ] || fail "sound after the end"

# Records the sink into $1 until the command after it has ended and the
# recording holds half a second more, which carries everything it played.
record_while() {
  local file=$1
  shift
  parec --device=out.monitor --format=s16le --rate=44100 --channels=2 --raw --latency-msec=20 \
    "$file" &
  recorder_pid=$!
  recording_started() { [ -s "$file" ]; }
  wait_until recording_started || fail "parec recorded nothing"
  "$@" || fail "$* exited with $?: $(cat "$dir/loop.err")"
  local played
  played=$(stat -c %s "$file")
  recording_caught_up() { [ "$(stat -c %s "$file")" -ge $((played + 44100 * 2)) ]; }
  wait_until recording_caught_up || fail "the recording stopped growing"
  kill -INT "$recorder_pid"
  wait "$recorder_pid" || true
  recorder_pid=
}

# The loop region from the start: its first pass is the rendered two
# seconds from there, then the sound jumps back twice.
loop_passes=3
play_loop() {
  "$cli" play "$doc" --start "$start" --duration $((duration * loop_passes)) \
    --loop-region "$start:$(awk -v s="$start" -v d="$duration" 'BEGIN { print s + d }')" \
    >"$dir/loop.out" 2>"$dir/loop.err"
}
record_while "$dir/loop.raw" play_loop
[ ! -s "$dir/loop.err" ] || fail "looped play wrote to stderr: $(head -c 500 "$dir/loop.err")"
loop_at=$(first_sound "$dir/loop.raw")
[ "$loop_at" -ge 0 ] || fail "the looped recording is silent"
loop_offset=$((loop_at - lead))
[ "$loop_offset" -ge 0 ] || fail "the looped recording starts inside the sound"
cmp -n "$expected_bytes" "$dir/expected.raw" <(tail -c +$((loop_offset + 1)) "$dir/loop.raw") ||
  fail "the loop's first pass differs from the rendered frames"
QUELLORA_LOOP_CAPTURE=$dir/loop.raw QUELLORA_LOOP_AT=$((loop_offset / 4)) \
  QUELLORA_LOOP_FRAMES=$((duration * 44100)) QUELLORA_LOOP_PASSES=$loop_passes \
  "$test_synth" --gtest_filter='LoopCapture.*' --gtest_brief=1 | tee "$dir/loop_capture.out"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "the looped recording failed its checks"
grep -q "loop point 2" "$dir/loop_capture.out" || fail "the loop capture was not measured"

# Ctrl+C stops cleanly with exit status 0, long before the document's end.
"$cli" play "$doc" >"$dir/int.out" 2>"$dir/int.err" &
player=$!
sleep 1
kill -INT "$player"
status=0
wait "$player" || status=$?
[ "$status" -eq 0 ] || fail "interrupted play exited with $status: $(cat "$dir/int.err")"
[ ! -s "$dir/int.err" ] || fail "interrupted play wrote to stderr: $(cat "$dir/int.err")"

# The PortAudio adapter's own tests, now with a device.
"$test_synth" --gtest_filter='PortAudioOut.*' --gtest_brief=1 | tee "$dir/adapter.out"
grep -q "output latency" "$dir/adapter.out" || fail "the PortAudio tests saw no device"

# Without a server (and without a sound card) there is no device.
if ! grep -q -v "no soundcards" /proc/asound/cards 2>/dev/null; then
  status=0
  PULSE_SERVER=unix:$dir/absent "$cli" play "$doc" >/dev/null 2>"$dir/none.err" || status=$?
  [ "$status" -eq 1 ] || fail "play without a device exited with $status"
  [ "$(cat "$dir/none.err")" = "quellora-cli: no audio output device" ] ||
    fail "play without a device said: $(cat "$dir/none.err")"
fi
echo "PASS"
