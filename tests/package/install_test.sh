# Tests of the package's install script: the requirement check, and installing,
# upgrading and removing under the sandbox's private /usr/lib.
. "$(dirname "$0")/testlib.sh"
enter_sandbox "$@"

script=$SRC/package/install
dest=/usr/lib/quorvex-tools
nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"

# The cases run as another user (nobody) form a test of their own, "sh FILE SOURCE_DIR
# LOCK_HOLDER other-user": only a caller who may change its user (root) can run them,
# and elsewhere that test is skipped (status 77) with its reason.
part=${3:-}
if [ "$part" = other-user ]; then
  # shellcheck disable=SC2086
  why=$($nobody true 2>&1) ||
    { echo "SKIPPED: the cases run as another user need root to change the user ($why)"; exit 77; }
fi

# --- the requirement check -------------------------------------------------------
fake_uname

# check_case NAME KERNEL_RELEASE MACHINE USER STATUS TEXT: TEXT is a line of what
# the check says. USER root or nobody.
check_case() {
  as=""
  [ "$4" = nobody ] && as=$nobody
  # shellcheck disable=SC2086
  run_clean "$T/c" FAKE_RELEASE="$2" FAKE_MACHINE="$3" $as "$T/checked/install" --check
  expect_status "$1" "$5" "$T/c"
  expect_grep "$1" "stdout" "$6" "$T/c.stdout"
  expect_text "$1" "stderr" "" "$T/c.stderr"
  expect_no_marker "$1"
}

# The script under test as a copy in the test folder, which every user can reach
# (a clone may lie in a folder only its owner can enter).
mkdir -p "$T/checked" && cp "$script" "$T/checked/install" && chmod -R a+rX "$T/checked" || exit 1

if [ "$part" = other-user ]; then
  check_case "not root" 6.1.0-9-amd64 aarch64 nobody 1 "Privileges: the tools must be installed by root"
else
  check_case "supported system" 6.1.0-9-amd64 x86_64 root 0 "The system requirements are met"
  check_case "oldest kernel supported" 3.10.0-1160.el7.x86_64 x86_64 root 0 "Kernel: 3.10.0-1160.el7.x86_64 (at least 3.10): ok"
  check_case "minor compared as a number, not as text" 3.9.11 x86_64 root 101 "Kernel: 3.9.11 is older than 3.10"
  check_case "major compared as a number" 10.2 x86_64 root 0 "Kernel: 10.2 (at least 3.10): ok"
  check_case "old kernel" 2.6.32-754.el6.x86_64 i686 root 101 "is older than 3.10"
  check_case "architecture not supported" 6.1.0-9-amd64 sparc64 root 1 "Architecture: sparc64 is not supported"
  check_case "old kernel and another failure: not the kernel status" 3.2.0 ppc64le root 1 \
    "The system requirements are not met"
  # shellcheck disable=SC2016 # the text must reach the script as it stands
  check_case "kernel release without a version" 'x$(touch pwned)' x86_64 root 1 \
    'Kernel: cannot tell the version of kernel release '\''x$(touch pwned)'\'''
  check_case "kernel release with a command after the version" '4.19;touch pwned' x86_64 root 0 \
    'Kernel: 4.19;touch pwned (at least 3.10): ok'
fi

# --- installing and removing -----------------------------------------------------

[ -n "${QVX_SANDBOX_STATE:-}" ] || { echo "refusing to touch $dest outside the sandbox" >&2; exit 1; }
rm -f "$T/fakebin/uname"

# package NAME FILE=CONTENT...: a package folder $T/NAME with this install script
# and a payload of the given files.
package() {
  p=$T/$1
  shift
  rm -rf "$p"
  mkdir -p "$p/payload"
  cp "$script" "$p/install"
  for entry; do
    f=${entry%%=*}
    mkdir -p "$(dirname "$p/payload/$f")"
    printf '%s\n' "${entry#*=}" >"$p/payload/$f"
  done
}

# snapshot FILE: every entry under $dest with its kind and mode, every file's sum.
snapshot() {
  if [ -e "$dest" ] || [ -L "$dest" ]; then
    if [ -d "$dest" ]; then
      (cd "$dest" && find . -exec stat -c '%F %a %n' {} + | sort &&
        find . -type f -exec cksum {} + | sort)
    else
      stat -c '%F %a' "$dest"; cksum <"$dest"
    fi
  else
    echo "(no $dest)"
  fi >"$1"
}

# expect_tree NAME ENTRY...: $dest holds just these files and folders ("d PATH" for a
# folder, "PATH" for a file).
expect_tree() {
  name=$1
  shift
  for e; do printf '%s\n' "$e"; done | sort >"$T/tree.expected"
  (cd "$dest" 2>/dev/null && find . -mindepth 1 \( -type d -printf 'd %P\n' \) -o -printf '%P\n') |
    sort >"$T/tree.got"
  expect_same "$name" "files under $dest" "$T/tree.expected" "$T/tree.got"
}

expect_no_leftovers() {
  find /usr/lib -maxdepth 1 -name '.quorvex-tools*' >"$T/leftovers"
  expect_text "$1" "staging folders left in /usr/lib" "" "$T/leftovers"
}

fresh() { rm -rf "$dest"; }

# what_exists: $T/exists says whether $dest exists.
what_exists() {
  if [ -e "$dest" ] || [ -L "$dest" ]; then echo "$dest exists"; fi >"$T/exists"
}

package v1 bin/qvx-agent='agent 1' doc/README='readme 1' lib/old.so='old 1'
package v2 bin/qvx-agent='agent 2' doc/README='readme 2' lib/new.so='new 2' plugins/x.so='x 2'

if [ "$part" = other-user ]; then
  name="not root: nothing can be written"
  fresh
  # shellcheck disable=SC2086
  run_clean "$T/i" $nobody "$T/v1/install" --install
  expect_status "$name" 1 "$T/i"
  expect_grep "$name" "stdout" "Installation failed: /run/quorvex-tools is not a folder that only root can write" "$T/i.stdout"
  what_exists
  expect_text "$name" "what was made" "" "$T/exists"
  finish
fi

name="fresh installation"
fresh
run_clean "$T/i" "$T/v1/install" --install
expect_status "$name" 0 "$T/i"
expect_tree "$name" install .installed-files "d bin" bin/qvx-agent "d doc" doc/README "d lib" lib/old.so
expect_text "$name" "the list of installed files" 'bin/\nbin/qvx-agent\ndoc/\ndoc/README\ninstall\nlib/\nlib/old.so' \
  "$dest/.installed-files"
expect_same "$name" "the installed copy of install" "$script" "$dest/install"
expect_text "$name" "a payload file" 'readme 1' "$dest/doc/README"
stat -c '%a' "$dest" "$dest/install" "$dest/doc/README" >"$T/modes"
expect_text "$name" "modes of the folder, install, a file" '755\n755\n644' "$T/modes"
expect_no_leftovers "$name"

name="the same package again changes nothing"
snapshot "$T/before"
run_clean "$T/i" "$T/v1/install" --install
expect_status "$name" 0 "$T/i"
snapshot "$T/after"
expect_same "$name" "snapshot of $dest" "$T/before" "$T/after"
expect_no_leftovers "$name"

name="upgrade keeps foreign files and drops files the new version lacks"
printf 'mine\n' >"$dest/local.conf"
printf 'mine\n' >"$dest/lib/custom.so"
run_clean "$T/i" "$T/v2/install" --install
expect_status "$name" 0 "$T/i"
expect_tree "$name" install .installed-files local.conf "d bin" bin/qvx-agent "d doc" doc/README \
  "d lib" lib/new.so lib/custom.so "d plugins" plugins/x.so
expect_text "$name" "the list of installed files" \
  'bin/\nbin/qvx-agent\ndoc/\ndoc/README\ninstall\nlib/\nlib/new.so\nplugins/\nplugins/x.so' "$dest/.installed-files"
expect_text "$name" "an upgraded file" 'agent 2' "$dest/bin/qvx-agent"
expect_text "$name" "a foreign file" 'mine' "$dest/lib/custom.so"
expect_no_leftovers "$name"

name="upgrade to the same version again changes nothing"
snapshot "$T/before"
run_clean "$T/i" "$T/v2/install" --install
expect_status "$name" 0 "$T/i"
snapshot "$T/after"
expect_same "$name" "snapshot of $dest" "$T/before" "$T/after"

name="upgrade failing half-way is rolled back"
fresh
run_clean "$T/i" "$T/v1/install" --install
printf 'mine\n' >"$dest/plugins"   # in the way of v2's folder plugins, after its other files
snapshot "$T/before"
run_clean "$T/i" "$T/v2/install" --install
expect_status "$name" 1 "$T/i"
expect_grep "$name" "stdout" "$dest/plugins is in the way of a folder of the installation" "$T/i.stdout"
expect_grep "$name" "stdout" "Nothing was changed under $dest" "$T/i.stdout"
snapshot "$T/after"
expect_same "$name" "snapshot of $dest" "$T/before" "$T/after"
expect_no_leftovers "$name"

name="destination is a file"
fresh
printf 'not a folder\n' >"$dest"
snapshot "$T/before"
run_clean "$T/i" "$T/v1/install" --install
expect_status "$name" 1 "$T/i"
expect_grep "$name" "stdout" "$dest exists and is not a folder" "$T/i.stdout"
snapshot "$T/after"
expect_same "$name" "snapshot of $dest" "$T/before" "$T/after"
expect_no_leftovers "$name"

name="a payload file that the installation writes itself"
fresh
package bad install='not the script'
run_clean "$T/i" "$T/bad/install" --install
expect_status "$name" 1 "$T/i"
expect_grep "$name" "stdout" "the payload holds a file that the installation writes itself" "$T/i.stdout"
what_exists
expect_text "$name" "what was made" "" "$T/exists"
expect_no_leftovers "$name"

name="removal leaves foreign files"
fresh
run_clean "$T/i" "$T/v1/install" --install
printf 'mine\n' >"$dest/local.conf"
printf 'mine\n' >"$dest/lib/custom.so"
mkdir "$dest/extra"
run_clean "$T/r" "$dest/install" --remove
expect_status "$name" 0 "$T/r"
expect_tree "$name" local.conf "d lib" lib/custom.so "d extra"
expect_grep "$name" "stdout" "$dest stays, as it holds files that were not installed" "$T/r.stdout"
expect_no_leftovers "$name"

name="removal of a clean installation removes the folder"
fresh
run_clean "$T/i" "$T/v2/install" --install
run_clean "$T/r" "$dest/install" --remove
expect_status "$name" 0 "$T/r"
what_exists
expect_text "$name" "what is left" "" "$T/exists"

name="removal refuses a list that names files outside the installation"
fresh
run_clean "$T/i" "$T/v1/install" --install
printf 'victim\n' >/usr/lib/qvx-victim
printf '../qvx-victim\n' >>"$dest/.installed-files"
snapshot "$T/before"
run_clean "$T/r" "$dest/install" --remove
expect_status "$name" 1 "$T/r"
expect_grep "$name" "stdout" "names '../qvx-victim', which is not a file of the installation; nothing was removed" \
  "$T/r.stdout"
snapshot "$T/after"
expect_same "$name" "snapshot of $dest" "$T/before" "$T/after"
expect_text "$name" "the file outside" 'victim' /usr/lib/qvx-victim
rm -f /usr/lib/qvx-victim

name="removal without the list of installed files removes only the script"
fresh
mkdir -p "$dest/doc"
cp "$script" "$dest/install"
printf 'unknown\n' >"$dest/doc/README"
run_clean "$T/r" "$dest/install" --remove
expect_status "$name" 0 "$T/r"
expect_grep "$name" "stdout" "is missing: only $dest/install is removed" "$T/r.stdout"
expect_tree "$name" "d doc" doc/README
expect_no_leftovers "$name"

name="removal without the list of installed files, nothing else there"
fresh
mkdir -p "$dest"
cp "$script" "$dest/install"
run_clean "$T/r" "$dest/install" --remove
expect_status "$name" 0 "$T/r"
what_exists
expect_text "$name" "what is left" "" "$T/exists"

name="removal when nothing is installed"
fresh
run_clean "$T/r" "$script" --remove
expect_status "$name" 0 "$T/r"
expect_text "$name" "stdout" "Quorvex Tools are not installed: $dest does not exist" "$T/r.stdout"

name="the shipped package installs and removes cleanly"
fresh
run_clean "$T/i" "$script" --install
expect_status "$name" 0 "$T/i"
expect_same "$name" "the installed copy of install" "$script" "$dest/install"
(cd "$SRC/package/payload" && find . -type f | sed 's|^\./||'; echo install) | sort >"$T/shipped"
expect_same "$name" "the list of installed files" "$T/shipped" "$dest/.installed-files"
run_clean "$T/r" "$dest/install" --remove
expect_status "$name" 0 "$T/r"
what_exists
expect_text "$name" "what is left" "" "$T/exists"

# --- what the list of installed files holds ---------------------------------------

name="empty payload folders are installed, listed and removed"
fresh
package v3 bin/qvx-agent='agent 3'
mkdir -p "$T/v3/payload/var/spool" "$T/v3/payload/run"
run_clean "$T/i" "$T/v3/install" --install
expect_status "$name" 0 "$T/i"
expect_tree "$name" install .installed-files "d bin" bin/qvx-agent "d var" "d var/spool" "d run"
expect_text "$name" "the list of installed files" 'bin/\nbin/qvx-agent\ninstall\nrun/\nvar/\nvar/spool/' \
  "$dest/.installed-files"
run_clean "$T/i" "$T/v1/install" --install
expect_status "$name: upgrade to a version without them" 0 "$T/i"
expect_tree "$name: upgrade to a version without them" install .installed-files "d bin" bin/qvx-agent \
  "d doc" doc/README "d lib" lib/old.so
run_clean "$T/i" "$T/v3/install" --install
run_clean "$T/r" "$dest/install" --remove
expect_status "$name: removal" 0 "$T/r"
what_exists
expect_text "$name: removal" "what is left" "" "$T/exists"

name="blank lines in the list of installed files are passed over"
fresh
run_clean "$T/i" "$T/v1/install" --install
{ echo; sed 's/$/\n/' "$dest/.installed-files"; echo; } >"$T/blank" && cp "$T/blank" "$dest/.installed-files"
run_clean "$T/i" "$T/v2/install" --install
expect_status "$name: upgrade" 0 "$T/i"
expect_tree "$name: upgrade" install .installed-files "d bin" bin/qvx-agent "d doc" doc/README \
  "d lib" lib/new.so "d plugins" plugins/x.so
{ echo; sed 's/$/\n/' "$dest/.installed-files"; } >"$T/blank" && cp "$T/blank" "$dest/.installed-files"
run_clean "$T/r" "$dest/install" --remove
expect_status "$name: removal" 0 "$T/r"
what_exists
expect_text "$name: removal" "what is left" "" "$T/exists"

# --- interruptions -----------------------------------------------------------------
# A stand-in for mv and mkdir counts the steps of a run and, at step $STEP_AT, sends
# $STEP_SIG to the script, just before the step ("before": the step is then not
# taken) or just after it.
cat >"$T/step" <<'EOF'
#!/bin/sh
me=${0##*/}
n=$(($(cat "$STEP_COUNT" 2>/dev/null || echo 0) + 1))
echo "$n" >"$STEP_COUNT"
if [ "$n" = "$STEP_AT" ] && [ "$STEP_WHEN" = before ]; then
  kill -s "$STEP_SIG" "$PPID"
  exit 1
fi
"$STEP_REAL/$me" "$@"
status=$?
[ "$n" = "$STEP_AT" ] && kill -s "$STEP_SIG" "$PPID"
exit "$status"
EOF
chmod 755 "$T/step"

# run_steps OUT AT SIGNAL WHEN READER COMMAND...: the command, interrupted at step AT
# (0: never); READER "gone" gives it a standard output whose reader has already left.
run_steps() {
  _out=$1 _at=$2 _sig=$3 _when=$4 _reader=$5
  shift 5
  mkdir -p "$T/fakebin"
  ln -sf "$T/step" "$T/fakebin/mv"
  ln -sf "$T/step" "$T/fakebin/mkdir"
  rm -f "$T/steps"
  set -- env -i "PATH=$T/fakebin:$T/sysbin" HOME=/nonexistent LC_ALL=C STEP_COUNT="$T/steps" \
    STEP_AT="$_at" STEP_SIG="$_sig" STEP_WHEN="$_when" STEP_REAL="$T/sysbin" "$@"
  if [ "$_reader" = gone ]; then
    # The reader ends before the command starts: every message meets a closed pipe.
    mkfifo "$T/pipe"
    (cd "$T/scratch" && "$@" >"$T/pipe" 2>"$_out.stderr" </dev/null; echo $? >"$_out.status") &
    _bg=$!
    exec 8<"$T/pipe"
    exec 8<&-
    wait "$_bg"
    rm -f "$T/pipe"
    : >"$_out.stdout"
  else
    (cd "$T/scratch" && "$@" >"$_out.stdout" 2>"$_out.stderr" </dev/null)
    echo $? >"$_out.status"
  fi
  rm -f "$T/fakebin/mv" "$T/fakebin/mkdir"
  steps=$(cat "$T/steps" 2>/dev/null || echo 0)
}

# old_or_new NAME WHAT: $dest is the tree of $T/snap.old or of $T/snap.new, whole.
old_or_new() {
  snapshot "$T/snap.now"
  if cmp -s "$T/snap.now" "$T/snap.old" || cmp -s "$T/snap.now" "$T/snap.new"; then pass; else
    fail_case "$1" "$2: neither the old tree nor the new one (the old one is expected)" "$T/snap.old" "$T/snap.now"
  fi
}

# interrupt_all NAME SETUP COMMAND...: with $dest as SETUP leaves it (whose snapshot
# is $T/snap.old) and $T/snap.new the tree after COMMAND, COMMAND is interrupted at
# every one of its steps, in every way: each time, $dest must end up whole.
interrupt_all() {
  iname=$1 setup=$2
  shift 2
  $setup
  run_steps "$T/x" 0 KILL before alive "$@"
  total=$steps
  [ "$total" -ge 2 ] || { failed=$((failed + 1)); echo "FAIL: $iname: only $total steps counted"; }
  for how in "TERM before alive" "TERM after alive" "HUP before gone" "HUP after gone" "INT after alive" \
             "KILL before alive" "KILL after alive"; do
    # shellcheck disable=SC2086 # three words on purpose
    set -- $how "$@"
    sig=$1 when=$2 reader=$3
    shift 3
    at=1
    while [ "$at" -le "$total" ]; do
      case_name="$iname: $sig $when step $at of $total${reader:+ (reader $reader)}"
      $setup
      run_steps "$T/x" "$at" "$sig" "$when" "$reader" "$@"
      if [ "$sig" = KILL ]; then
        # Whatever was left, the next run puts right first: a run that stops at once
        # (a payload it refuses) shows what that left.
        run_clean "$T/y" "$T/bad/install" --install
        expect_grep "$case_name" "the next run's output" "the payload holds a file" "$T/y.stdout"
      else
        expect_text "$case_name" "exit status" 1 "$T/x.status"
        if [ "$reader" = alive ]; then
          expect_grep "$case_name" "stdout" "failed: " "$T/x.stdout"
        fi
        expect_text "$case_name" "stderr" "" "$T/x.stderr"
      fi
      old_or_new "$case_name" "after the interruption"
      # Caught signals leave the old tree: the interrupted step came before the end.
      if [ "$sig" != KILL ] && ! cmp -s "$T/snap.now" "$T/snap.old"; then
        fail_case "$case_name" "rolled back" "$T/snap.old" "$T/snap.now"
      fi
      expect_no_leftovers "$case_name"
      at=$((at + 1))
    done
    set -- "$@"
  done
}

upgrade_setup() {
  fresh
  run_clean "$T/s" "$T/v1/install" --install
  printf 'mine\n' >"$dest/local.conf"
  printf 'mine\n' >"$dest/lib/custom.so"
}
upgrade_setup
snapshot "$T/snap.old"
run_clean "$T/s" "$T/v2/install" --install
snapshot "$T/snap.new"
interrupt_all "interrupted upgrade" upgrade_setup "$T/v2/install" --install

fresh_setup() { fresh; }
fresh_setup
snapshot "$T/snap.old"
run_clean "$T/s" "$T/v1/install" --install
snapshot "$T/snap.new"
interrupt_all "interrupted fresh installation" fresh_setup "$T/v1/install" --install

remove_setup() { upgrade_setup; }
remove_setup
snapshot "$T/snap.old"
run_clean "$T/s" "$dest/install" --remove
snapshot "$T/snap.new"
interrupt_all "interrupted removal" remove_setup "$dest/install" --remove

upgrade_setup
run_clean "$T/s" "$T/v2/install" --install
snapshot "$T/snap.new"

name="killed upgrade, then the same upgrade again: the new tree"
upgrade_setup
run_steps "$T/x" 8 KILL after alive "$T/v2/install" --install
run_clean "$T/i" "$T/v2/install" --install
expect_status "$name" 0 "$T/i"
expect_grep "$name" "stdout" "Rolling back an interrupted run of the install script" "$T/i.stdout"
snapshot "$T/snap.now"
expect_same "$name" "snapshot of $dest" "$T/snap.new" "$T/snap.now"
expect_no_leftovers "$name"

name="killed upgrade, then removal: nothing of the installation is left"
upgrade_setup
run_steps "$T/x" 8 KILL after alive "$T/v2/install" --install
run_clean "$T/r" "$T/v1/install" --remove
expect_status "$name" 0 "$T/r"
expect_tree "$name" local.conf "d lib" lib/custom.so
expect_no_leftovers "$name"

name="the reader gone without a signal: the installation completes"
upgrade_setup
run_steps "$T/x" 0 KILL before gone "$T/v2/install" --install
expect_text "$name" "exit status" 0 "$T/x.status"
snapshot "$T/snap.now"
expect_same "$name" "snapshot of $dest" "$T/snap.new" "$T/snap.now"

name="a staging folder left by an earlier version of the script, which journalled late"
upgrade_setup
snapshot "$T/snap.old"
left=/usr/lib/.quorvex-tools.Ab12Cd
mkdir -p "$left/old/bin" "$left/new"
mv "$dest/bin/qvx-agent" "$left/old/bin/qvx-agent"
: >"$left/journal"
run_clean "$T/y" "$T/bad/install" --install
snapshot "$T/snap.now"
expect_same "$name" "snapshot of $dest" "$T/snap.old" "$T/snap.now"
expect_no_leftovers "$name"

# --- the order of a cut run ---------------------------------------------------------
# The installer reads an installation by its VERSION (nothing to do when it is its
# own) and by the installed install script (installed at all): a run cut at any step
# leaves VERSION new only over a whole new tree, and the installed script gone only
# when nothing else of the installation is left.
package o1 bin/qvx-agent='agent 1' VERSION='1.0' lib/old.so='old 1' zz/last='1'
package o2 bin/qvx-agent='agent 2' VERSION='2.0' lib/new.so='new 2' zz/last='2'
order_setup() { fresh; run_clean "$T/s" "$T/o1/install" --install; }
order_setup
run_steps "$T/x" 0 KILL before alive "$T/o2/install" --install
total=$steps
at=1
while [ "$at" -le "$total" ]; do
  order_setup
  run_steps "$T/x" "$at" KILL after alive "$T/o2/install" --install
  if [ "$(cat "$dest/VERSION" 2>/dev/null)" = 2.0 ]; then
    { cat "$dest/bin/qvx-agent" "$dest/zz/last"; [ -e "$dest/lib/old.so" ] && echo "lib/old.so left"
      grep -c . "$dest/.installed-files"; } >"$T/order" 2>&1
    expect_text "upgrade cut after step $at of $total: VERSION new" "the tree" "agent 2\n2\n8" "$T/order"
  else
    pass
  fi
  run_clean "$T/s" "$T/v1/install" --remove >/dev/null 2>&1
  at=$((at + 1))
done
order_setup
run_steps "$T/x" 0 KILL before alive "$dest/install" --remove
total=$steps
at=1
while [ "$at" -le "$total" ]; do
  order_setup
  cp "$dest/install" "$T/installed-copy"
  run_steps "$T/x" "$at" KILL after alive "$T/installed-copy" --remove
  if [ ! -e "$dest/install" ]; then
    (cd "$dest" 2>/dev/null && find . ! -type d) >"$T/order"
    expect_text "removal cut after step $at of $total: install gone" "files left" "" "$T/order"
  else
    pass
  fi
  at=$((at + 1))
done

# --- runs take turns ---------------------------------------------------------------

lock=/run/quorvex-tools/install-script.lock
# hold_lock SECONDS: another run's lock, held for SECONDS from now on.
hold_lock() {
  rm -f "$T/locked"
  mkdir -p -m 700 /run/quorvex-tools
  flock "$lock" sh -c ': >"$1"; sleep "$2"' _ "$T/locked" "$1" &
  holder=$!
  n=0
  while [ ! -e "$T/locked" ] && [ $n -lt 100 ]; do sleep 0.05; n=$((n + 1)); done
}

name="a second run waits for the first, and says so on standard error as the wait starts"
fresh
hold_lock 1
run_clean "$T/i" "$T/v1/install" --install
wait "$holder"
expect_status "$name" 0 "$T/i"
expect_grep "$name" "stderr" "Another run of the install script is under way; waiting up to 300 seconds for it to end" "$T/i.stderr"
expect_tree "$name" install .installed-files "d bin" bin/qvx-agent "d doc" doc/README "d lib" lib/old.so

name="a lock held too long: busy (status 5), nothing changed"
fresh
hold_lock 4
run_clean "$T/i" QVX_INSTALL_LOCK_WAIT=1 "$T/v1/install" --install
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
expect_status "$name" 5 "$T/i"
expect_grep "$name" "stdout" "Installation failed: another run of the install script has held $lock for over 1 seconds" "$T/i.stdout"
what_exists
expect_text "$name" "what was made" "" "$T/exists"

name="another user can neither hold the lock nor plant one"
fresh
rm -rf /run/quorvex-tools
run_clean "$T/i" "$T/v1/install" --install
# shellcheck disable=SC2086
if $nobody true 2>/dev/null; then
  # shellcheck disable=SC2086
  run_clean "$T/n" $nobody sh -c 'exec 8<"$1"; flock -s 8' _ "$lock"
  # The shell's own status for a redirection that fails: the file cannot be opened.
  expect_status "$name: a shared lock as nobody" 2 "$T/n"
  expect_grep "$name: a shared lock as nobody" "stderr" "Permission denied" "$T/n.stderr"
  # shellcheck disable=SC2086
  run_clean "$T/n" $nobody mkdir /run/quorvex-tools/x
  expect_status "$name: a folder planted by nobody" 1 "$T/n"
fi
stat -c '%a %u' /run/quorvex-tools >"$T/mode"
expect_text "$name" "the lock's folder" "700 0" "$T/mode"

name="a lock folder that other users can write: the run refuses"
fresh
chmod 1777 /run/quorvex-tools
run_clean "$T/i" "$T/v1/install" --install
chmod 700 /run/quorvex-tools
expect_status "$name" 1 "$T/i"
expect_grep "$name" "stdout" "Installation failed: /run/quorvex-tools is not a folder that only root can write" "$T/i.stdout"
what_exists
expect_text "$name" "what was made" "" "$T/exists"

name="concurrent installations: one installs, the other upgrades, no copy inside"
for round in 1 2 3 4 5; do
  fresh
  run_clean "$T/c1" "$T/v1/install" --install &
  first=$!
  run_clean "$T/c2" "$T/v2/install" --install
  wait "$first"
  expect_status "$name ($round): first" 0 "$T/c1"
  expect_status "$name ($round): second" 0 "$T/c2"
  snapshot "$T/snap.now"
  if [ -e "$dest/new" ] || [ -e "$dest/quorvex-tools" ]; then
    failed=$((failed + 1))
    echo "FAIL: $name ($round): a tree nested inside $dest"
  else
    pass
  fi
  expect_no_leftovers "$name ($round)"
done

for args in "" "--frobnicate" "--check --install"; do
  # shellcheck disable=SC2086
  run_clean "$T/u" "$script" $args
  expect_status "usage: '$args'" 2 "$T/u"
done

finish
