#!/usr/bin/env bash
# Checks what scripts/release.sh made, as a player would use it (as root: it
# installs and removes the .deb on this machine, and chroots for the tarball):
#   - SHA256SUMS lists the four downloads, named for a release or all four
#     for a test build, and verifies;
#   - the setup passes tests/e2e/test_setup.py under wine (quiet install, the
#     uninstall entry, an upgrade while the agent runs, the quiet uninstall);
#   - the manifests (when release.sh made them, --download-base) name the
#     downloads' hashes and every field the package managers need
#     (tests/release_test.py with RELEASE_DIST);
#   - the update feed (when release.sh made it, --download-base): update.json's
#     signature verifies (minisign -V) against the public key the builds were given
#     (RELEASE_BUILD_ROOT/update-key.pub, the RAZUVIZ_UPDATE_KEY of each build folder),
#     its trusted comment is "razuviz <version> update feed", and each download's
#     URL, size and SHA-256 are the file's (and SHA256SUMS');
#   - each README.txt begins with the line that names the service, the one
#     `razuviz -h` shows as its default endpoint, and says "TEST BUILD" for one;
#   - the zip holds exactly razuviz.exe, razuvizw.exe, README.txt, LICENSE and
#     THIRD_PARTY_NOTICES.md;
#   - the tarball holds exactly razuviz-<version>-linux-x86_64/ with razuviz,
#     razuviz-watch, install.sh (executable), README.txt, LICENSE and
#     THIRD_PARTY_NOTICES.md; razuviz and razuviz-watch need only glibc;
#     its razuviz passes tests/e2e/test_static_binary.py
#     (it uploads over HTTPS from a root with only the C library, a shell and a
#     CA bundle), and the unpacked folder passes tests/e2e/test_install.py when
#     that suite is there;
#   - the .deb installs with dpkg -i; razuviz -h runs from /usr/bin; the man
#     page is there; the user unit passes systemd-analyze verify; the unit's
#     razuviz-watch reads ~/.config/razuviz/options with quotes kept, and runs
#     without the file; razuviz-watch --version and --status run from PATH;
#     dpkg -r disables the unit for a player who enabled it (and leaves the
#     tarball's unit of another alone) and leaves none of its files behind.
#   scripts/check-packages.sh [dist folder] [--signed] [--twice] [--update] [--update-key KEY]
#                                            (default <project>/dist)
#   --signed: release.sh again with a throwaway certificate made here (the build
#             folders of RELEASE_BUILD_ROOT reused: only the packages are made
#             again), every signature checked with osslsigncode verify;
#   --twice:  release.sh again from a clone of HEAD at another path, later, in
#             another time zone and umask (everything rebuilt), and the two
#             SHA256SUMS compared (35 s on 15 idle cores); left out when the tree has
#             uncommitted changes, as dist then is not HEAD's.
#   --update: release.sh again as a test build of the next minor version
#             (--test-version, the build folders reused), published to a local feed signed
#             with the update key, and the update from dist's version to it walked under
#             wine (tests/e2e/test_update_setup.py: "Check for updates" in the icon's menu,
#             agent_driver.exe of the mingw build, RAZUVIZ_AGENT_DRIVER, default
#             <project>/build-win/agent_driver.exe) and on Linux (the tarball's
#             razuviz-watch --update, tests/e2e/test_watch_updates.py); a test build only.
#   All three make the release again as dist was made: the same --download-base (read from
#   update.json), --test-version (read from the names) and update key (the key is in
#   every program): --update-key KEY, by default the test build's throwaway key in
#   RELEASE_BUILD_ROOT/update-key/.
set -euo pipefail
PROJ=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dist_arg="" signed=0 twice=0 update=0 update_key=""
while (($#)); do
  case $1 in
    --signed) signed=1 ;;
    --twice) twice=1 ;;
    --update) update=1 ;;
    --update-key) (($# >= 2)) || { echo "check-packages: --update-key needs a file" >&2; exit 2; }
                  update_key=$(realpath "$2"); shift ;;
    *) dist_arg=$1 ;;
  esac
  shift
done
DIST=$(cd "${dist_arg:-$PROJ/dist}" && pwd)
BUILD_ROOT=$(realpath -m "${RELEASE_BUILD_ROOT:-$PROJ/build-release}")
project_version=$(sed -n 's/^project(razuviz VERSION \([0-9][0-9.]*\).*/\1/p' "$PROJ/CMakeLists.txt")
fail() { echo "check-packages: FAIL: $*" >&2; exit 1; }
ok() { echo "check-packages: ok: $*" >&2; }

# The version is the zip's: project()'s, or a test build's --test-version. A test
# build says so in every name (release.sh); a release in none.
zips=("$DIST"/razuviz-*-win64.zip)
[[ ${#zips[@]} == 1 && -f "${zips[0]}" ]] || fail "$DIST holds not one razuviz-<version>-win64.zip: ${zips[*]}"
tag=${zips[0]##*/razuviz-} tag=${tag%-win64.zip}
version=${tag%-testbuild} deb_version=$tag test_build=0
if [[ "$tag" == *-testbuild ]]; then deb_version=$version~testbuild test_build=1; fi
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the zip's version $tag is not X.Y.Z[-testbuild]"
[[ "$version" == "$project_version" || $test_build == 1 ]] ||
  fail "a release of $version, but project() in CMakeLists.txt says $project_version"
# How release.sh is run again for --signed and --twice: as dist was made.
again=(--test-build)
[[ "$version" != "$project_version" ]] && again+=(--test-version "$version")
if [[ -f "$DIST/update.json" ]]; then
  download_base=$(python3 -c 'import json, sys
print(json.load(open(sys.argv[1]))["downloads"]["setup"]["url"].rsplit("/", 1)[0] + "/")' "$DIST/update.json") ||
    fail "update.json names no setup's URL"
  again+=(--download-base "$download_base")
fi
zip="$DIST/razuviz-$tag-win64.zip"
setup="$DIST/razuviz-$tag-setup.exe"
deb="$DIST/razuviz_${deb_version}_amd64.deb"
tarball="$DIST/razuviz-$tag-linux-x86_64.tar.gz"
folder=razuviz-$tag-linux-x86_64

listed=$(awk '{print $2}' "$DIST/SHA256SUMS" | sort | xargs)
expected=$(basename -a "$zip" "$setup" "$deb" "$tarball" | sort | xargs)
[[ "$listed" == "$expected" ]] || fail "SHA256SUMS lists [$listed], not [$expected]"
(cd "$DIST" && sha256sum -c SHA256SUMS) >&2 || fail "SHA256SUMS"
ok "sha256sum -c SHA256SUMS: $listed"

listed=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")
expected=$(printf '%s\n' LICENSE README.txt THIRD_PARTY_NOTICES.md razuviz.exe razuvizw.exe | sort)
[[ "$listed" == "$expected" ]] || fail "the zip holds [$(echo $listed)], not [$(echo $expected)]"
ok "the zip holds exactly: $(echo $listed)"

tmp=$(mktemp -d /tmp/razuviz-packages.XXXXXX)
cleanup() { dpkg -r razuviz >/dev/null 2>&1 || true; rm -rf "$tmp"; }
trap cleanup EXIT

# ---- the update feed ----------------------------------------------------------
check_feed() {
  local public=$BUILD_ROOT/update-key.pub key_line build built
  [[ -f "$public" ]] || fail "update.json: no $public, the public key release.sh built in"
  key_line=$(grep '^RW' "$public")
  for build in linux static win; do
    built=$(sed -n 's/^RAZUVIZ_UPDATE_KEY:STRING=//p' "$BUILD_ROOT/$build/CMakeCache.txt" 2>/dev/null)
    [[ "$built" == "$key_line" ]] ||
      fail "update.json: the $build build was given the key [$built], not $public's [$key_line]"
  done
  minisign -V -p "$public" -m "$DIST/update.json" >"$tmp/feed-verify" 2>&1 ||
    fail "minisign -V update.json against $public: $(cat "$tmp/feed-verify")"
  grep -qx "Trusted comment: razuviz $version update feed" "$tmp/feed-verify" ||
    fail "update.json's trusted comment: $(grep -i 'trusted comment' "$tmp/feed-verify")"
  python3 - "$DIST" "$version" "$(basename -a "$setup" "$zip" "$tarball" "$deb" | xargs)" <<'PY' >&2 ||
import hashlib, json, os, sys
dist, version, names = sys.argv[1], sys.argv[2], sys.argv[3].split()
with open(os.path.join(dist, "update.json"), "rb") as f:
    feed = json.loads(f.read().decode("utf-8"))
with open(os.path.join(dist, "SHA256SUMS")) as f:
    sums = {name: digest for digest, name in (line.split() for line in f)}
problems = []
if feed.get("version") != version:
    problems.append("version %r, not %r" % (feed.get("version"), version))
if not isinstance(feed.get("minimum_version"), str):
    problems.append("no minimum_version")
kinds = ["setup", "zip", "tarball", "deb"]  # in the order of names
downloads = feed.get("downloads", {})
if sorted(downloads) != sorted(kinds):
    problems.append("downloads %s, not setup, zip, tarball and deb" % sorted(downloads))
for kind, name in zip(kinds, names):
    entry = downloads.get(kind, {})
    path = os.path.join(dist, name)
    with open(path, "rb") as f:
        body = f.read()
    digest = hashlib.sha256(body).hexdigest()
    if not entry.get("url", "").endswith("/" + name):
        problems.append("%s: url %s does not name %s" % (kind, entry.get("url"), name))
    if entry.get("size") != len(body):
        problems.append("%s: size %s, the file's %d" % (kind, entry.get("size"), len(body)))
    if entry.get("sha256") != digest or sums.get(name) != digest:
        problems.append("%s: sha256 %s, the file's %s, SHA256SUMS' %s"
                        % (kind, entry.get("sha256"), digest, sums.get(name)))
for problem in problems:
    print("update.json: " + problem)
sys.exit(1 if problems else 0)
PY
    fail "update.json does not announce the downloads beside it (above)"
  ok "update.json: signed by the builds' key ($key_line), razuviz $version, the four downloads' URL, size and SHA-256"
}
if [[ -f "$DIST/update.json" ]]; then
  check_feed
else
  echo "check-packages: no update.json (release.sh without --download-base): the update feed not checked" >&2
fi

# README.txt's first line: the service that `razuviz -h` names as its default.
check_service_line() {  # check_service_line WHERE README-TEXT USAGE-TEXT
  local endpoint line
  endpoint=$(sed -n 's/.*upload endpoint (default "\(.*\)")$/\1/p' <<< "$3")
  line=$(head -1 <<< "$2")
  [[ -n "$endpoint" && "$line" == *" $endpoint"[\ ,]* ]] ||
    fail "$1: README.txt begins [$line], not with the endpoint [$endpoint] of razuviz -h"
  if [[ $test_build == 1 ]]; then
    [[ "$line" == "TEST BUILD, not for players:"* ]] || fail "$1: README.txt does not say TEST BUILD: $line"
  else
    [[ "$line" != *TEST* ]] || fail "$1: a release's README.txt says: $line"
  fi
  ok "$1: README.txt begins: $line"
}

# ---- the tarball --------------------------------------------------------------
listed=$(tar -tzf "$tarball" | grep -vx "$folder/" | sort | xargs)  # the folder's own entry, if any
programs="install.sh razuviz razuviz-watch"
# razuviz-watch shows the notices itself: no razuviz-notices in the .deb either.
# grep reads the whole listing: with -q it could stop early, and pipefail then takes dpkg-deb's SIGPIPE.
if dpkg-deb -c "$deb" | grep 'razuviz-notices$' >/dev/null; then fail "the .deb holds a razuviz-notices"; fi
expected=$(printf "$folder/%s\n" LICENSE README.txt THIRD_PARTY_NOTICES.md $programs | sort | xargs)
[[ "$listed" == "$expected" ]] || fail "the tarball holds [$listed], not [$expected]"
ok "the tarball holds exactly: $listed"
tar -xzf "$tarball" -C "$tmp"
for f in $programs; do
  [[ -x "$tmp/$folder/$f" ]] || fail "$folder/$f is not executable"
done
"$tmp/$folder/razuviz" -h 2>"$tmp/usage" || fail "the tarball's razuviz -h: exit status $?"
check_service_line "the tarball" "$(cat "$tmp/$folder/README.txt")" "$(cat "$tmp/usage")"
zip_line=$(python3 -c 'import sys, zipfile
print(zipfile.ZipFile(sys.argv[1]).read("README.txt").decode().splitlines()[0])' "$zip")
[[ "$zip_line" == "$(head -1 "$tmp/$folder/README.txt")" ]] ||
  fail "the zip's README.txt begins [$zip_line], the tarball's [$(head -1 "$tmp/$folder/README.txt")]"
ok "the zip: README.txt begins as the tarball's"
needed=$(readelf -d "$tmp/$folder/razuviz" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)
glibc=$(objdump -T "$tmp/$folder/razuviz" | grep -o 'GLIBC_[0-9.]*' | sort -Vu | tail -1 | cut -d_ -f2)
ok "the tarball's razuviz needs $needed, glibc $glibc"
# The agent is built as razuviz is: all but glibc linked in.
watch_needed=$(readelf -d "$tmp/$folder/razuviz-watch" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)
for library in $watch_needed; do
  [[ "$library" == lib[cm].so.6 || "$library" == ld-linux-x86-64.so.2 ]] ||
    fail "the tarball's razuviz-watch needs $library (it may need only glibc)"
done
ok "the tarball's razuviz-watch needs $watch_needed"
python3 "$PROJ/tests/e2e/test_static_binary.py" "$tmp/$folder/razuviz" >&2 ||
  fail "tests/e2e/test_static_binary.py on the tarball's razuviz"
ok "tests/e2e/test_static_binary.py: the tarball's razuviz from a minimal root"
if [[ -f "$PROJ/tests/e2e/test_install.py" ]]; then
  python3 "$PROJ/tests/e2e/test_install.py" "$tmp/$folder" >&2 || fail "tests/e2e/test_install.py $folder"
  ok "tests/e2e/test_install.py: install.sh from the unpacked tarball"
else
  echo "check-packages: tests/e2e/test_install.py is not there: install.sh not tested" >&2
fi

# ---- the .deb -----------------------------------------------------------------
command -v systemd-analyze >/dev/null || apt-get install -y -qq systemd >/dev/null

dpkg -i "$deb" >&2 || fail "dpkg -i"
ok "dpkg -i $(basename "$deb")"
files=$(dpkg -L razuviz)
# As a player types it: found on PATH, in /usr/bin.
[[ "$(PATH=/usr/bin:/bin command -v razuviz)" == /usr/bin/razuviz ]] || fail "razuviz is not /usr/bin/razuviz"
PATH=/usr/bin:/bin razuviz -h 2>"$tmp/usage" || fail "razuviz -h exit status $?"
head -1 "$tmp/usage" | grep -qx 'Usage of razuviz:' || fail "razuviz -h printed: $(head -3 "$tmp/usage")"
ok "razuviz -h from /usr/bin: $(head -1 "$tmp/usage") ($(wc -l < "$tmp/usage") lines)"
check_service_line "the .deb" "$(cat /usr/share/doc/razuviz/README.txt)" "$(cat "$tmp/usage")"
for f in /usr/share/man/man1/razuviz.1.gz /usr/lib/systemd/user/razuviz.service \
         /usr/libexec/razuviz/razuviz-watch /usr/share/doc/razuviz/copyright; do
  [[ -e "$f" ]] || fail "$f is not installed"
done
zcat /usr/share/man/man1/razuviz.1.gz | grep 'save\\-root' >/dev/null || fail "the man page lists no -save-root"
ok "man page, unit, razuviz-watch and copyright installed"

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

# razuviz-watch from PATH: its version, and --status with no unit running (3).
watch_version=$(PATH=/usr/bin:/bin razuviz-watch --version) || fail "razuviz-watch --version: exit status $?"
# A test build says so in the version, as in the packages' names.
[[ "$watch_version" == "razuviz-watch $tag, starts /usr/bin/razuviz" ]] ||
  fail "razuviz-watch --version printed: $watch_version"
rc=0
HOME=$tmp/home XDG_CONFIG_HOME= XDG_RUNTIME_DIR=$tmp PATH=/usr/bin:/bin razuviz-watch --status >"$tmp/out" 2>&1 || rc=$?
[[ $rc == 3 ]] && grep -qx 'razuviz:     not running' "$tmp/out" && grep -qx 'interval:    1m0s' "$tmp/out" || fail "razuviz-watch --status: exit status $rc: $(cat "$tmp/out")"
ok "razuviz-watch from PATH: $watch_version; --status: $(head -1 "$tmp/out")"

# Two players: one enabled the package's unit, one has the tarball's own.
players=""
add_player() {  # add_player NAME UNIT-THE-LINK-POINTS-AT
  local home=$tmp/$1 wants=$tmp/$1/.config/systemd/user/default.target.wants
  useradd --system --no-create-home --home-dir "$home" --shell /usr/sbin/nologin "$1" || fail "useradd $1"
  players+=" $1"
  mkdir -p "$wants"
  ln -s "${2/#HOME/$home}" "$wants/razuviz.service"
}
remove_players() { for p in $players; do userdel "$p" 2>/dev/null || true; done; }
trap 'remove_players; cleanup' EXIT
add_player razuviz-check-deb /usr/lib/systemd/user/razuviz.service
add_player razuviz-check-tar HOME/.config/systemd/user/razuviz.service

dpkg -r razuviz >&2 || fail "dpkg -r"
[[ ! -L "$tmp/razuviz-check-deb/.config/systemd/user/default.target.wants/razuviz.service" ]] ||
  fail "dpkg -r left the player's link to the package's unit"
[[ -L "$tmp/razuviz-check-tar/.config/systemd/user/default.target.wants/razuviz.service" ]] ||
  fail "dpkg -r removed the link to the tarball's unit"
ok "dpkg -r disabled the package's unit for the player who enabled it, and kept the tarball's"
left=""
while IFS= read -r f; do
  [[ -f "$f" || -L "$f" ]] && left+=" $f"
done <<< "$files"
[[ -z "$left" ]] || fail "left after dpkg -r:$left"
ok "dpkg -r removed every file it installed"

# ---- Windows: the setup, the manifests, the signatures ------------------------
python3 "$PROJ/tests/e2e/test_setup.py" "$setup" >&2 || fail "tests/e2e/test_setup.py $(basename "$setup")"
ok "tests/e2e/test_setup.py: install, upgrade and uninstall under wine"
if [[ -d "$DIST/manifests" ]]; then
  RELEASE_DIST=$DIST python3 "$PROJ/tests/release_test.py" >&2 || fail "tests/release_test.py on $DIST"
  ok "the winget and Scoop manifests name the downloads' hashes and their fields"
fi

# A throwaway CA and a code-signing certificate from it, for this run only.
throwaway_certificate() {  # throwaway_certificate FOLDER
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=razuviz test CA" \
    -keyout "$1/ca.key" -out "$1/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=razuviz test signer" \
    -keyout "$1/sign.key" -out "$1/sign.csr" 2>/dev/null
  printf 'extendedKeyUsage=codeSigning\nkeyUsage=digitalSignature\n' > "$1/ext"
  openssl x509 -req -in "$1/sign.csr" -CA "$1/ca.pem" -CAkey "$1/ca.key" -CAcreateserial \
    -days 2 -extfile "$1/ext" -out "$1/sign.pem" 2>/dev/null
}

check_signed() {
  local certs=$tmp/certs signed=$tmp/signed
  mkdir -p "$certs"
  throwaway_certificate "$certs"
  RELEASE_ALLOW_DIRTY=1 RELEASE_REUSE_BUILDS=1 DIST_DIR=$signed bash "$PROJ/scripts/release.sh" \
    "${again[@]}" ${update_key:+--update-key "$update_key"} \
    --sign-cert "$certs/sign.pem" --sign-key "$certs/sign.key" >"$tmp/signed.log" 2>&1 ||
    { tail -20 "$tmp/signed.log" >&2; fail "release.sh with --sign-cert"; }
  ! grep -q "NOT signed" "$tmp/signed.log" || fail "a signed release says it is not signed"
  mkdir -p "$tmp/signed-zip"
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    "$signed/$(basename "$zip")" "$tmp/signed-zip"
  for f in "$tmp/signed-zip/razuviz.exe" "$tmp/signed-zip/razuvizw.exe" "$signed/$(basename "$setup")"; do
    osslsigncode verify -CAfile "$certs/ca.pem" -in "$f" >"$tmp/verify" 2>&1 ||
      { cat "$tmp/verify" >&2; fail "osslsigncode verify $(basename "$f")"; }
    grep -q "Signature verification: ok" "$tmp/verify" || fail "$(basename "$f"): $(tail -3 "$tmp/verify")"
  done
  # An unsigned program fails the same check.
  ! osslsigncode verify -CAfile "$certs/ca.pem" -in "$setup" >/dev/null 2>&1 ||
    fail "osslsigncode verify passes the unsigned setup"
  ok "signed: razuviz.exe, razuvizw.exe and the setup verify against the throwaway CA"
  RAZUVIZ_SETUP_CA=$certs/ca.pem python3 "$PROJ/tests/e2e/test_setup.py" "$signed/$(basename "$setup")" >&2 ||
    fail "tests/e2e/test_setup.py on the signed setup"
  ok "signed: the uninstaller the signed setup installs verifies too"
}
[[ $signed == 1 ]] && check_signed

# The update a player meets: this release installed, the next one published to a feed.
check_update() {
  [[ $test_build == 1 ]] || fail "--update needs a test build: its key is a throwaway"
  local next=$tmp/next key=${update_key:-$BUILD_ROOT/update-key/razuviz.key} newer major minor
  local driver=${RAZUVIZ_AGENT_DRIVER:-$PROJ/build-win/agent_driver.exe}
  IFS=. read -r major minor _ <<< "$version"
  newer=$major.$((minor + 1)).0
  [[ " ${again[*]} " != *" --test-version "* ]] || fail "--update from a --test-version dist"
  RELEASE_ALLOW_DIRTY=1 RELEASE_REUSE_BUILDS=1 DIST_DIR=$next bash "$PROJ/scripts/release.sh" \
    "${again[@]}" --test-version "$newer" ${update_key:+--update-key "$update_key"} \
    >"$tmp/next.log" 2>&1 || { tail -20 "$tmp/next.log" >&2; fail "release.sh --test-version $newer"; }
  [[ -x "$driver" ]] || fail "no agent_driver.exe at $driver (the mingw build's; RAZUVIZ_AGENT_DRIVER)"
  RAZUVIZ_UPDATE_SECRET_KEY=$key RAZUVIZ_AGENT_DRIVER=$driver python3 "$PROJ/tests/e2e/test_update_setup.py" \
    "$setup" "$next/razuviz-$newer-testbuild-setup.exe" >&2 || fail "tests/e2e/test_update_setup.py $version -> $newer"
  ok "Windows: the $version setup's agent updated itself to $newer under wine"
  RAZUVIZ_UPDATE_SECRET_KEY=$key RAZUVIZ_BIN=$BUILD_ROOT/static/razuviz \
    RAZUVIZ_WATCH_BIN=$BUILD_ROOT/static/razuviz-watch \
    python3 "$PROJ/tests/e2e/test_watch_updates.py" "$DIST" "$next" >&2 ||
    fail "tests/e2e/test_watch_updates.py $version -> $newer"
  ok "Linux: the $version tarball's razuviz-watch --update installed $newer"
}
[[ $update == 1 ]] && check_update

# Two releases of one commit: another clone, path, time, time zone and umask.
check_twice() {
  if [[ -n "$(git -C "$PROJ" status --porcelain --untracked-files=normal)" ]]; then
    echo "check-packages: --twice not checked: the tree has uncommitted changes, so $DIST" \
         "is not HEAD's" >&2
    return 0
  fi
  local clone=$tmp/another/path/razuviz-clone key=${update_key:-$BUILD_ROOT/update-key/razuviz.key}
  [[ -f "$key" ]] || fail "--twice: no update key $key to build the same programs with (--update-key KEY)"
  git clone -q "$PROJ" "$clone"
  git -C "$clone" checkout -q "$(git -C "$PROJ" rev-parse HEAD)"
  (umask 077 && cd "$clone" && TZ=Pacific/Kiritimati RELEASE_BUILD_ROOT=$tmp/another/build \
     DIST_DIR=$tmp/another/dist bash scripts/release.sh "${again[@]}" --update-key "$key") >"$tmp/twice.log" 2>&1 ||
    { tail -20 "$tmp/twice.log" >&2; fail "release.sh from $clone"; }
  if ! diff "$DIST/SHA256SUMS" "$tmp/another/dist/SHA256SUMS" >&2; then
    fail "two releases of one commit differ (above: $DIST, then the clone's)"
  fi
  ok "the same bytes twice: $(awk '{print $2}' "$DIST/SHA256SUMS" | xargs)"
  if [[ -f "$DIST/update.json" ]]; then
    if ! { cmp "$DIST/update.json" "$tmp/another/dist/update.json" >&2 &&
           cmp "$DIST/update.json.minisig" "$tmp/another/dist/update.json.minisig" >&2; }; then
      fail "two releases of one commit made different update feeds or signatures"
    fi
    ok "the same update.json and update.json.minisig twice"
  fi
}
[[ $twice == 1 ]] && check_twice
exit 0
