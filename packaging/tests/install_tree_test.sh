#!/usr/bin/env bash
# `cmake --install` of the build tree into a temporary folder: the tree is
# checked (check_tree.cmake) and the installed programs are started.
#
#   install_tree_test.sh <cmake> <build dir> --programs <a,b> --core <bool>
#                        --geodata <bool> --icon-sizes <16,24,...>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cmake="$1"
build="$2"
shift 2
# shellcheck source=tree_options.sh
source "$here/tree_options.sh"

# The tree holds the programs (large in a sanitizer build): keep it beside the
# build, not in /tmp.
work="$(mktemp -d -p "$build" install-tree-test.XXXXXX)"
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$work/root" --strip >"$work/install.log"
"$cmake" "-DROOT=$work/root" "${tree_options[@]}" -P "$here/check_tree.cmake"
bash "$here/run_installed.sh" "$work/root/opt/vantrell" "$programs"
