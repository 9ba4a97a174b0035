#!/usr/bin/env bash
# The DEB package: made with CPack from the build tree, installed with
# `apt-get install ./vantrell_*.deb`, checked where it landed (check_tree.cmake,
# owners included), its programs started, then removed again. Installing a
# package needs root: other users skip the test (exit 77).
#
#   package_test.sh <cmake> <cpack> <CPackConfig.cmake> --programs <a,b>
#                   --core <bool> --geodata <bool> --icon-sizes <16,24,...>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cmake="$1"
cpack="$2"
config="$3"
shift 3
# shellcheck source=tree_options.sh
source "$here/tree_options.sh"

skip() {
  echo "skipped: $*"
  exit 77
}

[ "$(id -u)" -eq 0 ] || skip "installing a DEB package needs root"
for tool in apt-get dpkg dpkg-query flock; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not available"
done

# One package test at a time on this machine: they share /opt/vantrell.
exec 9>/var/lock/vantrell-package-test.lock
flock -w 1800 9

installed_status() {
  dpkg-query -W -f='${Status}' vantrell 2>/dev/null || true
}
if installed_status | grep -q "installed"; then
  skip "a vantrell package is installed on this machine and the test would replace it"
fi
[ ! -e /opt/vantrell ] || skip "/opt/vantrell exists without a vantrell package"

# The package holds the programs (large in a sanitizer build): keep it beside
# the build, not in /tmp.
work="$(mktemp -d -p "$(dirname "$config")" package-test.XXXXXX)"
chmod 755 "$work"  # apt's download user reads the package from here
we_installed=0
cleanup() {
  if [ "$we_installed" -eq 1 ]; then
    apt-get remove --purge -y -q -o DPkg::Lock::Timeout=600 vantrell >/dev/null 2>&1 ||
      dpkg --purge vantrell >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$cpack" -G DEB --config "$config" -B "$work/package" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
shopt -s nullglob
debs=("$work/package"/vantrell_*_amd64.deb "$work/package"/vantrell_*_arm64.deb)
if [ "${#debs[@]}" -ne 1 ]; then
  echo "expected one vantrell_<version>_<arch>.deb, found: ${debs[*]:-none}" >&2
  cat "$work/cpack.log" >&2
  exit 1
fi
deb_name="$(basename "${debs[0]}")"
echo "built $deb_name"

we_installed=1
(cd "$work/package" &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "./$deb_name") >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  exit 1
}
installed_status | grep -q "install ok installed" || {
  echo "apt-get finished, but dpkg does not list vantrell as installed" >&2
  exit 1
}

"$cmake" -DROOT=/ "${tree_options[@]}" -DOWNER_ROOT=ON -P "$here/check_tree.cmake"
bash "$here/run_installed.sh" /opt/vantrell "$programs"

DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q -o DPkg::Lock::Timeout=600 \
  vantrell >"$work/remove.log" 2>&1 || {
  cat "$work/remove.log" >&2
  exit 1
}
we_installed=0
for path in /opt/vantrell /usr/share/applications/vantrell.desktop \
  /usr/share/metainfo/vantrell.metainfo.xml /usr/share/icons/hicolor/scalable/apps/vantrell.svg; do
  if [ -e "$path" ]; then
    echo "$path is still there after the package was removed" >&2
    exit 1
  fi
done
echo "$deb_name installed, checked and removed"
