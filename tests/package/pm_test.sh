# Tests of installer/pm.sh with stand-in package managers, fixture os-release files
# and locks held by helper processes.
. "$(dirname "$0")/testlib.sh"
enter_sandbox "$@"

script=$SRC/package/installer/pm.sh

# The script reads the machine's own os-release and lock and pid files: in this
# private mount namespace they are replaced by the test's, and uname by a stand-in.
[ -n "${QVX_SANDBOX_STATE:-}" ] || { echo "refusing to mount outside the sandbox" >&2; exit 1; }
for d in /var/lib /var/cache /run; do
  mount -t tmpfs tmpfs "$d" || { echo "cannot make $d private" >&2; exit 1; }
done
: >"$T/os-release"
mount --bind "$T/os-release" /etc/os-release || { echo "cannot replace /etc/os-release" >&2; exit 1; }
fake_uname

# The stand-in for every package manager and query tool; what it is follows from
# its name. It answers from $FAKE_DIR/db (the installed packages), keeps the
# packages in $FAKE_DIR/removed in the "config files only" state, fails a whole
# installation that includes a package named in $FAKE_DIR/fail, or any
# installation while $FAKE_DIR/stale says apt's lists need an update, offers the
# editions in $FAKE_DIR/editions to zypper's search, says another
# process holds its lock when $FAKE_DIR/busy exists, and records every call, one
# bracketed word per argument, in $FAKE_DIR/calls.
cat >"$T/fake-pm" <<'EOF'
#!/bin/sh
me=${0##*/}
{
  printf '%s' "$me"
  for a; do printf ' [%s]' "$a"; done
  [ "$me" = apt-get ] && printf ' DEBIAN_FRONTEND=%s' "${DEBIAN_FRONTEND-}"
  case $me in dpkg-query|rpm) ;; *) printf ' LC_ALL=%s' "${LC_ALL-}" ;; esac
  echo
} >>"$FAKE_DIR/calls"
listed() { grep -Fxq -- "$1" "$FAKE_DIR/$2" 2>/dev/null; }
case $me in
  dpkg-query)
    if [ "$1" = -W ] && [ "$2" = '-f=${Package} ${Status}\n' ]; then
      shift 2
      st=0
      for n; do
        if listed "$n" db; then echo "$n install ok installed"
        elif listed "$n" removed; then echo "$n deinstall ok config-files"
        else echo "dpkg-query: no packages found matching $n" >&2; st=1; fi
      done
      exit "$st"
    fi
    [ $# = 3 ] && [ "$1" = -W ] && [ "$2" = '-f=${Status}' ] || { echo "fake: unexpected call" >&2; exit 2; }
    if listed "$3" db; then printf 'install ok installed'; exit 0; fi
    if listed "$3" removed; then printf 'deinstall ok config-files'; exit 0; fi
    echo "dpkg-query: no packages found matching $3" >&2
    exit 1 ;;
  rpm)
    if [ "$*" = -qa ]; then
      [ -e "$FAKE_DIR/rpmdb-corrupt" ] || exit 0
      echo "error: sqlite failure: CREATE TABLE: database disk image is malformed" >&2
      exit 1
    fi
    if [ $# -ge 4 ] && [ "$1" = -q ] && [ "$2" = --qf ] && [ "$3" = '%{NAME}\n' ]; then
      # The names of the installed ones among several, as rpm answers: its status
      # the count of those that are not.
      shift 3
      st=0
      for n; do
        if listed "$n" db; then echo "$n"; else echo "package $n is not installed"; st=$((st + 1)); fi
      done
      exit "$st"
    fi
    if [ $# = 4 ] && [ "$1" = -q ] && [ "$2" = --qf ]; then
      # The editions of a package (several may be installed), from db lines NAME=EDITION.
      found=$(sed -n "s/^$4=//p" "$FAKE_DIR/db" 2>/dev/null)
      if [ -n "$found" ]; then echo "$found"; exit 0; fi
      echo "package $4 is not installed"
      exit 1
    fi
    if [ $# = 5 ] && [ "$1" = -q ] && [ "$2" = --qf ] && [ "$4" = --whatprovides ]; then
      grep -F -- "$5 = " "$FAKE_DIR/db" && exit 0
      echo "no package provides $5"
      exit 1
    fi
    [ $# = 2 ] && [ "$1" = -q ] || { echo "fake: unexpected call" >&2; exit 2; }
    if listed "$2" db; then echo "$2-1.0-1.x86_64"; exit 0; fi
    echo "package $2 is not installed"
    exit 1 ;;
esac
case $me in
  apt-get) busy=100 failed=100 ;;
  zypper) busy=7 failed=104 ;;
  *) busy="" failed=1 ;;
esac
if [ "$me" = apt-get ] && [ "$1" = install ] && [ -e "$FAKE_DIR/interrupted" ]; then
  echo "E: dpkg was interrupted, you must manually run 'dpkg --configure -a' to correct the problem."
  exit 100
fi
if [ "$me" = apt-get ] && [ "$1" = install ] && [ -e "$FAKE_DIR/offline" ]; then
  echo "E: Failed to fetch http://deb.example/debian/pool/main/m/make/make_1.0_all.deb  Could not connect to deb.example:80 (192.0.2.1), connection timed out"
  exit 100
fi
if [ "$me" = apt-get ] && [ "$1" = update ]; then
  if [ -e "$FAKE_DIR/offline" ]; then
    echo "Err:1 http://deb.example/debian bookworm InRelease"
    echo "  Could not connect to deb.example:80 (192.0.2.1), connection timed out"
    echo "W: Failed to fetch http://deb.example/debian/dists/bookworm/InRelease  Could not connect"
    exit 0
  fi
  rm -f "$FAKE_DIR/stale"
  echo "Hit:1 http://deb.example/debian bookworm InRelease"
  echo "Reading package lists... Done"
  exit 0
fi
if [ "$me" = apt-cache ] && [ "$1" = policy ]; then
  echo "$2:"
  echo "  Installed: (none)"
  if listed "$2" fail || [ -e "$FAKE_DIR/stale" ]; then echo "  Candidate: (none)"; else echo "  Candidate: 1.0"; fi
  exit 0
fi
case $me:$1 in
  dnf:makecache|zypper:--non-interactive) [ "$2" = refresh ] && exit 0 ;;
esac
if [ "$me" = dnf ] && [ "$1" = repoquery ]; then
  eval "name=\${$#}"
  # What the headers provide stands for their name.
  # shellcheck disable=SC2154 # set by the eval above
  case $name in "kernel-devel-uname-r = "*) name=kernel-devel-${name#kernel-devel-uname-r = } ;; esac
  listed "$name" fail || echo "offered: $name"
  exit 0
fi
if [ -e "$FAKE_DIR/busy" ] && [ -n "$busy" ]; then
  [ "$me" = apt-get ] && echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  [ "$me" = zypper ] && echo "System management is locked by the application with pid 4343 (packagekitd)."
  exit "$busy"
fi
if [ "$me" = zypper ] && case " $* " in *" search "*) ;; *) false ;; esac; then
  # The editions on offer, from $FAKE_DIR/editions, as zypper's XML lists them.
  eval "name=\${$#}"
  while read -r e; do
    printf '<solvable status="not-installed" name="%s" kind="package" edition="%s" arch="x86_64" repository="fake"/>\n' \
      "$name" "$e"
  done <"$FAKE_DIR/editions"
  exit 0
fi
# The package names: the words after "install" that are not options.
seen=0 skip=0 names="" download_only=""
for a; do
  if [ "$skip" = 1 ]; then skip=0; continue; fi
  case $seen:$a in
    0:install) seen=1 ;;
    1:-o) skip=1 ;;
    1:--download-only) download_only=1 ;;
    1:-*|0:*) ;;
    1:*) names="$names
$a" ;;
  esac
done
IFS='
'
for n in $names; do
  # What the headers provide stands for their name.
  case $n in "kernel-devel-uname-r = "*) asked=kernel-devel-${n#kernel-devel-uname-r = } ;; *) asked=$n ;; esac
  if listed "$asked" fail || [ -e "$FAKE_DIR/stale" ]; then
    if [ "$me" = apt-get ]; then echo "E: Unable to locate package $n"; else
      echo "No match for argument: $n"; echo "Error: Unable to find a match: $n"; fi
    exit "$failed"
  fi
done
# A download installs nothing.
[ -z "$download_only" ] || exit 0
for n in $names; do
  echo "$n" >>"$FAKE_DIR/db"
  echo "Setting up $n"
done
exit 0
EOF
chmod 755 "$T/fake-pm"

lc=' LC_ALL=C'
fe=" DEBIAN_FRONTEND=noninteractive$lc"
net='[-o] [Acquire::http::Timeout=15] [-o] [Acquire::https::Timeout=15] [-o] [Acquire::ftp::Timeout=15] [-o] [Acquire::Retries=0]'
aptin="apt-get [install] [-y] [--no-install-recommends] [-o] [APT::Cmd::Pattern-Only=true] [-o] [Dpkg::Options::=--force-confdef] [-o] [Dpkg::Options::=--force-confold] $net [-o] [DPkg::Lock::Timeout=0]"
dnfnet='[--setopt=timeout=10] [--setopt=minrate=1024] [--setopt=retries=1]'
dnfin="dnf [install] [-y] [--setopt=install_weak_deps=False] [--setopt=strict=True] [--setopt=exit_on_lock=True] $dnfnet"
yumin='yum [install] [-y] [--setopt=exit_on_lock=True]'
zydl='zypper [--non-interactive] [--no-refresh] [install] [--no-recommends] [--download-only]'
zyin='zypper [--non-interactive] [--no-refresh] [install] [--no-recommends]'
zysearch='zypper [--non-interactive] [--no-refresh] [--xmlout] [search] [--match-exact] [--details] [--type] [package]'
k=6.1.0-9-amd64
deb_all="gcc make linux-headers-$k dkms x11-xserver-utils"
deb_list="m gcc\nm make\nm linux-headers-$k\no dkms\no x11-xserver-utils"
# What every installation on apt runs first: the sources' refresh.
aptpre="apt-get [update] $net [-o] [DPkg::Lock::Timeout=0]$fe"

# pm_case NAME KEY=VALUE...: one run of pm.sh. Keys, with their defaults:
#   pms="apt-get apt-cache dpkg-query"  the stand-ins on PATH
#   os="ID=debian"            os-release ('\n' between lines)
#   kernel=6.1.0-9-amd64      kernel release
#   db, removed, fail         the stand-ins' package lists (blank-separated)
#   busy=1                    the stand-in managers say their lock is held
#   stale=1                   apt-get installs nothing until "apt-get update"
#   lists=1                   apt's package lists are there (from an earlier update)
#   state=offline|interrupted|rpmdb-corrupt   the stand-ins' sources cannot be
#                             reached, dpkg was interrupted, the rpm database is corrupt
#   hold=posix|flock|pid|stale-pid   another process holds a lock (or left a pid file)
#   release=SECONDS           the holder lets go after that long
#   mode=check|install, component=gtools, logfile=LOG (default: a fresh log file)
#   wrap=COMMAND              pm.sh run through COMMAND (words)
#   wait=SECONDS              --lock-wait SECONDS
#   status=0, out=STDOUT ('\n' between lines), err=TEXT in stderr (default: none)
#   installs=CALLS            the calls of package managers that install, exactly
#   logs=TEXT                 a text in the log file
pm_case() {
  name=$1
  shift
  # shellcheck disable=SC2034 # db, removed, fail and editions are read through eval below
  pms="apt-get apt-cache dpkg-query" os="ID=debian" kernel=$k db="" removed="" fail="" editions="" busy="" stale="" lists=""
  hold="" lockfile="" pidfile="" state="" release="" wait="" wrap=""
  mode=check component=gtools logfile=$T/case/log status=0 out="" err="" installs="" logs=""
  for kv; do
    case ${kv%%=*} in
      pms|os|kernel|db|removed|fail|editions|busy|stale|lists|state|hold|release|lockfile|pidfile|mode|component|logfile|wait|wrap|status|out|err|installs|logs)
        eval "${kv%%=*}=\${kv#*=}" ;;
      *) echo "pm_case: unknown key in $kv" >&2; exit 2 ;;
    esac
  done
  case " $pms " in
    *" apt-get "*) : "${lockfile:=/var/lib/dpkg/lock}" ;;
    *) : "${lockfile:=/var/lib/rpm/.rpm.lock}" ;;
  esac
  case " $pms " in
    *" yum "*) : "${pidfile:=/var/run/yum.pid}" ;;
    *" zypper "*) : "${pidfile:=/run/zypp.pid}" ;;
    *) : "${pidfile:=/var/lib/dnf/rpmdb_lock.pid}" ;;
  esac
  rm -rf "$T/case" "$T/fakebin"
  mkdir -p "$T/case" "$T/fakebin"
  fake_uname
  for d in /var/lib /var/cache /run; do
    [ "$(stat -f -c %T "$d")" = tmpfs ] || { echo "$d is not the test's own" >&2; exit 1; }
    find "$d" -mindepth 1 -delete
  done
  mkdir -p /var/lib/dpkg /var/lib/rpm /var/lib/dnf /var/cache/dnf
  if [ -n "$lists" ]; then
    mkdir -p /var/lib/apt/lists
    : >/var/lib/apt/lists/deb.example_debian_dists_bookworm_main_binary-amd64_Packages
  fi
  for p in $pms; do ln -s "$T/fake-pm" "$T/fakebin/$p"; done
  if [ -n "$os" ]; then printf '%b\n' "$os" >"$T/os-release"; else : >"$T/os-release"; fi
  for list in db removed fail editions; do
    eval "words=\$$list"
    # shellcheck disable=SC2154 # set by the eval above
    for w in $words; do echo "$w"; done >"$T/case/$list"
  done
  [ -n "$busy" ] && : >"$T/case/busy"
  [ -n "$stale" ] && : >"$T/case/stale"
  [ -n "$state" ] && : >"$T/case/$state"
  holder=""
  case $hold in
    posix|flock)
      "$LOCK_HOLDER" "$hold" "$lockfile" "$T/case/ready" &
      holder=$!
      n=0
      while [ ! -e "$T/case/ready" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n + 1)); done ;;
    pid) sleep 60 & holder=$!; printf '%s' "$holder" >"$pidfile" ;;
    stale-pid) sh -c : & p=$!; wait "$p"; echo "$p" >"$pidfile" ;;
  esac
  if [ -n "$release" ] && [ -n "$holder" ]; then (sleep "$release"; kill "$holder") & fi
  set -- --check "$component"
  [ "$mode" = install ] && set -- --install "$component" --logfile "$logfile"
  [ -n "$wait" ] && set -- "$@" --lock-wait "$wait"
  # shellcheck disable=SC2086 # the command's words
  run_clean "$T/case/r" LC_ALL=de_DE.UTF-8 FAKE_DIR="$T/case" FAKE_RELEASE="$kernel" $wrap "$script" "$@"
  if [ -n "$holder" ]; then kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; fi
  wait

  expect_status "$name" "$status" "$T/case/r"
  # A pid in the busy line is the holder's, which differs from run to run.
  if [ -n "$holder" ]; then sed -i "s/^! busy $holder /! busy HOLDER /" "$T/case/r.stdout"; fi
  expect_text "$name" "stdout" "$out" "$T/case/r.stdout"
  if [ -n "$err" ]; then
    expect_grep "$name" "stderr" "$err" "$T/case/r.stderr"
  else
    expect_text "$name" "stderr" "" "$T/case/r.stderr"
  fi
  # After a wait, the managers are given what is left of it, which varies.
  grep -v '^dpkg-query \|^rpm ' "$T/case/calls" 2>/dev/null |
    if [ -n "$wait" ]; then sed 's/\[DPkg::Lock::Timeout=[0-9]*\]/[DPkg::Lock::Timeout=N]/'; else cat; fi >"$T/case/installs"
  expect_text "$name" "installing calls of the package manager" "$installs" "$T/case/installs"
  [ -n "$logs" ] && expect_grep "$name" "log" "$logs" "$logfile"
  expect_no_marker "$name"
}

# --- apt and dpkg ----------------------------------------------------------------
pm_case "apt: nothing missing" db="$deb_all"
pm_case "apt: missing packages, mandatory first" db="gcc x11-xserver-utils" \
  out="m make\nm linux-headers-$k\no dkms"
pm_case "apt: a removed package that left its configuration is missing" \
  db="gcc make dkms x11-xserver-utils" removed="linux-headers-$k" out="m linux-headers-$k"
pm_case "apt: nothing missing, nothing installed" mode=install db="$deb_all" \
  logs="pm.sh: nothing to install for gtools"
pm_case "apt: install, everything in one transaction" mode=install db="gcc x11-xserver-utils" \
  installs="$aptpre\n$aptin [make] [linux-headers-$k] [dkms]$fe" \
  logs="pm.sh: all packages installed"
pm_case "apt: the manager's output goes to the log" mode=install db="gcc make dkms x11-xserver-utils" \
  installs="$aptpre\n$aptin [linux-headers-$k]$fe" logs="Setting up linux-headers-$k"
pm_case "apt: only optional packages missing: no headers asked after" mode=install \
  db="gcc make linux-headers-$k x11-xserver-utils" installs="$aptpre\n$aptin [dkms]$fe"
pm_case "apt: the transaction fails on an optional package: the group, then each alone" mode=install db=gcc fail=dkms \
  installs="$aptpre\n$aptin [make] [linux-headers-$k] [dkms] [x11-xserver-utils]$fe\n$aptin [make] [linux-headers-$k]$fe\n$aptin [dkms]$fe\n$aptin [x11-xserver-utils]$fe" \
  out="o dkms" logs="recommended but missing: dkms"
pm_case "apt: the lists are there: the one transaction, no refresh before it" mode=install lists=1 \
  db="gcc x11-xserver-utils" installs="$aptin [make] [linux-headers-$k] [dkms]$fe" logs="pm.sh: all packages installed"
pm_case "apt: the lists are there but stale: the transaction, the refresh, the transaction again" mode=install \
  lists=1 stale=1 db="gcc dkms x11-xserver-utils" \
  installs="$aptin [make] [linux-headers-$k]$fe\n$aptpre\n$aptin [make] [linux-headers-$k]$fe"
pm_case "apt: the lists are there, no headers: nothing installed, the refresh, then the state" mode=install \
  lists=1 db=gcc fail="linux-headers-$k" status=1 \
  installs="$aptin [make] [linux-headers-$k] [dkms] [x11-xserver-utils]$fe\n$aptpre\n$aptin [make] [linux-headers-$k] [dkms] [x11-xserver-utils]$fe" \
  out="m make\nm linux-headers-$k\no dkms\no x11-xserver-utils\n! no-headers linux-headers-$k $k"
pm_case "apt: the lists are there, the sources cannot be reached: the transaction, the refresh, offline" mode=install \
  lists=1 db=gcc state=offline status=1 installs="$aptin [make] [linux-headers-$k] [dkms] [x11-xserver-utils]$fe\n$aptpre" \
  out="m make\nm linux-headers-$k\no dkms\no x11-xserver-utils\n! offline"
pm_case "apt: stale package lists are refreshed before anything" mode=install db="gcc dkms x11-xserver-utils" stale=1 \
  installs="$aptpre\n$aptin [make] [linux-headers-$k]$fe"
pm_case "apt: a mandatory package fails: each alone, the first error line" mode=install db=gcc fail=make \
  status=1 installs="$aptpre\n$aptin [make] [linux-headers-$k] [dkms] [x11-xserver-utils]$fe\n$aptin [make] [linux-headers-$k]$fe\n$aptin [make]$fe\n$aptin [linux-headers-$k]$fe\n$aptin [dkms]$fe\n$aptin [x11-xserver-utils]$fe" \
  out="m make\n! error E: Unable to locate package make" logs="could not install make: E: Unable to locate package make"
pm_case "apt: no headers of the running kernel: nothing more tried" mode=install db=gcc fail="linux-headers-$k" \
  status=1 installs="$aptpre\n$aptin [make] [linux-headers-$k] [dkms] [x11-xserver-utils]$fe" \
  out="m make\nm linux-headers-$k\no dkms\no x11-xserver-utils\n! no-headers linux-headers-$k $k" \
  logs="could not install linux-headers-$k: E: Unable to locate package linux-headers-$k"
pm_case "apt: no source can be reached" mode=install db=gcc state=offline status=1 \
  installs="$aptpre" out="m make\nm linux-headers-$k\no dkms\no x11-xserver-utils\n! offline" \
  logs="could not install make: the package repositories cannot be reached: Err:1 http://deb.example/debian"
pm_case "apt: dpkg was interrupted" mode=install db=gcc state=interrupted status=1 \
  installs="$aptpre\n$aptin [make] [linux-headers-$k] [dkms] [x11-xserver-utils]$fe" out="m make\nm linux-headers-$k\no dkms\no x11-xserver-utils\n! dpkg-interrupted" \
  logs="dpkg was interrupted: E: dpkg was interrupted, you must manually run 'dpkg --configure -a'"
pm_case "apt: the manager says its lock is held, and by whom" mode=install db=gcc busy=1 status=123 \
  installs="$aptpre\n$aptin [make] [linux-headers-$k] [dkms] [x11-xserver-utils]$fe" out="! busy 4242 unattended-upgr" logs="another package manager is running: apt says so"
pm_case "apt: the manager says its lock is held while it installs optional packages" mode=install \
  db="gcc make linux-headers-$k" busy=1 status=123 installs="$aptpre\n$aptin [dkms] [x11-xserver-utils]$fe" out="! busy 4242 unattended-upgr" \
  logs="another package manager is running; nothing more was tried"
pm_case "apt: another process holds the dpkg lock (fcntl)" mode=install db=gcc hold=posix status=123 \
  out="! busy HOLDER lock_holder" logs="/var/lib/dpkg/lock is locked by process"
pm_case "apt: another process holds the dpkg lock (flock)" mode=install db=gcc hold=flock status=123 \
  out="! busy HOLDER lock_holder"
pm_case "apt: a held lock, only optional packages missing" mode=install db="gcc make linux-headers-$k" \
  hold=posix lockfile=/var/lib/dpkg/lock-frontend status=123 out="! busy HOLDER lock_holder" \
  logs="/var/lib/dpkg/lock-frontend is locked by process"
pm_case "apt: a held lock is waited for" mode=install db="gcc make linux-headers-$k x11-xserver-utils" \
  hold=posix release=2 wait=30 installs="apt-get [update] $net [-o] [DPkg::Lock::Timeout=N]$fe\n${aptin%=0]}=N] [dkms]$fe" \
  logs="waiting up to"
pm_case "apt: a held lock does not stop the check" db=gcc hold=posix \
  out="m make\nm linux-headers-$k\no dkms\no x11-xserver-utils"
pm_case "apt: apt-get without dpkg-query is no usable manager" pms=apt-get status=124 out="$deb_list"

# --- dnf, yum and rpm ------------------------------------------------------------
fk=6.5.6-300.fc39.x86_64
pm_case "dnf: missing packages" pms="dnf rpm" os='NAME="Fedora Linux"\nID=fedora' kernel=$fk db="gcc make" \
  out="m kernel-devel-$fk\no dkms\no xrandr"
pm_case "dnf: a variant kernel's headers by its release's suffix" pms="dnf rpm" os=ID=fedora kernel="$fk+debug" \
  db="gcc make dkms xrandr" out="m kernel-debug-devel-$fk"
pm_case "dnf: install, the headers by what they provide, in one transaction" pms="dnf rpm" os=ID=fedora kernel=$fk \
  db="gcc make" mode=install \
  installs="$dnfin [kernel-devel-uname-r = $fk] [dkms] [xrandr]$lc"
pm_case "dnf: one package fails, the others are installed" pms="dnf rpm" os=ID=fedora kernel=$fk db=gcc fail=make \
  mode=install status=1 out="m make\n! error Error: Unable to find a match: make" \
  installs="$dnfin [make] [kernel-devel-uname-r = $fk] [dkms] [xrandr]$lc\n$dnfin [make] [kernel-devel-uname-r = $fk]$lc\n$dnfin [make]$lc\n$dnfin [kernel-devel-uname-r = $fk]$lc\n$dnfin [dkms]$lc\n$dnfin [xrandr]$lc"
pm_case "dnf: no headers of the running kernel, by what they provide nor by name" pms="dnf rpm" os=ID=fedora \
  kernel=$fk db="gcc make dkms xrandr" fail="kernel-devel-$fk" mode=install status=1 \
  out="m kernel-devel-$fk\n! no-headers kernel-devel-$fk $fk" \
  installs="$dnfin [kernel-devel-uname-r = $fk]$lc\n$dnfin [kernel-devel-$fk]$lc" \
  logs="could not install kernel-devel-$fk: Error: Unable to find a match: kernel-devel-$fk"
pm_case "dnf: a corrupt rpm database" pms="dnf rpm" os=ID=fedora kernel=$fk state=rpmdb-corrupt mode=install \
  status=1 out="m gcc\nm make\nm kernel-devel-$fk\no dkms\no xrandr\n! rpmdb-corrupt" \
  logs="the rpm database cannot be read: error: sqlite failure"
pm_case "dnf: another dnf is running (its pid file)" pms="dnf rpm" os=ID=fedora kernel=$fk mode=install hold=pid \
  status=123 out="! busy HOLDER sleep" logs="holds /var/lib/dnf/rpmdb_lock.pid"
ek=3.10.0-1160.el7.x86_64
centos='ID="centos"\nID_LIKE="rhel fedora"'
pm_case "yum: missing packages" pms="yum rpm" os="$centos" kernel=$ek db="gcc dkms" \
  out="m make\nm kernel-devel-$ek\no xrandr"
pm_case "yum: another yum is running (pid file)" pms="yum rpm" os="$centos" kernel=$ek mode=install hold=pid \
  status=123 out="! busy HOLDER sleep" logs="holds /var/run/yum.pid"
pm_case "yum: a pid file left by a process that is gone" pms="yum rpm" os="$centos" kernel=$ek mode=install \
  db="gcc make kernel-devel-$ek dkms" hold=stale-pid installs="$yumin [xrandr]$lc"
pm_case "rpm lock held (fcntl)" pms="dnf rpm" os=ID=fedora kernel=$fk mode=install hold=posix status=123 \
  out="! busy HOLDER lock_holder" logs="/var/lib/rpm/.rpm.lock is locked by process"

# --- zypper ----------------------------------------------------------------------
sk=5.14.21-150500.55.39-default
skdev=kernel-default-devel-5.14.21-150500.55.39
suse='ID="opensuse-leap"\nID_LIKE="suse opensuse"'
zypre="zypper [--non-interactive] [refresh]$lc"
skh=kernel-default-devel=5.14.21-150500.55.39.1
# (The stand-ins keep no metadata: the refresh comes first; realpm has the case of
# metadata that is there.)
pm_case "zypper: the download, then the transaction" pms="zypper rpm" \
  os="$suse" kernel=$sk db="gcc make" mode=install editions="5.14.21-150500.55.39.1" \
  installs="$zypre\n$zysearch [kernel-default-devel]$lc\n$zydl [$skh] [dkms] [xrandr]$lc\n$zyin [$skh] [dkms] [xrandr]$lc"
pm_case "zypper: missing packages" pms="zypper rpm" os="$suse" kernel=$sk db="gcc make" \
  out="m $skdev\no dkms\no xrandr"
pm_case "zypper: headers of another kernel version do not count" pms="zypper rpm" os="$suse" kernel=$sk \
  db="gcc make dkms xrandr kernel-default-devel=5.14.21-150500.55.40.1" out="m $skdev"
pm_case "zypper: the headers of the running kernel count" pms="zypper rpm" os="$suse" kernel=$sk \
  db="gcc make dkms xrandr kernel-default-devel=5.14.21-150500.55.40.1 kernel-default-devel=5.14.21-150500.55.39.2"
pm_case "zypper: install the running kernel's headers, an optional package is recommended" pms="zypper rpm" \
  os="$suse" kernel=$sk db="gcc make" fail=xrandr mode=install out="o xrandr" \
  editions="5.14.21-150500.55.40.1 5.14.21-150500.55.39.1 5.14.21-150500.55.3.1" \
  installs="$zypre\n$zysearch [kernel-default-devel]$lc\n$zydl [$skh] [dkms] [xrandr]$lc\n$zydl [$skh]$lc\n$zyin [$skh]$lc\n$zydl [dkms]$lc\n$zyin [dkms]$lc\n$zydl [xrandr]$lc"
pm_case "zypper: no headers of the running kernel on offer" pms="zypper rpm" os="$suse" kernel=$sk \
  db="gcc make" mode=install editions="5.14.21-150500.55.40.1" status=1 \
  out="m $skdev\no dkms\no xrandr\n! no-headers $skdev ${sk}" installs="$zypre\n$zysearch [kernel-default-devel]$lc" \
  logs="could not install $skdev: the repositories have no kernel-default-devel of version 5.14.21-150500.55.39"
pm_case "zypper: the manager says it is locked, and by whom" pms="zypper rpm" os="$suse" kernel=$sk busy=1 mode=install \
  db="gcc make" status=123 out="! busy 4343 packagekitd" installs="$zypre\n$zysearch [kernel-default-devel]$lc"
pm_case "zypper: another zypper is running (pid file)" pms="zypper rpm" os="$suse" kernel=$sk mode=install \
  hold=pid status=123 out="! busy HOLDER sleep" logs="holds /run/zypp.pid"

# --- which manager ---------------------------------------------------------------
pm_case "os-release picks among several managers" pms="apt-get dpkg-query dnf rpm" os=ID=fedora kernel=$fk \
  out="m gcc\nm make\nm kernel-devel-$fk\no dkms\no xrandr"
pm_case "the manager os-release names is absent: another is used" pms="zypper rpm" os=ID=debian kernel=$sk \
  out="m gcc\nm make\nm $skdev\no dkms\no xrandr"
pm_case "no os-release: the first manager found" pms="zypper rpm dnf" os="" kernel=$fk \
  out="m gcc\nm make\nm kernel-devel-$fk\no dkms\no xrandr"

# --- no package manager ----------------------------------------------------------
pm_case "no manager on a Debian-like system" pms="" os='ID=ubuntu\nID_LIKE=debian' status=124 out="$deb_list" \
  logs="" 
pm_case "no manager on an rpm-based system" pms="" os='ID="rocky"\nID_LIKE="rhel centos fedora"' kernel=$ek \
  status=124 out="m gcc\nm make\nm kernel-devel-$ek\no dkms\no xrandr"
pm_case "no manager on an unknown system" pms="" os=ID=plan9 status=124 out="$deb_list"
pm_case "no manager, install" pms="" mode=install status=124 out="$deb_list" \
  logs="no package manager found; gtools needs: gcc make linux-headers-$k dkms x11-xserver-utils"

# --- text from the system or the caller is never run -----------------------------
# shellcheck disable=SC2016 # the texts must reach the script as they stand
{
pm_case "os-release values with commands" os='ID=$(touch pwned)\nID_LIKE="debian;touch pwned `touch pwned`"' \
  db="gcc make" out="m linux-headers-$k\no dkms\no x11-xserver-utils"
pm_case "kernel release with a command substitution" kernel='6.1.0-9-amd64$(touch pwned)' mode=install \
  status=1 err='pm.sh: cannot make a package name for gtools from: linux-headers-6.1.0-9-amd64$(touch pwned)'
pm_case "kernel release with a command after ;" kernel='6.1.0;touch pwned' status=1 \
  err='cannot make a package name for gtools from: linux-headers-6.1.0;touch pwned'
pm_case "kernel release with a second word" kernel='6.1.0 cowsay' mode=install status=1 \
  err='cannot make a package name for gtools from: linux-headers-6.1.0 cowsay'
pm_case "component with a command substitution" component='$(touch pwned)' status=2 \
  err='pm.sh: unknown component: $(touch pwned)'
pm_case "component with a command after ;" component='gtools;touch pwned' mode=install status=2 \
  err='pm.sh: unknown component: gtools;touch pwned'
pm_case "log file with an odd name is written as named" mode=install db="$deb_all" \
  logfile="$T/case/log \$(touch pwned);.txt" logs="nothing to install"
}
# In a pid namespace of its own whose /proc is the machine's (as a guest's sshd may
# start it), the script's own number is not the one /proc knows.
pm_case "the log in a pid namespace of its own" mode=install db="$deb_all" wrap="unshare --pid --fork" \
  logs="nothing to install for gtools"
pm_case "log file that cannot be written" mode=install logfile="$T/case/no-such-folder/log" status=1 \
  err="pm.sh: cannot write the log file $T/case/no-such-folder/log"
# The log is never written through a link at its path, nor when another user owns it.
printf 'kept\n' >"$T/log-target" && ln -sfn "$T/log-target" "$T/log-link" || exit 1
pm_case "a link at the log path is not followed" mode=install db="$deb_all" logfile="$T/log-link" \
  status=1 err="pm.sh: cannot write the log file $T/log-link"
expect_text "a link at the log path is not followed" "the link's target" "kept" "$T/log-target"
: >"$T/log-other" && chown 65534 "$T/log-other" || exit 1
pm_case "a log owned by another user is not written" mode=install db="$deb_all" \
  logfile="$T/log-other" status=1 err="pm.sh: cannot write the log file $T/log-other"
expect_text "a log owned by another user is not written" "the log" "" "$T/log-other"

# --- usage -----------------------------------------------------------------------
for args in "" "--check" "--install gtools" "--install gtools --log x" "--check gtools extra" "--remove gtools"; do
  # shellcheck disable=SC2086
  run_clean "$T/u" "$script" $args
  expect_status "usage: '$args'" 2 "$T/u"
  expect_grep "usage: '$args'" "stderr" "usage: pm.sh --check COMPONENT" "$T/u.stderr"
done

# The harness itself: a wrong expectation must be counted as a failure.
# shellcheck disable=SC2030,SC2031,SC2034 # the subshell keeps its counts to itself
if (
  passed=0 failed=0
  printf 'x\n' >"$T/self-check"
  expect_text "self-check" "stdout" 'y' "$T/self-check" >/dev/null
  [ "$failed" = 1 ]
); then pass; else
  failed=$((failed + 1))
  echo "FAIL: a wrong expectation was not reported as a failure"
fi

finish
