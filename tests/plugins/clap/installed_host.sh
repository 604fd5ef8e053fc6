#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the CLAP plug-in into a temporary tree, as a package holds it, and
# checks it there: in the CLAP folder, self-contained (no library of ours
# needed), exporting only its entry; then the host test runs it.
#   installed_host.sh CMAKE BUILD_DIR HOST_TEST DATA_DIR
set -Eeuo pipefail

cmake=$1
build=$2
host_test=$3
data=$4

work=$(mktemp -d /tmp/quellora-clap.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/usr" --component clap >/dev/null

failures=0
fail() {
  echo "installed_host: FAILED: $*" >&2
  failures=$((failures + 1))
}

plugin=$work/usr/lib/clap/quellora.clap
installed=$(cd "$work/usr" && find . -type f -o -type l | sed 's|^\./||' | sort)
[[ $installed == lib/clap/quellora.clap ]] || fail "installed files: $installed"
[[ -f $plugin ]] || { fail "no $plugin"; exit 1; }

exports=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort)
[[ $exports == clap_entry ]] || fail "exported symbols besides clap_entry: $(echo $exports)"
if ldd "$plugin" | grep -E 'not found|libquellora' >"$work/ldd.txt"; then
  fail "needs libraries it should not: $(cat "$work/ldd.txt")"
fi

"$host_test" "$plugin" "$data" || fail "the host test on the installed plug-in"
exit $((failures > 0))
