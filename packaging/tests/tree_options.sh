# Reads the tree options of the packaging tests from "$@" into `programs`
# and `tree_options` (the -D arguments of check_tree.cmake).
programs=""
tree_options=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --programs) programs="$2"; tree_options+=("-DPROGRAMS=$2") ;;
    --core) tree_options+=("-DCORE=$2") ;;
    --geodata) tree_options+=("-DGEODATA=$2") ;;
    --icon-sizes) tree_options+=("-DICON_SIZES=$2") ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
