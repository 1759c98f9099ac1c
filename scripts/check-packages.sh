#!/usr/bin/env bash
# Checks what scripts/release.sh made, as a player would use it (as root: it
# installs and removes the .deb on this machine):
#   - SHA256SUMS verifies;
#   - the zip holds exactly razuviz.exe, razuvizw.exe, README.txt, LICENSE and
#     THIRD_PARTY_NOTICES.md;
#   - the .deb installs with dpkg -i; razuviz -h runs from /usr/bin; the man
#     page is there; the user unit passes systemd-analyze verify; the unit's
#     start script reads ~/.config/razuviz/options with quotes kept, and runs
#     without the file; dpkg -r leaves none of its files behind.
#   scripts/check-packages.sh [dist folder]   (default <project>/dist)
set -euo pipefail
PROJ=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DIST=$(cd "${1:-$PROJ/dist}" && pwd)
version=$(sed -n 's/^project(razuviz VERSION \([0-9][0-9.]*\).*/\1/p' "$PROJ/CMakeLists.txt")
zip="$DIST/razuviz-${version}-win64.zip"
deb="$DIST/razuviz_${version}_amd64.deb"
fail() { echo "check-packages: FAIL: $*" >&2; exit 1; }
ok() { echo "check-packages: ok: $*" >&2; }

(cd "$DIST" && sha256sum -c SHA256SUMS) >&2 || fail "SHA256SUMS"
ok "sha256sum -c SHA256SUMS"

listed=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")
expected=$(printf '%s\n' LICENSE README.txt THIRD_PARTY_NOTICES.md razuviz.exe razuvizw.exe | sort)
[[ "$listed" == "$expected" ]] || fail "the zip holds [$(echo $listed)], not [$(echo $expected)]"
ok "the zip holds exactly: $(echo $listed)"

command -v systemd-analyze >/dev/null || apt-get install -y -qq systemd >/dev/null
tmp=$(mktemp -d /tmp/razuviz-packages.XXXXXX)
cleanup() { dpkg -r razuviz >/dev/null 2>&1 || true; rm -rf "$tmp"; }
trap cleanup EXIT

dpkg -i "$deb" >&2 || fail "dpkg -i"
ok "dpkg -i $(basename "$deb")"
files=$(dpkg -L razuviz)
# As a player types it: found on PATH, in /usr/bin.
[[ "$(PATH=/usr/bin:/bin command -v razuviz)" == /usr/bin/razuviz ]] || fail "razuviz is not /usr/bin/razuviz"
PATH=/usr/bin:/bin razuviz -h 2>"$tmp/usage" || fail "razuviz -h exit status $?"
head -1 "$tmp/usage" | grep -qx 'Usage of razuviz:' || fail "razuviz -h printed: $(head -3 "$tmp/usage")"
ok "razuviz -h from /usr/bin: $(head -1 "$tmp/usage") ($(wc -l < "$tmp/usage") lines)"
for f in /usr/share/man/man1/razuviz.1.gz /usr/lib/systemd/user/razuviz.service \
         /usr/libexec/razuviz/razuviz-watch /usr/share/doc/razuviz/copyright; do
  [[ -e "$f" ]] || fail "$f is not installed"
done
zcat /usr/share/man/man1/razuviz.1.gz | grep -q 'save\\-root' || fail "the man page lists no -save-root"
ok "man page, unit, start script and copyright installed"

# verify checks the unit's syntax and that ExecStart names an executable.
if ! out=$(systemd-analyze verify /usr/lib/systemd/user/razuviz.service 2>&1); then
  fail "systemd-analyze verify: $out"
fi
[[ -z "$out" ]] || echo "$out" >&2
ok "systemd-analyze verify razuviz.service${out:+ (printed the above)}"

# The options file: words as on a shell command line. A value with a space
# and quotes reaches razuviz as one argument, shown in its error message.
mkdir -p "$tmp/home/.config/razuviz"
cat > "$tmp/home/.config/razuviz/options" <<'OPTIONS'
# a comment
-save-root '/tmp/a folder'
-interval "1 m, \"soon\""
OPTIONS
rc=0
HOME=$tmp/home XDG_CONFIG_HOME= timeout 20 /usr/libexec/razuviz/razuviz-watch 2>"$tmp/err" || rc=$?
[[ $rc == 2 ]] || fail "razuviz-watch with a bad interval: exit status $rc, not 2: $(cat "$tmp/err")"
grep -qF 'invalid value "1 m, \"soon\"" for flag -interval' "$tmp/err" ||
  fail "razuviz-watch did not pass the value unchanged: $(cat "$tmp/err")"
ok "options file read with quotes kept: $(head -1 "$tmp/err")"
# An unclosed quote: a clear message and exit status 2 (the unit does not restart then).
echo "-nickname 'Ada" > "$tmp/home/.config/razuviz/options"
rc=0
HOME=$tmp/home XDG_CONFIG_HOME= timeout 20 /usr/libexec/razuviz/razuviz-watch 2>"$tmp/err" || rc=$?
[[ $rc == 2 ]] && grep -q "cannot read the options" "$tmp/err" ||
  fail "unclosed quote: exit status $rc: $(cat "$tmp/err")"
ok "unclosed quote: $(tail -1 "$tmp/err")"
# No options file: watch mode with the defaults (stopped after 3 s).
rm "$tmp/home/.config/razuviz/options"
rc=0
HOME=$tmp/home XDG_CONFIG_HOME= timeout 3 /usr/libexec/razuviz/razuviz-watch 2>"$tmp/err" || rc=$?
[[ $rc == 124 ]] && grep -q "watching $tmp/home/AppData/Roaming/Brindlemoor every 1m0s" "$tmp/err" ||
  fail "no options file: exit status $rc: $(cat "$tmp/err")"
ok "no options file: $(grep watching "$tmp/err")"

dpkg -r razuviz >&2 || fail "dpkg -r"
left=""
while IFS= read -r f; do
  [[ -f "$f" || -L "$f" ]] && left+=" $f"
done <<< "$files"
[[ -z "$left" ]] || fail "left after dpkg -r:$left"
ok "dpkg -r removed every file it installed"
