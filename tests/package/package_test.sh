#!/usr/bin/env bash
# Packages what the build built (cpack over its install rules, no second
# build): gleaner-cli (the command line, no Qt) and, with the window, gleaner
# (depending on it). Installs both side by side with dpkg into a scratch root
# (dpkg refuses a file two packages hold), and checks them as a user would
# meet them: the dependencies, the file lists, the validators, the installed
# gleaner-cli running a copy and finding its data, the manual page and the
# bash completion against --help; then removes both, leaving nothing.
#   package_test.sh SOURCE_DIR BUILD_DIR WITH_UI(ON|OFF)
set -uo pipefail
src=$1
build=$2
with_ui=$3

for tool in dpkg dpkg-deb dpkg-shlibdeps cpack; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not available (the package test needs dpkg-dev and cmake)"
    exit 77
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gleaner-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
step() { echo "--- $*"; }

# --- the package -------------------------------------------------------------
step "cpack"
# gzip instead of xz: the test's package is thrown away, and xz on sanitizer
# builds takes long.
if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" \
      -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
cli_deb=$(ls "$scratch"/out/gleaner-cli_*.deb 2>/dev/null)
gui_deb=$(ls "$scratch"/out/gleaner_*.deb 2>/dev/null)
[[ -f $cli_deb ]] || { ls -l "$scratch/out"; echo "FAIL: no gleaner-cli package"; exit 1; }
if [[ $with_ui == ON ]]; then
  [[ -f $gui_deb ]] || { ls -l "$scratch/out"; echo "FAIL: no gleaner package"; exit 1; }
else
  [[ -z $gui_deb ]] || fail "a gleaner package from a build without the window"
fi
debs=("$cli_deb")
[[ $with_ui == ON ]] && debs+=("$gui_deb")
version=$(dpkg-deb -f "$cli_deb" Version)
arch=$(dpkg --print-architecture)
for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package)
  [[ $(basename "$deb") == "${name}_${version}_${arch}.deb" ]] || fail "package file name $(basename "$deb")"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$name has version $(dpkg-deb -f "$deb" Version)"
  [[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] || fail "$name architecture $(dpkg-deb -f "$deb" Architecture)"
done
deb=$cli_deb

# Dependencies come from dpkg-shlibdeps: the libraries the programs link.
depends_of() { dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | awk '{print $1}'; }
for lib in libc6 libstdc++6 libfmt9 libssl3; do
  depends_of "$cli_deb" | grep -qxF "$lib" || fail "gleaner-cli Depends lacks $lib: $(dpkg-deb -f "$cli_deb" Depends)"
done
# A headless rescue machine pulls in no Qt for the command line.
depends_of "$cli_deb" | grep -qi 'qt' && fail "gleaner-cli depends on Qt: $(dpkg-deb -f "$cli_deb" Depends)"
[[ $(dpkg-deb -f "$cli_deb" Recommends) == *gddrescue* ]] || fail "gleaner-cli does not recommend gddrescue"
if [[ $with_ui == ON ]]; then
  for lib in libqt6core6 libqt6gui6 libqt6widgets6; do
    depends_of "$gui_deb" | grep -qxF "$lib" || fail "gleaner Depends lacks $lib"
  done
  dpkg-deb -f "$gui_deb" Depends | tr ',' '\n' | grep -qE "^ *gleaner-cli \(= $version\)$" ||
    fail "gleaner does not depend on gleaner-cli (= $version): $(dpkg-deb -f "$gui_deb" Depends)"
  [[ $(dpkg-deb -f "$gui_deb" Recommends) == *qt6-translations-l10n* ]] || fail "gleaner does not recommend Qt's translations"
fi

# Both installed side by side, as apt would put them (the libraries they
# need are the system's: the scratch root has no record of them).
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkg_root() { dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null "$@"; }
dpkg_root -i "${debs[@]}" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; echo "FAIL: dpkg -i"; exit 1; }

# --- the file list -------------------------------------------------------------
step "file list"
id=com.tidewell.Gleaner
{
  echo ./usr/bin/gleaner-cli
  echo ./usr/share/bash-completion/completions/gleaner-cli
  echo ./usr/share/doc/gleaner-cli/changelog.gz
  echo ./usr/share/doc/gleaner-cli/copyright
  echo ./usr/share/man/man1/gleaner-cli.1.gz
  # Whatever language files and help pages the source tree holds.
  if [[ -d $src/i18n/languages ]]; then
    (cd "$src/i18n/languages" && find . -maxdepth 1 -type f -iname '*.lng') | sed 's|^\./|./usr/share/gleaner/|'
  fi
  if [[ $with_ui == ON ]]; then
    echo ./usr/bin/gleaner
    echo ./usr/share/applications/$id.desktop
    echo ./usr/share/doc/gleaner/changelog.gz
    echo ./usr/share/doc/gleaner/copyright
    echo ./usr/share/icons/hicolor/scalable/apps/$id.svg
    for size in 16 22 24 32 48 64 128 256; do
      echo ./usr/share/icons/hicolor/${size}x${size}/apps/$id.png
    done
    echo ./usr/share/man/man1/gleaner.1.gz
    echo ./usr/share/metainfo/$id.metainfo.xml
    if [[ -d $src/help/pages ]]; then
      (cd "$src/help/pages" && find . -type f) | sed 's|^\./|./usr/share/gleaner/help/|'
    fi
  fi
} | sort >"$scratch/expected.txt"
(cd "$root" && find . \( -type f -o -type l \) -not -path './var/lib/dpkg/*' | sort) >"$scratch/actual.txt"
diff -u "$scratch/expected.txt" "$scratch/actual.txt" >"$scratch/list.diff" || {
  cat "$scratch/list.diff"
  fail "file list (- expected, + in the package)"
}
# What each package holds: the command line's package the program, its
# manual page, completion and the language files; nothing of the window.
cli_files=$(dpkg-deb -c "$cli_deb" | awk '{print $6}' | grep -v '/$')
for f in ./usr/bin/gleaner-cli ./usr/share/man/man1/gleaner-cli.1.gz \
         ./usr/share/bash-completion/completions/gleaner-cli ./usr/share/doc/gleaner-cli/copyright; do
  grep -qxF "$f" <<<"$cli_files" || fail "gleaner-cli lacks $f"
done
grep -E '/usr/bin/gleaner$|/applications/|/icons/|/help/' <<<"$cli_files" && fail "gleaner-cli holds files of the window"
if [[ $with_ui == ON ]]; then
  gui_files=$(dpkg-deb -c "$gui_deb" | awk '{print $6}' | grep -v '/$')
  grep -qxF ./usr/bin/gleaner <<<"$gui_files" || fail "gleaner lacks usr/bin/gleaner"
  grep -qxF ./usr/share/doc/gleaner/copyright <<<"$gui_files" || fail "gleaner lacks its copyright file"
  grep -E 'gleaner-cli' <<<"$gui_files" && fail "gleaner holds files of gleaner-cli"
fi
# Nothing but root-owned files with sane modes.
for d in "${debs[@]}"; do
  dpkg-deb -c "$d" | awk '$2 != "root/root" {print}' | grep . && fail "files of $(basename "$d") not owned by root"
done
for prog in "$root"/usr/bin/*; do
  [[ -x $prog ]] || fail "$prog is not executable"
  if readelf -d "$prog" 2>/dev/null | grep -qE 'RPATH|RUNPATH'; then fail "$prog has a run path"; fi
done
for size in 16 22 24 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [[ -f $png ]] && { file "$png" | grep -q "PNG image data, $size x $size" || fail "$png: $(file -b "$png")"; }
done

# --- validators -----------------------------------------------------------------
step "validators"
if [[ $with_ui == ON ]]; then
  if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$root/usr/share/applications/$id.desktop" 2>&1) || fail "desktop-file-validate: $out"
    [[ -z $out ]] || echo "$out"
  else
    echo "note: desktop-file-validate not available (desktop-file-utils): skipped"
  fi
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$id.metainfo.xml" >"$scratch/as.log" 2>&1 ||
      { cat "$scratch/as.log"; fail "appstreamcli validate"; }
  else
    echo "note: appstreamcli not available (appstream): skipped"
  fi
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo release is not $version"
  grep -qx "Icon=$id" "$root/usr/share/applications/$id.desktop" || fail "desktop entry names another icon"
  for key in 'GenericName[de]' 'GenericName[ru]' 'Comment[de]' 'Comment[ru]'; do
    grep -qF "$key=" "$root/usr/share/applications/$id.desktop" || fail "desktop entry has no $key"
  done
  # AppStream: a licence, an address, and screenshots that exist (made by the
  # window's tests, kept in dist/screenshots/ for the site to publish).
  metainfo=$root/usr/share/metainfo/$id.metainfo.xml
  grep -q '<project_license>' "$metainfo" || fail "metainfo names no licence"
  grep -q '<url type="homepage">https://' "$metainfo" || fail "metainfo has no home page"
  shots=$(grep -oE '<image>[^<]+</image>' "$metainfo" | sed -E 's#.*/([^/<]+)</image>#\1#')
  [[ -n $shots ]] || fail "metainfo has no screenshots"
  for shot in $shots; do
    file "$src/dist/screenshots/$shot" | grep -q "PNG image data" || fail "screenshot $shot is not in dist/screenshots"
  done
fi
if command -v lintian >/dev/null; then
  # Errors only: a sanitizer build draws warnings a release build does not.
  for d in "${debs[@]}"; do
    lintian --fail-on error --tag-display-limit 0 "$d" >"$scratch/lintian.log" 2>&1 ||
      { cat "$scratch/lintian.log"; fail "lintian reports errors in $(basename "$d")"; }
  done
else
  echo "note: lintian not available: skipped"
fi

# --- the installed command line ---------------------------------------------------
step "installed gleaner-cli"
cli=$root/usr/bin/gleaner-cli
export XDG_CONFIG_HOME=$scratch/config XDG_STATE_HOME=$scratch/state HOME=$scratch/home
mkdir -p "$HOME"
out=$("$cli" --version) || fail "--version exits $?"
[[ $out == "gleaner-cli $version" ]] || fail "--version says \"$out\", the package is $version"

mkdir -p "$scratch/src/sub" "$scratch/dst"
head -c 300000 /dev/urandom >"$scratch/src/sub/photo.jpg"
printf 'notes\n' >"$scratch/src/notes.txt"
"$cli" copy --quiet --flat "$scratch/src/sub/photo.jpg" "$scratch/src/notes.txt" --to "$scratch/dst" \
  >"$scratch/copy.log" 2>&1
status=$?
[[ $status -eq 0 ]] || { cat "$scratch/copy.log"; fail "installed copy exits $status"; }
cmp -s "$scratch/src/sub/photo.jpg" "$scratch/dst/photo.jpg" || fail "photo.jpg not copied whole"
cmp -s "$scratch/src/notes.txt" "$scratch/dst/notes.txt" || fail "notes.txt not copied whole"
# An installed program logs to the state folder, never into its bin/.
ls "$scratch"/state/Gleaner/log_*.txt >/dev/null 2>&1 || fail "no run log in \$XDG_STATE_HOME/Gleaner"
ls "$root"/usr/bin/log_* >/dev/null 2>&1 && fail "run log written into usr/bin"

# --- data found beside the programs, installed and in the build tree -----------------
step "data folder"
# The error names the folder searched: the package's share/gleaner, found
# from where the program lies, and the build tree's copy of it.
for where in "$root/usr/bin/gleaner-cli=$root/usr/share/gleaner/" "$build/cli/gleaner-cli=$build/share/gleaner/"; do
  prog=${where%%=*} folder=${where#*=}
  out=$("$prog" copy --language NoSuchLanguage.lng "$scratch/src/notes.txt" --to "$scratch/dst" 2>&1)
  status=$?
  [[ $status -eq 2 && $out == *"not found in $folder"* ]] || fail "$prog: exit $status, \"$out\" (data folder should be $folder)"
done
shopt -s nullglob
languages=("$root"/usr/share/gleaner/*.lng)
shopt -u nullglob
if ((${#languages[@]})); then
  lng=$(basename "${languages[0]}")
  "$cli" copy --quiet --language "$lng" --on-exists overwrite "$scratch/src/notes.txt" --to "$scratch/dst/lang" \
    >"$scratch/lang.log" 2>&1 || { cat "$scratch/lang.log"; fail "installed copy with --language $lng"; }
else
  echo "note: no language files in the source tree yet"
fi

# --- manual page and completion against --help ---------------------------------------
step "manual page and completion"
help=$("$cli" --help)
help_options=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
help_statuses=$(tr '\n' ' ' <<<"$help" | sed 's/.*Exit status://' | grep -oE '(^|; ) *[0-9]+' | grep -oE '[0-9]+' | sort -u)
[[ -n $help_options && -n $help_statuses ]] || fail "--help lists no options or no exit status"

pages=(gleaner-cli)
[[ $with_ui == ON ]] && pages+=(gleaner)
for page in "${pages[@]}"; do
  zcat "$root/usr/share/man/man1/$page.1.gz" >"$scratch/$page.1" || fail "$page.1.gz does not unpack"
  # man's own check: no troff warnings.
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$scratch/$page.1" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$page.1: $warnings"
  fi
done
# The options the manual describes: the heads of its tagged paragraphs (the
# line after .TP), written \-\-name in troff.
man_options=$(awk 'head { print; head = 0 } /^\.TP/ { head = 1 }' "$scratch/gleaner-cli.1" |
              grep -oE -- '\\-\\-[a-z][a-z\\-]*' | sed 's/\\-/-/g' | sort -u)
man_statuses=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$scratch/gleaner-cli.1" | grep -oE '^\.B [0-9]+$' | grep -oE '[0-9]+' | sort -u)
diff <(echo "$help_options") <(echo "$man_options") >"$scratch/man.diff" ||
  { cat "$scratch/man.diff"; fail "options of gleaner-cli.1 differ from --help (< --help, > manual)"; }
diff <(echo "$help_statuses") <(echo "$man_statuses") >"$scratch/man.diff" ||
  { cat "$scratch/man.diff"; fail "exit statuses of gleaner-cli.1 differ from --help (< --help, > manual)"; }

# The completion, run as bash runs it: COMP_WORDS and COMP_CWORD set, the
# function called, COMPREPLY read.
completion=$root/usr/share/bash-completion/completions/gleaner-cli
complete_words() {
  bash -c 'source "$1" || exit 1
           shift
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           _gleaner_cli
           printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" gleaner-cli "$@" | sort -u
}
offered=$( { complete_words --; complete_words copy --; complete_words net --; complete_words merge --;
             complete_words retry --; complete_words resume --; } |
           grep -E '^--' | sort -u)
diff <(echo "$help_options") <(echo "$offered") >"$scratch/compl.diff" ||
  { cat "$scratch/compl.diff"; fail "options the completion offers differ from --help (< --help, > completion)"; }
[[ $(complete_words "") == $'--help\n--version\ncd\ncopy\nmerge\nnet\nresume\nretry' ]] || fail "first word: $(complete_words "" | tr '\n' ' ')"
complete_words merge -- | grep -qx -- --to && fail "completion offers --to to merge"
complete_words copy -- | grep -qx -- --output && fail "completion offers --output to copy"
policies=$(grep -- '--on-exists' <<<"$help" | grep -oE '[a-z]+( \| [a-z]+)+' | tr -d ' ' | tr '|' '\n' | sort)
for words in "copy --on-exists ''" "copy --on-exists=''" "net a --on-exists = ''"; do
  eval "set -- $words"
  [[ $(complete_words "$@") == "$policies" ]] || fail "values after \"$words\": $(complete_words "$@" | tr '\n' ' ')"
done
[[ $(complete_words copy --damage '') == $'0\n1\n2\n3\n4\n5' ]] || fail "--damage values"
mkdir -p "$scratch/cwd/destination" && : >"$scratch/cwd/destfile"
[[ $(cd "$scratch/cwd" && complete_words copy a --to dest) == destination ]] || fail "--to completes folders only"
if ((${#languages[@]})); then
  [[ $(PATH=$root/usr/bin:$PATH complete_words copy --language '') == *"$(basename "${languages[0]}")"* ]] ||
    fail "--language offers no installed language file"
fi

# --- removal ----------------------------------------------------------------------
step "removal"
# Removing the command line alone is refused while the window needs it; both
# together leave nothing behind.
if [[ $with_ui == ON ]]; then
  dpkg --root="$root" --log=/dev/null -r gleaner-cli >/dev/null 2>&1 && fail "gleaner-cli removed while gleaner depends on it"
fi
names=(gleaner-cli)
[[ $with_ui == ON ]] && names=(gleaner gleaner-cli)
dpkg_root --purge "${names[@]}" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg --purge"; }
left=$(cd "$root" && find . \( -type f -o -type l \) -not -path './var/lib/dpkg/*')
[[ -z $left ]] || fail "left after the purge: $left"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "packages $(for d in "${debs[@]}"; do basename "$d"; done | tr '\n' ' ')checked"
