#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared library as a program loading it sees it: its SONAME, the qlr_
# functions of the header and nothing else exported, and no GPL, Qt, sound
# or file library among what it needs.
#   exports.sh LIBRARY HEADER
set -euo pipefail
library=$1
header=$2
failures=0
fail() {
  echo "exports: FAILED: $*" >&2
  failures=$((failures + 1))
}

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == libquellora.so.1 ]] || fail "the SONAME is \"$soname\", not libquellora.so.1"

# Defined dynamic symbols, without the version node itself.
exported=$(nm -D --defined-only "$library" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort)
declared=$(grep -oE 'QLR_API [^(]*\(' "$header" | grep -oE 'qlr_[a-z_]+\(' | tr -d '(' | sort)
[[ -n $declared ]] || fail "no function found in $header"
if [[ $exported != "$declared" ]]; then
  fail "the exported symbols differ from the header's functions (< header, > library):"
  diff <(echo "$declared") <(echo "$exported") >&2 || true
fi
versions=$(nm -D --defined-only "$library" | awk '$2 != "A" { print $3 }' | grep -vc '@@QUELLORA_1$' || true)
[[ $versions == 0 ]] || fail "$versions symbol(s) outside the version QUELLORA_1"

needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for banned in fftw Qt sndfile ebur128 portaudio asound jack; do
  if grep -qi "$banned" <<<"$needed"; then
    fail "the library needs $(grep -i "$banned" <<<"$needed" | tr '\n' ' ')"
  fi
done

if ((failures > 0)); then
  exit 1
fi
echo "exports: $(wc -l <<<"$exported") qlr_ functions, SONAME $soname, needs $(tr '\n' ' ' <<<"$needed")"
