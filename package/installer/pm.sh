#!/bin/sh
# Demo package-manager script for the try command: one package is "missing", its
# installation takes a few seconds of spinner, and one package is recommended.
case "$1" in
  --check)
    echo "m gcc"
    exit 0 ;;
  --install)
    log=""
    [ "$3" = "--logfile" ] && log=$4
    [ -n "$log" ] && echo "pm.sh (demo): installing gcc" >>"$log"
    sleep 4
    echo "o libxrandr2"
    exit 0 ;;
  *)
    echo "usage: pm.sh --check COMPONENT | --install COMPONENT --logfile LOG" >&2
    exit 2 ;;
esac
