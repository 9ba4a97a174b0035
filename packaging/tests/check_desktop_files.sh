#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo, checked by the desktop's own
# validators.
#
#   check_desktop_files.sh <vantrell.desktop> <vantrell.metainfo.xml>
set -euo pipefail
desktop_entry="$1"
metainfo="$2"

for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is missing: run scripts/install-deps" >&2
    exit 1
  fi
done

desktop-file-validate "$desktop_entry"

# The component id is the desktop entry's name, "vantrell", which the start
# at login and the notifications use as well; AppStream would like a reverse
# domain name there. That hint is the only one allowed.
report="$(appstreamcli validate --no-net "$metainfo" 2>&1 || true)"
unexpected="$(grep -E '^[EWIP]: ' <<<"$report" | grep -v -E '^W: vantrell:[0-9]+: cid-desktopapp-is-not-rdns vantrell$' || true)"
if [ -n "$unexpected" ]; then
  echo "appstreamcli found problems in $metainfo:" >&2
  echo "$report" >&2
  exit 1
fi
if ! grep -q -E '^W: vantrell:[0-9]+: cid-desktopapp-is-not-rdns' <<<"$report" &&
  ! grep -q -E 'Validation was successful' <<<"$report"; then
  echo "appstreamcli gave no verdict on $metainfo:" >&2
  echo "$report" >&2
  exit 1
fi
echo "desktop entry and metainfo are valid"
