#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the tree with `cmake --install --prefix`, builds a C program
# against nothing but the installed quellora/quellora.h and `pkg-config
# quellora`, and holds what it plays to the command line's float render, bit
# for bit.
#   installed_program.sh CMAKE BUILD_DIR PROGRAM_SOURCE CLI DESIGN...
# QUELLORA_PROGRAM_FLAGS adds compiler flags (a sanitized build's).
set -Eeuo pipefail
cmake=$1
build=$2
program=$3
cli=$4
shift 4
for tool in pkg-config cc; do
  command -v "$tool" >/dev/null || { echo "installed_program: $tool is missing, skipping" >&2; exit 77; }
done
work=$(mktemp -d /tmp/quellora-installed.XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'echo "installed_program: unexpected failure at line $LINENO" >&2' ERR

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
pc=$(find "$work/prefix" -name quellora.pc)
[[ -n $pc ]] || { echo "installed_program: FAILED: no quellora.pc installed" >&2; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR
pkg-config --validate quellora
libdir=$(pkg-config --variable=libdir quellora)
[[ $libdir == "$work/prefix/"* && -e $libdir/libquellora.so.1 ]] ||
  { echo "installed_program: FAILED: the .pc file's libdir $libdir holds no libquellora.so.1" >&2; exit 1; }
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -pedantic-errors -Werror ${QUELLORA_PROGRAM_FLAGS:-} "$program" \
  $(pkg-config --cflags --libs quellora) \
  -Wl,-rpath,"$libdir" -o "$work/render"
grep -q "$libdir/libquellora.so.1" <<<"$(ldd "$work/render")" ||
  { echo "installed_program: FAILED: the program does not load the installed library" >&2; exit 1; }

failures=0
case_no=0
for design in "$@"; do
  for setting in "0 44100" "4242 96000" "77 48000"; do
    read -r seed rate <<<"$setting"
    case_no=$((case_no + 1))
    frames=$((rate * 3 / 2))
    "$work/render" "$design" "$seed" "$rate" "$frames" "$work/got.raw"
    seed_option=()
    [[ $seed == 0 ]] || seed_option=(--seed "$seed")
    "$cli" render "$design" -o "$work/want.wav" --bits 32f --rate "$rate" "${seed_option[@]}" \
      --duration 1.5 -q
    # The float WAV's data chunk comes last.
    bytes=$((frames * 8))
    [[ $(stat -c %s "$work/got.raw") == "$bytes" ]] || { echo "installed_program: FAILED: short output" >&2; exit 1; }
    if ! tail -c "$bytes" "$work/want.wav" | cmp -s - "$work/got.raw"; then
      echo "installed_program: FAILED: $(basename "$design") seed $seed at $rate Hz differs from the render" >&2
      failures=$((failures + 1))
    fi
  done
done
((failures == 0)) || exit 1
echo "installed_program: $case_no renders bit-exact through the installed library"
