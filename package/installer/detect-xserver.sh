#!/bin/sh
# Demo X server detection: reports an X server when Xorg or Xwayland runs.
for exe in /proc/[0-9]*/exe; do
  case "$(readlink "$exe" 2>/dev/null)" in
    */Xorg|*/Xwayland)
      [ "$1" = "-v" ] && echo "X server found: $(readlink "$exe")"
      exit 0 ;;
  esac
done
[ "$1" = "-v" ] && echo "No X server found"
exit 1
