# shellcheck shell=bash
# Whether the libraries a release links statically are the newest the archive offers,
# sourced by deb-src.sh (build-*-deps.sh --versions collects the lines), by release.sh
# and by tests/release_test.py.
#
#   deps_versions_check < LINES   LINES: "platform library kind built newest"; kind is
#                                 "source" (built from the Debian source package `library`)
#                                 or "system:<package>" (Debian's static library of that
#                                 package); newest "-" when the archive lists none.
#                                 Prints a table and what to do for each library that is
#                                 behind; false when one is behind or unknown.
# A version is older by Debian's order (dpkg --compare-versions): 1:1.2 is newer than 9.9,
# 3.5.10 newer than 3.5.9, 1.0~rc1 older than 1.0.

deps_version_state() {  # deps_version_state BUILT NEWEST: "up to date", "behind", "unknown"
  if [ "$2" = - ] || [ "$1" = - ]; then echo unknown
  elif dpkg --compare-versions "$1" lt "$2"; then echo behind
  else echo "up to date"
  fi
}

deps_version_hint() {  # deps_version_hint PLATFORM LIBRARY KIND BUILT NEWEST
  local script=scripts/build-linux-deps.sh
  [ "$1" = windows ] && script=scripts/build-win-deps.sh
  case $3 in
    system:*)
      echo "  $2: apt-get install ${3#system:} (then $script builds the prefix again)" ;;
    *)
      if [ "$5" = - ] || [ "$4" = - ]; then
        echo "  $2: no version to compare: is the suite of its line in $script indexed?"
      elif [ "$(deps_upstream "$4")" = "$(deps_upstream "$5")" ]; then
        echo "  $2: the prefix is older than the archive: remove its .stamp, $script builds it again"
      else
        echo "  $2: move the $2 line of SOURCES in $script on to $(deps_upstream "$5")"
      fi ;;
  esac
}

deps_upstream() { local v=${1#*:}; printf '%s\n' "${v%-*}"; }  # no epoch, no Debian revision

deps_versions_check() {
  local platform library kind built newest state behind=0
  local -a hints=()
  printf '%-8s %-9s %-30s %-32s %s\n' platform library built "newest in the archive" state
  while read -r platform library kind built newest; do
    [ -n "$platform" ] || continue
    state=$(deps_version_state "$built" "$newest")
    printf '%-8s %-9s %-30s %-32s %s\n' "$platform" "$library" "$built" "$newest" "$state"
    if [ "$state" != "up to date" ]; then
      behind=1
      hints+=("$(deps_version_hint "$platform" "$library" "$kind" "$built" "$newest")")
    fi
  done
  ((behind)) || return 0
  printf '%s\n' "${hints[@]}"
  return 1
}
