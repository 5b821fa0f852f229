#!/bin/sh
# Finds and installs the distribution packages that a component of Quorvex Tools
# needs, with whatever package manager this system has.
#   pm.sh --check COMPONENT                  list the missing packages
#   pm.sh --install COMPONENT --logfile LOG [--lock-wait SECONDS]
#                                            install them, logging to LOG, waiting up
#                                            to SECONDS (default 0) for another
#                                            package manager to let go of its locks
# Standard output carries package lists only, one package a line after a marker:
# "m NAME" for a package the component cannot do without, "o NAME" for one that it
# is better with; mandatory ones come first. --check lists what is missing;
# --install lists what is still missing after a failure, and the optional packages
# it could not install after a success. After the list, --install may add one line
# "! STATE [WORD...]" that names what stood in the way (see the states below).
# Exit status: 0 success, 123 another package manager is running, 124 no package
# manager found (the list then names everything the component needs), 2 bad usage
# or unknown component, 1 any other failure.

PM_BUSY=123
PM_NOT_DETECTED=124

# The states, each found from the manager's own answers before anything is installed
# (apt's first transaction, which installs nothing when it fails, is one of those
# answers), the error also after a failed installation:
#   busy PID PROGRAM        another package manager holds the locks (status 123)
#   offline                 no package repository could be reached
#   kernel-newer RELEASE    the running kernel's headers are not on offer, and the
#                           newer kernel RELEASE is installed: restart into it
#   no-headers PACKAGE KERNEL
#                           the repositories have no PACKAGE, the running kernel
#                           KERNEL's headers
#   dpkg-interrupted        dpkg was interrupted: "dpkg --configure -a" first
#   untrusted-key REPOSITORY
#                           zypper does not trust the key the repository is signed
#                           with (it is never trusted on the user's behalf)
#   rpmdb-corrupt           the rpm database cannot be read: "rpm --rebuilddb" first
#   error TEXT              the manager's own first error line
STATE_TAG='!'

# Network timeouts of every run, in seconds: a dead or stalling mirror ends a run
# within a minute instead of the managers' own minutes of waits and retries.
NET_TIMEOUT=15
DNF_TIMEOUT=10
ZYPPER_REFRESH_BOUND=45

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
tmp="" reasons="" zypp_conf=""
trap 'rm -f ${tmp:+"$tmp"} ${reasons:+"$reasons"} ${zypp_conf:+"$zypp_conf"}' EXIT

usage() {
  echo "usage: pm.sh --check COMPONENT | --install COMPONENT --logfile LOG [--lock-wait SECONDS]" >&2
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
          printf 'm %s\n' gcc make "$(rpm_devel)"
          printf 'o %s\n' dkms xrandr ;;
        suse)
          # SUSE names the headers by the kernel flavour, the last word of the
          # release, and keeps one package name for every kernel version.
          printf 'm %s\n' gcc make "$(suse_devel)-$(suse_devel_version)"
          printf 'o %s\n' dkms xrandr ;;
      esac ;;
  esac
}

# rpm_devel: the name of the running kernel's header package on Fedora and its kin:
# the package that owns the kernel's modules names it (kernel-rt-core gives
# kernel-rt-devel), else the release's own suffix does (6.5.6-300.fc39.x86_64+debug
# gives kernel-debug-devel-6.5.6-300.fc39.x86_64). Whatever its name, the package
# provides "kernel-devel-uname-r = RELEASE", which is what the manager is asked for.
rpm_devel() {
  owner=$(rpm -qf --qf '%{NAME} %{VERSION}-%{RELEASE}.%{ARCH}\n' "/lib/modules/$KERNEL_RELEASE" 2>/dev/null |
    sed -n 1p)
  case $owner in
    kernel*' '*) name=${owner%% *} name=${name%-core} name=${name%-modules}
      printf '%s-devel-%s\n' "$name" "${owner#* }"
      return ;;
  esac
  case $KERNEL_RELEASE in
    *+*) printf 'kernel-%s-devel-%s\n' "${KERNEL_RELEASE##*+}" "${KERNEL_RELEASE%+*}" ;;
    *) printf 'kernel-devel-%s\n' "$KERNEL_RELEASE" ;;
  esac
}
RPM_DEVEL_PROVIDES="kernel-devel-uname-r = $KERNEL_RELEASE"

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
  if [ "$1" = dnf ] || [ "$1" = yum ]; then
    case $2 in kernel-*devel-*)
      # rpm takes no version in --whatprovides: the versions are compared here.
      rpm -q --qf '[%{PROVIDENAME} = %{PROVIDEVERSION}\n]' --whatprovides kernel-devel-uname-r 2>/dev/null |
        grep -Fxq -- "$RPM_DEVEL_PROVIDES" && return 0 ;;
    esac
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
  if [ "$1" = apt ]; then
    # One question to dpkg for the whole list: the installed ones, by name.
    # shellcheck disable=SC2016,SC2046 # dpkg-query's format; one name a word, globbing is off
    have=$(dpkg-query -W -f='${Package} ${Status}\n' $(printf '%s\n' "$2" | sed -n 's/^[mo] //p') 2>/dev/null |
      awk '$NF == "installed" { print $1 }')
    printf '%s\n' "$2" | while read -r marker name; do
      [ -n "$name" ] || continue
      printf '%s\n' "$have" | grep -Fxq -- "$name" || printf '%s %s\n' "$marker" "$name"
    done
    return
  fi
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
# counts when any other process has FILE open, and that process is named.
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
    # shellcheck disable=SC2016 # the format is stat's, not the shell's
    found=$(stat -L -c '%d:%i %n' "$@" 2>/dev/null | grep -F -- "$id /proc/" |
      sed -n 's|^[^ ]* /proc/\([0-9]*\)/fd/.*|\1|p' | grep -vx "$$" | sed -n 1p)
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
  done
  return 1
}

# program PID: the name of process PID as the kernel keeps it (/proc/PID/comm), the
# way apt and zypper name the holder of their locks.
program() {
  name=$(oneline "$(head -n 1 "/proc/$1/comm" 2>/dev/null)")
  printf '%s\n' "${name:-unknown}"
}

# oneline TEXT: TEXT fit for one line of the output: no control characters, at most
# 300 bytes.
oneline() { printf '%s' "$1" | tr '\t\n' '  ' | tr -d '\000-\037\177' | cut -c 1-300; }

# busy MANAGER: another process holds one of MANAGER's locks; says which on stdout,
# as "PID TEXT". A manager's pid file comes first: while it runs rpm, the manager
# is the one to name.
busy() {
  case $1 in
    apt) files=$LOCK_FILES_apt pids=$PID_FILES_apt ;;
    dnf) files=$LOCK_FILES_rpm pids=$PID_FILES_dnf ;;
    yum) files=$LOCK_FILES_rpm pids=$PID_FILES_yum ;;
    zypper) files=$LOCK_FILES_rpm pids=$PID_FILES_zypper ;;
  esac
  old_ifs=$IFS
  IFS=:
  for f in $pids; do
    IFS=$old_ifs
    [ -r "$f" ] || continue
    # Some managers end the number with a newline, some do not.
    pid=$(head -n 1 "$f" 2>/dev/null)
    case $pid in ''|*[!0-9]*) continue ;; esac
    if [ "$pid" != $$ ] && [ -d "/proc/$pid" ]; then
      echo "$pid process $pid ($(program "$pid")) holds $f"
      return 0
    fi
  done
  IFS=:
  for f in $files; do
    IFS=$old_ifs
    [ -e "$f" ] || continue
    if holder=$(lock_holder "$f"); then
      echo "$holder $f is locked by process $holder ($(program "$holder"))"
      return 0
    fi
  done
  IFS=$old_ifs
  return 1
}

# remaining: the seconds left of the wait for another manager's locks.
remaining() {
  r=$((deadline - $(date +%s)))
  [ "$r" -gt 0 ] || r=0
  echo "$r"
}

# wait_unlocked MANAGER: none of MANAGER's locks is held by another process, after a
# wait for that of up to the rest of the deadline. Otherwise holder_pid names the
# holder and the status is 1.
wait_unlocked() {
  waited=""
  while found=$(busy "$1"); do
    holder_pid=${found%% *}
    if [ "$(remaining)" = 0 ]; then
      log "another package manager is running: ${found#* }"
      return 1
    fi
    [ -n "$waited" ] || log "another package manager is running: ${found#* }; waiting up to $(remaining) s for it"
    waited=1
    sleep 1
  done
  [ -z "$waited" ] || log "the other package manager is done; going on"
  return 0
}

# zypper_conf: a copy of zypper's configuration with bounded network timeouts, for
# ZYPP_CONF; the system's own settings stay in force otherwise.
zypper_conf() {
  [ -z "$zypp_conf" ] || return 0
  zypp_conf=$(mktemp) || return 1
  { cat /etc/zypp/zypp.conf 2>/dev/null; echo; echo '[main]'
    echo "download.connect_timeout = $NET_TIMEOUT"
    echo "download.transfer_timeout = $((NET_TIMEOUT * 2))"
    echo "download.max_silent_tries = 0"; } >"$zypp_conf"
}

# run_manager MANAGER WHAT [ARG...]: one run of the manager, its output in the log and
# in $tmp. WHAT: install ARG... (packages); refresh (the repositories' metadata);
# repos (dnf: the enabled repositories); search NAME (zypper: the editions of NAME).
# Returns the manager's status, or PM_BUSY when another manager holds the system
# after the wait (holder_pid, holder_program name it): looked at before the run, or
# said by the manager, which is given the rest of the wait where it can wait itself
# and is told to give up at once where it cannot.
run_manager() {
  m=$1 what=$2
  shift 2
  [ "$m" != apt ] || export DEBIAN_FRONTEND=noninteractive
  case $m:$what in
    # apt waits for its locks itself (DPkg::Lock::Timeout) and names their holder:
    # they are looked at once, before its first run.
    apt:install|dnf:repos) ;;
    *) if ! wait_unlocked "$m"; then
         holder_program=$(program "$holder_pid")
         return "$PM_BUSY"
       fi ;;
  esac
  apt_net="-o Acquire::http::Timeout=$NET_TIMEOUT -o Acquire::https::Timeout=$NET_TIMEOUT -o Acquire::ftp::Timeout=$NET_TIMEOUT -o Acquire::Retries=0"
  # dnf tries a mirror four times before it gives up on it, and a package twice.
  dnf_net="--setopt=timeout=$DNF_TIMEOUT --setopt=minrate=1024 --setopt=retries=1"
  # shellcheck disable=SC2086 # the option lists, one word an option
  case $m:$what in
    # apt-get takes a name that it does not know for a regular expression (a
    # kernel release has dots) and installs whatever matches, unless told not to.
    apt:install) set -- apt-get install -y --no-install-recommends -o APT::Cmd::Pattern-Only=true \
           -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold $apt_net \
           -o DPkg::Lock::Timeout="$(remaining)" "$@" ;;
    apt:refresh) set -- apt-get update $apt_net -o DPkg::Lock::Timeout="$(remaining)" ;;
    dnf:install) set -- dnf install -y --setopt=install_weak_deps=False --setopt=strict=True \
           --setopt=exit_on_lock=True $dnf_net "$@" ;;
    dnf:refresh) set -- dnf makecache --setopt=exit_on_lock=True $dnf_net ;;
    dnf:repos) set -- dnf repolist --cacheonly -q --enabled ;;
    yum:install) set -- yum install -y --setopt=exit_on_lock=True "$@" ;;
    zypper:*) zypper_conf
         export ZYPP_CONF="$zypp_conf" ZYPP_LOCK_TIMEOUT
         ZYPP_LOCK_TIMEOUT=$(remaining)
         case $what in
           install) set -- zypper --non-interactive install --no-recommends "$@" ;;
           # zypper's connection timeout is its own (a minute, for each file it
           # tries): the refresh, which only reads metadata, is interrupted after
           # a bound of ours, as Ctrl-C would, and ended if it does not stop then
           # (zypper finishes the connection attempt first); the next refresh
           # starts over.
           refresh) set -- zypper --non-interactive refresh
                    if have timeout; then set -- timeout -k 5 -s INT "$ZYPPER_REFRESH_BOUND" "$@"; fi ;;
           search) set -- zypper --non-interactive --xmlout search --match-exact --details --type package "$@" ;;
         esac ;;
  esac
  log "running: $*"
  # A stop while the manager runs (the installer's cancel: SIGINT to the process
  # group, SIGTERM after a while) lets the manager end its own way; its output is
  # logged, then this script ends. apt runs dpkg in a session of its own, out of
  # the group's reach, and on SIGINT waits for it to finish what it does: apt is not
  # ended before, so that no dpkg is left running alone, holding the locks, once the
  # group has ended.
  stopped=""
  trap 'stopped=130' INT
  trap 'stopped=143' TERM
  # In the C locale, so that its answers can be read whatever the user's language.
  if [ "$m" = apt ]; then
    (trap '' TERM; LC_ALL=C exec "$@") </dev/null >"$tmp" 2>&1
  else
    LC_ALL=C "$@" </dev/null >"$tmp" 2>&1
  fi
  status=$?
  trap - INT TERM
  if [ -n "$log" ]; then log_append <"$tmp"; fi
  log "exit status $status"
  if [ -n "$stopped" ]; then
    log "stopped by a signal while $m ran"
    exit "$stopped"
  fi
  said=""
  case $m in
    apt) if grep -q 'Could not get lock\|Unable to acquire the dpkg frontend lock' "$tmp"; then
           said=$(sed -n 's/.*held by process \([0-9][0-9]*\).*/\1/p' "$tmp" | sed -n 1p)
           holder_program=$(sed -n 's/.*held by process [0-9][0-9]* (\([^)]*\)).*/\1/p' "$tmp" | sed -n 1p)
           said=${said:-unknown}
         fi ;;
    dnf|yum) [ "$status" = 200 ] && said=unknown ;; # "exit_on_lock": another one holds its lock
    zypper) if [ "$status" = 7 ]; then # "locked by another process"
           said=$(sed -n 's/.*with pid \([0-9][0-9]*\).*/\1/p' "$tmp" | sed -n 1p)
           holder_program=$(sed -n 's/.*with pid [0-9][0-9]* (\([^)]*\)).*/\1/p' "$tmp" | sed -n 1p)
           said=${said:-unknown}
         fi ;;
  esac
  if [ -n "$said" ]; then
    log "another package manager is running: $m says so"
    if [ "$said" = unknown ] && found=$(busy "$m"); then said=${found%% *}; fi
    holder_pid=$said
    [ -n "$holder_program" ] || holder_program=$(program "$holder_pid")
    return "$PM_BUSY"
  fi
  holder_program=""
  return "$status"
}

# error_line: the manager's own first error line in its last output.
error_line() {
  case $m in
    apt) pattern='^E: ' ;;
    dnf|yum) pattern='^Error:' ;;
    zypper) pattern='^Problem: \|^Error\|^No provider of\|not found\.$\|^Download (curl) error\|^Repository .* is invalid\|^Unexpected' ;;
    *) pattern='^Error' ;;
  esac
  grep -m 1 -- "$pattern" "$tmp"
}

# offline_said: the manager's last output says that it could not connect.
offline_said() {
  grep -qi 'could not connect\|connection failed\|cannot initiate the connection\|unable to connect\|could not resolve\|temporary failure resolving\|connection timed out\|network is unreachable\|no route to host\|connection refused\|curl error\|timeout was reached\|failed to connect\|couldn.t connect\|operation too slow\|timeout exceeded\|timed out' "$tmp"
}

# note_reason NAME TEXT: why NAME could not be installed, for the log at the end.
note_reason() { printf '%s\t%s\n' "$1" "$2" >>"$reasons"; }

# reason NAME: the last reason noted for NAME.
reason() { awk -F '\t' -v n="$1" '$1 == n { r = $2 } END { print r }' "$reasons"; }

# why_line NAME: the manager's own error line about NAME in its last output, else its
# first error line, else its last line about NAME, else its last line.
why_line() {
  line=$(error_line_about "$1")
  [ -n "$line" ] || line=$(error_line)
  [ -n "$line" ] || line=$(grep -F -- "$1" "$tmp" | tail -n 1)
  [ -n "$line" ] || line=$(grep -v '^[[:space:]]*$' "$tmp" | tail -n 1)
  printf '%s\n' "${line:-the manager said nothing}"
}
error_line_about() { error_line_all | grep -F -- "$1" | sed -n 1p; }
error_line_all() {
  save=$(error_line) || return 0
  case $m in
    apt) grep -- '^E: ' "$tmp" ;;
    dnf|yum) grep -- '^Error:' "$tmp" ;;
    *) printf '%s\n' "$save" ;;
  esac
}

# manager_arg NAME: sets arg to what the manager is asked for to install NAME: the
# headers as the probe found them on offer, any other package by its name.
manager_arg() {
  arg=$1
  if [ "$1" = "$headers" ] && [ -n "$headers_arg" ]; then arg=$headers_arg; fi
}

# attempt NAME...: one run of the manager for these packages; the reason why each one
# still missing is noted. Returns the manager's status, or PM_BUSY.
attempt() {
  asked="" tried=$*
  for n; do
    manager_arg "$n"
    asked="$asked
$arg"
  done
  old_ifs=$IFS
  IFS='
'
  # shellcheck disable=SC2086 # one argument a line; globbing is off
  set -- $asked
  IFS=$old_ifs
  run_manager "$m" install "$@"
  st=$?
  [ "$st" = "$PM_BUSY" ] && return "$PM_BUSY"
  [ -n "$first_error" ] || first_error=$(error_line)
  for n in $tried; do
    installed "$m" "$n" || note_reason "$n" "$(why_line "$n")"
  done
  return "$st"
}

# stop STATUS WHY STATE [WORD...]: ends the run before anything more is tried: each
# package still missing is logged with the reason noted for it or WHY, the list
# printed, and then the state line.
stop() {
  code=$1 why=$2
  shift 2
  log "$why"
  left=$(missing "$m" "$want")
  for name in $(names m "$left") $(names o "$left"); do
    r=$(reason "$name")
    log "could not install $name: ${r:-$why}"
  done
  [ -z "$left" ] || printf '%s\n' "$left"
  printf '%s %s\n' "$STATE_TAG" "$(oneline "$*")"
  exit "$code"
}

give_up_busy() {
  log "another package manager is running; nothing more was tried"
  printf '%s busy %s %s\n' "$STATE_TAG" "${holder_pid:-unknown}" "$(oneline "${holder_program:-unknown}")"
  exit "$PM_BUSY"
}

# newer_kernel: the newest kernel release that is installed (a package owns its
# modules) and newer than the running one; nothing when there is none.
newer_kernel() {
  set +f
  set -- /lib/modules/* /usr/lib/modules/*
  set -f
  for d; do
    [ -d "$d" ] || continue
    rel=${d##*/}
    [ "$rel" != "$KERNEL_RELEASE" ] || continue
    valid_name "$rel" || continue
    case $m in
      apt) dpkg-query -S "$d" >/dev/null 2>&1 || continue ;;
      *) rpm -qf "$d" >/dev/null 2>&1 || continue ;;
    esac
    printf '%s\n' "$rel"
  done | { cat; echo "$KERNEL_RELEASE"; } | sort -u -V | sed -n '$p' | grep -vx -- "$KERNEL_RELEASE"
}

# probe_sources: refreshes the repositories' metadata; stops the run when none of
# them could be reached, or when the manager cannot read them.
probe_sources() {
  case $m in
    apt) run_manager apt refresh ;;
    dnf) run_manager dnf refresh ;;
    zypper) run_manager zypper refresh ;;
    *) return 0 ;;
  esac
  st=$?
  [ "$st" = "$PM_BUSY" ] && give_up_busy
  case $m in
    apt)
      # apt-get ends with 0 also when every source failed: its lines say so.
      if grep -q '^Err:' "$tmp" && ! grep -q '^\(Hit\|Get\):' "$tmp"; then
        stop 1 "the package repositories cannot be reached: $(grep -m 1 -A 1 '^Err:' "$tmp" | tr '\n' ' ')" offline
      fi
      refresh_error=$(grep -m 1 '^E: ' "$tmp") ;;
    dnf)
      # Where repositories that cannot be read are skipped, dnf ends with 0 and says
      # which it ignored: when that is every one, none could be reached.
      ignored=$(sed -n 's/^Ignoring repositories: //p' "$tmp" | tr -d ',')
      if [ "$st" = 0 ] && [ -n "$ignored" ] && offline_said; then
        why=$(error_line)
        run_manager dnf repos
        all=yes
        repos=$(awk 'seen { print $1 } $1 == "repo" && $2 == "id" { seen = 1 }' "$tmp")
        for r in $repos; do
          case " $ignored " in *" $r "*) ;; *) all="" ;; esac
        done
        [ -z "$all" ] || stop 1 "the package repositories cannot be reached: $why" offline
      fi
      [ -z "$ignored" ] || refresh_error=$(grep -m 1 '^Error:' "$tmp")
      if [ "$st" != 0 ]; then
        offline_said && stop 1 "the package repositories cannot be reached: $(error_line)" offline
        e=$(error_line)
        stop 1 "the package manager cannot read its repositories: ${e:-status $st}" error "${e:-dnf makecache: status $st}"
      fi ;;
    zypper)
      if grep -q 'signing key received\|signed with an unknown key\|Signature verification failed\|is not trusted\|untrusted key\|NO_PUBKEY' "$tmp"; then
        # The repository that zypper skipped, or the one it was reading.
        repo=$(sed -n "s/^Skipping repository '\([^']*\)'.*/\1/p; s/^Repository '\([^']*\)' is invalid.*/\1/p" "$tmp" |
          sed -n 1p)
        [ -n "$repo" ] || repo=$(sed -n "s/.*Retrieving repository '\([^']*\)' metadata.*/\1/p" "$tmp" | sed -n '$p')
        stop 1 "zypper does not trust the key of the repository ${repo:-?}" untrusted-key "${repo:-unknown}"
      fi
      # timeout's statuses: the bound passed (124), and zypper had to be killed (137).
      if [ "$st" = 124 ] || [ "$st" = 137 ]; then
        stop 1 "the package repositories cannot be reached: zypper refresh did not end within $ZYPPER_REFRESH_BOUND s" offline
      fi
      if [ "$st" != 0 ]; then
        if offline_said && ! grep -q 'is up to date\|\[done\]' "$tmp"; then
          stop 1 "the package repositories cannot be reached: $(error_line)" offline
        fi
        refresh_error=$(error_line)
      fi ;;
  esac
  return 0
}

# probe_headers: whether the repositories offer the running kernel's headers, and
# under which name the manager is to be asked for them (headers_arg); stops the run
# when they do not.
probe_headers() {
  headers=$(printf '%s\n' "$want" | sed -n 's/^m \(linux-headers-.*\|kernel-.*devel-.*\)$/\1/p' | sed -n 1p)
  headers_arg=""
  [ -n "$headers" ] || return 0
  offer=yes
  case $m in
    apt) return 0 ;;
    # dnf is asked by what the headers provide; its transaction, strict, installs
    # nothing when no package does, and says so (see after_failure).
    dnf) headers_arg=$RPM_DEVEL_PROVIDES
         return 0 ;;
    zypper)
      # The header package of the running kernel is one edition among many.
      run_manager zypper search "$(suse_devel)"
      st=$?
      [ "$st" = "$PM_BUSY" ] && give_up_busy
      edition=$(sed -n 's/.*<solvable [^>]*edition="\([^"]*\)".*/\1/p' "$tmp" | while read -r e; do
        if suse_devel_matches "$e"; then echo "$e"; fi
      done | sed -n 1p)
      if [ -n "$edition" ]; then headers_arg="$(suse_devel)=$edition"; else
        offer=""
        note_reason "$headers" "the repositories have no $(suse_devel) of version $(suse_devel_version) (zypper search: status $st)"
      fi ;;
  esac
  [ -n "$offer" ] && return 0
  headers_unavailable
}

# headers_unavailable: stops the run, the running kernel's headers not being on offer:
# a restart into a newer kernel, or no headers at all.
headers_unavailable() {
  # What a manager that could not read its repositories does not offer says nothing
  # of the repositories.
  if [ -n "$refresh_error" ]; then
    stop 1 "the package manager cannot read its repositories: $refresh_error" error "$refresh_error"
  fi
  r=$(reason "$headers")
  [ -n "$r" ] || note_reason "$headers" "the repositories have no $headers"
  newer=$(newer_kernel)
  if [ -n "$newer" ]; then
    stop 1 "the headers of the running kernel $KERNEL_RELEASE are not on offer, and the newer kernel $newer is installed: restart into it" \
      kernel-newer "$newer"
  fi
  stop 1 "the repositories have no $headers, the headers of the running kernel $KERNEL_RELEASE" \
    no-headers "$headers" "$KERNEL_RELEASE"
}

# probe_state: what stands in the way of installing anything, from the managers' own
# answers; stops the run when something does. apt's and dnf's own transaction is a
# probe of its own: it installs nothing when dpkg was interrupted or a package is
# unknown, and says so (see after_failure).
probe_state() {
  case $m in
    dnf|yum|zypper)
      LC_ALL=C rpm -qa >/dev/null 2>"$tmp"
      if grep -q '^error:' "$tmp"; then
        log_append <"$tmp"
        stop 1 "the rpm database cannot be read: $(grep -m 1 '^error:' "$tmp")" rpmdb-corrupt
      fi ;;
  esac
  probe_sources
  probe_headers
}

# after_failure: what the last failed run says stands in the way of any further run.
after_failure() {
  if [ "$m" = apt ] && grep -q 'dpkg was interrupted' "$tmp"; then
    stop 1 "dpkg was interrupted: $(error_line)" dpkg-interrupted
  fi
  if { [ "$m" = apt ] && [ -n "$headers" ] &&
       grep -Fq -e "Unable to locate package $headers" -e "Package '$headers' has no installation candidate" "$tmp"; } ||
     { [ "$m" = dnf ] && [ -n "$headers" ] && grep -Fq -- "match for argument: $headers_arg" "$tmp"; }; then
    note_reason "$headers" "$(why_line "$headers")"
    headers_unavailable
  fi
  if offline_said; then
    e=$(error_line)
    stop 1 "the packages could not be downloaded: ${e:-the manager could not connect}" error "${e:-$(why_line "$headers")}"
  fi
}

do_install() { # do_install MANAGER LIST_OF_MISSING
  m=$1 want=$2
  { tmp=$(mktemp) && reasons=$(mktemp); } || { log "cannot create a temporary file"; exit 1; }
  first_error="" refresh_error="" headers="" headers_arg="" holder_pid="" holder_program=""
  probe_state
  # Everything in one run: each run of a manager pays its fixed cost again.
  log "installing: $(joined "$want")"
  # shellcheck disable=SC2046 # one name a line; globbing is off
  attempt $(names m "$want") $(names o "$want")
  status=$?
  [ "$status" = "$PM_BUSY" ] && give_up_busy
  if [ "$m" = dnf ] && [ -n "$headers" ] && grep -Fq -- "match for argument: $headers_arg" "$tmp"; then
    # Headers packages of old provide no release: asked for by name then.
    log "no package provides $headers_arg; asking for $headers by its name"
    headers_arg=$headers
    # shellcheck disable=SC2046 # as above
    attempt $(names m "$want") $(names o "$want")
    [ $? = "$PM_BUSY" ] && give_up_busy
  fi
  left=$(missing "$m" "$want")
  if [ -n "$left" ]; then
    after_failure
    # The mandatory packages on their own, then one package that the repositories
    # lack must cost no other: while more than one is missing, each is tried alone.
    if [ -n "$(names m "$left")" ] && [ -n "$(names o "$want")" ]; then
      log "installing the mandatory packages: $(joined "$(printf '%s\n' "$left" | grep '^m ')")"
      # shellcheck disable=SC2046 # as above
      attempt $(names m "$left")
      [ $? = "$PM_BUSY" ] && give_up_busy
    fi
    left=$(names m "$(missing "$m" "$want")")
    if [ "$(printf '%s\n' "$left" | grep -c .)" -gt 1 ]; then
      for name in $left; do
        log "installing the mandatory package $name on its own"
        attempt "$name"
        [ $? = "$PM_BUSY" ] && give_up_busy
      done
    fi
    for name in $(names o "$(missing "$m" "$want")"); do
      log "installing the optional package $name"
      attempt "$name"
      [ $? = "$PM_BUSY" ] && give_up_busy
    done
  fi
  left=$(missing "$m" "$want")
  for name in $(names m "$left") $(names o "$left"); do
    log "could not install $name: $(reason "$name")"
  done
  if [ -n "$(names m "$left")" ]; then
    log "the mandatory packages could not all be installed; still missing: $(joined "$left")"
    printf '%s\n' "$left"
    [ -z "$first_error" ] || printf '%s error %s\n' "$STATE_TAG" "$(oneline "$first_error")"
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

mode="" lock_wait=0
case $1 in
  --check) [ $# -eq 2 ] || usage; mode=check ;;
  --install) { { [ $# -eq 4 ] || [ $# -eq 6 ]; } && [ "$3" = --logfile ]; } || usage
    if [ $# -eq 6 ]; then
      [ "$5" = --lock-wait ] || usage
      case $6 in ''|*[!0-9]*) usage ;; esac
      lock_wait=$6
    fi
    mode=install; log=$4 ;;
  *) usage ;;
esac
deadline=$(($(date +%s) + lock_wait))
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
