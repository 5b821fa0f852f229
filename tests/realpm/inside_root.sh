# Runs inside a throw-away root (see realpm_test.sh): points the real package
# manager at the local repositories under /srv/repos, then runs one case of
# installer/pm.sh against it and checks what the manager really did.
#   sh inside_root.sh apt|dnf|zypper CASE NEEDED HEADERS
# NEEDED: what pm.sh must list when nothing is installed, lines separated by '|';
# HEADERS: the name it gives the running kernel's headers.
set -u
manager=$1 case_name=$2 needed=$3 headers=$4
pm=/srv/package/installer/pm.sh
log=/var/log/pm-test.log
kernel=$(uname -r)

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
      echo "deb [trusted=yes] file:/srv/repos/$1 ./" >/etc/apt/sources.list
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
        printf '[stand-ins]\nname=stand-ins\nbaseurl=file:///srv/repos/%s\ngpgcheck=0\nenabled=1\n' "$1" \
          >/etc/yum.repos.d/stand-ins.repo
      else
        mkdir -p /etc/zypp/repos.d
        rm -f /etc/zypp/repos.d/*
        printf '[stand-ins]\nname=stand-ins\nbaseurl=file:///srv/repos/%s\ntype=rpm-md\ngpgcheck=0\nenabled=1\nautorefresh=1\n' \
          "$1" >/etc/zypp/repos.d/stand-ins.repo
      fi
      ;;
  esac
}

# direct PACKAGE...: the manager installs these itself, not through pm.sh.
direct() {
  case $manager in
    apt) apt-get update >/tmp/direct.out 2>&1 && apt-get install -y "$@" >>/tmp/direct.out 2>&1 ;;
    dnf) dnf install -y "$@" >/tmp/direct.out 2>&1 ;;
    zypper) zypper --non-interactive install "$@" >/tmp/direct.out 2>&1 ;;
  esac || { fail "the manager itself cannot install $*"; sed 's/^/      | /' /tmp/direct.out; }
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
  lock-manager|lock-transaction)
    setup full
    hold "${case_name#lock-}"
    if [ "$case_name" = lock-transaction ]; then
      if [ "$manager" = apt ]; then show_lock /var/lib/dpkg/lock; else show_lock /usr/lib/sysimage/rpm/.rpm.lock; fi
    fi
    pm --install gtools --logfile "$log"
    expect "install while another holds the system: status 123" 123 "$status"
    expect_log "the log says why" "another package manager is running"
    if installed gcc; then fail "gcc was installed while the lock was held"; else pass "nothing installed meanwhile"; fi
    [ "$case_name" = lock-manager ] && the_managers_word
    release
    pm --install gtools --logfile "$log"
    expect "install once the lock is free: status" 0 "$status"
    expect "install once the lock is free: nothing left" "" "$out"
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
    expect "the failure names only what failed" "m $headers" "$out"
    for p in gcc make dkms; do
      if installed "$p"; then pass "$p is installed all the same"; else fail "$p is not installed"; fi
    done
    if [ "$manager" = apt ]; then
      if installed "$headers-extra"; then fail "apt-get took $headers for a pattern and installed $headers-extra"; else
        pass "no other package taken for the headers"; fi
    fi
    expect_log "the log says why, in the manager's words" "could not install $headers: "
    grep -F "could not install $headers: " "$log" | sed 's/^/    /'
    if grep -F "could not install $headers: the manager said nothing" "$log" >/dev/null; then
      fail "the log has no line of the manager about $headers"; fi
    ;;
  broken)
    setup broken
    pm --install gtools --logfile "$log"
    expect "install from a broken repository: status" 1 "$status"
    expect "everything is listed as missing" "$needed" "$out"
    expect_log "the log says why" "could not install gcc: "
    grep -F "could not install gcc: " "$log" | sed 's/^/    /'
    ;;
  *) fail "unknown case $case_name" ;;
esac
