#!/usr/bin/env bash
# tools/roots against a stand-in mmdebstrap (no network): concurrent callers get one
# build and the same root; a failed or interrupted build never counts as a root and
# leaves nothing that a later call would take for one; prune removes only older
# versions of its own recipes; unknown names are refused.
# Usage: roots_test.sh SOURCE_DIR
set -u
roots=$1/tools/roots
t=$(mktemp -d "${TMPDIR:-/tmp}/qvx-roots-test.XXXXXX") || exit 1
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/bin" "$t/cache"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The stand-in (its target is the last argument but one) records each build, writes part of a root, takes its time, and fails
# when $t/fail exists (after writing).
cat >"$t/bin/mmdebstrap" <<SH
#!/bin/sh
eval "target=\\\${\$((\$# - 1))}"
echo "\$*" >>"$t/calls"
mkdir -p "\$target/etc" && echo partial >"\$target/etc/debian_version"
sleep 1
[ -e "$t/fail" ] && exit 1
echo 12.0 >"\$target/etc/debian_version"
SH
chmod 755 "$t/bin/mmdebstrap"
run() { env -i PATH="$t/bin:/usr/bin:/bin" HOME="$t" QVX_ROOTS_CACHE="$t/cache" "$roots" "$@"; }

# A failed build: an error, no root, no leftover, and no path printed.
: >"$t/fail"
out=$(run ensure debian12 2>"$t/err") && fail "a failed build succeeded"
[ -z "$out" ] || fail "a failed build printed a path: $out"
grep -q "mmdebstrap failed for debian12" "$t/err" || fail "no message for the failed build: $(cat "$t/err")"
[ -z "$(find "$t/cache" -mindepth 1 ! -name '.lock-*')" ] || fail "a failed build left: $(ls -A "$t/cache")"
rm "$t/fail"

# A build that was killed left its temporary folder: it is cleared, not used.
mkdir -p "$t/cache/.build.debian12.stale/root/etc"
# ... while another recipe whose name starts alike is being built.
mkdir -p "$t/cache/.build.debian12-extra.busy"
: >"$t/calls"
for i in 1 2 3; do run ensure debian12 >"$t/out.$i" 2>/dev/null & done
wait
[ "$(wc -l <"$t/calls")" = 1 ] || fail "concurrent callers built $(wc -l <"$t/calls") times"
if ! grep -q -- "--variant=minbase" "$t/calls" || ! grep -q " bookworm " "$t/calls"; then
  fail "the recipe was not used: $(cat "$t/calls")"
fi
path=$(cat "$t/out.1")
for i in 2 3; do [ "$(cat "$t/out.$i")" = "$path" ] || fail "caller $i got $(cat "$t/out.$i")"; done
[ "$path" = "$(run path debian12)" ] || fail "path and ensure differ"
case "$path" in "$t/cache/debian12-"*) ;; *) fail "root outside the cache: $path" ;; esac
[ "$(cat "$path/etc/debian_version" 2>/dev/null)" = 12.0 ] || fail "the root is not the finished build"
[ -e "$t/cache/.build.debian12.stale" ] && fail "the stale build folder is still there"
ls -d "$t/cache/.build.debian12."* >/dev/null 2>&1 && fail "a build folder is left: $(ls -A "$t/cache")"
[ -d "$t/cache/.build.debian12-extra.busy" ] || fail "another recipe's build folder was removed"

# Once built it is only printed.
: >"$t/calls"
[ "$(run ensure debian12 2>/dev/null)" = "$path" ] || fail "the second call gave another path"
[ -s "$t/calls" ] && fail "a built root was built again"

# prune removes a root of an older recipe and keeps the current one.
# A name this table does not know may be another checkout's recipe: it stays.
mkdir -p "$t/cache/debian12-0123456789ab/etc" "$t/cache/debian12-extra-0123456789ab/etc"
run prune 2>/dev/null
[ -e "$t/cache/debian12-0123456789ab" ] && fail "prune kept the root of an old recipe"
[ -d "$path" ] || fail "prune removed the current root"
[ -d "$t/cache/debian12-extra-0123456789ab" ] || fail "prune removed a root of an unknown recipe"

run ensure debian99 >/dev/null 2>"$t/err" && fail "an unknown name was accepted"
grep -q "no recipe named debian99" "$t/err" || fail "no message for an unknown name: $(cat "$t/err")"
[ "$(run list | awk '{ print $1 }' | tr '\n' ' ')" = "debian11 debian12 debian13 debian12-rpm fleet11 fleet12 fleet11-ssh fleet12-ssh lint13 " ] ||
  fail "the recipes are not debian11 debian12 debian13 debian12-rpm fleet11 fleet12 fleet11-ssh fleet12-ssh lint13: $(run list)"

[ "$failed" = 0 ] && echo "roots_test: passed"
exit "$failed"
