# Tests of installer/detect-xserver.sh against fixture process tables, and the real one.
. "$(dirname "$0")/testlib.sh"
enter_sandbox "$@"

script=$SRC/package/installer/detect-xserver.sh

# procs TABLE: a process table under $T/proc from entries "PID:COMM:EXE" separated
# by ';'. An empty COMM leaves comm out (as for a process that is gone or hidden),
# an empty EXE leaves exe out (as for a kernel thread or another user's process).
procs() {
  rm -rf "$T/proc"
  mkdir -p "$T/proc/self" "$T/proc/sys"
  old_ifs=$IFS
  IFS=';'
  for entry in $1; do
    IFS=:
    # shellcheck disable=SC2086
    set -- $entry
    IFS=$old_ifs
    mkdir -p "$T/proc/$1"
    [ -n "$2" ] && printf '%s\n' "$2" >"$T/proc/$1/comm"
    [ -n "${3:-}" ] && ln -s "$3" "$T/proc/$1/exe"
    IFS=';'
  done
  IFS=$old_ifs
}

# xcase NAME TABLE ARGS STATUS STDOUT
xcase() {
  procs "$2"
  # shellcheck disable=SC2086
  # The table takes the place of /proc for the script alone, in a mount namespace
  # of its own inside the sandbox (whose mounts are private already: inside a
  # chroot "/" is no mount point, and its propagation cannot be changed there).
  # shellcheck disable=SC2086,SC2016
  run_clean "$T/x" unshare --mount --propagation unchanged \
    sh -c 'mount --bind "$1" /proc && shift && exec "$@"' _ "$T/proc" "$script" $3
  expect_status "$1" "$4" "$T/x"
  expect_text "$1" "stdout" "$5" "$T/x.stdout"
}

desktop='1:systemd:/usr/lib/systemd/systemd;2:kthreadd:;640:gdm:/usr/sbin/gdm'
xcase "Xorg, verbose" "$desktop;812:Xorg:/usr/lib/xorg/Xorg" -v 0 \
  'X server found: Xorg (process 812, /usr/lib/xorg/Xorg)'
xcase "Xorg, quiet" "$desktop;812:Xorg:/usr/lib/xorg/Xorg" "" 0 ''
xcase "Xwayland known by its binary alone" "$desktop;2000::/usr/bin/Xwayland" -v 0 \
  'X server found: Xwayland (process 2000, /usr/bin/Xwayland)'
xcase "Xorg known by its name alone" "$desktop;900:Xorg:" -v 0 'X server found: Xorg (process 900)'
xcase "Xorg whose binary was replaced by an update" "$desktop;812:Xorg:/usr/lib/xorg/Xorg (deleted)" -v 0 \
  'X server found: Xorg (process 812, /usr/lib/xorg/Xorg)'
xcase "no X server" "$desktop;50:bash:/usr/bin/bash" -v 1 'No X server found'
xcase "no X server, quiet" "$desktop" "" 1 ''
xcase "a virtual frame buffer is no display" "$desktop;700:Xvfb:/usr/bin/Xvfb" -v 1 'No X server found'
xcase "names that only look alike" "$desktop;701:Xorg-helper:/opt/Xorgish;702:xorg:/usr/bin/xorg" -v 1 \
  'No X server found'
xcase "empty process table" "" -v 1 'No X server found'
xcase "unknown option" "$desktop;812:Xorg:/usr/lib/xorg/Xorg" -x 2 ''

# The real process table: a process running a binary named Xorg is found there.
mkdir -p "$T/xbin"
cp "$(command -v sleep)" "$T/xbin/Xorg"
"$T/xbin/Xorg" 30 &
xorg=$!
run_clean "$T/x" "$script" -v
kill "$xorg"
wait "$xorg" 2>/dev/null
expect_status "a running Xorg in the real process table" 0 "$T/x"
expect_grep "a running Xorg in the real process table" "stdout" "X server found: Xorg" "$T/x.stdout"

finish
