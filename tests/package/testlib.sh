# Shared by the tests of the package scripts (sourced, POSIX sh).
# A test file calls enter_sandbox first: the whole test then runs again inside
# tools/sandbox, where /usr/lib, /var/log and /sbin are private. The scripts under
# test run with a clean environment and a PATH of stand-in package managers plus a
# folder of the ordinary tools they use, so no real package manager can be reached.
#
# Usage of a test file: sh FILE SOURCE_DIR [LOCK_HOLDER]

SRC=$1
LOCK_HOLDER=${2:-}
passed=0 failed=0

enter_sandbox() {
  if [ -z "${QVX_SANDBOX_STATE:-}" ]; then
    top=$(mktemp -d "${TMPDIR:-/tmp}/qvx-package-test.XXXXXX") || exit 1
    chmod 755 "$top"
    "$SRC/tools/sandbox" --state "$top/state" -- env QVX_TEST_DIR="$top" sh "$0" "$@"
    status=$?
    rm -rf "$top"
    exit "$status"
  fi
  # Inside: everything this test writes goes to the test folder or the private /usr/lib.
  [ -n "${QVX_TEST_DIR:-}" ] || { echo "QVX_TEST_DIR is not set" >&2; exit 1; }
  T=$QVX_TEST_DIR
  mkdir -p "$T/sysbin" "$T/scratch"
  for tool in sh uname id sed grep awk tr sort cut cat date stat mktemp mv cp rm rmdir mkdir dd \
              chmod find readlink dirname head tail ls ln touch sleep cmp cksum setpriv flock unshare mount; do
    ln -sf "$(command -v "$tool")" "$T/sysbin/$tool" || exit 1
  done
}

# fake_uname: a stand-in uname in $T/fakebin that reports $FAKE_RELEASE for -r and
# $FAKE_MACHINE for -m (pass them to run_clean), so a test pins what the machine says.
fake_uname() {
  mkdir -p "$T/fakebin"
  cat >"$T/fakebin/uname" <<'EOF'
#!/bin/sh
case $* in
  -r) printf '%s\n' "$FAKE_RELEASE" ;;
  -m) printf '%s\n' "$FAKE_MACHINE" ;;
  *) echo "uname stand-in: unexpected arguments: $*" >&2; exit 2 ;;
esac
EOF
  chmod 755 "$T/fakebin/uname"
}

# run_clean OUT [VAR=VALUE]... COMMAND [ARG]...: runs COMMAND in the work folder with
# only the given variables and PATH; its stdout, stderr and status land in OUT.*.
run_clean() {
  _out=$1
  shift
  (cd "$T/scratch" &&
    env -i "PATH=$T/fakebin:$T/sysbin" HOME=/nonexistent LC_ALL=C "$@" \
      >"$_out.stdout" 2>"$_out.stderr" </dev/null)
  echo $? >"$_out.status"
}

# show FILE: a file's lines, indented, or "(nothing)".
show() {
  if [ -s "$1" ]; then sed 's/^/      | /' "$1"; else echo "      (nothing)"; fi
}

pass() { passed=$((passed + 1)); }

# fail_case NAME WHAT EXPECTED_FILE GOT_FILE
fail_case() {
  failed=$((failed + 1))
  echo "FAIL: $1: $2"
  echo "    expected:"
  show "$3"
  echo "    got:"
  show "$4"
}

# expect_text NAME WHAT EXPECTED GOT_FILE: the file holds EXPECTED, with '\n' for
# line breaks, each line ended; an empty EXPECTED means an empty file.
expect_text() {
  if [ -n "$3" ]; then printf '%b\n' "$3" >"$T/expected"; else : >"$T/expected"; fi
  if cmp -s "$T/expected" "$4"; then pass; else fail_case "$1" "$2" "$T/expected" "$4"; fi
}

# expect_status NAME EXPECTED OUT: the status recorded by run_clean.
expect_status() {
  printf '%s\n' "$2" >"$T/expected"
  if cmp -s "$T/expected" "$3.status"; then
    pass
  else
    fail_case "$1" "exit status (stdout and stderr follow)" "$T/expected" "$3.status"
    echo "    stdout:"; show "$3.stdout"
    echo "    stderr:"; show "$3.stderr"
  fi
}

# expect_grep NAME WHAT PATTERN FILE / expect_no_grep ...: a fixed string is (not) in FILE.
expect_grep() {
  if grep -Fq -- "$3" "$4" 2>/dev/null; then pass; else
    printf '%s\n' "a line with: $3" >"$T/expected"
    [ -e "$4" ] || : >"$4"
    fail_case "$1" "$2" "$T/expected" "$4"
  fi
}
expect_no_grep() {
  if grep -Fq -- "$3" "$4" 2>/dev/null; then
    printf '%s\n' "no line with: $3" >"$T/expected"
    fail_case "$1" "$2" "$T/expected" "$4"
  else pass; fi
}

# expect_same NAME WHAT EXPECTED_FILE GOT_FILE
expect_same() {
  if cmp -s "$3" "$4"; then pass; else fail_case "$1" "$2" "$3" "$4"; fi
}

# expect_no_marker NAME: nothing created the file that hostile text would make.
expect_no_marker() {
  if [ -e "$T/scratch/pwned" ]; then
    failed=$((failed + 1))
    echo "FAIL: $1: text read by the script was run as a command ($T/scratch/pwned exists)"
    rm -f "$T/scratch/pwned"
  else
    pass
  fi
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
}
