#!/bin/sh
# ansible-lint's production profile, warnings counted as failures, over the role, its
# plugins, the collection and the example playbooks (ansible/.ansible-lint).
#   lint.sh DIR                 with this machine's ansible-lint (Debian 12's from
#                               scripts/deps); exit 77 (skipped) only when it is not
#                               installed
#   lint.sh DIR --newest TOOLS  with Debian 13's, inside the root lint13 of TOOLS/roots
#                               entered through TOOLS/sandbox (as root; 77 otherwise)
set -u
dir=$1
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
lint='ansible-lint --version && ansible-lint --profile production --strict --offline -p'
if [ "${2-}" = --newest ]; then
  tools=$3
  if [ "$(id -u)" != 0 ]; then
    echo "entering the root with Debian 13's ansible-lint needs root (the sandbox refuses otherwise)"
    exit 77
  fi
  root=$("$tools/roots" ensure lint13) || exit 1
  # A copy: newer ansible-lint keeps caches in the folder it lints.
  cp -a "$dir" "$home/ansible" || exit 1
  find "$home/ansible" -name __pycache__ -prune -exec rm -rf {} +
  "$tools/sandbox" --state "$home/state" --root "$root" --bind "$home/ansible:/lint/ansible" -- \
    /bin/sh -c "cd /lint/ansible && export HOME=/tmp NO_COLOR=1 && $lint"
  exit
fi
if ! command -v ansible-lint >/dev/null 2>&1; then
  echo "ansible-lint is not installed (scripts/deps installs Debian's package ansible-lint)"
  exit 77
fi
cd "$dir" || exit 1
export HOME="$home" NO_COLOR=1 ANSIBLE_LOCAL_TEMP="$home/tmp"
sh -c "$lint"
