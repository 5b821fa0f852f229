#!/bin/sh
# Finds and installs the distribution packages that a component of Quorvex Tools
# needs, with whatever package manager this system has.
#   pm.sh --check COMPONENT                  list the missing packages
#   pm.sh --install COMPONENT --logfile LOG  install them, logging to LOG
# Standard output carries package lists only, one package a line after a marker:
# "m NAME" for a package the component cannot do without, "o NAME" for one that it
# is better with; mandatory ones come first. --check lists what is missing;
# --install lists what is still missing after a failure, and the optional packages
# it could not install after a success.
# Exit status: 0 success, 123 another package manager is running, 124 no package
# manager found (the list then names everything the component needs), 2 bad usage
# or unknown component, 1 any other failure.

PM_BUSY=123
PM_NOT_DETECTED=124

# What the managers lock: files that they lock (fcntl or flock), and pid files that
# name the process holding them; colons separate the entries.
LOCK_FILES_apt=/var/lib/dpkg/lock-frontend:/var/lib/dpkg/lock:/var/lib/apt/lists/lock:/var/cache/apt/archives/lock
LOCK_FILES_rpm=/var/lib/rpm/.rpm.lock:/usr/lib/sysimage/rpm/.rpm.lock
PID_FILES_apt=""
PID_FILES_dnf=/var/lib/dnf/rpmdb_lock.pid:/var/cache/dnf/metadata_lock.pid:/var/cache/dnf/download_lock.pid
PID_FILES_yum=/var/run/yum.pid
PID_FILES_zypper=/run/zypp.pid:/var/run/zypp.pid

KERNEL_RELEASE=$(uname -r)
OS_RELEASE=/etc/os-release
[ -e "$OS_RELEASE" ] || OS_RELEASE=/usr/lib/os-release

set -f
log=""
tmp="" reasons=""
trap 'rm -f ${tmp:+"$tmp"} ${reasons:+"$reasons"}' EXIT

usage() {
  echo "usage: pm.sh --check COMPONENT | --install COMPONENT --logfile LOG" >&2
  exit 2
}

# log_append: standard input onto the end of the log, never through a link at its path.
log_append() { dd of="$log" oflag=append,nofollow conv=notrunc status=none 2>/dev/null; }

log() {
  [ -n "$log" ] || return 0
  printf '%s: pm.sh: %s\n' "$(date '+%Y-%m-%dT%T%z')" "$*" | log_append
}

have() { command -v "$1" >/dev/null 2>&1; }

# valid_name NAME: NAME can be handed to a package manager as one package.
valid_name() {
  case $1 in
    ''|[!A-Za-z0-9]*|*[!A-Za-z0-9.+_-]*) return 1 ;;
  esac
  return 0
}

# os_words: the ID and ID_LIKE words of os-release, the ones that look like ids.
os_words() {
  [ -r "$OS_RELEASE" ] || return 0
  sed -n -e 's/^ID=//p' -e 's/^ID_LIKE=//p' "$OS_RELEASE" | tr -d "\"'" | tr ' ' '\n' |
    grep -x '[a-z0-9._-]\{1,64\}'
}

# hinted_managers: the managers that os-release suggests, most likely first.
hinted_managers() {
  for word in $(os_words); do
    case $word in
      debian|ubuntu|raspbian|linuxmint|pop|elementary|kali|devuan) echo apt ;;
      fedora|rhel|centos|rocky|almalinux|ol|amzn|scientific) echo dnf; echo yum ;;
      suse|opensuse|opensuse-*|sles|sled|sle-micro) echo zypper ;;
    esac
  done
}

# manager_usable M: the tools that manager M needs are on PATH.
manager_usable() {
  case $1 in
    apt) have apt-get && have dpkg-query ;;
    dnf|yum|zypper) have "$1" && have rpm ;;
    *) return 1 ;;
  esac
}

detect_manager() {
  for m in $(hinted_managers) apt dnf yum zypper; do
    if manager_usable "$m"; then
      echo "$m"
      return 0
    fi
  done
  return 1
}

# family MANAGER: the naming of packages, for a manager or, without one, as
# os-release suggests.
family() {
  m=$1
  [ -n "$m" ] || m=$(hinted_managers | sed -n 1p)
  case $m in
    apt) echo deb ;;
    dnf|yum) echo rpm ;;
    zypper) echo suse ;;
    *) echo unknown ;;
  esac
}

# needed COMPONENT FAMILY: what the component needs, as "m NAME" and "o NAME" lines.
needed() {
  case $1 in
    gtools)
      # The tools build their kernel driver for the running kernel.
      case $2 in
        deb|unknown)
          printf 'm %s\n' gcc make "linux-headers-$KERNEL_RELEASE"
          printf 'o %s\n' dkms x11-xserver-utils ;;
        rpm)
          printf 'm %s\n' gcc make "kernel-devel-$KERNEL_RELEASE"
          printf 'o %s\n' dkms xrandr ;;
        suse)
          # SUSE names the headers by the kernel flavour, the last word of the
          # release, and keeps one package name for every kernel version.
          printf 'm %s\n' gcc make "$(suse_devel)-$(suse_devel_version)"
          printf 'o %s\n' dkms xrandr ;;
      esac ;;
  esac
}

# suse_devel, suse_devel_version: SUSE's header package for the running kernel and
# the version of it that matches: 5.14.21-150500.55.39 for 5.14.21-150500.55.39-default
# (the package's release has one more number, its build count).
suse_devel() { printf 'kernel-%s-devel\n' "${KERNEL_RELEASE##*-}"; }
suse_devel_version() { printf '%s\n' "${KERNEL_RELEASE%-*}"; }

# suse_devel_matches EDITION: EDITION (VERSION-RELEASE) of the header package is the
# running kernel's.
suse_devel_matches() {
  v=$(suse_devel_version)
  case $1 in "$v"|"$v".*) return 0 ;; esac
  return 1
}

installed() { # installed MANAGER NAME
  if [ "$1" = zypper ] && [ "$2" = "$(suse_devel)-$(suse_devel_version)" ]; then
    rpm -q --qf '%{VERSION}-%{RELEASE}\n' "$(suse_devel)" 2>/dev/null | while read -r edition; do
      suse_devel_matches "$edition" && echo yes
    done | grep -q yes
    return
  fi
  case $1 in
    apt)
      # shellcheck disable=SC2016 # the format is dpkg-query's, not the shell's
      answer=$(dpkg-query -W -f='${Status}' "$2" 2>/dev/null) || return 1
      case $answer in *" installed") return 0 ;; esac
      return 1 ;;
    *) rpm -q "$2" >/dev/null 2>&1 ;;
  esac
}

# missing MANAGER LIST: the lines of LIST whose packages are not installed.
missing() {
  printf '%s\n' "$2" | while read -r marker name; do
    [ -n "$name" ] || continue
    installed "$1" "$name" || printf '%s %s\n' "$marker" "$name"
  done
}

names() { # names MARKER LIST: the names on the lines of LIST with MARKER
  printf '%s\n' "$2" | sed -n "s/^$1 //p"
}

joined() { # joined LIST: the names of LIST on one line, for the log
  printf '%s\n' "$1" | sed -n 's/^[mo] //p' | tr '\n' ' ' | sed 's/ $//'
}

# lock_holder FILE: the process, other than this one, that holds a lock on FILE.
# The kernel's lock table names the locked file by inode number and by device
# numbers that are not the ones stat gives on every file system (btrfs subvolumes
# differ), so a lock on FILE's inode number counts only when the process holding it
# has FILE itself open; a lock without a process (an open file description lock)
# counts when any other process has FILE open.
lock_holder() {
  # shellcheck disable=SC2016 # the format is stat's, not the shell's
  id=$(stat -L -c '%d:%i' "$1" 2>/dev/null) || return 1
  ino=${id#*:}
  [ -r /proc/locks ] || return 1
  # Waiting locks have a "->" in front, which moves the fields by one.
  holders=$(awk -v ino="$ino" '{ f = ($2 == "->") ? 7 : 6; n = split($f, p, ":")
                                  if (n == 3 && p[3] == ino) print $(f - 1) }' /proc/locks | sort -u)
  for pid in $holders; do
    case $pid in
      "$$") continue ;;
      ''|*[!0-9]*|0) pattern='/proc/[0-9]*/fd/*' ;;
      *) pattern="/proc/$pid/fd/*" ;;
    esac
    set +f
    # shellcheck disable=SC2086 # the pattern is expanded on purpose
    set -- $pattern
    set -f
    [ -e "$1" ] || continue
    if stat -L -c '%d:%i' "$@" 2>/dev/null | grep -qx "$id"; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}

# busy MANAGER: another process holds one of MANAGER's locks; says which on stdout.
busy() {
  case $1 in
    apt) files=$LOCK_FILES_apt pids=$PID_FILES_apt ;;
    dnf) files=$LOCK_FILES_rpm pids=$PID_FILES_dnf ;;
    yum) files=$LOCK_FILES_rpm pids=$PID_FILES_yum ;;
    zypper) files=$LOCK_FILES_rpm pids=$PID_FILES_zypper ;;
  esac
  old_ifs=$IFS
  IFS=:
  for f in $files; do
    IFS=$old_ifs
    [ -e "$f" ] || continue
    if holder=$(lock_holder "$f"); then
      echo "$f is locked by process $holder"
      return 0
    fi
  done
  IFS=:
  for f in $pids; do
    IFS=$old_ifs
    [ -r "$f" ] || continue
    # Some managers end the number with a newline, some do not.
    pid=$(head -n 1 "$f" 2>/dev/null)
    case $pid in ''|*[!0-9]*) continue ;; esac
    if [ "$pid" != $$ ] && [ -d "/proc/$pid" ]; then
      echo "process $pid holds $f"
      return 0
    fi
  done
  IFS=$old_ifs
  return 1
}

# run_manager MANAGER install ARG... | run_manager apt refresh | run_manager zypper
# search NAME: install packages, refresh apt's package lists, or list the editions of
# a package; the manager's output goes to the log and stays in $tmp. Returns the
# manager's status, or PM_BUSY when another manager holds the system: looked at
# before the run, or said by the manager, which is told to give up at once instead
# of waiting where it can be.
run_manager() {
  m=$1 what=$2
  shift 2
  if reason=$(busy "$m"); then
    log "another package manager is running: $reason"
    return "$PM_BUSY"
  fi
  case $m:$what in
    # apt-get takes a name that it does not know for a regular expression (a
    # kernel release has dots) and installs whatever matches, unless told not to.
    apt:install) export DEBIAN_FRONTEND=noninteractive
         set -- apt-get install -y --no-install-recommends -o APT::Cmd::Pattern-Only=true \
           -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "$@" ;;
    apt:refresh) export DEBIAN_FRONTEND=noninteractive
         set -- apt-get update ;;
    dnf:install) set -- dnf install -y --setopt=install_weak_deps=False --setopt=exit_on_lock=True "$@" ;;
    yum:install) set -- yum install -y --setopt=exit_on_lock=True "$@" ;;
    zypper:install) set -- zypper --non-interactive install --no-recommends "$@" ;;
    zypper:search) set -- zypper --non-interactive --xmlout search --match-exact --details --type package "$@" ;;
  esac
  log "running: $*"
  # In the C locale, so that its answers can be read whatever the user's language.
  LC_ALL=C "$@" </dev/null >"$tmp" 2>&1
  status=$?
  if [ -n "$log" ]; then log_append <"$tmp"; fi
  log "exit status $status"
  case $m in
    apt) if grep -q 'Could not get lock\|Unable to acquire the dpkg frontend lock' "$tmp"; then
           log "another package manager is running: apt says so"
           return "$PM_BUSY"
         fi ;;
    dnf|yum) if [ "$status" = 200 ]; then # "exit_on_lock": another one holds its lock
           log "another package manager is running: $m says so"
           return "$PM_BUSY"
         fi ;;
    zypper) if [ "$status" = 7 ]; then # "locked by another process"
           log "another package manager is running: zypper says so"
           return "$PM_BUSY"
         fi ;;
  esac
  return "$status"
}

# note_reason NAME TEXT: why NAME could not be installed, for the log at the end.
note_reason() { printf '%s\t%s\n' "$1" "$2" >>"$reasons"; }

# reason NAME: the last reason noted for NAME.
reason() { awk -F '\t' -v n="$1" '$1 == n { r = $2 } END { print r }' "$reasons"; }

# why_line NAME: the manager's own line about NAME in its last output, or its last
# line.
why_line() {
  line=$(grep -F -- "$1" "$tmp" | tail -n 1)
  [ -n "$line" ] || line=$(grep -v '^[[:space:]]*$' "$tmp" | tail -n 1)
  printf '%s\n' "${line:-the manager said nothing}"
}

# manager_arg NAME: sets arg to what the manager is asked for to install NAME.
# Returns 1 (with the reason noted) when the repositories offer nothing for it,
# PM_BUSY when another manager holds the system.
manager_arg() {
  arg=$1
  [ "$m" = zypper ] && [ "$1" = "$(suse_devel)-$(suse_devel_version)" ] || return 0
  # The header package of the running kernel is one edition among many.
  run_manager zypper search "$(suse_devel)"
  st=$?
  [ "$st" = "$PM_BUSY" ] && return "$PM_BUSY"
  edition=$(sed -n 's/.*<solvable [^>]*edition="\([^"]*\)".*/\1/p' "$tmp" | while read -r e; do
    if suse_devel_matches "$e"; then echo "$e"; fi
  done | sed -n 1p)
  if [ -z "$edition" ]; then
    note_reason "$1" "the repositories have no $(suse_devel) of version $(suse_devel_version) (zypper search: status $st)"
    return 1
  fi
  arg="$(suse_devel)=$edition"
}

# attempt NAME...: one run of the manager for those of these packages that it can
# be asked for; the reason why each one still missing is noted. Returns the
# manager's status, PM_BUSY, or 1 when there was nothing to ask for.
attempt() {
  args="" asked=""
  for n; do
    manager_arg "$n"
    case $? in
      0) args="$args $arg" asked="$asked $n" ;;
      "$PM_BUSY") return "$PM_BUSY" ;;
    esac
  done
  [ -n "$args" ] || return 1
  # shellcheck disable=SC2086 # the names were checked one by one and globbing is off
  run_manager "$m" install $args
  st=$?
  [ "$st" = "$PM_BUSY" ] && return "$PM_BUSY"
  for n in $asked; do
    installed "$m" "$n" || note_reason "$n" "$(why_line "$n")"
  done
  return "$st"
}

give_up_busy() {
  log "another package manager is running; nothing more was tried"
  exit "$PM_BUSY"
}

do_install() { # do_install MANAGER LIST_OF_MISSING
  m=$1 want=$2
  { tmp=$(mktemp) && reasons=$(mktemp); } || { log "cannot create a temporary file"; exit 1; }
  mandatory=$(names m "$want")
  if [ -n "$mandatory" ]; then
    log "installing the mandatory packages: $(joined "$(printf '%s\n' "$want" | grep '^m ')")"
    # shellcheck disable=SC2086 # as above
    attempt $mandatory
    status=$?
    [ "$status" = "$PM_BUSY" ] && give_up_busy
    if [ "$m" = apt ] && [ -n "$(names m "$(missing "$m" "$want")")" ]; then
      # On a fresh system apt's package lists are often missing or stale and the
      # headers of the running kernel not yet known: refresh them once, try again.
      log "refreshing the package lists and trying again"
      run_manager apt refresh
      [ $? = "$PM_BUSY" ] && give_up_busy
      # shellcheck disable=SC2046 # one name a line; globbing is off
      attempt $(names m "$(missing "$m" "$want")")
      [ $? = "$PM_BUSY" ] && give_up_busy
    fi
    # One package that the repositories lack must cost no other: while more than
    # one is missing, each is tried on its own.
    left=$(names m "$(missing "$m" "$want")")
    if [ "$(printf '%s\n' "$left" | grep -c .)" -gt 1 ]; then
      for name in $left; do
        log "installing the mandatory package $name on its own"
        attempt "$name"
        [ $? = "$PM_BUSY" ] && give_up_busy
      done
    fi
  fi
  # Each optional package on its own, so that one the repositories lack costs no other.
  for name in $(names o "$want"); do
    log "installing the optional package $name"
    attempt "$name"
    [ $? = "$PM_BUSY" ] && give_up_busy
  done
  left=$(missing "$m" "$want")
  for name in $(names m "$left") $(names o "$left"); do
    log "could not install $name: $(reason "$name")"
  done
  if [ -n "$(names m "$left")" ]; then
    log "the mandatory packages could not all be installed; still missing: $(joined "$left")"
    printf '%s\n' "$left"
    exit 1
  fi
  if [ -n "$left" ]; then
    log "installed the mandatory packages; recommended but missing: $(joined "$left")"
    printf '%s\n' "$left"
  else
    log "all packages installed"
  fi
  exit 0
}

mode=""
case $1 in
  --check) [ $# -eq 2 ] || usage; mode=check ;;
  --install) { [ $# -eq 4 ] && [ "$3" = --logfile ]; } || usage; mode=install; log=$4 ;;
  *) usage ;;
esac
component=$2

list=$(needed "$component" unknown)
if [ -z "$list" ]; then
  printf 'pm.sh: unknown component: %s\n' "$component" >&2
  exit 2
fi

# Only a regular file of this user's (root's) is the log.
if [ -n "$log" ] && ! { : | log_append && [ -f "$log" ] && [ ! -L "$log" ] && [ -O "$log" ]; }; then
  printf 'pm.sh: cannot write the log file %s\n' "$log" >&2
  exit 1
fi

manager=$(detect_manager)
list=$(needed "$component" "$(family "$manager")")
# Names are made from what the system reports (the kernel release): each line must
# be a marker and one plain package name before any of it reaches a command.
while read -r marker name; do
  case $marker in m|o) ;; *) name="$marker $name" ;; esac
  if ! valid_name "$name"; then
    printf 'pm.sh: cannot make a package name for %s from: %s\n' "$component" "$name" >&2
    log "cannot make a package name for $component from: $name"
    exit 1
  fi
done <<EOF
$list
EOF

if [ -z "$manager" ]; then
  log "no package manager found; $component needs: $(joined "$list")"
  printf '%s\n' "$list"
  exit "$PM_NOT_DETECTED"
fi
log "package manager: $manager"

want=$(missing "$manager" "$list")
if [ "$mode" = check ]; then
  [ -z "$want" ] || printf '%s\n' "$want"
  exit 0
fi
if [ -z "$want" ]; then
  log "nothing to install for $component"
  exit 0
fi
do_install "$manager" "$want"
