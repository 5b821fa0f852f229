#!/bin/sh
# Tells whether an X server runs on this system: exit 0 when an Xorg or Xwayland
# process is found, 1 when none is; with -v it says what it found.
# A virtual frame buffer server (Xvfb and the like) drives no display that the
# tools could change, so it does not count.

PROC_ROOT=/proc

verbose=0
case $# in
  0) ;;
  1) [ "$1" = -v ] || { echo "usage: detect-xserver.sh [-v]" >&2; exit 2; }
     verbose=1 ;;
  *) echo "usage: detect-xserver.sh [-v]" >&2; exit 2 ;;
esac

# is_xserver NAME: NAME is the program name of an X server that drives a display.
is_xserver() {
  case $1 in
    X|Xorg|Xorg.bin|Xwayland) return 0 ;;
  esac
  return 1
}

for dir in "$PROC_ROOT"/[0-9]*; do
  [ -d "$dir" ] || continue
  pid=${dir##*/}
  case $pid in *[!0-9]*) continue ;; esac
  # comm is the name the kernel keeps (cut to 15 bytes); exe names the binary, and
  # ends in " (deleted)" when the binary was replaced by an update since it started.
  comm=""
  [ -r "$dir/comm" ] && IFS= read -r comm <"$dir/comm"
  exe=$(readlink "$dir/exe" 2>/dev/null)
  exe=${exe% (deleted)}
  found=""
  if is_xserver "$comm"; then
    found=$comm
  elif [ -n "$exe" ] && is_xserver "${exe##*/}"; then
    found=${exe##*/}
  fi
  if [ -n "$found" ]; then
    [ "$verbose" = 1 ] && printf 'X server found: %s (process %s%s)\n' "$found" "$pid" "${exe:+, $exe}"
    exit 0
  fi
done

[ "$verbose" = 1 ] && echo "No X server found"
exit 1
