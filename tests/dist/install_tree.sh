#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the tree as a desktop
# and a packager would: the list of files, the desktop entry, the AppStream
# metainfo, the MIME package, the icons, the man pages, the user guide with
# its pictures and the bash
# completion (both against the commands and options the installed
# quellora-cli offers), that the installed programs answer without a
# display, the runtime library with its header and pkg-config file, and the
# plug-in bundles where the build has them.
#   install_tree.sh CMAKE BUILD_DIR SOURCE_DIR VERSION PREFIX WITH_WINDOW(0|1)
set -Eeuo pipefail

cmake=$1
build=$2
source=$3
version=$4
prefix=$5
with_window=$6
app_id=org.quellora.Quellora
mime_type=application/x-quellora-noise+xml

# Where the build installs libraries (lib, or lib/<multiarch> under /usr).
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
libdir=${libdir:-lib}

for tool in desktop-file-validate appstreamcli update-mime-database groff man file readelf nm \
            pkg-config cc; do
  if ! command -v "$tool" >/dev/null; then
    echo "install_tree: $tool is not installed, skipping" >&2
    exit 77
  fi
done

work=$(mktemp -d /tmp/quellora-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'echo "install_tree: unexpected failure at line $LINENO" >&2' ERR
root=$work/root
# The configured prefix, as a package or `sudo cmake --install` would use it:
# paths the installed texts mention must exist under it.
usr=$root$prefix
DESTDIR=$root "$cmake" --install "$build" >"$work/install.txt"

failures=0
fail() {
  echo "install_tree: FAILED: $*" >&2
  failures=$((failures + 1))
}
# The pictures a guide shows, by the names it gives them (screenshots/*.png).
guide_pictures() { grep -oE '\(screenshots/[^)]+\.png\)' "$1" | tr -d '()' | sort -u; }

# The programs must not need a display or a session for what is checked here.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$@"; }

check_file_list() {
  local expected=(
    bin/quellora-cli
    share/bash-completion/completions/quellora-cli
    share/doc/quellora/changelog.gz
    share/doc/quellora/copyright
    share/doc/quellora/guide.md
    include/quellora/quellora.h
    "$libdir/libquellora.so"
    "$libdir/libquellora.so.1"
    "$libdir/libquellora.so.$runtime_version"
    "$libdir/pkgconfig/quellora.pc"
    share/man/man1/quellora-cli.1.gz
    "share/mime/packages/$app_id.xml"
  )
  local example size picture
  for example in "$source"/examples/*.crv; do
    expected+=("share/quellora/examples/$(basename "$example")")
  done
  for picture in $(guide_pictures "$source/docs/guide.md"); do
    expected+=("share/doc/quellora/$picture")
  done
  if [[ $with_window == 1 ]]; then
    expected+=(bin/quellora share/man/man1/quellora.1.gz
               "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml"
               "share/icons/hicolor/scalable/apps/$app_id.svg")
    for size in "${icon_sizes[@]}"; do
      expected+=("share/icons/hicolor/${size}x$size/apps/$app_id.png")
    done
  fi
  printf "${prefix#/}/%s\n" "${expected[@]}" | sort >"$work/expected.txt"
  # The plug-in bundles are checked on their own (check_plugins).
  (cd "$root" && find . -type f -o -type l) | sed 's|^\./||' |
    grep -vE "^${prefix#/}/lib/(lv2/quellora\.lv2/|clap/quellora\.clap$)" | sort >"$work/installed.txt"
  if ! diff -u "$work/expected.txt" "$work/installed.txt" >"$work/list.diff"; then
    fail "the installed files differ from the expected list (- missing, + unexpected):"
    sed -n '3,$p' "$work/list.diff" >&2
  fi
  local program
  for program in "$usr"/bin/*; do
    [[ -x $program ]] || fail "$program is not executable"
    if grep -q 'not found' <<<"$(ldd "$program")"; then
      fail "$program needs libraries that are not found: $(ldd "$program" | grep 'not found')"
    fi
  done
}

# Help → User Guide shows share/doc/quellora/guide.md of the prefix the
# program runs from; every picture it names is there beside it, a PNG.
check_guide() {
  local guide=$usr/share/doc/quellora/guide.md picture kind
  [[ -f $guide ]] || fail "the user guide is not installed as $guide"
  [[ -n $(guide_pictures "$guide") ]] || fail "the installed guide shows no pictures"
  for picture in $(guide_pictures "$guide"); do
    kind=$(file -b "$usr/share/doc/quellora/$picture")
    [[ $kind == "PNG image data"* ]] || fail "the guide's picture $picture is not installed as a PNG: $kind"
  done
}

check_icons() {
  local size png kind
  for size in "${icon_sizes[@]}"; do
    png=$usr/share/icons/hicolor/${size}x$size/apps/$app_id.png
    kind=$(file -b "$png")
    [[ $kind == "PNG image data, $size x $size,"* ]] || fail "$png is not a $size x $size PNG: $kind"
  done
  kind=$(file -b "$usr/share/icons/hicolor/scalable/apps/$app_id.svg")
  [[ $kind == SVG* ]] || fail "the scalable icon is not an SVG: $kind"
}

check_desktop_entry() {
  local entry=$usr/share/applications/$app_id.desktop output
  if ! output=$(desktop-file-validate "$entry" 2>&1) || [[ -n $output ]]; then
    fail "desktop-file-validate: $output"
  fi
  grep -qx "MimeType=$mime_type;" "$entry" || fail "the desktop entry does not declare $mime_type"
  grep -qx "Icon=$app_id" "$entry" || fail "the desktop entry's icon is not $app_id"
  local program
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [[ -x $usr/bin/$program ]] || fail "the desktop entry starts \"$program\", which is not installed"
}

# Warnings count as failures, and so does a tree in which the validator finds
# no metadata; pedantic notes are shown only.
check_appstream() {
  local metainfo=$usr/share/metainfo/$app_id.metainfo.xml output
  local how notes=
  for how in "validate --no-net --pedantic $metainfo" "validate-tree --no-net --pedantic $usr"; do
    # shellcheck disable=SC2086
    if ! output=$(appstreamcli $how 2>&1) || grep -qE '^ *([EW]:|I: .*dir-no-metadata-found)' <<<"$output"; then
      fail "appstreamcli $how:"$'\n'"$output"
    fi
    notes+=$(grep -E '^ *P:' <<<"$output" | sed 's/^ *//' || true)$'\n'
  done
  sort -u <<<"$notes" | sed '/^$/d; s/^/install_tree: appstreamcli pedantic note: /'
  grep -q "<release version=\"$version\"" "$metainfo" ||
    fail "the metainfo has no release entry for version $version"
  local provided
  for provided in "<binary>quellora</binary>" "<binary>quellora-cli</binary>" \
                  "<mediatype>$mime_type</mediatype>"; do
    grep -qF "$provided" "$metainfo" || fail "the metainfo does not provide $provided"
  done
}

check_mime() {
  # It reports faults in a package (on standard output) but still exits 0;
  # with the tree in the search path it has nothing else to say.
  local mime=$usr/share/mime output
  if ! output=$(XDG_DATA_DIRS=$usr/share update-mime-database "$mime" 2>&1) ||
     [[ -n $output ]]; then
    fail "update-mime-database: $output"
  fi
  local types
  types=$(awk -F: '$3 == "*.crv" { print $2 }' "$mime/globs2" | sort -u | tr '\n' ' ')
  [[ $types == "$mime_type " ]] || fail "*.crv maps to [${types% }], not to $mime_type alone"
  grep -qx " noise $mime_type" "$mime/XMLnamespaces" ||
    fail "a document whose root element is <noise> is not recognised as $mime_type"
  grep -qx "$mime_type application/xml" "$mime/subclasses" ||
    fail "$mime_type is not a sub-class of application/xml"
  grep -qF "<comment>Quellora noise design</comment>" "$mime/${mime_type}.xml" ||
    fail "$mime_type lacks its comment"
}

# The commands quellora-cli lists, and the options of one command's help.
cli_commands() { run "$usr/bin/quellora-cli" --help | awk '/^Commands:/ { f = 1; next } f && /^  [a-z]/ { print $1 }'; }
cli_options() {
  run "$usr/bin/quellora-cli" "$1" --help | grep -E '^ +-' | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' |
    tr -d ' ,' | sort -u
}

check_programs() {
  local out status=0
  out=$(run "$usr/bin/quellora-cli" --help) || status=$?
  [[ $status == 0 && $out == Usage:* ]] || fail "quellora-cli --help (status $status): $out"
  status=0
  out=$(run "$usr/bin/quellora-cli" --version) || status=$?
  [[ $status == 0 && $out == "quellora-cli $version" ]] ||
    fail "quellora-cli --version (status $status) says \"$out\", not \"quellora-cli $version\""
  local command
  for command in $(cli_commands); do
    status=0
    out=$(run "$usr/bin/quellora-cli" "$command" --help) || status=$?
    [[ $status == 0 && $out == Usage:* ]] || fail "quellora-cli $command --help (status $status)"
  done
  local example=$usr/share/quellora/examples/wind.crv
  status=0
  run "$usr/bin/quellora-cli" render "$example" -o "$work/wind.wav" --duration 0.5 || status=$?
  [[ $status == 0 && $(file -b "$work/wind.wav") == *WAVE* ]] ||
    fail "the installed quellora-cli does not render the installed example (status $status)"
}

# groff's warnings fail the check; the text must describe every command and
# option that quellora-cli's help texts list: an item of its own, at the start
# of a line (after other spellings of the same option).
check_man_pages() {
  local page text warnings
  for page in "$usr"/share/man/man1/*.1.gz; do
    warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [[ -z $warnings ]] || fail "groff warns about $(basename "$page"): $warnings"
    text=$(MANWIDTH=80 man -l "$page" 2>&1) || fail "man cannot show $(basename "$page")"
    grep -q '^NAME' <<<"$text" || fail "$(basename "$page") has no NAME section"
    grep -qF "$prefix/share/quellora/examples/" <<<"$text" ||
      fail "$(basename "$page") does not name the installed examples folder $prefix/share/quellora/examples"
  done
  text=$(zcat "$usr/share/man/man1/quellora-cli.1.gz" | groff -man -Tascii -P-cbu 2>/dev/null)
  local command option
  for command in $(cli_commands); do
    grep -qE "^ +$command( |$)" <<<"$text" || fail "quellora-cli(1) does not describe the command $command"
    for option in $(cli_options "$command"); do
      grep -qE -- "^ +(--?[a-z][a-z-]*, )*$option(,| |$)" <<<"$text" ||
        fail "quellora-cli(1) does not describe $command's option $option"
    done
  done
  for option in --help --version; do
    grep -qE -- "^ +(--?[a-z][a-z-]*, )*$option(,| |$)" <<<"$text" ||
      fail "quellora-cli(1) does not describe $option"
  done
}

# What the installed completion offers after the words given (the last one
# is being completed), run in the directory given first.
complete_words() {
  local dir=$1
  shift
  (cd "$dir" && bash --norc --noprofile -c '
    source "$0"
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _quellora_cli
    printf "%s\n" "${COMPREPLY[@]}"' \
    "$usr/share/bash-completion/completions/quellora-cli" quellora-cli "$@")
}

check_completion() {
  local offered command option
  offered=$(complete_words "$work" "")
  for command in $(cli_commands); do
    grep -qx "$command" <<<"$offered" || fail "completion does not offer the command $command"
  done
  offered=$(complete_words "$work" -)
  for option in --help --version; do
    grep -qx -- "$option" <<<"$offered" || fail "completion does not offer $option"
  done
  for command in $(cli_commands); do
    offered=$(complete_words "$work" "$command" -)
    for option in $(cli_options "$command"); do
      grep -qx -- "$option" <<<"$offered" || fail "completion does not offer $command's option $option"
    done
  done
  mkdir -p "$work/files/designs"
  touch "$work/files/"{a.crv,b.txt,c.wav,d.flac,e.png,"my design.crv"}
  # Expected candidates are separated by spaces; @ stands for a space in a name.
  local cases=(
    "render ''|a.crv designs my@design.crv"
    "info ''|a.crv b.txt designs my@design.crv"
    "convert a.crv ''|a.crv designs my@design.crv"
    "convert a.crv my|my@design.crv"
    "render a.crv -o ''|c.wav d.flac designs"
    "render a.crv --output = ''|c.wav d.flac designs"
    "render a.crv --start ''|"
    "render a.crv --channels ''|1 2"
    "render a.crv --description ''|"
    "render --bext ''|a.crv designs my@design.crv"
    "render a.crv --vary ''|time: level: freq:"
    "render a.crv --first ''|"
  )
  local case words expected
  for case in "${cases[@]}"; do
    eval "words=(${case%%|*})"
    expected=$(tr ' @' '\n ' <<<"${case#*|}" | sed '/^$/d' | sort)
    offered=$(complete_words "$work/files" "${words[@]}" | sort)
    [[ $offered == "$expected" ]] ||
      fail "completion of '${case%%|*}' offers [$(tr '\n' ' ' <<<"$offered")], not [$(tr '\n' ' ' <<<"$expected")]"
  done
}

# The library as a game's build finds it: the SONAME, the .pc file naming
# the prefix installed to, and a header that compiles as C99 and as C++.
check_runtime() {
  local lib=$usr/$libdir/libquellora.so.1 soname pc=$usr/$libdir/pkgconfig/quellora.pc
  soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname == libquellora.so.1 ]] || fail "the runtime library's SONAME is \"$soname\""
  [[ $(readlink "$usr/$libdir/libquellora.so") == libquellora.so.1 ]] ||
    fail "libquellora.so does not link to libquellora.so.1"
  grep -qx "prefix=$prefix" "$pc" || fail "quellora.pc does not name the prefix $prefix"
  local out
  out=$(PKG_CONFIG_PATH=$usr/$libdir/pkgconfig pkg-config --validate quellora 2>&1) ||
    fail "pkg-config finds quellora.pc invalid: $out"
  [[ $(PKG_CONFIG_PATH=$usr/$libdir/pkgconfig pkg-config --modversion quellora) == "$version" ]] ||
    fail "quellora.pc does not say version $version"
  local lang
  for lang in "cc -std=c99 -pedantic-errors -x c" "c++ -std=c++11 -pedantic-errors -x c++"; do
    # shellcheck disable=SC2086
    echo '#include <quellora/quellora.h>' | $lang -Wall -Wextra -Werror -fsyntax-only \
      -I"$usr/include" - 2>"$work/header.txt" ||
      fail "the installed header does not compile with $lang: $(cat "$work/header.txt")"
  done
  [[ $(nm -D --defined-only "$lib" | awk '$2 != "A" && $3 !~ /^qlr_/' | wc -l) == 0 ]] ||
    fail "the runtime library exports more than qlr_ symbols"
}

# Installed by the plug-ins' own rules: the LV2 bundle's manifest and
# module, the CLAP module exporting its entry. Absent ones are not checked.
check_plugins() {
  local bundle=$usr/lib/lv2/quellora.lv2 clap=$usr/lib/clap/quellora.clap
  if [[ -d $bundle ]]; then
    [[ -f $bundle/manifest.ttl ]] || fail "the LV2 bundle has no manifest.ttl"
    compgen -G "$bundle/*.so" >/dev/null || fail "the LV2 bundle has no module"
  fi
  if [[ -e $clap ]]; then
    grep -qw clap_entry <<<"$(nm -D --defined-only "$clap")" || fail "quellora.clap exports no clap_entry"
  fi
}

# The library's version: its interface's number, then the project's version.
IFS=. read -r major minor _ <<<"$version"
runtime_version=1.$major.${minor:-0}
icon_sizes=(16 24 32 48 64 128 256 512)
check_file_list
check_guide
check_runtime
check_plugins
check_programs
check_man_pages
check_completion
check_mime
if [[ $with_window == 1 ]]; then
  check_icons
  check_desktop_entry
  check_appstream
fi

# The window program answers --help and --version once it parses its command
# line; switch this on then.
window_options_ready=1
if [[ $window_options_ready == 1 && $with_window == 1 ]]; then
  status=0
  out=$(run "$usr/bin/quellora" --version 2>&1) || status=$?
  [[ $status == 0 && $out == *"$version"* ]] || fail "quellora --version (status $status): $out"
  status=0
  out=$(run "$usr/bin/quellora" --help 2>&1) || status=$?
  [[ $status == 0 && $out == *Usage:* ]] || fail "quellora --help (status $status): $out"
fi

if ((failures > 0)); then
  echo "install_tree: $failures check(s) failed" >&2
  exit 1
fi
echo "install_tree: the install tree is complete and valid"
