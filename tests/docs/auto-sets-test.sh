#!/usr/bin/env bash
# --help names every character set that --charset auto can name: each file of the character set
# corpus is told with --check --charset auto, and the set it is named must be in the sentence of
# --help that says what auto tells apart (the man page is made from --help).
# Usage: auto-sets-test.sh QUENLO_CONVERT SOURCE_DIR
# shellcheck source-path=SCRIPTDIR
set -uo pipefail
# shellcheck source=../cli/testlib.sh
source "$(dirname "$0")/../cli/testlib.sh"

# The sentence from "auto tells" to "apart", one line, in small letters and without hyphens,
# so that "KOI8-U" reads as the name koi8u.
sentence=$("$convert" --help | tr '\n' ' ' | tr -s ' ' | grep -o 'auto tells[^;]*apart' |
  tr '[:upper:]' '[:lower:]' | tr -d '-')
[ -n "$sentence" ] || fail "--help has no sentence saying what auto tells apart"

told=false
for file in "$source_dir"/tests/data/charsets/*.txt; do
  name=$("$convert" --check --charset auto "$file" 2>/dev/null | sed -n 's/^character set: \([a-z0-9]*\)$/\1/p')
  [ -n "$name" ] || continue
  told=true
  [[ " $sentence " =~ [^a-z0-9]${name}[^a-z0-9] ]] ||
    fail "auto names ${file##*/} $name, which --help does not list: $sentence"
done
$told || fail "auto named no file of the corpus"
finish "auto set"
