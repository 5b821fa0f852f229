# Tests of installer/pm.sh against the real apt, dnf and zypper, each inside a
# throw-away distribution root (tools/roots) entered through tools/sandbox, with
# local repositories of stand-in packages built here, named as pm.sh asks for the
# running kernel.
#   sh realpm_test.sh SOURCE_DIR apt|dnf|zypper [btrfs|bench]
# With btrfs, the lock cases run with the root's changes (the lock files among
# them) on a btrfs subvolume of a loop device. With bench, the package step's wall
# time against one installation of the same packages by the manager itself, three
# times each, side by side. Exit status 77: skipped, with the
# reason on standard output.
set -u
SRC=$1
MANAGER=$2
FS=${3:-plain}
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "SKIPPED: $*"
  exit 77
}

case $MANAGER in apt|dnf|zypper) ;; *) echo "unknown manager $MANAGER" >&2; exit 2 ;; esac
# The sandbox enters a root only for root: an ordinary user's namespace cannot lay
# an overlay over the root's files, which it does not own.
[ "$(id -u)" = 0 ] || skip "entering a distribution root needs root (the sandbox refuses otherwise)"
for tool in dpkg-deb dpkg-scanpackages rpmbuild createrepo_c; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps installs it)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qvx-realpm.XXXXXX") || exit 1
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

if [ "$FS" = btrfs ] && [ -z "${QVX_REALPM_BTRFS:-}" ]; then
  # The btrfs file system is mounted in a mount namespace of this test's own, so
  # that it goes (and its loop device with it) when the test ends.
  [ "$(id -u)" = 0 ] || skip "a btrfs file system on a loop device needs root"
  grep -qw btrfs /proc/filesystems || skip "this kernel has no btrfs"
  { command -v mkfs.btrfs && command -v btrfs; } >/dev/null || skip "btrfs-progs is not installed"
  if ! { truncate -s 1G "$work/btrfs.img" && mkfs.btrfs -q "$work/btrfs.img" >/dev/null; }; then
    echo "FAIL: cannot make a btrfs file system"
    exit 1
  fi
  mkdir "$work/btrfs"
  # Inside a chroot "/" is no mount point and unshare cannot make the namespace
  # private from there; it is then made private from the namespace's own root, as
  # tools/sandbox does.
  if unshare --mount --propagation private true 2>/dev/null; then
    private_ns() { unshare --mount --propagation private "$@"; }
  else
    # shellcheck disable=SC2016 # the helper's variables are its own
    private_ns() {
      unshare --mount --propagation unchanged \
        sh -c 'nsenter --mount=/proc/self/ns/mnt -- mount --make-rprivate / && exec "$@"' sh "$@"
    }
  fi
  # shellcheck disable=SC2016 # the script's variables are its own
  private_ns sh -c '
    mount -o loop "$1/btrfs.img" "$1/btrfs" || exit 77
    btrfs subvolume create "$1/btrfs/root" >/dev/null || exit 1
    QVX_REALPM_BTRFS=$1/btrfs/root sh "$2" "$3" "$4" btrfs' _ "$work" "$0" "$SRC" "$MANAGER"
  status=$?
  [ "$status" = 77 ] && skip "cannot mount a btrfs file system on a loop device here"
  exit "$status"
fi
state_top=$work
[ "$FS" = btrfs ] && state_top=$QVX_REALPM_BTRFS

case $MANAGER in
  apt) root_name=debian12 ;;
  *) root_name=debian12-rpm ;;
esac
root=$("$SRC/tools/roots" ensure "$root_name") || { echo "FAIL: cannot make the root $root_name"; exit 1; }

# --- the repositories --------------------------------------------------------------
# Every stand-in package holds one file. "slow" waits in its install script until
# /tmp/slow.release exists (it says it is there by making /tmp/slow.running): it is
# the real manager that holds the locks meanwhile.
kernel=$(uname -r)
# A kernel release that sorts after the running one.
newer=99.${kernel#*.}
repos=$work/repos
mkdir -p "$repos"

# shellcheck disable=SC2016 # a script of its own
waiting_script='#!/bin/sh
: >/tmp/slow.running
n=0
while [ ! -e /tmp/slow.release ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n + 1)); done
exit 0
'

deb() { # deb NAME [CONTROL_LINE]...: $work/debs/NAME_VERSION_all.deb (VERSION: $deb_version, or 1.0)
  name=$1 v=${deb_version:-1.0}
  shift
  d=$work/debsrc/${name}_$v
  mkdir -p "$d/DEBIAN" "$d/usr/share/doc/$name" "$work/debs"
  echo "stand-in" >"$d/usr/share/doc/$name/stand-in"
  if [ "$name" = newer-kernel ]; then
    mkdir -p "$d/lib/modules/$newer"
    : >"$d/lib/modules/$newer/modules.dep"
  fi
  {
    echo "Package: $name"
    echo "Version: $v"
    echo "Architecture: all"
    echo "Maintainer: Quorvex Tools tests <tests@invalid>"
    for line; do echo "$line"; done
    echo "Description: stand-in package of the package script tests"
  } >"$d/DEBIAN/control"
  if [ "$name" = slow ]; then
    printf '%s' "$waiting_script" >"$d/DEBIAN/postinst"
    chmod 755 "$d/DEBIAN/postinst"
  fi
  dpkg-deb --build --root-owner-group "$d" "$work/debs/${name}_${v}_all.deb" >/dev/null
}

deb_repo() { # deb_repo NAME PACKAGE[_VERSION]...: a flat repository of these packages
  mkdir -p "$repos/$1"
  r=$1
  shift
  for p; do
    case $p in *_*) f=${p}_all.deb ;; *) f=${p}_1.0_all.deb ;; esac
    cp "$work/debs/$f" "$repos/$r/"
  done
  (cd "$repos/$r" && dpkg-scanpackages . /dev/null >Packages 2>/dev/null)
}

rpm_pkg() { # rpm_pkg NAME VERSION RELEASE [SPEC_LINE]...
  name=$1 version=$2 release=$3
  shift 3
  spec=$work/rpmspec/$name-$version.spec
  mkdir -p "$work/rpmspec"
  {
    echo "Name: $name"
    echo "Version: $version"
    echo "Release: $release"
    echo "Summary: stand-in package of the package script tests"
    echo "License: none"
    echo "BuildArch: noarch"
    for line; do echo "$line"; done
    echo "%description"
    echo "Stand-in package of the package script tests."
    if [ "$name" = slow ]; then
      echo "%pre"
      printf '%s' "$waiting_script" | sed 1d
    fi
    echo "%install"
    echo "mkdir -p %{buildroot}/usr/share/doc/$name-$version"
    echo "echo stand-in >%{buildroot}/usr/share/doc/$name-$version/stand-in"
    [ "$name" = newer-kernel ] && echo "mkdir -p %{buildroot}/lib/modules/$newer"
    echo "%files"
    echo "/usr/share/doc/$name-$version"
    [ "$name" = newer-kernel ] && echo "/lib/modules/$newer"
  } >"$spec"
  rpmbuild -bb --quiet --define "_topdir $work/rpmbuild" --define "_rpmdir $work/rpms" \
    --define '_build_name_fmt %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm' "$spec" >"$work/rpmbuild.log" 2>&1 ||
    { cat "$work/rpmbuild.log"; echo "FAIL: rpmbuild $name"; exit 1; }
}

rpm_repo() { # rpm_repo NAME RPM_FILE_PATTERN...
  mkdir -p "$repos/$1"
  r=$1
  shift
  # shellcheck disable=SC2086 # file name patterns
  for p; do cp "$work/rpms/"$p "$repos/$r/"; done
  createrepo_c -q "$repos/$r" >/dev/null
}

if [ "$MANAGER" = apt ]; then
  headers=linux-headers-$kernel
  deb gcc; deb make; deb "$headers"; deb dkms "Recommends: dkms-extra"; deb dkms-extra
  deb x11-xserver-utils; deb slow; deb newer-kernel
  # A name that the headers' name matches as a regular expression, which apt-get
  # must not take for them.
  deb "$headers-extra"
  deb_repo full gcc make "$headers" dkms dkms-extra x11-xserver-utils slow
  deb_repo noheaders gcc make dkms dkms-extra x11-xserver-utils slow "$headers-extra" newer-kernel
  # The packages that pm.sh installs, one of them waiting in its install script.
  deb_version=1.1; deb dkms "Depends: slow"; deb_version=""
  deb_repo slowdeps gcc make "$headers" dkms_1.1 x11-xserver-utils slow
  mkdir -p "$repos/broken"
  printf 'Package: gcc\nVersion 1.0 with no colon\n\x01\x02 not an index\n' >"$repos/broken/Packages"
  need="m gcc|m make|m $headers|o dkms|o x11-xserver-utils"
else
  if [ "$MANAGER" = dnf ]; then
    headers=kernel-devel-$kernel
    rpm_pkg "$headers" 1.0 1
    # A variant kernel's headers, known by what they provide, as on Fedora; for a
    # release in Fedora's form (rpm takes one '-' in a version), which the case
    # "provides" runs under.
    rpm_pkg kernel-rt-devel 1.0 1 "Provides: kernel-devel-uname-r = 6.5.6-300.fc39.x86_64+rt"
    headers_rpms="$headers-1.0-1.noarch.rpm"
  else
    # SUSE: one package name for every kernel version; the running one's is
    # VERSION-RELEASE of the kernel release without its flavour, plus a build count.
    flavour=${kernel##*-}
    kv=${kernel%-*}
    devel=kernel-$flavour-devel
    headers=$devel-$kv
    case $kv in
      *-*) v=${kv%%-*} r=${kv#*-} ;;
      *) v=$kv r="" ;;
    esac
    rpm_pkg "$devel" "$v" "${r:+$r.}1"
    # A newer kernel's headers, which zypper would take if it were let choose.
    rpm_pkg "$devel" "$v.1" "${r:+$r.}1"
    headers_rpms="$devel-*.rpm"
  fi
  rpm_pkg gcc 1.0 1; rpm_pkg make 1.0 1; rpm_pkg dkms 1.0 1 "Recommends: dkms-extra"; rpm_pkg dkms-extra 1.0 1
  rpm_pkg xrandr 1.0 1; rpm_pkg slow 1.0 1; rpm_pkg sh-provider 1.0 1 "Provides: /bin/sh"
  rpm_pkg newer-kernel 1.0 1
  rpm_repo base sh-provider-1.0-1.noarch.rpm
  # shellcheck disable=SC2086 # patterns, expanded in rpm_repo
  rpm_repo full gcc-1.0-1.noarch.rpm make-1.0-1.noarch.rpm $headers_rpms dkms-1.0-1.noarch.rpm \
    dkms-extra-1.0-1.noarch.rpm xrandr-1.0-1.noarch.rpm slow-1.0-1.noarch.rpm
  rpm_repo noheaders gcc-1.0-1.noarch.rpm make-1.0-1.noarch.rpm dkms-1.0-1.noarch.rpm \
    dkms-extra-1.0-1.noarch.rpm xrandr-1.0-1.noarch.rpm slow-1.0-1.noarch.rpm newer-kernel-1.0-1.noarch.rpm
  # The packages that pm.sh installs, one of them waiting in its install script.
  rpm_pkg dkms 1.1 1 "Requires: slow"
  # shellcheck disable=SC2086 # patterns, expanded in rpm_repo
  rpm_repo slowdeps gcc-1.0-1.noarch.rpm make-1.0-1.noarch.rpm $headers_rpms dkms-1.1-1.noarch.rpm \
    xrandr-1.0-1.noarch.rpm slow-1.0-1.noarch.rpm
  [ "$MANAGER" = dnf ] && rpm_repo rtheaders gcc-1.0-1.noarch.rpm make-1.0-1.noarch.rpm \
    kernel-rt-devel-1.0-1.noarch.rpm dkms-1.0-1.noarch.rpm dkms-extra-1.0-1.noarch.rpm xrandr-1.0-1.noarch.rpm
  cp -R "$repos/full" "$repos/broken"
  printf '<?xml version="1.0"?>\n<repomd><data type="primary"><location href="nowhere' \
    >"$repos/broken/repodata/repomd.xml"
  need="m gcc|m make|m $headers|o dkms|o xrandr"
  if [ "$MANAGER" = zypper ]; then
    # The same packages, the metadata signed with a key that the root does not trust.
    command -v gpg >/dev/null || { echo "FAIL: gpg is not installed (scripts/deps installs gnupg)"; exit 1; }
    cp -R "$repos/full" "$repos/signed"
    export GNUPGHOME="$work/gnupg"
    mkdir -m 700 "$GNUPGHOME"
    if ! { gpg --batch --quiet --passphrase '' --quick-gen-key "Quorvex Tools tests <tests@invalid>" rsa2048 sign never &&
           gpg --batch --quiet --armor --detach-sign "$repos/signed/repodata/repomd.xml" &&
           gpg --batch --quiet --armor --export >"$repos/signed/repodata/repomd.xml.key"; } >"$work/gpg.log" 2>&1; then
      cat "$work/gpg.log"
      echo "FAIL: cannot sign the repository"
      exit 1
    fi
  fi
fi

# --- the cases ------------------------------------------------------------------------

if [ "$FS" = btrfs ]; then
  cases="lock-manager lock-transaction lock-optional"
elif [ "$FS" = bench ]; then
  # Side by side, taking turns, each in a fresh overlay of the same root.
  cases="bench-pm bench-direct bench-pm bench-direct bench-pm bench-direct"
else
  # A case NAME-cached runs as NAME does, after the manager refreshed its metadata
  # itself, as a guest that was updated before has it.
  cases="install install-cached lock-manager lock-wait lock-transaction lock-optional unavailable
         unavailable-cached kernel-newer kernel-newer-cached broken offline-noroute offline-drop stall
         stall-cached stall-cancelled missing cancelled"
  case $MANAGER in
    # (apt's lists can be put in place without a way to the repositories)
    apt) cases="$cases offline-noroute-cached offline-drop-cached dpkg-interrupted" ;;
    dnf) cases="$cases provides rpmdb-corrupt" ;;
    zypper) cases="$cases lock-updater rpmdb-corrupt untrusted-key" ;;
  esac
fi
# QVX_REALPM_CASES picks cases by name (while working on one of them).
cases=${QVX_REALPM_CASES:-$cases}
# The files that the mirror misbehaves on.
if [ "$MANAGER" = apt ]; then stall_file=make_1.0_all.deb missing_file=dkms_1.0_all.deb; else
  stall_file=make-1.0-1.noarch.rpm missing_file=dkms-1.0-1.noarch.rpm; fi
# Every case runs in a network namespace of its own: without a way out, or with the
# way to the repositories that the case needs.
command -v nft >/dev/null || { echo "FAIL: nft is not installed (scripts/deps installs nftables)"; exit 1; }
command -v python3 >/dev/null || { echo "FAIL: python3 is not installed (scripts/deps installs it)"; exit 1; }
total_passed=0 total_failed=0
for c in $cases; do
  case ${c%-cached} in
    offline-noroute) net=noroute ;;
    offline-drop) net=drop ;;
    stall|stall-cancelled) net=stall:$stall_file ;;
    missing) net=missing:$missing_file ;;
    *) net="file" ;;
  esac
  state=$state_top/state-$c
  started=$(date +%s)
  # shellcheck disable=SC2016 # expanded inside the sandbox
  unshare --net sh "$here/in_netns.sh" "$net" "$repos" "$work" \
    "$SRC/tools/sandbox" --state "$state" --root "$root" --bind "$repos:/srv/repos" \
    --bind "$SRC/package:/srv/package" --bind "$here:/srv/tests" -- \
    sh -c 'exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
             QVX_SANDBOX_STATE="$QVX_SANDBOX_STATE" sh /srv/tests/inside_root.sh "$@"' _ \
    "$MANAGER" "$c" "$need" "$headers" "$newer" >"$work/out" 2>&1
  status=$?
  took=$(($(date +%s) - started))
  sed "s/^/[$c] /" "$work/out"
  p=$(grep -c '^PASS' "$work/out")
  f=$(grep -c '^FAIL' "$work/out")
  if [ "$status" != 0 ] && [ "$f" = 0 ]; then
    echo "FAIL: [$c] the case ended with status $status"
    f=1
  fi
  # A guest without a way to its mirror must not wait for minutes.
  case ${c%-cached} in
    offline-*|stall|stall-*|missing)
      if [ "$took" -le 60 ]; then p=$((p + 1)); else
        echo "FAIL: [$c] took $took s, more than a minute"
        f=$((f + 1))
      fi ;;
  esac
  echo "[$c] $p passed, $f failed in $took s"
  case $c in bench-*) echo "$c $(sed -n 's/^TIME //p' "$work/out")" >>"$work/times" ;; esac
  total_passed=$((total_passed + p)) total_failed=$((total_failed + f))
  rm -rf "$state"
done
if [ "$FS" = bench ]; then
  # The medians of the two sides and their ratio; a figure, not a verdict on speed.
  median() { awk -v c="$1" '$1 == c { print $2 }' "$work/times" | sort -n | sed -n 2p; }
  pm_ms=$(median bench-pm) direct_ms=$(median bench-direct)
  if [ -n "$pm_ms" ] && [ -n "$direct_ms" ] && [ "$direct_ms" -gt 0 ]; then
    echo "bench: $MANAGER: the package step $pm_ms ms, one installation by the manager $direct_ms ms:" \
      "ratio $(awk -v a="$pm_ms" -v b="$direct_ms" 'BEGIN { printf "%.2f", a / b }') (goal: at most 1.15)"
  else
    echo "FAIL: the benchmark has no figures"
    total_failed=$((total_failed + 1))
  fi
fi
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" = 0 ] && [ "$total_passed" -gt 0 ]
