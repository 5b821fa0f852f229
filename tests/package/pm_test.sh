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
    [ $# = 3 ] && [ "$1" = -W ] && [ "$2" = '-f=${Status}' ] || { echo "fake: unexpected call" >&2; exit 2; }
    if listed "$3" db; then printf 'install ok installed'; exit 0; fi
    if listed "$3" removed; then printf 'deinstall ok config-files'; exit 0; fi
    echo "dpkg-query: no packages found matching $3" >&2
    exit 1 ;;
  rpm)
    if [ $# = 4 ] && [ "$1" = -q ] && [ "$2" = --qf ]; then
      # The editions of a package (several may be installed), from db lines NAME=EDITION.
      found=$(sed -n "s/^$4=//p" "$FAKE_DIR/db" 2>/dev/null)
      if [ -n "$found" ]; then echo "$found"; exit 0; fi
      echo "package $4 is not installed"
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
if [ "$me $*" = "apt-get update" ]; then
  rm -f "$FAKE_DIR/stale"
  echo "Reading package lists... Done"
  exit 0
fi
if [ -e "$FAKE_DIR/busy" ] && [ -n "$busy" ]; then
  [ "$me" = apt-get ] && echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242" >&2
  [ "$me" = zypper ] && echo "System management is locked by the application with pid 4242 (zypper)."
  exit "$busy"
fi
if [ "$me" = zypper ] && [ "$3" = search ]; then
  # The editions on offer, from $FAKE_DIR/editions, as zypper's XML lists them.
  eval "name=\${$#}"
  while read -r e; do
    printf '<solvable status="not-installed" name="%s" kind="package" edition="%s" arch="x86_64" repository="fake"/>\n' \
      "$name" "$e"
  done <"$FAKE_DIR/editions"
  exit 0
fi
# The package names: the words after "install" that are not options.
seen=0 skip=0 names=""
for a; do
  if [ "$skip" = 1 ]; then skip=0; continue; fi
  case $seen:$a in
    0:install) seen=1 ;;
    1:-o) skip=1 ;;
    1:-*|0:*) ;;
    1:*) names="$names $a" ;;
  esac
done
for n in $names; do
  if listed "$n" fail || [ -e "$FAKE_DIR/stale" ]; then echo "E: Unable to locate package $n"; exit "$failed"; fi
done
for n in $names; do
  echo "$n" >>"$FAKE_DIR/db"
  echo "Setting up $n"
done
exit 0
EOF
chmod 755 "$T/fake-pm"

aptin='apt-get [install] [-y] [--no-install-recommends] [-o] [APT::Cmd::Pattern-Only=true] [-o] [Dpkg::Options::=--force-confdef] [-o] [Dpkg::Options::=--force-confold]'
lc=' LC_ALL=C'
fe=" DEBIAN_FRONTEND=noninteractive$lc"
dnfin='dnf [install] [-y] [--setopt=install_weak_deps=False] [--setopt=exit_on_lock=True]'
yumin='yum [install] [-y] [--setopt=exit_on_lock=True]'
zyin='zypper [--non-interactive] [install] [--no-recommends]'
zysearch='zypper [--non-interactive] [--xmlout] [search] [--match-exact] [--details] [--type] [package]'
k=6.1.0-9-amd64
deb_all="gcc make linux-headers-$k dkms x11-xserver-utils"
deb_list="m gcc\nm make\nm linux-headers-$k\no dkms\no x11-xserver-utils"

# pm_case NAME KEY=VALUE...: one run of pm.sh. Keys, with their defaults:
#   pms="apt-get dpkg-query"  the stand-ins on PATH
#   os="ID=debian"            os-release ('\n' between lines)
#   kernel=6.1.0-9-amd64      kernel release
#   db, removed, fail         the stand-ins' package lists (blank-separated)
#   busy=1                    the stand-in managers say their lock is held
#   stale=1                   apt-get installs nothing until "apt-get update"
#   hold=posix|flock|pid|stale-pid   another process holds a lock (or left a pid file)
#   mode=check|install, component=gtools, logfile=LOG (default: a fresh log file)
#   status=0, out=STDOUT ('\n' between lines), err=TEXT in stderr (default: none)
#   installs=CALLS            the calls of package managers that install, exactly
#   logs=TEXT                 a text in the log file
pm_case() {
  name=$1
  shift
  # shellcheck disable=SC2034 # db, removed, fail and editions are read through eval below
  pms="apt-get dpkg-query" os="ID=debian" kernel=$k db="" removed="" fail="" editions="" busy="" stale=""
  hold="" lockfile="" pidfile=""
  mode=check component=gtools logfile=$T/case/log status=0 out="" err="" installs="" logs=""
  for kv; do
    case ${kv%%=*} in
      pms|os|kernel|db|removed|fail|editions|busy|stale|hold|lockfile|pidfile|mode|component|logfile|status|out|err|installs|logs)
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
  for p in $pms; do ln -s "$T/fake-pm" "$T/fakebin/$p"; done
  if [ -n "$os" ]; then printf '%b\n' "$os" >"$T/os-release"; else : >"$T/os-release"; fi
  for list in db removed fail editions; do
    eval "words=\$$list"
    # shellcheck disable=SC2154 # set by the eval above
    for w in $words; do echo "$w"; done >"$T/case/$list"
  done
  [ -n "$busy" ] && : >"$T/case/busy"
  [ -n "$stale" ] && : >"$T/case/stale"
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
  set -- --check "$component"
  [ "$mode" = install ] && set -- --install "$component" --logfile "$logfile"
  run_clean "$T/case/r" LC_ALL=de_DE.UTF-8 FAKE_DIR="$T/case" FAKE_RELEASE="$kernel" "$script" "$@"
  if [ -n "$holder" ]; then kill "$holder"; wait "$holder" 2>/dev/null; fi

  expect_status "$name" "$status" "$T/case/r"
  expect_text "$name" "stdout" "$out" "$T/case/r.stdout"
  if [ -n "$err" ]; then
    expect_grep "$name" "stderr" "$err" "$T/case/r.stderr"
  else
    expect_text "$name" "stderr" "" "$T/case/r.stderr"
  fi
  grep -v '^dpkg-query \|^rpm ' "$T/case/calls" >"$T/case/installs" 2>/dev/null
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
pm_case "apt: install, nothing left to recommend" mode=install db="gcc x11-xserver-utils" \
  installs="$aptin [make] [linux-headers-$k]$fe\n$aptin [dkms]$fe" \
  logs="pm.sh: all packages installed"
pm_case "apt: the manager's output goes to the log" mode=install db="gcc make dkms x11-xserver-utils" \
  installs="$aptin [linux-headers-$k]$fe" logs="Setting up linux-headers-$k"
pm_case "apt: install, an optional package fails and is recommended" mode=install db=gcc fail=dkms \
  installs="$aptin [make] [linux-headers-$k]$fe\n$aptin [dkms]$fe\n$aptin [x11-xserver-utils]$fe" \
  out="o dkms" logs="recommended but missing: dkms"
pm_case "apt: stale package lists are refreshed once" mode=install db="gcc dkms x11-xserver-utils" stale=1 \
  installs="$aptin [make] [linux-headers-$k]$fe\napt-get [update]$fe\n$aptin [make] [linux-headers-$k]$fe" \
  logs="refreshing the package lists and trying again"
pm_case "apt: one package that cannot be installed costs no other" mode=install db=gcc fail="linux-headers-$k" \
  status=1 installs="$aptin [make] [linux-headers-$k]$fe\napt-get [update]$fe\n$aptin [make] [linux-headers-$k]$fe\n$aptin [make]$fe\n$aptin [linux-headers-$k]$fe\n$aptin [dkms]$fe\n$aptin [x11-xserver-utils]$fe" \
  out="m linux-headers-$k" logs="could not install linux-headers-$k: E: Unable to locate package linux-headers-$k"
pm_case "apt: the manager says its lock is held" mode=install db=gcc busy=1 status=123 \
  installs="$aptin [make] [linux-headers-$k]$fe" logs="another package manager is running: apt says so"
pm_case "apt: the manager says its lock is held while it installs optional packages" mode=install \
  db="gcc make linux-headers-$k" busy=1 status=123 installs="$aptin [dkms]$fe" \
  logs="another package manager is running; nothing more was tried"
pm_case "apt: another process holds the dpkg lock (fcntl)" mode=install db=gcc hold=posix status=123 \
  logs="/var/lib/dpkg/lock is locked by process"
pm_case "apt: another process holds the dpkg lock (flock)" mode=install db=gcc hold=flock status=123
pm_case "apt: a held lock, only optional packages missing" mode=install db="gcc make linux-headers-$k" \
  hold=posix lockfile=/var/lib/dpkg/lock-frontend status=123 logs="/var/lib/dpkg/lock-frontend is locked by process"
pm_case "apt: a held lock does not stop the check" db=gcc hold=posix \
  out="m make\nm linux-headers-$k\no dkms\no x11-xserver-utils"
pm_case "apt: apt-get without dpkg-query is no usable manager" pms=apt-get status=124 out="$deb_list"

# --- dnf, yum and rpm ------------------------------------------------------------
fk=6.5.6-300.fc39.x86_64
pm_case "dnf: missing packages" pms="dnf rpm" os='NAME="Fedora Linux"\nID=fedora' kernel=$fk db="gcc make" \
  out="m kernel-devel-$fk\no dkms\no xrandr"
pm_case "dnf: install, nothing left to recommend" pms="dnf rpm" os=ID=fedora kernel=$fk db="gcc make" mode=install \
  installs="$dnfin [kernel-devel-$fk]$lc\n$dnfin [dkms]$lc\n$dnfin [xrandr]$lc"
pm_case "dnf: one package fails, the others are installed" pms="dnf rpm" os=ID=fedora kernel=$fk db=gcc fail=make \
  mode=install status=1 out="m make" \
  installs="$dnfin [make] [kernel-devel-$fk]$lc\n$dnfin [make]$lc\n$dnfin [kernel-devel-$fk]$lc\n$dnfin [dkms]$lc\n$dnfin [xrandr]$lc"
pm_case "dnf: another dnf is running (its pid file)" pms="dnf rpm" os=ID=fedora kernel=$fk mode=install hold=pid \
  status=123 logs="holds /var/lib/dnf/rpmdb_lock.pid"
ek=3.10.0-1160.el7.x86_64
centos='ID="centos"\nID_LIKE="rhel fedora"'
pm_case "yum: missing packages" pms="yum rpm" os="$centos" kernel=$ek db="gcc dkms" \
  out="m make\nm kernel-devel-$ek\no xrandr"
pm_case "yum: another yum is running (pid file)" pms="yum rpm" os="$centos" kernel=$ek mode=install hold=pid \
  status=123 logs="holds /var/run/yum.pid"
pm_case "yum: a pid file left by a process that is gone" pms="yum rpm" os="$centos" kernel=$ek mode=install \
  db="gcc make kernel-devel-$ek dkms" hold=stale-pid installs="$yumin [xrandr]$lc"
pm_case "rpm lock held (fcntl)" pms="dnf rpm" os=ID=fedora kernel=$fk mode=install hold=posix status=123 \
  logs="/var/lib/rpm/.rpm.lock is locked by process"

# --- zypper ----------------------------------------------------------------------
sk=5.14.21-150500.55.39-default
skdev=kernel-default-devel-5.14.21-150500.55.39
suse='ID="opensuse-leap"\nID_LIKE="suse opensuse"'
pm_case "zypper: missing packages" pms="zypper rpm" os="$suse" kernel=$sk db="gcc make" \
  out="m $skdev\no dkms\no xrandr"
pm_case "zypper: headers of another kernel version do not count" pms="zypper rpm" os="$suse" kernel=$sk \
  db="gcc make dkms xrandr kernel-default-devel=5.14.21-150500.55.40.1" out="m $skdev"
pm_case "zypper: the headers of the running kernel count" pms="zypper rpm" os="$suse" kernel=$sk \
  db="gcc make dkms xrandr kernel-default-devel=5.14.21-150500.55.40.1 kernel-default-devel=5.14.21-150500.55.39.2"
pm_case "zypper: install the running kernel's headers, an optional package is recommended" pms="zypper rpm" \
  os="$suse" kernel=$sk db="gcc make" fail=xrandr mode=install out="o xrandr" \
  editions="5.14.21-150500.55.40.1 5.14.21-150500.55.39.1 5.14.21-150500.55.3.1" \
  installs="$zysearch [kernel-default-devel]$lc\n$zyin [kernel-default-devel=5.14.21-150500.55.39.1]$lc\n$zyin [dkms]$lc\n$zyin [xrandr]$lc"
pm_case "zypper: no headers of the running kernel on offer" pms="zypper rpm" os="$suse" kernel=$sk \
  db="gcc make" mode=install editions="5.14.21-150500.55.40.1" status=1 out="m $skdev" \
  installs="$zysearch [kernel-default-devel]$lc\n$zyin [dkms]$lc\n$zyin [xrandr]$lc" \
  logs="could not install $skdev: the repositories have no kernel-default-devel of version 5.14.21-150500.55.39"
pm_case "zypper: the manager says it is locked" pms="zypper rpm" os="$suse" kernel=$sk busy=1 mode=install \
  db="gcc make" status=123 installs="$zysearch [kernel-default-devel]$lc"
pm_case "zypper: another zypper is running (pid file)" pms="zypper rpm" os="$suse" kernel=$sk mode=install \
  hold=pid status=123 logs="holds /run/zypp.pid"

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
