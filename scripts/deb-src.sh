# shellcheck shell=bash source-path=SCRIPTDIR
# What build-win-deps.sh and build-linux-deps.sh share, sourced by them (not run by
# itself): the Debian source packages of the static libraries, their fetching, the
# cache check, curl's build, and (through deps-prefix.sh) the locked prefix they
# install into.
#
# The sourcing script sets, before it calls anything here:
#   SOURCES   lines "package upstream-version suite...": the Debian source package, the
#             upstream version built from it, and the suites whose deb-src index lists it.
#             Of that upstream version the newest Debian revision the mirror serves is
#             taken, so security fixes come in.
#   JOBS
# and then calls, in order:
#   need_tools TOOL...                 every TOOL is on PATH
#   deps_script_hash [FILE...]         SCRIPT_HASH: of the scripts (and the FILEs)
#   prefix_lock "$PREFIX"              waits for another build of PREFIX
#   deps_current "$PREFIX" LINE...     true when PREFIX is built and its stamp holds
#                                      script=$SCRIPT_HASH and the LINEs
#   deps_sources "$PREFIX"             a fresh WORK and STAGE (deps-prefix.sh), the sources
#                                      downloaded (VERSION[package]: the Debian version)
#                                      and unpacked into $WORK/src/<package>-<upstream>/
#   deb_src_dir PACKAGE                that folder
#   ... builds in WORK, installs into STAGE (curl_build) ...
#   finish_prefix "$PREFIX" LINE...    the stamp, and STAGE becomes PREFIX
# or, for --versions, builds nothing and calls
#   deps_versions PLATFORM "$PREFIX" [PACKAGE...]   the lines of deps_versions_check
# Env: ADD_DEB_SRC, DEBIAN_MIRROR, DEBIAN_SECURITY_MIRROR (see build-win-deps.sh).

# shellcheck source=deps-prefix.sh
. "$(dirname "${BASH_SOURCE[0]}")/deps-prefix.sh"
# shellcheck source=deps-versions.sh
. "$(dirname "${BASH_SOURCE[0]}")/deps-versions.sh"

log() { printf '\n=== %s\n' "$*" >&2; }
step() {  # step NAME cmd...   (runs cmd, records wall time)
  local name=$1; shift
  local t0 t1; t0=$(date +%s.%N)
  log "$name"
  "$@"
  t1=$(date +%s.%N)
  awk -v n="$name" -v a="$t0" -v b="$t1" 'BEGIN{printf "%-28s %6.1f s\n", n, b-a}' | tee -a "$TIMES" >&2
}

need_tools() {
  local t
  for t; do command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }; done
}

# SCRIPT_HASH: of the running script, this file, deps-prefix.sh and FILEs; a change to
# any of them builds the prefix anew.
deps_script_hash() {
  local dir; dir=$(dirname "${BASH_SOURCE[0]}")
  SCRIPT_HASH=$(cat "$0" "$dir/deb-src.sh" "$dir/deps-prefix.sh" "$@" | sha256sum | cut -c1-16)
}

deps_current() {
  local prefix=$1; shift
  if [ -f "$prefix/lib/libcurl.a" ] && prefix_current "$prefix" "script=$SCRIPT_HASH" "$@"; then
    echo "deps up to date in $prefix (stamp matches):" >&2; cat "$prefix/.stamp" >&2
    return 0
  fi
  return 1
}

deb_src_packages() { printf '%s\n' "${SOURCES[@]}" | awk '{print $1}' | xargs; }
upstream_of() { printf '%s\n' "${SOURCES[@]}" | awk -v p="$1" '$1 == p {print $2}'; }
suites_of()   { printf '%s\n' "${SOURCES[@]}" | awk -v p="$1" '$1 == p {for (i = 3; i <= NF; i++) print $i}' | xargs; }

# The Debian versions of PKG's upstream version that the deb-src indexes list, newest first.
candidates() {
  local p=$1 up v i j
  up=$(upstream_of "$p")
  local -a found=()
  while read -r v; do
    # Upstream part: no epoch, no Debian revision; "1.2.13.dfsg" counts as 1.2.13.
    local u=${v#*:}; u=${u%-*}
    case $u in "$up"|"$up".*|"$up"+*|"$up"~*) found+=("$v") ;; esac
  done < <(apt-cache showsrc --only-source "$p" 2>/dev/null | awk '$1 == "Version:" {print $2}' | sort -u)
  for ((i = 1; i < ${#found[@]}; i++)); do  # insertion sort by dpkg's order, newest first
    v=${found[i]}; j=$((i - 1))
    while ((j >= 0)) && dpkg --compare-versions "${found[j]}" lt "$v"; do
      found[j + 1]=${found[j]}; j=$((j - 1))
    done
    found[j + 1]=$v
  done
  if ((${#found[@]})); then printf '%s\n' "${found[@]}"; fi
}

missing_suites() {  # the suites of every source no deb-src index lists
  local p
  for p in $(deb_src_packages); do
    [ -n "$(candidates "$p")" ] || suites_of "$p"
  done | xargs -rn1 | awk '!seen[$0]++' | xargs
}

mirror_of() {  # mirror_of security|main: the URI debian.sources uses, else deb.debian.org
  awk -v want="$1" '$1 == "URIs:" { sec = ($2 ~ /security/); if ((want == "security") == sec) { print $2; exit } }' \
    /etc/apt/sources.list.d/debian.sources 2>/dev/null
}

deb_src_entry() {  # deb_src_entry SUITE...: one deb-src stanza per suite
  local suite uri mirror security
  mirror=${DEBIAN_MIRROR:-$(mirror_of main)}; mirror=${mirror:-http://deb.debian.org/debian}
  security=${DEBIAN_SECURITY_MIRROR:-$(mirror_of security)}
  security=${security:-http://deb.debian.org/debian-security}
  for suite; do
    case $suite in *-security) uri=$security ;; *) uri=$mirror ;; esac
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n\n' \
      "$uri" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg
  done
}

DEB_SRC_EXTRA=/etc/apt/sources.list.d/zz-build-deps-src.sources
DEB_SRC_LOCK=${DEB_SRC_LOCK:-/run/lock/razuviz-deb-src.lock}
deb_src_cleanup() { if [ -n "${DEB_SRC_ADDED:-}" ]; then rm -f "$DEB_SRC_EXTRA"; DEB_SRC_ADDED=; fi; }

# The entry ADD_DEB_SRC adds is one file for every build on the machine: one build
# at a time adds it, downloads its sources and removes it again.
deb_src_lock() {
  exec {DEB_SRC_LOCK_FD}>>"$DEB_SRC_LOCK"
  flock -n "$DEB_SRC_LOCK_FD" && return
  echo "waiting for another build's deb-src entry (lock $DEB_SRC_LOCK)" >&2
  flock -w "${DEPS_LOCK_WAIT:-3600}" "$DEB_SRC_LOCK_FD" ||
    { echo "gave up waiting for $DEB_SRC_LOCK" >&2; exit 1; }
}

deb_src_index() {
  local need p
  need=$(missing_suites)
  [ -n "$need" ] || return 0
  if [ "${ADD_DEB_SRC:-0}" != 1 ]; then
    echo "No deb-src index lists the sources to build; add a 'Types: deb-src' entry for" \
         "$need + apt-get update, or run with ADD_DEB_SRC=1" >&2
    exit 1
  fi
  DEB_SRC_ADDED=1
  on_exit deb_src_cleanup
  # shellcheck disable=SC2086
  deb_src_entry $need > "$DEB_SRC_EXTRA"
  step "apt-get update (deb-src $need)" apt-get update -qq
  need=$(missing_suites)
  if [ -n "$need" ]; then
    for p in $(deb_src_packages); do
      [ -n "$(candidates "$p")" ] ||
        echo "no deb-src index lists $p $(upstream_of "$p") (looked in: $(suites_of "$p"))" >&2
    done
    exit 1
  fi
}

deps_sources() {
  prefix_begin "$1"
  TIMES=$WORK/times.txt; : > "$TIMES"
  T_START=$(date +%s.%N)
  if [ "${ADD_DEB_SRC:-0}" = 1 ]; then deb_src_lock; fi
  deb_src_index
  step "download sources" deb_src_fetch
  deb_src_cleanup
  if [ -n "${DEB_SRC_LOCK_FD:-}" ]; then exec {DEB_SRC_LOCK_FD}>&-; fi
  step "unpack (dpkg-source -x)" deb_src_unpack
}

# ---- download + unpack (Debian patches incl. security fixes are applied) ------
declare -A VERSION  # package -> the Debian version downloaded
deb_src_fetch() {
  mkdir -p "$WORK/dl"; cd "$WORK/dl" || return
  local p v
  for p in $(deb_src_packages); do
    # The newest version listed (e.g. from a -security suite) may be missing on a
    # snapshot mirror: take the newest one that downloads.
    for v in $(candidates "$p"); do
      if apt-get source --download-only -qq "$p=$v" 2>"$WORK/apt-source.err"; then
        VERSION[$p]=$v; break
      fi
      echo "$p $v: not on the mirror ($(grep -m1 -o '[0-9]\{3\} .*' "$WORK/apt-source.err" || true))" >&2
    done
    if [ -z "${VERSION[$p]:-}" ]; then
      echo "no version of $p $(upstream_of "$p") could be downloaded:" >&2
      cat "$WORK/apt-source.err" >&2; return 1
    fi
  done
  ls -l "$WORK/dl"
}
deb_src_unpack() {
  rm -rf "$WORK/src"; mkdir -p "$WORK/src"; cd "$WORK/src" || return
  local p
  for p in $(deb_src_packages); do
    dpkg-source --no-check -x "$WORK/dl/${p}_${VERSION[$p]#*:}.dsc" >/dev/null
  done
  ls "$WORK/src"
}
deb_src_dir() {
  local dir
  for dir in "$WORK/src/$1"-*/; do printf '%s\n' "${dir%/}"; return; done
}

# The stamp's lines for the sources fetched: src=<package>_<Debian version, epoch and all>.
deb_src_stamp() {
  local p
  for p in $(deb_src_packages); do echo "src=${p}_${VERSION[$p]}"; done
}

# ---- the versions built and the newest the archive offers (build-*-deps.sh --versions)
# deps_versions PLATFORM PREFIX [PACKAGE...]: for deps_versions_check (deps-versions.sh),
# a line for every source package (built: PREFIX's stamp; newest: in the Sources indexes
# of its suites) and for every PACKAGE of the system's (built: installed; newest: apt's
# candidate). With ADD_DEB_SRC=1 the suites not indexed are added (as for a build) and
# apt-get update brings every index up to date first.
deps_versions() {
  local platform=$1 prefix=$2 p built; shift 2
  deps_versions_index
  for p in $(deb_src_packages); do
    built=$(sed -n "s/^src=${p}_//p" "$prefix/.stamp" 2>/dev/null || true)
    echo "$platform $p source ${built:--} $(newest_in_suites "$p")"
  done
  for p; do
    dpkg-query -W -f="$platform \${source:Package} system:\${Package} \${Version} " "$p" 2>/dev/null ||
      printf '%s %s system:%s - ' "$platform" "$p" "$p"
    apt-cache policy "$p" | awk '$1 == "Candidate:" {c = $2} END {print (c == "" || c == "(none)") ? "-" : c}'
  done
  deb_src_cleanup
}

deps_versions_index() {
  local need
  [ "${ADD_DEB_SRC:-0}" = 1 ] || return 0
  deb_src_lock
  need=$(unindexed_suites)
  if [ -n "$need" ]; then
    DEB_SRC_ADDED=1
    on_exit deb_src_cleanup
    # shellcheck disable=SC2086
    deb_src_entry $need > "$DEB_SRC_EXTRA"
  fi
  apt-get update -qq >&2
}

# The Sources index files of SUITE..., one a line (apt-get indextargets names them by codename).
sources_indexes() {
  # shellcheck disable=SC2016  # apt's own $(FIELD) names, not the shell's
  apt-get indextargets --format '$(CODENAME) $(FILENAME)' 'Created-By: Sources' 2>/dev/null |
    awk -v want=" $* " 'index(want, " " $1 " ") {print $2}' | sort -u
}
unindexed_suites() {
  local suite
  for suite in $(for p in $(deb_src_packages); do suites_of "$p"; done | xargs -n1 | sort -u); do
    [ -n "$(sources_indexes "$suite")" ] || echo "$suite"
  done | xargs
}

# The newest version of source package PKG in the indexes of its suites; "-" when a suite
# has no index (its versions are unknown) or none lists PKG.
newest_in_suites() {
  local p=$1 suite file v newest=-
  for suite in $(suites_of "$p"); do
    file=$(sources_indexes "$suite" | head -1)
    if [ -z "$file" ] || [ ! -f "$file" ]; then echo -; return; fi
    while read -r v; do
      if [ "$newest" = - ] || dpkg --compare-versions "$v" gt "$newest"; then newest=$v; fi
    done < <(/usr/lib/apt/apt-helper cat-file "$file" |
             awk -v p="$p" '$1 == "Package:" {pkg = $2} $1 == "Version:" && pkg == p {print $2}')
  done
  echo "$newest"
}

# ---- the built prefix ------------------------------------------------------------
# Compiled file names (assert's __FILE__) name the sources' place in the scratch
# folder, which is new each run: as <package>-<version>/... the libraries stay the same.
deps_cflags() { printf '%s' "-ffile-prefix-map=$WORK/src/="; }

# curl built in $WORK/b-curl, installed into $STAGE and made relocatable, so that a
# CI cache can be restored at another path: curl's exported files name the absolute
# paths of the libraries it links.
curl_build() {
  cmake --build "$WORK/b-curl" -j "$JOBS" >"$WORK/curl-build.log"
  cmake --install "$WORK/b-curl" >>"$WORK/curl-build.log"
  local stage_re; stage_re=$(printf '%s' "$STAGE" | sed 's/[][\.*^$|]/\\&/g')
  sed -i "s|$stage_re/lib/|\${_IMPORT_PREFIX}/lib/|g" "$STAGE/lib/cmake/CURL/CURLTargets.cmake"
  sed -i "s|$stage_re|\${pcfiledir}/../..|g" "$STAGE"/lib/pkgconfig/*.pc
  if grep -rlF "$STAGE" "$STAGE/lib/cmake" "$STAGE/lib/pkgconfig"; then echo "absolute paths left" >&2; fi
}

# finish_prefix PREFIX LINE...: the total time since T_START, the step times kept in the
# prefix, and its stamp: script=$SCRIPT_HASH, the sources, then the LINEs; then the
# prefix is replaced.
finish_prefix() {
  local prefix=$1 t_end; shift
  t_end=$(date +%s.%N)
  awk -v a="$T_START" -v b="$t_end" 'BEGIN{printf "%-28s %6.1f s\n", "TOTAL", b-a}' | tee -a "$TIMES" >&2
  cp "$TIMES" "$STAGE/build-times.txt"
  local -a lines; mapfile -t lines < <(deb_src_stamp)
  prefix_publish "$prefix" "script=$SCRIPT_HASH" "${lines[@]}" "$@"
  cat "$prefix/.stamp" >&2
}
