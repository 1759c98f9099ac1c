# shellcheck shell=bash
# A library prefix that several jobs may build and use at once (a release beside a test
# run, two checkouts sharing ~/.cache/razuviz), sourced through deb-src.sh by
# build-win-deps.sh and build-linux-deps.sh, and by tests/deps_prefix_test.sh.
#
#   prefix_lock PREFIX         waits while another job builds PREFIX (and says so), then
#                              holds PREFIX.lock until this shell exits
#   prefix_current PREFIX LINE...   PREFIX/.stamp holds every LINE: nothing to build
#   prefix_begin PREFIX        WORK: a new scratch folder (never one of an earlier run, so
#                              no CMake cache of another checkout is read); STAGE: a new
#                              empty folder beside PREFIX that the build installs into
#   prefix_publish PREFIX LINE...   writes the stamp (the LINEs) into STAGE, names PREFIX
#                              where a text file names STAGE (curl-config), then renames
#                              STAGE into PREFIX's place and removes the old PREFIX
# A failed build leaves PREFIX as it was; STAGE goes on exit, WORK too unless KEEP_WORK=1.
# Env: DEPS_WORK (the folder for WORK, default: PREFIX's), DEPS_LOCK_WAIT (seconds to
# wait for the lock, default 3600), KEEP_WORK.

# on_exit CMD: runs CMD when the shell exits, after the CMDs registered before it. An
# interrupt or a kill ends the shell through exit, so the CMDs run then too.
EXIT_HOOKS=()
on_exit() {
  EXIT_HOOKS+=("$1")
  trap run_exit_hooks EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
run_exit_hooks() {
  local rc=$? hook
  for hook in "${EXIT_HOOKS[@]}"; do "$hook" "$rc" || true; done
}

# The prefix must be a real path: its siblings are globbed and removed below.
prefix_check() {
  case $1 in
    /?*) ;;
    *) echo "the prefix must be an absolute path, not '$1'" >&2; return 1 ;;
  esac
}

prefix_lock() {
  local prefix=$1 wait=${DEPS_LOCK_WAIT:-3600} t0
  prefix_check "$prefix" || return
  mkdir -p "$(dirname "$prefix")"
  # The lock file stays: removing it would let two jobs lock two different files.
  exec {PREFIX_LOCK_FD}>>"$prefix.lock"
  if ! flock -n "$PREFIX_LOCK_FD"; then
    echo "waiting for another build of $prefix to finish ($(cat "$prefix.lock" 2>/dev/null ||
          true); lock $prefix.lock, up to $wait s)" >&2
    t0=$SECONDS
    if ! flock -w "$wait" "$PREFIX_LOCK_FD"; then
      echo "gave up after $wait s: $prefix.lock is still held (DEPS_LOCK_WAIT)" >&2
      return 1
    fi
    echo "the other build of $prefix ended after $((SECONDS - t0)) s; going on" >&2
  fi
  printf 'pid %s on %s since %s\n' "$$" "$(hostname)" "$(date '+%F %T')" > "$prefix.lock"
}

prefix_current() {
  local prefix=$1 line; shift
  [ -f "$prefix/.stamp" ] || return 1
  for line; do grep -qxF -- "$line" "$prefix/.stamp" || return 1; done
}

prefix_begin() {
  local prefix=$1
  prefix_check "$prefix" || return
  # Left by a build that was killed; this job holds the lock, so none of them is live.
  rm -rf "$prefix".new.* "$prefix".old.*
  local work_dir=${DEPS_WORK:-$(dirname "$prefix")}
  mkdir -p "$work_dir"
  WORK=$(mktemp -d "$(realpath "$work_dir")/$(basename "$prefix").work.XXXXXX")
  STAGE=$(mktemp -d "$prefix.new.XXXXXX")
  chmod "$(umask -S)" "$STAGE"  # mktemp's 0700 would become the prefix's mode
  PREFIX_PUBLISHED=0
  on_exit prefix_cleanup
}

prefix_cleanup() {
  local rc=$1 log
  if [ "$PREFIX_PUBLISHED" != 1 ] && [ -n "${STAGE:-}" ]; then rm -rf "$STAGE"; fi
  [ -d "${WORK:-}" ] || return 0
  if [ "$rc" != 0 ]; then
    # The steps write their output to logs in WORK: show the newest before it goes.
    log=$(find "$WORK" -maxdepth 1 -name '*.log' -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
    if [ -n "$log" ]; then echo "--- the end of $log:" >&2; tail -n 30 "$log" >&2; fi
  fi
  if [ "${KEEP_WORK:-0}" = 1 ]; then echo "scratch folder kept: $WORK" >&2; else rm -rf "$WORK"; fi
}

prefix_publish() {
  local prefix=$1 old file; shift
  local stage_re prefix_sed
  stage_re=$(printf '%s' "$STAGE" | sed 's/[][\.*^$|]/\\&/g')
  prefix_sed=$(printf '%s' "$prefix" | sed 's/[\\&|]/\\&/g')
  { grep -rlIF -- "$STAGE" "$STAGE" || true; } | while IFS= read -r file; do
    sed -i "s|$stage_re|$prefix_sed|g" "$file"
  done
  printf '%s\n' "$@" > "$STAGE/.stamp"
  old=$(mktemp -d "$prefix.old.XXXXXX")
  prefix_swap "$prefix" "$STAGE" "$old/prefix" || { rm -rf "$old"; return 1; }
  PREFIX_PUBLISHED=1
  rm -rf "$old"
}

# prefix_swap PREFIX NEW ASIDE: two renames in one folder, so a reader finds the old
# prefix or the new one, never a half-written one. They run in one process (perl is
# in every Debian) to keep the moment without a prefix to microseconds; two mv would
# leave milliseconds. If NEW cannot move in, the old prefix moves back.
prefix_swap() {
  perl -e '
    my ($prefix, $new, $aside) = @ARGV;
    if (-e $prefix) { rename($prefix, $aside) or die "cannot move $prefix aside: $!\n"; }
    rename($new, $prefix) and exit 0;
    my $error = $!;
    rename($aside, $prefix) if -e $aside;
    die "cannot move $new to $prefix: $error\n";' "$@"
}
