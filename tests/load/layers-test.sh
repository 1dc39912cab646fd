#!/usr/bin/env bash
# The load is a layer above the converter: its sources may include their own headers and the
# converter's public ones (quenlo/...), never the converter's internals nor anything that climbs
# out of load/ by a relative path. Each include is resolved as the build resolves it, and one that
# reaches elsewhere is named with its file and line.
# Usage: layers-test.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: layers-test.sh SOURCE_DIR}

# Checks every source under LOAD (a load folder) against the converter's public headers under
# PUBLIC; prints each include that reaches elsewhere and fails if any.
check() { # check LOAD PUBLIC
    local load=$1 public=$2 file number text included found=0
    while IFS= read -r file; do
        while IFS=: read -r number text; do
            included=${text#*\"}
            included=${included%%\"*}
            case $included in
            ../* | */../* | /*)
                echo "$file:$number: includes $included, which climbs out of its folder" >&2
                found=1
                continue
                ;;
            esac
            if [ -f "$(dirname "$file")/$included" ] || [ -f "$load/$included" ] ||
                [ -f "$load/include/$included" ] || [ -f "$public/$included" ]; then
                continue
            fi
            echo "$file:$number: includes $included, which is neither the load's own nor a" \
                "public header of the converter's" >&2
            found=1
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    done < <(find "$load" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | LC_ALL=C sort)
    return "$found"
}

# The check itself must catch an include of the converter's internals and one that climbs.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/load/include/quenlo/load" "$work/public/quenlo"
printf '#pragma once\n' >"$work/public/quenlo/Names.h"
printf '#pragma once\n' >"$work/load/include/quenlo/load/Run.h"
printf '#pragma once\n' >"$work/load/Own.h"
printf '%s\n' '#include "Own.h"' '#include "quenlo/Names.h"' '#include "quenlo/load/Run.h"' \
    '#include "sql/SqlName.h"' '#include "../converter/sql/SqlName.h"' >"$work/load/Run.cpp"
if check "$work/load" "$work/public" 2>"$work/out" ||
    ! grep -q "^$work/load/Run.cpp:4: includes sql/SqlName.h" "$work/out" ||
    ! grep -q "^$work/load/Run.cpp:5: includes ../converter/sql/SqlName.h" "$work/out" ||
    [ "$(wc -l <"$work/out")" -ne 2 ]; then
    echo "FAIL: the check did not name exactly the two includes that reach elsewhere:" >&2
    cat "$work/out" >&2
    exit 1
fi

if ! check "$root/load" "$root/converter/include"; then
    echo "FAIL: the load includes what is not its own nor the converter's public headers" >&2
    exit 1
fi
echo "ok: the load includes only its own headers and the converter's public ones"
