# Tests of the package's install script: the requirement check, and installing,
# upgrading and removing under the sandbox's private /usr/lib.
. "$(dirname "$0")/testlib.sh"
enter_sandbox "$@"

script=$SRC/package/install
dest=/usr/lib/quorvex-tools
nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"

# --- the requirement check -------------------------------------------------------

# check_case NAME KERNEL_RELEASE MACHINE USER STATUS TEXT: TEXT is a line of what
# the check says. USER root or nobody.
check_case() {
  as=""
  [ "$4" = nobody ] && as=$nobody
  # shellcheck disable=SC2086
  run_clean "$T/c" QVX_KERNEL_RELEASE="$2" QVX_MACHINE="$3" $as "$script" --check
  expect_status "$1" "$5" "$T/c"
  expect_grep "$1" "stdout" "$6" "$T/c.stdout"
  expect_text "$1" "stderr" "" "$T/c.stderr"
  expect_no_marker "$1"
}

check_case "supported system" 6.1.0-9-amd64 x86_64 root 0 "The system requirements are met"
check_case "oldest kernel supported" 3.10.0-1160.el7.x86_64 x86_64 root 0 "Kernel: 3.10.0-1160.el7.x86_64 (at least 3.10): ok"
check_case "minor compared as a number, not as text" 3.9.11 x86_64 root 101 "Kernel: 3.9.11 is older than 3.10"
check_case "major compared as a number" 10.2 x86_64 root 0 "Kernel: 10.2 (at least 3.10): ok"
check_case "old kernel" 2.6.32-754.el6.x86_64 i686 root 101 "is older than 3.10"
check_case "architecture not supported" 6.1.0-9-amd64 sparc64 root 1 "Architecture: sparc64 is not supported"
check_case "not root" 6.1.0-9-amd64 aarch64 nobody 1 "Privileges: the tools must be installed by root"
check_case "old kernel and another failure: not the kernel status" 3.2.0 ppc64le root 1 \
  "The system requirements are not met"
# shellcheck disable=SC2016 # the text must reach the script as it stands
check_case "kernel release without a version" 'x$(touch pwned)' x86_64 root 1 \
  'Kernel: cannot tell the version of kernel release '\''x$(touch pwned)'\'''
check_case "kernel release with a command after the version" '4.19;touch pwned' x86_64 root 0 \
  'Kernel: 4.19;touch pwned (at least 3.10): ok'

# --- installing and removing -----------------------------------------------------

[ -n "${QVX_SANDBOX_STATE:-}" ] || { echo "refusing to touch $dest outside the sandbox" >&2; exit 1; }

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

name="fresh installation"
fresh
run_clean "$T/i" "$T/v1/install" --install
expect_status "$name" 0 "$T/i"
expect_tree "$name" install .installed-files "d bin" bin/qvx-agent "d doc" doc/README "d lib" lib/old.so
expect_text "$name" "the list of installed files" 'bin/qvx-agent\ndoc/README\ninstall\nlib/old.so' \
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
  'bin/qvx-agent\ndoc/README\ninstall\nlib/new.so\nplugins/x.so' "$dest/.installed-files"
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

name="not root: nothing can be written"
fresh
# shellcheck disable=SC2086
run_clean "$T/i" $nobody "$T/v1/install" --install
expect_status "$name" 1 "$T/i"
expect_grep "$name" "stdout" "Installation failed: cannot create a staging folder in /usr/lib" "$T/i.stdout"
what_exists
expect_text "$name" "what was made" "" "$T/exists"

name="a payload file that the installation writes itself"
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

for args in "" "--frobnicate" "--check --install"; do
  # shellcheck disable=SC2086
  run_clean "$T/u" "$script" $args
  expect_status "usage: '$args'" 2 "$T/u"
done

finish
