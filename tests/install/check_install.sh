#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package, unpacks it into a temporary root and checks the installed tree as a
# user meets it: the files and links, the package's dependencies, the desktop entry, the metainfo,
# the file types and their icons, the icons, the man pages, a round trip through the installed torvek-cli with the installed
# sample lexicon, and the window program started by the desktop entry's command.
# Usage: check_install.sh BUILD_DIR CPACK XVFB_RUN   (XVFB_RUN runs a command on a screen of its own)
set -euo pipefail

build=$(realpath "$1")
cpack=$2
xvfb_run=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/torvek-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

for tool in dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli man file xdotool \
  update-mime-database; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; scripts/install-deps installs it" >&2; exit 1; }
done

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack -G DEB failed" >&2
  exit 1
fi
debs=("$work"/package/torvek_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL: no single torvek_*.deb" >&2; exit 1; }
deb=${debs[0]}
root=$work/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr

# The run-time libraries: the linked ones found by dpkg-shlibdeps, and SQLite, which the programs
# load themselves and which no tool can find.
depends=$(dpkg-deb -f "$deb" Depends)
depended=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
for package in libgtk2.0-0 libglib2.0-0 libsqlite3-0 libc6 libstdc++6; do
  grep -qxF "$package" <<<"$depended" || fail "Depends lacks $package: $depends"
done

for file in bin/torvek bin/torvek-cli libexec/torvek/torvek libexec/torvek/sample.TLex \
  share/torvek/sample.TLex share/applications/org.torvek.Torvek.desktop \
  share/metainfo/org.torvek.Torvek.metainfo.xml share/icons/hicolor/scalable/apps/torvek.svg \
  share/mime/packages/org.torvek.Torvek.xml \
  share/man/man1/torvek.1.gz share/man/man1/torvek-cli.1.gz; do
  [[ -e $usr/$file ]] || fail "usr/$file is missing"
done
# The window's open dialogs start in the directory of the resolved executable: the sample
# lexicon must be found there.
[[ $(realpath "$usr/bin/torvek") == "$usr/libexec/torvek/torvek" ]] ||
  fail "usr/bin/torvek does not lead to usr/libexec/torvek/torvek"
[[ $(realpath "$usr/libexec/torvek/sample.TLex") == "$usr/share/torvek/sample.TLex" ]] ||
  fail "usr/libexec/torvek/sample.TLex does not lead to the sample lexicon"
for program in libexec/torvek/torvek bin/torvek-cli; do
  [[ $(head -c 4 "$usr/$program" | od -An -c | tr -d ' ') == '177ELF' ]] ||
    fail "usr/$program is not a program"
done

# Every icon has the size of its directory.
for size in 16 24 32 48 256; do
  icon=$usr/share/icons/hicolor/${size}x$size/apps/torvek.png
  if [[ ! -f $icon ]]; then
    fail "no ${size}x$size icon"
  elif [[ $(file -b "$icon") != "PNG image data, $size x $size,"* ]]; then
    fail "the ${size}x$size icon is $(file -b "$icon")"
  fi
done

desktop=$usr/share/applications/org.torvek.Torvek.desktop
if ! report=$(desktop-file-validate "$desktop" 2>&1) || [[ -n $report ]]; then
  fail "desktop-file-validate: $report"
fi
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[[ -x $usr/bin/${exec_line%% *} ]] || fail "Exec=$exec_line names no installed program"
[[ -f $usr/share/icons/hicolor/48x48/apps/$icon_name.png ]] || fail "Icon=$icon_name is not installed"

# The file types: the database that the package manager builds from share/mime/packages gives our
# names their types, every type has its icon, and the desktop entry opens exactly these types with
# the files passed to the program.
mime=$work/mime
mkdir -p "$mime"
cp -r "$usr/share/mime/packages" "$mime/"
update-mime-database "$mime" >"$work/mime.log" 2>&1 || fail "update-mime-database: $(cat "$work/mime.log")"
types=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$usr/share/mime/packages/org.torvek.Torvek.xml")
for expected in 'application/x-torvek-lexicon:*.TLex' 'application/x-torvek-encrypted:*.Tv2'; do
  type=${expected%%:*}
  awk -F: -v type="$type" -v glob="${expected#*:}" \
    '$2 == type && tolower($3) == tolower(glob) {found = 1} END {exit !found}' "$mime/globs2" ||
    fail "the MIME database does not give ${expected#*:} the type $type: $(cat "$mime/globs2" 2>/dev/null)"
  grep -qxF "$type" <<<"$types" || fail "the MIME package has no type $type"
  [[ -f $usr/share/icons/hicolor/scalable/mimetypes/${type//\//-}.svg ]] ||
    fail "the type $type has no icon ${type//\//-}.svg"
done
[[ $(wc -l <<<"$types") -eq 2 ]] || fail "the MIME package declares other types: $types"
entry_types=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
[[ $entry_types == "$(sort <<<"$types")" ]] ||
  fail "the desktop entry opens \"$entry_types\", not the types of the MIME package"
[[ $exec_line == *' %F' ]] || fail "Exec=$exec_line does not pass the files (%F)"

metainfo=$usr/share/metainfo/org.torvek.Torvek.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"
version=$("$usr/bin/torvek-cli" --version | awk '{print $2}')
grep -q "<release version=\"$version\"" "$metainfo" ||
  fail "the metainfo has no release $version, the version of the programs"

# The man pages render without a warning, and torvek-cli's page names every option its help names.
for page in torvek torvek-cli; do
  if ! warnings=$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) ||
    [[ -n $warnings ]]; then
    fail "man $page: $warnings"
  fi
done
for page in torvek torvek-cli; do
  grep -q "^\.TH .*\"Torvek $version\"" <(zcat "$usr/share/man/man1/$page.1.gz") ||
    fail "the $page man page is not marked with version $version"
done
manual=$(MANWIDTH=200 man -l "$usr/share/man/man1/torvek-cli.1.gz" 2>/dev/null)
options=$("$usr/bin/torvek-cli" --help | sed -n '/^Options:/,/^$/p' | grep -oE -- '(^|[ ,])--?[a-z0-9][a-z0-9-]*' |
  tr -d ' ,' | sort -u)
[[ -n $options ]] || fail "torvek-cli --help lists no option"
for option in $options; do
  grep -qF -- "$option" <<<"$manual" || fail "the torvek-cli man page does not describe $option"
done
grep -q "^EXIT STATUS" <<<"$manual" || fail "the torvek-cli man page has no EXIT STATUS"
grep -q "^LEXICON FORMAT" <<<"$manual" || fail "the torvek-cli man page has no LEXICON FORMAT"

# A round trip through the installed program with the sample lexicon that the window shows first;
# a wrong phrase gives other bytes without an error, as documented.
cli=$usr/bin/torvek-cli
lexicon=$usr/libexec/torvek/sample.TLex
head -c 70000 /dev/urandom >"$work/plain"
TORVEK_PHRASE="apple orange river stone" \
  "$cli" encrypt -q -l "$lexicon" -1 7 -2 99 -o "$work/plain.Tv2" "$work/plain" ||
  fail "the installed torvek-cli did not encrypt"
TORVEK_PHRASE="apple orange river stone" \
  "$cli" decrypt -q -l "$lexicon" -1 7 -2 99 -o "$work/again" "$work/plain.Tv2" ||
  fail "the installed torvek-cli did not decrypt"
cmp -s "$work/plain" "$work/again" || fail "the round trip did not restore the file"
! cmp -s "$work/plain" "$work/plain.Tv2" || fail "encrypting left the file as it was"
TORVEK_PHRASE="apple orange river stones" \
  "$cli" decrypt -q -l "$lexicon" -1 7 -2 99 -o "$work/wrong" "$work/plain.Tv2" ||
  fail "decrypting with another phrase failed instead of giving other bytes"
! cmp -s "$work/plain" "$work/wrong" || fail "another phrase restored the file"

# The desktop entry's command, found on PATH as a menu finds it, brings up the window.
cat >"$work/start.sh" <<'EOF'
#!/bin/bash
set -u
command=$1
$command &
pid=$!
window=
for _ in $(seq 1 400); do
  window=$(xdotool search --onlyvisible --name '^Torvek V2 Cipher Engine$' 2>/dev/null | head -n1) || true
  [[ -n $window ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[[ -n $window ]]
EOF
chmod +x "$work/start.sh"
# Without files, as a menu starts it: the field codes stand for nothing.
PATH="$usr/bin:$PATH" "$xvfb_run" "$work/start.sh" "${exec_line// %[fFuU]/}" ||
  fail "Exec=$exec_line did not bring up the window"

if [[ $failures -ne 0 ]]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "installed tree of $(basename "$deb") ($(stat -c %s "$deb") bytes): all checks passed"
