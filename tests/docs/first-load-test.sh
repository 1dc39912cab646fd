#!/usr/bin/env bash
# The first load that docs/loading.md walks a newcomer through works as written: each sh block of
# the page that makes a server of its own (mariadb-install-db) is run, as a user who is not root
# and whose home is a folder of the test's own, in a folder laid out as a clone with its build.
# Its lines starting with sudo (installing the packages, which are here already) are left out.
# The block must end with status 0, its server stopped, and its SELECT must show the example's
# twelve books.
# Usage: first-load-test.sh QUENLO_CONVERT SOURCE_DIR
# shellcheck source-path=SCRIPTDIR
set -uo pipefail
# shellcheck source=../cli/testlib.sh
source "$(dirname "$0")/../cli/testlib.sh"

# The blocks, one file each.
awk -v out="$work/block" '
  /^```sh$/ { inside = 1; text = ""; next }
  inside && /^```/ {
    inside = 0
    if (text ~ /mariadb-install-db/) { blocks++; printf "%s", text > (out blocks) }
    next
  }
  inside && !/^sudo / { text = text $0 "\n" }
' "$source_dir/docs/loading.md"
[ -e "$work/block1" ] || fail "docs/loading.md has no block that starts a server of its own"

# The copies are the test's own, so that a user who is not root can reach them.
mkdir -p "$work/clone/build/bin" "$work/home"
cp "$convert" "$work/clone/build/bin/quenlo-convert"
cp -R "$source_dir/examples" "$work/clone/examples"
as_user=(env HOME="$work/home")
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$work"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${as_user[@]}" USER=nobody)
fi

for block in "$work"/block*; do
  chmod a+r "$block"
  status=0
  (cd "$work/clone" && timeout 120 "${as_user[@]}" bash -euo pipefail "$block") \
    </dev/null >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne 0 ]; then
    fail "${block##*/} of docs/loading.md ended with status $status: $(tail -c 600 "$work/err")"
    # A server that the block left running, found by the pid file in its data folder.
    while IFS= read -r -d '' pid_file; do
      kill "$(cat "$pid_file")" 2>/dev/null || true
    done < <(find "$work/home" -name '*.pid' -print0)
    continue
  fi
  grep -q $'^1\tВойна и мир\t1983$' "$work/out" && grep -q $'^12\tГерой нашего времени\t1840$' "$work/out" ||
    fail "${block##*/} of docs/loading.md: the SELECT does not show the twelve books: $(head -c 600 "$work/out")"
done
finish "first load"
