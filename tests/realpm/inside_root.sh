# Runs inside a throw-away root (see realpm_test.sh): points the real package
# manager at the local repositories under /srv/repos (as files, or through the URL
# that the case's network gives), then runs one case of installer/pm.sh against it
# and checks what the manager really did.
#   sh inside_root.sh apt|dnf|zypper CASE NEEDED HEADERS NEWER URL
# NEEDED: what pm.sh must list when nothing is installed, lines separated by '|';
# HEADERS: the name it gives the running kernel's headers; NEWER: the release of
# the newer kernel that the package "newer-kernel" installs; URL: where the
# repositories are.
set -u
manager=$1 case_name=$2 needed=$3 headers=$4 newer=$5 url=$6
pm=/srv/package/installer/pm.sh
log=/var/log/pm-test.log
kernel=$(uname -r)
# NAME-cached: the case NAME, the manager's metadata refreshed before pm.sh runs.
cached=""
case $case_name in *-cached) cached=yes case_name=${case_name%-cached} ;; esac

[ -n "${QVX_SANDBOX_STATE:-}" ] || { echo "FAIL: not inside the sandbox"; exit 1; }

pass() { echo "PASS: $1"; }
fail() { echo "FAIL: $1"; }

# expect NAME EXPECTED GOT: the texts are equal ('|' in EXPECTED between lines).
expect() {
  want=$(printf '%s\n' "$2" | tr '|' '\n')
  if [ "$want" = "$3" ]; then pass "$1"; else
    fail "$1"
    echo "    expected:"; printf '%s\n' "$want" | sed 's/^/      | /'
    echo "    got:"; printf '%s\n' "$3" | sed 's/^/      | /'
  fi
}

# expect_log NAME TEXT: the log file has a line with TEXT.
expect_log() {
  if grep -Fq -- "$2" "$log" 2>/dev/null; then pass "$1"; else
    fail "$1: no line with '$2' in the log:"
    sed 's/^/      | /' "$log" 2>/dev/null | tail -n 40
  fi
}

# pm ARG...: runs pm.sh; its output in $out, its status in $status.
pm() {
  out=$("$pm" "$@" 2>/tmp/pm.stderr)
  status=$?
  if [ -s /tmp/pm.stderr ]; then
    fail "pm.sh $*: wrote to stderr"
    sed 's/^/      | /' /tmp/pm.stderr
  fi
}

installed() { # installed NAME: the manager has the package installed
  case $manager in
    apt) dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q ' installed$' ;;
    *) rpm -q "$1" >/dev/null 2>&1 ;;
  esac
}

# The header package's edition for the running kernel, on SUSE.
suse_edition() {
  kv=${kernel%-*}
  case $kv in *-*) echo "${kv%%-*}-${kv#*-}.1" ;; *) echo "$kv-1" ;; esac
}

setup() { # setup REPOSITORY
  case $manager in
    apt)
      rm -f /etc/apt/sources.list.d/*
      echo "deb [trusted=yes] $url/$1 ./" >/etc/apt/sources.list
      rm -rf /var/lib/apt/lists/*
      ;;
    dnf|zypper)
      rm -f /etc/os-release
      if [ "$manager" = dnf ]; then
        printf 'NAME="Fedora Linux"\nVERSION_ID=39\nID=fedora\n' >/etc/os-release
      else
        printf 'NAME="openSUSE Leap"\nVERSION_ID="15.5"\nID="opensuse-leap"\nID_LIKE="suse opensuse"\n' \
          >/etc/os-release
      fi
      # The database where those distributions keep it, also under its old name.
      mkdir -p /etc/rpm /usr/lib/sysimage/rpm
      rm -rf /var/lib/rpm
      ln -s ../../usr/lib/sysimage/rpm /var/lib/rpm
      echo '%_dbpath /usr/lib/sysimage/rpm' >/etc/rpm/macros
      rpm --initdb || fail "rpm --initdb"
      # The root's own shell, which the packages' scripts need, is dpkg's: rpm is told.
      rpm -i /srv/repos/base/sh-provider-1.0-1.noarch.rpm >/tmp/base.out 2>&1 ||
        { fail "cannot install the package that provides /bin/sh"; sed 's/^/      | /' /tmp/base.out; }
      if [ "$manager" = dnf ]; then
        mkdir -p /etc/yum.repos.d
        rm -f /etc/yum.repos.d/*
        printf '[stand-ins]\nname=stand-ins\nbaseurl=%s/%s\ngpgcheck=0\nenabled=1\n' "$url" "$1" \
          >/etc/yum.repos.d/stand-ins.repo
      else
        mkdir -p /etc/zypp/repos.d
        rm -f /etc/zypp/repos.d/*
        printf '[stand-ins]\nname=stand-ins\nbaseurl=%s/%s\ntype=rpm-md\ngpgcheck=0\nenabled=1\nautorefresh=1\n' \
          "$url" "$1" >/etc/zypp/repos.d/stand-ins.repo
      fi
      ;;
  esac
  [ -z "$cached" ] || refresh_metadata "$1"
}

# refresh_metadata REPOSITORY: the manager refreshes its metadata itself, not through
# pm.sh. Where the repositories cannot be reached (apt), the lists are put where
# apt keeps them, as an earlier refresh left them.
refresh_metadata() {
  case $case_name in
    offline-*)
      # apt names its list files after the URL of what it fetches.
      list=$(apt-get --print-uris update 2>/dev/null | sed -n "s/^'[^']*Packages[^']*' \([^ ]*Packages\)[.a-z0-9]* .*/\1/p" | sed -n 1p)
      if [ -n "$list" ] && cp "/srv/repos/$1/Packages" "/var/lib/apt/lists/$list"; then return 0; fi
      fail "cannot put apt's lists in place"; apt-get --print-uris update 2>&1 | sed 's/^/      | /'
      return ;;
  esac
  case $manager in
    apt) apt-get update ;;
    dnf) dnf makecache ;;
    zypper) zypper --non-interactive refresh ;;
  esac >/tmp/refresh.out 2>&1 </dev/null ||
    { fail "the manager cannot refresh its metadata"; sed 's/^/      | /' /tmp/refresh.out; }
}

# expect_transaction_first: with the metadata refreshed before, pm.sh went straight
# to the transaction and asked for the state only after it failed (zypper: where
# its metadata offers the running kernel's headers).
expect_transaction_first() {
  [ -n "$cached" ] || return 0
  case $manager in
    apt) expect "no refresh before the transaction" "apt-get install" \
           "$(sed -n 's/.*pm.sh: running: \(apt-get [a-z]*\).*/\1/p' "$log" | sed -n 1p)" ;;
    dnf) expect "dnf refreshes its metadata in its transaction" 0 "$(runs 'dnf makecache')" ;;
  esac
}

# check_while_held LIST: --check answers while a real holder holds the manager's
# locks: it only reads the package database, which those locks do not block.
check_while_held() {
  started=$(date +%s)
  out=$(timeout 60 "$pm" --check gtools 2>/tmp/pm.stderr)
  status=$?
  expect "check while the locks are held: status 0 within $(($(date +%s) - started)) s" 0 "$status"
  expect "check while the locks are held lists what is missing" "$1" "$out"
  if [ -s /tmp/pm.stderr ]; then fail "pm.sh --check wrote to stderr"; sed 's/^/      | /' /tmp/pm.stderr; fi
}

# direct PACKAGE...: the manager installs these itself, not through pm.sh.
direct() {
  case $manager in
    apt) apt-get update >/tmp/direct.out 2>&1 && apt-get install -y "$@" >>/tmp/direct.out 2>&1 ;;
    dnf) dnf install -y "$@" >/tmp/direct.out 2>&1 ;;
    zypper) zypper --non-interactive install "$@" >/tmp/direct.out 2>&1 ;;
  esac || { fail "the manager itself cannot install $*"; sed 's/^/      | /' /tmp/direct.out; }
}

# processes_here: the processes of this root, in its mount namespace (the machine's
# other processes are in sight too).
processes_here() {
  ns=$(readlink /proc/self/ns/mnt)
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/ns/mnt" 2>/dev/null)" = "$ns" ] && echo "${p#/proc/}"
  done
}

parent_of() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f2; }

# new_processes: "PID NAME" of each process of this root that was not in $before and
# is not this script's own (its command substitutions and what they run).
new_processes() {
  now=$(processes_here)
  for p in $now; do
    printf '%s\n' "$before" | grep -qx "$p" && continue
    up=$(parent_of "$p")
    [ "$up" = $$ ] && continue
    [ -n "$up" ] && [ "$(parent_of "$up")" = $$ ] && continue
    name=$(cat "/proc/$p/comm" 2>/dev/null) && echo "$p $name"
  done
}

# pm_in_group: starts pm.sh --install in a process group of its own, as the
# installer starts it (SIGINT and SIGQUIT at their defaults, which a command started
# in the background of a script would find ignored); $holder is its pid, $before
# the root's processes before it.
pm_in_group() {
  before=$(processes_here)
  setsid env --default-signal=INT,QUIT "$pm" --install gtools --logfile "$log" \
    >/tmp/holder.out 2>&1 </dev/null &
  holder=$!
}

# cancel_group [SAY COMMAND]: the installer's cancel of pm_in_group's run: SIGINT to
# the group, SIGTERM 10 s later ($term_sent then says so), the group waited for (at
# most a minute). Called once pm.sh runs the manager, so that its group is made. COMMAND runs 12 s after SIGINT if the group is still there.
cancel_group() {
  term_sent=""
  group=$(sed 's/^.*) //' "/proc/$holder/stat" 2>/dev/null | cut -d' ' -f3)
  expect "pm.sh runs in a process group of its own" "$holder" "$group"
  # (sh's kill takes a negative pid for a group, without "--")
  kill -INT "-$group" || fail "cannot signal the group $group"
  n=0
  while kill -0 "-$group" 2>/dev/null && [ $n -lt 600 ]; do
    [ $n = 100 ] && { echo "      (the group outlived SIGINT by 10 s: SIGTERM)"; kill -TERM "-$group"; term_sent=1; }
    [ $n = 120 ] && [ $# = 2 ] && { echo "      ($1)"; eval "$2"; }
    sleep 0.1
    n=$((n + 1))
  done
  wait "$holder"
  echo "      pm.sh's status after SIGINT: $?; the log's last lines:"
  tail -n 4 "$log" | sed 's/^/      | /'
}

# expect_cancel_ended: after cancel_group, no process of the group is left, nor
# anything the manager started in a session of its own (it would hold the locks, or
# go on changing the system after the cancel), and the run is logged to its end.
expect_cancel_ended() {
  left=$(for p in /proc/[0-9]*; do
           [ "$(sed 's/^.*) //' "$p/stat" 2>/dev/null | cut -d' ' -f3)" = "$group" ] && echo "${p#/proc/}"
         done)
  if [ -n "$left" ]; then fail "processes of the group are left: $left"; else
    pass "no process of pm.sh's group is left"; fi
  left=$(new_processes)
  if [ -n "$left" ]; then fail "processes started by the run are left: $left"; else
    pass "nothing the run started is left"; fi
  expect_log "the manager's run is logged to its end" "pm.sh: stopped by a signal while $manager ran"
}

# hold manager|transaction: a real manager, or the tool under it that runs the
# transaction, installs "slow" and holds its locks until release is called.
holder=""
hold() {
  rm -f /tmp/slow.running /tmp/slow.release
  case $manager:$1 in
    apt:manager) apt-get update >/dev/null 2>&1; apt-get install -y slow ;;
    apt:transaction) dpkg -i /srv/repos/full/slow_1.0_all.deb ;;
    dnf:manager) dnf install -y slow ;;
    zypper:manager) zypper --non-interactive install slow ;;
    *:transaction) rpm -i /srv/repos/full/slow-1.0-1.noarch.rpm ;;
  esac >/tmp/holder.out 2>&1 </dev/null &
  holder=$!
  n=0
  while [ ! -e /tmp/slow.running ] && [ $n -lt 1200 ] && kill -0 "$holder" 2>/dev/null; do
    sleep 0.05
    n=$((n + 1))
  done
  if [ ! -e /tmp/slow.running ]; then
    fail "the lock holder ($manager $1) did not get to the package's script"
    sed 's/^/      | /' /tmp/holder.out
  fi
}
release() {
  : >/tmp/slow.release
  wait "$holder"
  installed slow || { fail "the lock holder did not install slow"; sed 's/^/      | /' /tmp/holder.out; }
}

# the_managers_word: while the lock is held, the manager run as pm.sh runs it says
# so in the way pm.sh reads (and does not wait).
the_managers_word() {
  case $manager in
    apt) apt-get install -y --no-install-recommends gcc >/tmp/word.out 2>&1
         if grep -q 'Could not get lock' /tmp/word.out; then pass "apt-get says its lock is held"; else
           fail "apt-get does not say its lock is held"; sed 's/^/      | /' /tmp/word.out; fi ;;
    dnf) timeout 120 dnf install -y --setopt=exit_on_lock=True gcc >/tmp/word.out 2>&1
         expect "dnf with exit_on_lock ends with status 200" 200 "$?" ;;
    zypper) timeout 120 zypper --non-interactive install --no-recommends gcc >/tmp/word.out 2>&1
         expect "zypper ends with status 7" 7 "$?" ;;
  esac
}

# show_lock FILE: what the lock table and stat say of a lock file (for the log of
# the btrfs cases, whose device numbers differ).
show_lock() {
  [ -e "$1" ] || return 0
  echo "    $1: stat: $(stat -L -c 'device %d inode %i' "$1")"
  ino=$(stat -L -c %i "$1")
  awk -v ino="$ino" '{ n = split($6, p, ":"); if (p[n] == ino) print "    lock table: " $0 }' /proc/locks
}

# expect_state NAME STATE: pm.sh's last line of output is "! STATE" (a pattern of grep -E).
expect_state() {
  last=$(printf '%s\n' "$out" | sed -n '$p')
  if printf '%s\n' "$last" | grep -Eqx -- "! $2"; then pass "$1"; else
    fail "$1: the last line is not '! $2'"
    printf '%s\n' "$out" | sed 's/^/      | /'
  fi
}

# expect_list NAME LIST: the output without its state line is LIST.
expect_list() { expect "$1" "$2" "$(printf '%s\n' "$out" | grep -v '^! ')"; }

# expect_none_installed: nothing of what pm.sh was asked for was installed.
expect_none_installed() {
  for p in gcc make dkms; do
    if installed "$p"; then fail "$p was installed: $1"; else pass "$p is not installed: $1"; fi
  done
}

# expect_holder PROGRAM: the busy line names a live process PROGRAM.
expect_holder() {
  expect_state "the busy line names the holder" "busy [0-9]+ $1"
  pid=$(printf '%s\n' "$out" | sed -n 's/^! busy \([0-9]*\) .*/\1/p')
  expect "the holder's pid is a running $1" "$1" "$(cat "/proc/$pid/comm" 2>/dev/null)"
}

# runs: how many times pm.sh ran the manager to install.
runs() { grep -c "pm.sh: running: $1" "$log"; }

rm -f "$log"
case $case_name in
  install)
    setup full
    pm --check gtools
    expect "check: status" 0 "$status"
    expect "check lists what is missing, mandatory first" "$needed" "$out"
    pm --install gtools --logfile "$log"
    expect "install: status" 0 "$status"
    expect "install: nothing left to list" "" "$out"
    if [ -n "$cached" ]; then
      expect "the metadata as it was: no refresh" 0 \
        "$(grep -c 'pm.sh: running: \(apt-get update\|dnf makecache\|zypper --non-interactive refresh\)' "$log")"
    fi
    case $manager in
      apt) expect "one transaction installs everything" 1 "$(runs 'apt-get install')" ;;
      # The stand-in headers provide no release (rpm cannot hold this machine's
      # release as a version): dnf is asked for them by name after one transaction.
      dnf) expect "one transaction, then one asking for the headers by name" 2 "$(runs 'dnf install')"
           expect_log "the headers asked for by name" "asking for $headers by its name" ;;
      # zypper's in two runs: the download, then the transaction.
      zypper) expect "one download installs everything" 1 "$(runs 'zypper .* install .*--download-only')"
              expect "one transaction installs everything" 2 "$(runs 'zypper .* install')" ;;
    esac
    pm --check gtools
    expect "second check: status" 0 "$status"
    expect "second check lists nothing" "" "$out"
    for p in gcc make dkms; do
      if installed "$p"; then pass "$p is installed"; else fail "$p is not installed"; fi
    done
    if installed dkms-extra; then fail "the package that dkms recommends was installed"; else
      pass "no recommended or weak dependency installed"; fi
    if [ "$manager" = zypper ]; then
      devel=kernel-${kernel##*-}-devel
      expect "the running kernel's headers, not the newest" "$(suse_edition)" \
        "$(rpm -q --qf '%{VERSION}-%{RELEASE}\n' "$devel")"
    fi
    ;;
  provides)
    # The headers of a variant kernel, found by what they provide, whatever their
    # name, under a kernel release in Fedora's form (see realpm_test.sh).
    setup rtheaders
    mkdir -p /tmp/release
    # shellcheck disable=SC2016 # the stand-in's own variables
    printf '#!/bin/sh\n[ "$1" = -r ] && { echo 6.5.6-300.fc39.x86_64+rt; exit 0; }\nexec /bin/uname "$@"\n' \
      >/tmp/release/uname
    chmod 755 /tmp/release/uname
    PATH=/tmp/release:$PATH
    pm --check gtools
    expect "check: the headers by the release's suffix" "m gcc|m make|m kernel-rt-devel-6.5.6-300.fc39.x86_64|o dkms|o xrandr" "$out"
    pm --install gtools --logfile "$log"
    expect "install: status" 0 "$status"
    expect "install: nothing left to list" "" "$out"
    expect "one transaction installs everything" 1 "$(runs 'dnf install')"
    if installed kernel-rt-devel; then pass "the package that provides the headers is installed"; else
      fail "kernel-rt-devel is not installed"; fi
    ;;
  lock-manager|lock-transaction)
    setup full
    hold "${case_name#lock-}"
    if [ "$case_name" = lock-transaction ]; then
      if [ "$manager" = apt ]; then show_lock /var/lib/dpkg/lock; else show_lock /usr/lib/sysimage/rpm/.rpm.lock; fi
    fi
    check_while_held "$needed"
    pm --install gtools --logfile "$log"
    expect "install while another holds the system: status 123" 123 "$status"
    expect_log "the log says why" "another package manager is running"
    case $manager:$case_name in
      apt:lock-manager) expect_holder apt-get ;;
      apt:lock-transaction) expect_holder dpkg ;;
      *:lock-transaction) expect_holder rpm ;;
      *) expect_holder "$manager" ;;
    esac
    if installed gcc; then fail "gcc was installed while the lock was held"; else pass "nothing installed meanwhile"; fi
    [ "$case_name" = lock-manager ] && the_managers_word
    release
    pm --install gtools --logfile "$log"
    expect "install once the lock is free: status" 0 "$status"
    expect "install once the lock is free: nothing left" "" "$out"
    ;;
  lock-wait)
    # Given a wait, pm.sh waits for the holder to end and then installs.
    setup full
    hold manager
    (sleep 3; : >/tmp/slow.release) &
    started=$(date +%s)
    pm --install gtools --logfile "$log" --lock-wait 60
    took=$(($(date +%s) - started))
    expect "install with a wait while another holds the system: status" 0 "$status"
    expect "install with a wait: nothing left" "" "$out"
    # pm.sh waits, or apt-get, which waits for its own lock, says so.
    if grep -q 'pm.sh: .*waiting up to\|^Waiting for cache lock' "$log"; then pass "the log says it waits"; else
      fail "the log says it waits: no line of pm.sh's or apt's wait"; sed 's/^/      | /' "$log" | tail -n 40; fi
    if [ "$took" -ge 2 ] && [ "$took" -lt 60 ]; then pass "it waited for the holder ($took s)"; else
      fail "it took $took s"; fi
    wait "$holder"
    ;;
  lock-updater)
    # zypper's lock is its pid file: a desktop updater holding it, by its name.
    setup full
    cp /bin/sleep /tmp/packagekitd
    /tmp/packagekitd 120 &
    updater=$!
    echo "$updater" >/run/zypp.pid
    check_while_held "$needed"
    pm --install gtools --logfile "$log"
    expect "install while an updater holds zypper's lock: status 123" 123 "$status"
    expect_holder packagekitd
    expect_none_installed "while the updater holds the lock"
    kill "$updater"
    ;;
  lock-optional)
    setup full
    if [ "$manager" = zypper ]; then
      direct gcc make "kernel-${kernel##*-}-devel=$(suse_edition)"
    else
      direct gcc make "$headers"
    fi
    pm --check gtools
    expect "only the optional packages are missing" "$(printf '%s\n' "$needed" | tr '|' '\n' | grep '^o ')" "$out"
    hold transaction
    check_while_held "$(printf '%s\n' "$needed" | tr '|' '\n' | grep '^o ')"
    pm --install gtools --logfile "$log"
    expect "install of optional packages while the lock is held: status 123" 123 "$status"
    if installed dkms; then fail "dkms was installed while the lock was held"; else pass "no optional package installed"; fi
    release
    pm --install gtools --logfile "$log"
    expect "install once the lock is free: status" 0 "$status"
    expect "install once the lock is free: nothing left" "" "$out"
    ;;
  unavailable)
    setup noheaders
    pm --install gtools --logfile "$log"
    expect "install without the headers in the repository: status" 1 "$status"
    expect_list "everything is still listed" "$needed"
    expect_state "the state names the package and the kernel" "no-headers $headers $kernel"
    expect_none_installed "the headers are not on offer"
    expect_transaction_first
    if [ "$manager" = apt ]; then
      if installed "$headers-extra"; then fail "apt-get took $headers for a pattern and installed $headers-extra"; else
        pass "no other package taken for the headers"; fi
    fi
    expect_log "the log says why" "could not install $headers: "
    grep -F "could not install $headers: " "$log" | sed 's/^/    /'
    ;;
  kernel-newer)
    # A newer kernel installed and not running: restart into it.
    setup noheaders
    direct newer-kernel
    pm --install gtools --logfile "$log"
    expect "install with a newer kernel installed: status" 1 "$status"
    expect_state "the state names the newer kernel" "kernel-newer $newer"
    expect_none_installed "the running kernel's headers are not on offer"
    expect_transaction_first
    expect_log "the log says why" "the newer kernel $newer is installed"
    ;;
  broken)
    setup broken
    pm --install gtools --logfile "$log"
    expect "install from a broken repository: status" 1 "$status"
    expect_list "everything is listed as missing" "$needed"
    expect_state "the state has the manager's error line" "error .+"
    expect_log "the log says why" "could not install gcc: "
    grep -F "could not install gcc: " "$log" | sed 's/^/    /'
    ;;
  offline-noroute|offline-drop)
    setup full
    pm --install gtools --logfile "$log"
    expect "install without a way to the repositories: status" 1 "$status"
    expect_list "everything is listed as missing" "$needed"
    expect_state "the state says offline" offline
    # apt and zypper find it in their refresh, dnf in its transaction, which
    # refreshes the metadata itself; nothing runs after that. With apt's lists
    # there, the transaction goes first, then the refresh.
    runs_wanted=1
    [ -z "$cached" ] || runs_wanted=2
    expect "the runs of the manager that reached for the repositories" "$runs_wanted" \
      "$(grep -c 'pm.sh: running: \(apt-get update\|.*zypper --non-interactive refresh\|.* install\)' "$log")"
    expect_transaction_first
    expect_log "the log says why" "could not install gcc: the package repositories cannot be reached"
    grep 'pm.sh: \(running\|exit status\)' "$log" | sed 's/^/    /'
    ;;
  stall)
    setup full
    pm --install gtools --logfile "$log"
    expect "install from a mirror that stalls on make: status" 1 "$status"
    expect_state "the state has the manager's error line" "error .+"
    # Each manager downloads everything before its transaction.
    expect_none_installed "the mirror stalls on make"
    if [ "$manager" = zypper ]; then
      expect_log "zypper's download is interrupted" "zypper read nothing for 30 s: interrupted"
      expect_state "the state says that nothing came" "error .*\(nothing received for 30 s\)"
      expect "no zypper is left running" "" \
        "$(for p in $(processes_here); do [ "$(cat "/proc/$p/comm" 2>/dev/null)" = zypper ] && echo "$p"; done)"
    fi
    expect_transaction_first
    # (dnf may have asked for the headers by name first, see the case install)
    runs_wanted=1
    grep -q "asking for $headers by its name" "$log" && runs_wanted=2
    expect "no run after the one that could not download" "$runs_wanted" "$(grep -c 'pm.sh: running: .* install' "$log")"
    grep 'pm.sh: \(running\|exit status\)' "$log" | sed 's/^/    /'
    grep 'pm.sh: could not install make' "$log" | sed 's/^/    /'
    ;;
  missing)
    # A 404 for the optional dkms: the rest is installed, dkms recommended.
    setup full
    pm --install gtools --logfile "$log"
    expect "install from a mirror without dkms's file: status" 0 "$status"
    expect "dkms is recommended" "o dkms" "$out"
    for p in gcc make; do
      if installed "$p"; then pass "$p is installed"; else fail "$p is not installed"; fi
    done
    ;;
  dpkg-interrupted)
    # dpkg killed in the middle of a package's script, as a reset machine leaves it.
    setup full
    hold transaction
    for p in /proc/[0-9]*; do
      [ "$(cat "$p/comm" 2>/dev/null)" = dpkg ] && kill -9 "${p#/proc/}"
    done
    : >/tmp/slow.release
    wait "$holder"
    pm --install gtools --logfile "$log"
    expect "install after dpkg was interrupted: status" 1 "$status"
    expect_state "the state says dpkg was interrupted" dpkg-interrupted
    expect_none_installed "dpkg was interrupted"
    expect_log "the log has apt's line" "dpkg was interrupted, you must manually run 'dpkg --configure -a'"
    ;;
  cancelled)
    # The installer's cancel while pm.sh has the manager install a package whose
    # script runs: SIGINT to pm.sh's process group (SIGTERM after 10 s), the group
    # waited for to its end. Nothing of the manager may be left running then (apt
    # runs dpkg in a session of its own), and the next run of pm.sh finds the
    # manager usable or names its state.
    setup slowdeps
    rm -f /tmp/slow.running /tmp/slow.release
    pm_in_group
    n=0
    while [ ! -e /tmp/slow.running ] && [ $n -lt 1200 ] && kill -0 "$holder" 2>/dev/null; do
      sleep 0.05
      n=$((n + 1))
    done
    [ -e /tmp/slow.running ] || { fail "the package's script did not start"; sed 's/^/      | /' /tmp/holder.out; }
    # A real package's script ends its work a while after the cancel.
    cancel_group "the package's script ends its work" ": >/tmp/slow.release"
    expect_cancel_ended
    # apt lets dpkg finish the package it works on; the others stop within it.
    if [ "$manager" = apt ]; then
      dpkg --audit | sed 's/^/      audit | /'
    elif installed slow; then fail "the manager finished the package although it was stopped"
    else pass "the manager stopped before it finished the package"; fi
    : >/tmp/slow.release
    pm --install gtools --logfile "$log"
    echo "      the next pm.sh run: status $status, last line: $(printf '%s\n' "$out" | sed -n '$p')"
    case $status in
      0) pass "the next run installs everything" ;;
      *) if printf '%s\n' "$out" | sed -n '$p' | grep -q '^! '; then
           pass "the next run names the manager's state"
         else fail "the next run fails without naming a state (status $status)"; fi ;;
    esac
    if printf '%s\n' "$out" | grep -q '^! busy'; then fail "the manager's lock was left held"; else
      pass "the manager's lock is free"; fi
    ;;
  stall-cancelled)
    # The installer's cancel while the manager waits for a mirror that stalls: the
    # manager stops on SIGINT alone, nothing is installed, nothing is left running.
    setup full
    pm_in_group
    n=0
    while ! grep -q 'pm.sh: running: .* install' "$log" 2>/dev/null && [ $n -lt 600 ]; do
      sleep 0.1
      n=$((n + 1))
    done
    # (well into the wait for the stalled file, short of any bound of pm.sh's)
    sleep 5
    cancel_group
    if [ -n "$term_sent" ]; then fail "the manager did not stop on SIGINT"; else
      pass "the manager stops on SIGINT"; fi
    expect_cancel_ended
    expect_none_installed "the cancel came while the mirror stalled"
    ;;
  untrusted-key)
    # zypper skips a repository whose key it does not trust; pm.sh never trusts it.
    setup signed
    sed -i 's/^gpgcheck=0$/gpgcheck=1\nrepo_gpgcheck=1/' /etc/zypp/repos.d/stand-ins.repo
    pm --install gtools --logfile "$log"
    expect "install from a repository signed with an unknown key: status" 1 "$status"
    expect_state "the state names the repository" "untrusted-key stand-ins"
    expect_none_installed "the key is not trusted"
    grep -ai 'key\|signature' "$log" | grep -v '^<' | sed 's/^/    /'
    if rpm -q gpg-pubkey >/dev/null 2>&1; then fail "a key was imported"; else pass "no key was imported"; fi
    ;;
  rpmdb-corrupt)
    setup full
    direct gcc
    db=/usr/lib/sysimage/rpm/rpmdb.sqlite
    [ -f "$db" ] || fail "no rpm database at $db"
    # The header stays, the pages after it are garbage.
    dd if=/dev/urandom of="$db" bs=4096 seek=1 count=16 conv=notrunc 2>/dev/null
    rm -f "$db-shm" "$db-wal"
    pm --install gtools --logfile "$log"
    expect "install with a corrupt rpm database: status" 1 "$status"
    expect_state "the state says the database is corrupt" rpmdb-corrupt
    expect_log "the log has rpm's line" "the rpm database cannot be read: error:"
    ;;
  bench-pm|bench-direct)
    # One side of the benchmark (realpm_test.sh ... bench): the package step, or the
    # manager's own single installation of the same packages, from the same state.
    # dnf's under a release in Fedora's form, whose headers provide it (see provides).
    if [ "$manager" = dnf ]; then
      setup rtheaders
      mkdir -p /tmp/release
      # shellcheck disable=SC2016 # the stand-in's own variables
      printf '#!/bin/sh\n[ "$1" = -r ] && { echo 6.5.6-300.fc39.x86_64+rt; exit 0; }\nexec /bin/uname "$@"\n' \
        >/tmp/release/uname
      chmod 755 /tmp/release/uname
      PATH=/tmp/release:$PATH
      needed="m gcc|m make|m kernel-rt-devel|o dkms|o xrandr"
    else
      setup full
    fi
    case $manager in
      apt) apt-get update >/tmp/refresh.out 2>&1 ;;
      dnf) dnf makecache >/tmp/refresh.out 2>&1 ;;
      zypper) zypper --non-interactive refresh >/tmp/refresh.out 2>&1 ;;
    esac || { fail "the untimed refresh"; sed 's/^/      | /' /tmp/refresh.out; }
    names=$(printf '%s\n' "$needed" | tr '|' '\n' | sed 's/^[mo] //')
    [ "$manager" = zypper ] && names=$(printf '%s\n' "$names" | sed "s/^$headers\$/kernel-${kernel##*-}-devel=$(suse_edition)/")
    started=$(date +%s%N)
    if [ "$case_name" = bench-pm ]; then
      pm --install gtools --logfile "$log"
      expect "the package step: status" 0 "$status"
    else
      # shellcheck disable=SC2086 # one name a word
      case $manager in
        apt) DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $names ;;
        dnf) dnf install -y --setopt=install_weak_deps=False $names ;;
        zypper) zypper --non-interactive install --no-recommends $names ;;
      esac >/tmp/direct.out 2>&1
      expect "the manager's own installation: status" 0 "$?"
    fi
    echo "TIME $((($(date +%s%N) - started) / 1000000))"
    for p in gcc make dkms; do installed "$p" || fail "$p is not installed"; done
    ;;
  *) fail "unknown case $case_name" ;;
esac
