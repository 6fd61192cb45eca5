#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package the way a user does (dpkg-buildpackage) from a copy of the source tree
# as it is now, committed or not, checks it with lintian and hardening-check, unpacks it into a
# temporary root and checks the installed tree as a user meets it: the files and links, the
# package's dependencies, the desktop entry, the metainfo, the file types and their icons, the
# icons, the man pages, a round trip through the installed torvek-cli with the installed sample
# lexicon, the bash completion, --help without a display, and the window program started by the
# desktop entry's command.
# Usage: check_install.sh SOURCE_DIR XVFB_RUN   (XVFB_RUN runs a command on a screen of its own)
set -euo pipefail

source_dir=$(realpath "$1")
xvfb_run=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/torvek-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

for tool in git dpkg-buildpackage dpkg-architecture dh lintian hardening-check dpkg-deb \
  desktop-file-validate appstreamcli man file xdotool update-mime-database dpkg-parsechangelog \
  python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; scripts/install-deps installs it" >&2; exit 1; }
done

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The tracked files and the new ones that git does not ignore, as they are in the working tree:
# uncommitted work is tested too, build directories and editor files are not copied.
tree=$work/torvek
mkdir -p "$tree"
git -C "$source_dir" ls-files -z --cached --others --exclude-standard >"$work/files" ||
  { echo "FAIL: $source_dir is not a git working tree" >&2; exit 1; }
# A file deleted but not yet staged is still listed; it is not part of the tree.
(cd "$source_dir" && while IFS= read -r -d '' file; do
  if [[ -e $file || -L $file ]]; then printf '%s\0' "$file"; fi
done <"$work/files" | tar --null -T - -cf -) | tar -C "$tree" -xf -

if ! (cd "$tree" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log" >&2
  echo "FAIL: dpkg-buildpackage -us -uc -b failed" >&2
  exit 1
fi
debs=("$work"/torvek_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL: no single torvek_*.deb" >&2; exit 1; }
deb=${debs[0]}

# Debian's own checks: lintian finds no error and no warning in the package, and both programs
# are hardened (below, once unpacked).
if ! lintian --pedantic --display-info "$deb" >"$work/lintian.log" 2>"$work/lintian.err" &&
  ! grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian did not run: $(cat "$work/lintian.err")"
fi
if grep -q '^[EW]: ' "$work/lintian.log"; then
  fail "lintian reports errors or warnings:
$(grep '^[EW]: ' "$work/lintian.log")"
fi
# The information and pedantic tags that stay, for the reader of the log.
grep -E '^[IPX]: ' "$work/lintian.log" | sed 's/^/lintian (kept): /' || true

root=$work/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr

# The run-time libraries: the linked ones found by dpkg-shlibdeps, SQLite, which the programs load
# themselves and which no tool can find, and the MIME database that GIO's content types read.
depends=$(dpkg-deb -f "$deb" Depends)
depended=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
for package in libgtk2.0-0 libglib2.0-0 libmagic1 libsqlite3-0 libc6 libstdc++6 shared-mime-info; do
  grep -qxF "$package" <<<"$depended" || fail "Depends lacks $package: $depends"
done

for file in bin/torvek bin/torvek-cli libexec/torvek/torvek libexec/torvek/sample.TLex \
  share/torvek/sample.TLex share/applications/org.torvek.torvek.desktop \
  share/metainfo/org.torvek.torvek.metainfo.xml share/icons/hicolor/scalable/apps/torvek.svg \
  share/mime/packages/org.torvek.torvek.xml \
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
  # PIE, stack protector, fortified functions, RELRO and immediate binding. Control-flow
  # protection cannot show on Debian 12: its C library's start files (Scrt1.o, crti.o) carry no
  # IBT/SHSTK note, so the linker rightly leaves it off every program. hardening-check knows stack
  # clash protection only by the probing loop of a variable-sized frame, which our programs do not
  # have (their fixed large frames are probed without it). Both are checked on the compiler's
  # command lines below instead.
  if ! report=$(hardening-check --nocfprotection "$usr/$program" 2>&1) ||
    grep -v '(ignored)' <<<"$report" | grep -q ': no'; then
    fail "hardening-check usr/$program:
$report"
  fi
done
protection=(-fstack-clash-protection)
case $(dpkg-architecture -qDEB_HOST_ARCH_CPU) in
  amd64 | i386) protection+=(-fcf-protection) ;;
esac
compiles=$(grep -E -- ' -c [^ ]+\.(c|cpp)$' "$work/build.log" || true)
[[ -n $compiles ]] || fail "the build log shows no compiler command"
for flag in "${protection[@]}"; do
  unprotected=$(grep -vF -- " $flag " <<<"$compiles" | sed "s|.* -c $tree/||" | tr '\n' ' ' || true)
  [[ -z $unprotected ]] || fail "compiled without $flag: $unprotected"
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

desktop=$usr/share/applications/org.torvek.torvek.desktop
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
types=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$usr/share/mime/packages/org.torvek.torvek.xml")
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

# The metainfo passes AppStream's pedantic checks without a single remark, and its releases are
# the changelog's: each version with its date and its notes.
metainfo=$usr/share/metainfo/org.torvek.torvek.metainfo.xml
if ! appstreamcli validate --pedantic --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
  grep -qE '^[EWIP]: ' "$work/appstream.log"; then
  fail "appstreamcli validate --pedantic: $(cat "$work/appstream.log")"
fi
version=$("$usr/bin/torvek-cli" --version | awk '{print $2}')
[[ $("$usr/bin/torvek" --version) == "torvek $version" ]] ||
  fail "torvek --version does not say $version, as torvek-cli does"
grep -q "<release version=\"$version\"" "$metainfo" ||
  fail "the metainfo has no release $version, the version of the programs"
python3 - "$metainfo" "$tree/debian/changelog" <<'PY' || fail "the metainfo's releases are not the changelog's"
import email.utils, re, subprocess, sys, xml.etree.ElementTree as ET
releases = {r.get("version"): r for r in ET.parse(sys.argv[1]).getroot().iter("release")}
entries = subprocess.run(["dpkg-parsechangelog", "-l", sys.argv[2], "--all", "-S", "Version"],
                         capture_output=True, text=True, check=True).stdout.split()
def words(text):
    return " ".join(text.split())
for offset, version in enumerate(entries):
    field = lambda name: subprocess.run(
        ["dpkg-parsechangelog", "-l", sys.argv[2], "-o", str(offset), "-c", "1", "-S", name],
        capture_output=True, text=True, check=True).stdout
    release = releases.get(version)
    if release is None:
        sys.exit(f"no release {version}")
    date = email.utils.parsedate_to_datetime(field("Date").strip()).date().isoformat()
    if release.get("date") != date:
        sys.exit(f"release {version} is dated {release.get('date')}, the changelog {date}")
    changes = [words(item) for item in re.split(r"\n\s*\* ", "\n" + "\n".join(
        line.strip() for line in field("Changes").splitlines()[3:]))[1:]]
    notes = [words("".join(p.itertext())) for p in release.iter("p")] + \
            [words("".join(li.itertext())) for li in release.iter("li")]
    if changes != notes:
        sys.exit(f"release {version}: notes {notes}, changelog {changes}")
PY

# The bash completion is where bash-completion finds it, and completes as it does in the tree.
[[ -f $usr/share/bash-completion/completions/torvek-cli ]] ||
  fail "usr/share/bash-completion/completions/torvek-cli is missing"
"$source_dir/tests/cli/completion_test.py" "$usr/bin/torvek-cli" "$usr/share" >"$work/completion.log" 2>&1 ||
  fail "the installed bash completion: $(cat "$work/completion.log")"

# The window program answers --help on the terminal, without a display.
env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/torvek" --help >"$work/help.log" 2>&1 ||
  fail "torvek --help without a display failed: $(cat "$work/help.log")"
grep -q '^Usage: torvek' "$work/help.log" || fail "torvek --help printed no usage: $(cat "$work/help.log")"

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
options=$("$usr/bin/torvek-cli" --help | sed -n '/^Options/,/^$/p' | grep -oE -- '(^|[ ,])--?[a-z0-9][a-z0-9-]*' |
  tr -d ' ,' | sort -u)
[[ -n $options ]] || fail "torvek-cli --help lists no option"
for option in $options; do
  grep -qF -- "$option" <<<"$manual" || fail "the torvek-cli man page does not describe $option"
done
grep -q "^EXIT STATUS" <<<"$manual" || fail "the torvek-cli man page has no EXIT STATUS"
grep -q "^LEXICON FORMAT" <<<"$manual" || fail "the torvek-cli man page has no LEXICON FORMAT"

# A round trip through the installed program with the sample lexicon that the window shows first;
# a wrong phrase gives other bytes, which the installed judge refuses.
cli=$usr/bin/torvek-cli
lexicon=$usr/libexec/torvek/sample.TLex
seq 1 5000 | sed 's/^/A line of the file to encrypt, number /' >"$work/plain"
TORVEK_PHRASE="apple orange river stone" \
  "$cli" encrypt -q -l "$lexicon" -1 7 -2 99 -o "$work/plain.Tv2" "$work/plain" ||
  fail "the installed torvek-cli did not encrypt"
TORVEK_PHRASE="apple orange river stone" \
  "$cli" decrypt -q -l "$lexicon" -1 7 -2 99 -o "$work/again" "$work/plain.Tv2" ||
  fail "the installed torvek-cli did not decrypt"
cmp -s "$work/plain" "$work/again" || fail "the round trip did not restore the file"
! cmp -s "$work/plain" "$work/plain.Tv2" || fail "encrypting left the file as it was"
! TORVEK_PHRASE="apple orange river stones" \
  "$cli" decrypt -q -l "$lexicon" -1 7 -2 99 -o "$work/wrong" "$work/plain.Tv2" 2>/dev/null ||
  fail "the installed judge let the result of another phrase through"
[[ ! -e $work/wrong ]] || fail "the refused result of another phrase was written"
TORVEK_PHRASE="apple orange river stones" \
  "$cli" decrypt -q --keep-anyway -l "$lexicon" -1 7 -2 99 -o "$work/wrong" "$work/plain.Tv2" \
  2>/dev/null || fail "--keep-anyway did not keep the result of another phrase"
! cmp -s "$work/plain" "$work/wrong" || fail "another phrase restored the file"

# The examples of README and its documents, as a user of the package types them.
"$source_dir/tests/e2e/readme_examples.py" "$tree/README.md" "$usr/bin" "$usr/share/torvek" 80 \
  "$tree/docs/torvek-cli.md" >"$work/readme.log" 2>&1 || fail "README's examples with the installed programs: $(cat "$work/readme.log")"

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
if grep -q '^[A-Z]: ' "$work/lintian.log"; then
  echo "lintian's remaining tags:"
  grep '^[A-Z]: ' "$work/lintian.log"
fi
