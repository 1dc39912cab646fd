#!/usr/bin/env bash
# The converter's folders are layers along its data path: a file may include the headers of its
# own layer and of those below it, never of one above. Each include of the converter's sources is
# checked against this order, and a climb is named with its file and line.
# Usage: layers-test.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: layers-test.sh SOURCE_DIR}

# Lowest first. base: the small shared types; platform: the operating system and the processor;
# reading: bytes to lines; sql: names and values as the server reads them; records: a record's
# field lines judged, with its columns and values; writing: the script's bytes to their file;
# converter: the library's entry points in converter/ itself.
layers=(base platform reading sql records writing converter)
# The public headers, each in the layer of what it declares.
declare -A public=(
    [QuenloError.h]=base [Names.h]=base [TextEnd.h]=base
    [Charset.h]=reading
    [WorkerThread.h]=platform
    [ScriptNames.h]=sql [TableProfile.h]=sql [Cells.h]=sql
    [Files.h]=converter [OutputFile.h]=converter [DQuenlo.h]=converter [ExportCheck.h]=converter
)

rank_of() { # rank_of LAYER: its place in the order, or nothing
    local i
    for i in "${!layers[@]}"; do
        if [ "${layers[$i]}" = "$1" ]; then
            echo "$i"
            return
        fi
    done
}

# The layer of a path as an include names it ("sql/SqlName.h", "quenlo/Names.h"), or nothing.
layer_of_include() {
    local folder=${1%%/*}
    if [ "$folder" = quenlo ]; then
        echo "${public[${1#quenlo/}]:-}"
    elif [ -n "$(rank_of "$folder")" ]; then
        echo "$folder"
    fi
}

# Checks every source under DIR (a converter folder); prints each climb and fails if any.
check() { # check DIR
    local dir=$1 file relative layer rank number text included to to_rank found=0
    while IFS= read -r file; do
        relative=${file#"$dir"/}
        case $relative in
        include/quenlo/*) layer=${public[${relative#include/quenlo/}]:-} ;;
        */*) layer=${relative%%/*} ;;
        *) layer=converter ;;
        esac
        rank=$(rank_of "$layer")
        if [ -z "$rank" ]; then
            echo "$file: in no layer: add its folder or public header to $0" >&2
            found=1
            continue
        fi
        while IFS=: read -r number text; do
            included=${text#*\"}
            included=${included%%\"*}
            # A header beside the file, included by its bare name, is in the file's layer.
            [ "$included" = "${included#*/}" ] && continue
            to=$(layer_of_include "$included")
            to_rank=$(rank_of "${to:-none}")
            if [ -z "$to_rank" ]; then
                echo "$file:$number: includes $included, which is in no layer" >&2
                found=1
            elif [ "$to_rank" -gt "$rank" ]; then
                echo "$file:$number: includes $included: $layer may not include $to, a layer" \
                    "above it (${layers[*]}, lowest first)" >&2
                found=1
            fi
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | LC_ALL=C sort)
    return "$found"
}

# The check itself must catch a climb: a reading header that includes sql.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/reading" "$work/sql"
printf '#pragma once\n' >"$work/sql/Name.h"
printf '#pragma once\n\n#include "reading/Line.h"\n#include "sql/Name.h"\n' >"$work/reading/Line.h"
if check "$work" 2>"$work/out" || ! grep -q "^$work/reading/Line.h:4: includes sql/Name.h" "$work/out"; then
    echo "FAIL: the check let a climb from reading to sql pass:" >&2
    cat "$work/out" >&2
    exit 1
fi

if ! check "$root/converter"; then
    echo "FAIL: includes climb the converter's layers" >&2
    exit 1
fi
echo "ok: no include climbs the layers ${layers[*]}"
