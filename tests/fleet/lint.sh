#!/bin/sh
# ansible-lint's production profile, warnings counted as failures, over the role, its
# plugins, the collection and the example playbooks. Exit 77 (skipped) only when
# ansible-lint is not installed; scripts/deps installs Debian's.
set -u
dir=$1
if ! command -v ansible-lint >/dev/null 2>&1; then
  echo "ansible-lint is not installed (scripts/deps installs Debian's package ansible-lint)"
  exit 77
fi
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
cd "$dir" || exit 1
export HOME="$home" NO_COLOR=1 ANSIBLE_LOCAL_TEMP="$home/tmp"
ansible-lint --version
exec ansible-lint --profile production --strict --offline -p
