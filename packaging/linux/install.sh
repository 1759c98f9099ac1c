#!/bin/sh
# Installs razuviz for the player who runs it, in the home folder, without root:
#   ~/.local/bin/razuviz                        the program
#   ~/.local/lib/razuviz/razuviz-watch          the agent the unit starts: reads the options,
#                                               starts razuviz, shows desktop notices
#   ~/.local/bin/razuviz-watch                  a link to it, for razuviz-watch --status
#   ~/.config/systemd/user/razuviz.service      the systemd user unit, enabled
#   ~/.config/razuviz/options                   the options (0600: it may hold a password)
#   ~/.local/state/razuviz/                     razuviz's record of finished runs
# ($XDG_CONFIG_HOME and $XDG_STATE_HOME stand for ~/.config and ~/.local/state
# when they are set.)
#
#   ./install.sh [--nickname NAME] [--save-root DIR]
#   ./install.sh --uninstall [--remove-options]
#
# Run it from the unpacked folder, which holds razuviz and razuviz-watch.
# -save-root is written only when --save-root is given: otherwise razuviz
# looks for the save folder at every start. Run again, it replaces the
# program, the agent and the unit and restarts the unit; the options
# file is the player's: only the lines of what it is given (--nickname,
# --save-root) change, the file before is kept as options.old, and a file
# razuviz-watch cannot read is left alone. --uninstall stops what runs and
# removes all of it but the options file and the record, which
# --remove-options removes too.

usage() {
  cat <<'EOF'
usage: ./install.sh [--nickname NAME] [--save-root DIR] [--allow-root]
       ./install.sh --uninstall [--remove-options] [--allow-root]

Installs razuviz for you alone: the program into ~/.local/bin, a systemd user
unit that runs it in watch mode from every log-in, and its options file
~/.config/razuviz/options. Without --nickname it asks for one on a terminal.
--save-root DIR names the game's save folder when razuviz does not find it
(otherwise razuviz looks for it at every start). Running it again updates the
installation; in the options file it changes only the lines of --nickname or
--save-root when given. --uninstall stops razuviz and removes what it
installed; the options file and the record of finished runs only with
--remove-options.
EOF
}

say() {
  printf '%s\n' "$*"
}

# Prints what was done to one file: "  installed  /home/ada/.local/bin/razuviz".
report() {
  printf '  %-10s %s\n' "$1" "$2"
}

die() {
  [ -z "$pending" ] || rm -f "$pending"
  printf 'install.sh: %s\n' "$*" >&2
  exit 1
}

usage_error() {
  printf 'install.sh: %s\n' "$*" >&2
  usage >&2
  exit 2
}

read_arguments() {
  mode=install nickname='' nickname_given='' save_root='' save_root_given=''
  remove_options='' allow_root=''
  while [ $# -gt 0 ]; do
    case $1 in
      --nickname | --save-root)
        [ $# -ge 2 ] || usage_error "$1 needs a value"
        set_value "${1#--}" "$2"
        shift ;;
      --nickname=* | --save-root=*)
        name=${1%%=*}
        set_value "${name#--}" "${1#*=}" ;;
      --uninstall) mode=uninstall ;;
      --remove-options) remove_options=1 ;;
      --allow-root) allow_root=1 ;;
      -h | --help)
        usage
        exit 0 ;;
      *) usage_error "unknown argument: $1" ;;
    esac
    shift
  done
  if [ "$mode" = install ] && [ -n "$remove_options" ]; then
    usage_error "--remove-options goes with --uninstall"
  fi
  if [ "$mode" = uninstall ] && [ -n "$nickname_given$save_root_given" ]; then
    usage_error "--uninstall takes no --nickname or --save-root"
  fi
  if [ -n "$save_root_given" ] && [ -z "$save_root" ]; then
    usage_error "--save-root needs a folder"
  fi
  # The options file holds no control characters: razuviz-watch refuses them.
  case $nickname$save_root in
    *[[:cntrl:]]*) usage_error "--nickname and --save-root take no control characters (line ends, tabs)" ;;
  esac
}

set_value() {
  case $1 in
    nickname) nickname=$2 nickname_given=1 ;;
    *) save_root=$2 save_root_given=1 ;;
  esac
}

set_paths() {
  case ${HOME:-} in
    /*) ;;
    *) die "HOME is not set to a folder: it says where to install" ;;
  esac
  # systemd refuses a command whose path holds these, so the unit would not load.
  case $HOME in
    *[\'\"\\[:cntrl:]]*) die "the path of your home folder, $HOME, holds a quote, a backslash or a control character, which systemd does not take in a unit's command" ;;
  esac
  config_home=${XDG_CONFIG_HOME:-$HOME/.config}
  bin_dir=$HOME/.local/bin
  lib_dir=$HOME/.local/lib/razuviz
  unit_dir=$config_home/systemd/user
  wants_dir=$unit_dir/default.target.wants
  options_dir=$config_home/razuviz
  program=$bin_dir/razuviz
  watch_script=$lib_dir/razuviz-watch
  unit_file=$unit_dir/razuviz.service
  unit_link=$wants_dir/razuviz.service
  options_file=$options_dir/options
  notices=$bin_dir/razuviz-notices
  watch_link=$bin_dir/razuviz-watch
  state_dir=${XDG_STATE_HOME:-$HOME/.local/state}/razuviz
}

refuse_root() {
  [ "$(id -u)" -ne 0 ] || [ -n "$allow_root" ] || die "this installs for the user who runs it, and that is root here (into $HOME). Run it as the player, without sudo; --allow-root if root is the player."
}

# Whether systemctl --user reaches a running user manager (not so in a test,
# nor over ssh without lingering): then the unit is reloaded and (re)started.
manager_reachable() {
  command -v systemctl >/dev/null 2>&1 && systemctl --user daemon-reload >/dev/null 2>&1
}

# Writes $1 (a temporary file beside $2) over $2 with mode $3; says what it did.
put_file() {
  chmod "$3" "$1" || die "cannot set the mode of $1"
  if [ ! -e "$2" ]; then
    verb=installed
  elif cmp -s "$1" "$2"; then
    verb=unchanged
  else
    verb=updated
  fi
  # A rename: the running razuviz keeps its old file, as cp over it would not.
  mv -f "$1" "$2" || die "cannot write $2"
  pending=''
  report "$verb" "$2"
}

copy_file() {
  mkdir -p "$(dirname "$3")" || die "cannot make the folder of $3"
  pending=$3.new.$$
  cp "$1" "$pending" || die "cannot copy $1 to $pending"
  put_file "$pending" "$3" "$2"
}

write_file() {
  mkdir -p "$(dirname "$2")" || die "cannot make the folder of $2"
  pending=$2.new.$$
  printf '%s' "$3" >"$pending" || die "cannot write $pending"
  put_file "$pending" "$2" "$1"
}

# The %q-quoted default of -save-root in razuviz -h ($usage_text), unquoted;
# empty when the listing has none or it holds an escape other than \" and \\
# (a control character, say), which this script does not decode.
default_save_root() {
  quoted=$(printf '%s\n' "$usage_text" | sed -n '/^  -save-root /{n;s/^.*(default "\(.*\)")$/\1/p;}')
  [ -n "$quoted" ] || return 0
  stripped=$(printf '%s' "$quoted" | sed 's/\\[\\"]//g')
  case $stripped in
    *\\* | *\"*) return 0 ;;
  esac
  printf '%s' "$quoted" | sed 's/\\\(["\\]\)/\1/g'
}

make_save_root_absolute() {
  case $save_root in
    /*) ;;
    *) save_root=$(pwd)/$save_root ;;
  esac
}

# Asks on a terminal; with none (a script, a pipe) the file gets no nickname.
choose_nickname() {
  [ -z "$nickname_given" ] || return 0
  if [ -t 0 ]; then
    printf 'Your nickname on the scoreboard (Enter for none): '
    IFS= read -r nickname || nickname=''
    case $nickname in
      *[[:cntrl:]]*) die "a nickname holds no control characters: run again" ;;
    esac
  else
    say "No terminal to ask for a nickname on: the options file gets none (run again with --nickname NAME to set one)."
  fi
}

# One word in single quotes, as razuviz-watch reads it back: ' becomes '\''.
quote_word() {
  rest=$1 quoted=''
  while :; do
    case $rest in
      *\'*)
        quoted=$quoted${rest%%\'*}"'\\''"
        rest=${rest#*\'} ;;
      *) break ;;
    esac
  done
  printf "'%s%s'" "$quoted" "$rest"
}

# The first line of the options files older versions wrote; they wrote
# -save-root with the folder razuviz found then, asked or not.
old_header="# razuviz's options, read by razuviz-watch when the user unit starts"

options_text() {
  cat <<'EOF_TEXT'
# razuviz's options: razuviz-watch reads them when the user unit starts
# "razuviz -watch"; after a change: systemctl --user restart razuviz
# Options as on a command line, on one or more lines (razuviz -h lists them).
# '...' keeps a value as it is; # starts a comment; nothing is expanded, so
# write full paths ($HOME and ~ do not work here). Without -save-root razuviz
# looks for the save folder at every start.
EOF_TEXT
  if [ -n "$nickname" ]; then
    option_line nickname
  else
    printf -- "# -nickname 'your name'\n"
  fi
  [ -z "$save_root_given" ] || option_line save-root
}

option_line() {
  case $1 in
    nickname) printf -- '-nickname %s\n' "$(quote_word "$nickname")" ;;
    *) printf -- '-save-root %s\n' "$(quote_word "$save_root")" ;;
  esac
}

# The places of -nickname and -save-root in the options file, as razuviz-watch
# reads it ("NAME FIRST-LINE LAST-LINE alone|shared"); fails with its message.
find_places() {
  places=$("$reader" --check-options nickname save-root 2>&1)
}

# Only the player may read the options: they may hold the endpoint's password.
secure() {
  [ -e "$2" ] || return 0
  mode=$(stat -c %a "$2") || die "cannot read the mode of $2"
  [ "$mode" != "$1" ] || return 0
  chmod "$1" "$2" || die "cannot set the mode of $2"
  report secured "$2 (its mode was $mode, now $1: only you can read it)"
}

install_options() {
  mkdir -p "$options_dir" || die "cannot make $options_dir"
  secure 700 "$options_dir"
  secure 600 "$options_file"
  secure 600 "$options_file.old"
  if [ ! -e "$options_file" ]; then
    write_file 600 "$options_file" "$(options_text)$newline"
    report '' "nickname: ${nickname:-(none)}"
  elif [ -n "$nickname_given$save_root_given" ]; then
    edit_options
  else
    report kept "$options_file (--nickname or --save-root changes their lines)"
    note_old_save_root
  fi
  show_save_root
}

# Refuses, before anything is installed, to change a file razuviz-watch cannot
# read, or a line that holds other options beside the one to change.
check_editable() {
  [ -e "$options_file" ] && [ -n "$nickname_given$save_root_given" ] || return 0
  find_places || die "$places$newline$options_file is left as it is: correct that line, then run install.sh again"
  for name in $(given_names); do
    shared=$(printf '%s\n' "$places" | awk -v name="$name" '$1 == name && $4 == "shared" { print $2; exit }')
    [ -z "$shared" ] || die "line $shared of $options_file holds -$name with other options: change it there by hand ($options_file is left as it is)"
  done
}

given_names() {
  [ -z "$nickname_given" ] || echo nickname
  [ -z "$save_root_given" ] || echo save-root
}

# Replaces the lines of each given option by one line, or adds it at the end.
edit_options() {
  find_places || die "$places"
  pending=$options_file.new.$$
  PLACES=$places GIVEN=$(given_names) NICKNAME_LINE=$(option_line nickname) SAVE_ROOT_LINE=$(option_line save-root) \
    awk -f /dev/stdin "$options_file" >"$pending" <<'AWK' || die "cannot write $pending"
BEGIN {
  lines["nickname"] = ENVIRON["NICKNAME_LINE"]
  lines["save-root"] = ENVIRON["SAVE_ROOT_LINE"]
  split(ENVIRON["GIVEN"], names, "\n")
  for (i in names) given[names[i]] = 1
  count = split(ENVIRON["PLACES"], rows, "\n")
  for (i = 1; i <= count; i++) {
    if (split(rows[i], field, " ") < 3 || !(field[1] in given)) continue
    for (l = field[2]; l <= field[3]; l++) skip[l] = 1
    if (!(field[1] in done)) { done[field[1]] = field[2]; at[field[2]] = field[1] }
  }
}
FNR in at { print lines[at[FNR]] }
!(FNR in skip) { print }
END { for (name in given) if (!(name in done)) print lines[name] }
AWK
  report_edits
  if cmp -s "$pending" "$options_file"; then
    rm -f "$pending"
    pending=''
    report unchanged "$options_file"
    return
  fi
  cp "$options_file" "$options_file.old" || die "cannot keep $options_file as $options_file.old"
  chmod 600 "$options_file.old" || die "cannot set the mode of $options_file.old"
  report saved "$options_file.old (the options before)"
  put_file "$pending" "$options_file" 600
}

report_edits() {
  for name in $(given_names); do
    first=$(printf '%s\n' "$places" | awk -v name="$name" '$1 == name { print $2; exit }')
    if [ -n "$first" ]; then
      report changed "line $first: $(option_line "$name")"
    else
      report added "$(option_line "$name") (a line at the end)"
    fi
  done
}

# An -save-root that an older install.sh wrote: kept, with a word on it.
note_old_save_root() {
  [ "$(head -n 1 "$options_file" 2>/dev/null)" = "$old_header" ] || return 0
  find_places || return 0
  line=$(printf '%s\n' "$places" | awk '$1 == "save-root" { print $2; exit }')
  [ -n "$line" ] || return 0
  report note "line $line, -save-root, was written by an older install.sh with the folder razuviz found then;"
  report '' "razuviz now looks for the save folder at every start: the line can be removed unless you chose that folder"
}

show_save_root() {
  if [ -n "$save_root_given" ]; then
    report '' "save folder: $save_root (--save-root)"
    [ -d "$save_root" ] || report '' "note: that folder does not exist yet; razuviz logs so on every pass until the game saves there"
    return
  fi
  # Kept options (an update) may name the folder themselves.
  if [ -e "$options_file" ] && find_places; then
    line=$(printf '%s\n' "$places" | awk '$1 == "save-root" { print $2; exit }')
    if [ -n "$line" ]; then
      report '' "save folder: the one -save-root names, on line $line of $options_file"
      return
    fi
  fi
  found=$(default_save_root)
  report '' "save folder: razuviz looks for it at every start; now it finds ${found:-the one razuviz -h shows}"
  [ -z "$found" ] || [ -d "$found" ] ||
    report '' "note: that folder does not exist yet (a library on a card that is not mounted?); razuviz looks again at its next start"
}

# A new install: razuviz-watch tells the player once the first upload worked.
mark_new_install() {
  { mkdir -p "$state_dir" && chmod 700 "$state_dir" && : >"$state_dir/just-installed"; } ||
    die "cannot make $state_dir/just-installed"
  report created "$state_dir/just-installed (the first upload is announced)"
}

# Reads the options as the unit will. Not by a start with a stand-in for
# razuviz: a start notes where razuviz's lines go, which --status reads.
check_options() {
  if ! problem=$("$watch_script" --check-options 2>&1); then
    say "$problem"
    say "The unit will not start razuviz until the options file is fixed; then: systemctl --user restart razuviz"
  fi
}

unit_text() {
  cat <<'EOF'
# razuviz in watch mode for one player, written by razuviz's install.sh.
# Options: ~/.config/razuviz/options (README.txt says how they are written).
# The log: journalctl --user -u razuviz; the state: ~/.local/bin/razuviz-watch --status
[Unit]
Description=Upload Brindlemoor runs to the scoring service (razuviz)

[Service]
Type=exec
# razuviz-watch reads the options file and shows desktop notices; it is told
# which razuviz to start.
ExecStart=%h/.local/lib/razuviz/razuviz-watch %h/.local/bin/razuviz
# Exit statuses 1 and 2 mean the options or the save folder need fixing (an
# options file razuviz-watch cannot read ends it with 2): starting again
# would not help. Anything else is retried.
Restart=on-failure
RestartSec=30s
RestartPreventExitStatus=1 2
# The stop's SIGTERM asks razuviz to stop: it closes its record and ends with
# 0, and razuviz-watch, between the unit and razuviz, with razuviz's status.
# 128+15 is a SIGTERM that came before razuviz listened for it: a stop too.
SuccessExitStatus=143

[Install]
WantedBy=default.target
EOF
}

# What systemctl --user enable does: the link in default.target.wants.
enable_unit() {
  if [ -L "$unit_link" ] && [ "$(readlink "$unit_link")" = "$unit_file" ]; then
    report enabled "$unit_link (already)"
    return
  fi
  mkdir -p "$wants_dir" || die "cannot make $wants_dir"
  rm -f "$unit_link"
  ln -s "$unit_file" "$unit_link" || die "cannot link $unit_link"
  report enabled "$unit_link -> $unit_file"
}

start_unit() {
  if ! manager_reachable; then
    say "systemd's user manager cannot be reached from here, so razuviz starts at your next log-in;"
    say "to start it now, in your desktop session: systemctl --user daemon-reload && systemctl --user restart razuviz"
    # A razuviz started earlier goes on with the options it was started with.
    running=$("$watch_script" --running "$program" "$watch_script" | tr '\n' ' ')
    [ -z "$running" ] ||
      say "razuviz already runs (process ${running% }) with the options it started with; the changes take effect when it starts again"
    return
  fi
  if systemctl --user restart razuviz.service; then
    report started "razuviz.service (systemctl --user restart razuviz)"
  else
    say "systemctl --user restart razuviz failed: see journalctl --user -u razuviz"
  fi
}

install_all() {
  for f in razuviz razuviz-watch; do
    [ -f "$source_dir/$f" ] || die "$source_dir/$f is missing: run install.sh from the unpacked razuviz folder"
  done
  # razuviz -h shows whether the program runs here at all, before anything is copied.
  usage_text=$("$source_dir/razuviz" -h 2>&1 >/dev/null) || die "$source_dir/razuviz -h failed: does it run on this system? $usage_text"
  [ -z "$save_root_given" ] || make_save_root_absolute
  check_editable
  [ -e "$options_file" ] || choose_nickname
  new_install=''
  [ -e "$program" ] || new_install=1
  say "Installing razuviz for $(id -un 2>/dev/null || echo you) in $HOME:"
  copy_file "$source_dir/razuviz" 755 "$program"
  # An older install's helper: razuviz-watch shows the notices itself now.
  [ ! -e "$notices" ] || remove_file "$notices"
  copy_file "$source_dir/razuviz-watch" 755 "$watch_script"
  link_watch
  install_options
  check_options
  [ -z "$new_install" ] || mark_new_install
  write_file 644 "$unit_file" "$(unit_text)$newline"
  enable_unit
  start_unit
  if [ -f /usr/lib/systemd/user/razuviz.service ]; then
    say "note: the razuviz package is installed too; this user unit takes the place of its unit for you."
  fi
  case ":$PATH:" in
    *":$bin_dir:"*) ;;
    *) say "note: $bin_dir is not on your PATH (the unit does not need it); most distributions add it at the next log-in." ;;
  esac
  say "The state: $watch_link --status. The log: journalctl --user -u razuviz. To remove: ./install.sh --uninstall"
}

link_watch() {
  if [ -L "$watch_link" ] && [ "$(readlink "$watch_link")" = "$watch_script" ]; then
    report unchanged "$watch_link -> $watch_script"
    return
  fi
  rm -f "$watch_link"
  ln -s "$watch_script" "$watch_link" || die "cannot link $watch_link"
  report linked "$watch_link -> $watch_script"
}

remove_file() {
  if [ -e "$1" ] || [ -L "$1" ]; then
    rm -f "$1" || die "cannot remove $1"
    report removed "$1"
  else
    report absent "$1"
  fi
}

# Ends this user's processes that run the installed razuviz or razuviz-watch
# (or an older install's razuviz-notices or start script), found by those
# files, and names each (razuviz-watch --end, which the package's removal runs
# for every user).
end_processes() {
  reader=$source_dir/razuviz-watch
  [ -f "$reader" ] || reader=$watch_script
  [ -f "$reader" ] || return 0
  "$reader" --end "$program" "$watch_script" | while read -r verb what; do
    report "$verb" "$what"
  done
}

uninstall_all() {
  say "Removing razuviz for $(id -un 2>/dev/null || echo you) from $HOME:"
  reachable=''
  if manager_reachable; then
    reachable=1
    systemctl --user stop razuviz.service 2>/dev/null && report stopped razuviz.service
  fi
  end_processes
  remove_file "$unit_link"
  remove_file "$unit_file"
  remove_file "$watch_link"
  remove_file "$watch_script"
  rmdir "$lib_dir" 2>/dev/null
  [ ! -e "$notices" ] || remove_file "$notices"
  remove_file "$program"
  if [ -n "$reachable" ]; then
    systemctl --user daemon-reload
    systemctl --user reset-failed razuviz.service 2>/dev/null
  fi
  if [ -n "$remove_options" ]; then
    remove_file "$options_file"
    [ ! -e "$options_file.old" ] || remove_file "$options_file.old"
    rmdir "$options_dir" 2>/dev/null
    remove_state
  else
    [ ! -e "$options_file" ] || report kept "$options_file (--uninstall --remove-options removes it)"
    [ ! -e "$options_file.old" ] ||
      report kept "$options_file.old (the options before install.sh last changed them; --remove-options removes it)"
    [ ! -e "$state_dir" ] || report kept "$state_dir (the record of finished runs; --remove-options removes it)"
  fi
  return 0
}

remove_state() {
  [ -e "$state_dir" ] || return 0
  rm -rf "$state_dir" || die "cannot remove $state_dir"
  report removed "$state_dir (the record of finished runs)"
}

newline='
'
pending=''
# Every file this script writes is the player's alone unless it says otherwise.
umask 077
source_dir=$(cd "$(dirname "$0")" && pwd) || die "cannot find the folder of $0"
reader=$source_dir/razuviz-watch
read_arguments "$@"
set_paths
refuse_root
if [ "$mode" = install ]; then
  install_all
else
  uninstall_all
fi
