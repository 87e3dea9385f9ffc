# Sourced by the CI checks that install a build somewhere temporary: $tmp, a
# folder removed when the check ends, $prefix inside it to install under,
# and fail MESSAGE, which ends the check with its name and the message.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
check_name=$(basename "$0" .sh)

fail() {
  echo "$check_name: FAIL: $*" >&2
  exit 1
}
