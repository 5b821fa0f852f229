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

# Tests pin these; the real values are the defaults. The lock lists are separated
# by colons: files that a package manager locks (fcntl or flock), and pid files
# that name the process holding a manager.
KERNEL_RELEASE=${QVX_KERNEL_RELEASE:-$(uname -r)}
OS_RELEASE=${QVX_OS_RELEASE:-}
if [ -z "$OS_RELEASE" ]; then
  OS_RELEASE=/etc/os-release
  [ -e "$OS_RELEASE" ] || OS_RELEASE=/usr/lib/os-release
fi
LOCK_FILES_apt=/var/lib/dpkg/lock-frontend:/var/lib/dpkg/lock:/var/lib/apt/lists/lock:/var/cache/apt/archives/lock
LOCK_FILES_rpm=/var/lib/rpm/.rpm.lock:/usr/lib/sysimage/rpm/.rpm.lock
PID_FILES_apt=""
PID_FILES_dnf=/var/cache/dnf/rpmdb_lock.pid:/var/cache/dnf/metadata_lock.pid:/var/cache/dnf/download_lock.pid
PID_FILES_yum=/var/run/yum.pid
PID_FILES_zypper=/run/zypp.pid:/var/run/zypp.pid

set -f
log=""
tmp=""
trap '[ -n "$tmp" ] && rm -f "$tmp"' EXIT

usage() {
  echo "usage: pm.sh --check COMPONENT | --install COMPONENT --logfile LOG" >&2
  exit 2
}

log() {
  [ -n "$log" ] || return 0
  printf '%s: pm.sh: %s\n' "$(date '+%Y-%m-%dT%T%z')" "$*" >>"$log"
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
          # SUSE names the headers by the kernel flavour, the last word of the release.
          printf 'm %s\n' gcc make "kernel-${KERNEL_RELEASE##*-}-devel"
          printf 'o %s\n' dkms xrandr ;;
      esac ;;
  esac
}

installed() { # installed MANAGER NAME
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

# lock_id FILE: the device and inode of FILE as the kernel's lock table shows them.
lock_id() {
  # shellcheck disable=SC2046 # two numbers, split on purpose
  set -- $(stat -L -c '%d %i' "$1" 2>/dev/null)
  [ $# -eq 2 ] || return 1
  printf '%02x:%02x:%s\n' $((($1 >> 8) & 0xfff)) $((($1 & 0xff) | (($1 >> 12) & 0xfff00))) "$2"
}

# busy MANAGER: another process holds one of MANAGER's locks; says which on stdout.
busy() {
  case $1 in
    apt) files=${QVX_LOCK_FILES-$LOCK_FILES_apt} pids=${QVX_PID_FILES-$PID_FILES_apt} ;;
    dnf) files=${QVX_LOCK_FILES-$LOCK_FILES_rpm} pids=${QVX_PID_FILES-$PID_FILES_dnf} ;;
    yum) files=${QVX_LOCK_FILES-$LOCK_FILES_rpm} pids=${QVX_PID_FILES-$PID_FILES_yum} ;;
    zypper) files=${QVX_LOCK_FILES-$LOCK_FILES_rpm} pids=${QVX_PID_FILES-$PID_FILES_zypper} ;;
  esac
  old_ifs=$IFS
  IFS=:
  for f in $files; do
    IFS=$old_ifs
    [ -e "$f" ] || continue
    id=$(lock_id "$f") || continue
    # Package managers lock with fcntl, which "flock -n" cannot see; the kernel's
    # table lists both kinds. The id is the sixth field, or the seventh on the
    # lines of waiters, which have a "->" in front.
    if awk -v id="$id" '$6 == id || $7 == id { found = 1 } END { exit !found }' /proc/locks; then
      echo "$f is locked"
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

# run_manager MANAGER install NAME... | run_manager apt refresh: install the packages
# or refresh apt's package lists; the manager's output goes to the log. Returns its
# status, or PM_BUSY when it says another one holds its lock.
run_manager() {
  m=$1 what=$2
  shift 2
  case $m:$what in
    apt:install) export DEBIAN_FRONTEND=noninteractive
         set -- apt-get install -y \
           -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "$@" ;;
    apt:refresh) export DEBIAN_FRONTEND=noninteractive
         set -- apt-get update ;;
    dnf:install|yum:install) set -- "$m" install -y "$@" ;;
    zypper:install) set -- zypper --non-interactive install "$@" ;;
  esac
  log "running: $*"
  # In the C locale, so that its answers can be read whatever the user's language.
  LC_ALL=C "$@" </dev/null >"$tmp" 2>&1
  status=$?
  if [ -n "$log" ]; then cat "$tmp" >>"$log"; fi
  log "exit status $status"
  case $m in
    apt) grep -q 'Could not get lock\|Unable to acquire the dpkg frontend lock' "$tmp" && return "$PM_BUSY" ;;
    zypper) [ "$status" = 7 ] && return "$PM_BUSY" ;; # zypper's "locked by another process"
  esac
  return "$status"
}

do_install() { # do_install MANAGER LIST_OF_MISSING
  m=$1 want=$2
  reason=$(busy "$m") && {
    log "another package manager is running: $reason"
    exit "$PM_BUSY"
  }
  tmp=$(mktemp) || { log "cannot create a temporary file"; exit 1; }
  mandatory=$(names m "$want")
  if [ -n "$mandatory" ]; then
    log "installing the mandatory packages: $(joined "$(printf '%s\n' "$want" | grep '^m ')")"
    # shellcheck disable=SC2086 # the names were checked one by one and globbing is off
    run_manager "$m" install $mandatory
    status=$?
    if [ "$m" = apt ] && [ "$status" != 0 ] && [ "$status" != "$PM_BUSY" ]; then
      # On a fresh system apt's package lists are often missing or stale and the
      # headers of the running kernel not yet known: refresh them once, try again.
      log "refreshing the package lists and trying again"
      run_manager apt refresh
      status=$?
      if [ "$status" != "$PM_BUSY" ]; then
        # shellcheck disable=SC2086 # as above
        run_manager "$m" install $mandatory
        status=$?
      fi
    fi
    if [ "$status" = "$PM_BUSY" ]; then
      log "another package manager is running"
      exit "$PM_BUSY"
    fi
    # Whatever the manager's status, what counts is what is installed now.
    left=$(missing "$m" "$want")
    if [ -n "$(names m "$left")" ]; then
      log "the mandatory packages could not be installed; still missing: $(joined "$left")"
      printf '%s\n' "$left"
      exit 1
    fi
  fi
  # Each optional package on its own, so that one the repositories lack costs no other.
  for name in $(names o "$want"); do
    log "installing the optional package $name"
    run_manager "$m" install "$name"
  done
  left=$(missing "$m" "$want")
  if [ -n "$(names m "$left")" ]; then
    log "these packages are still missing: $(joined "$left")"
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

if [ -n "$log" ] && ! (: >>"$log") 2>/dev/null; then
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
