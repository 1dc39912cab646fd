#!/usr/bin/env bash
# The pages and --help name the same options: every option --help shows is on
# docs/command-line.md or docs/loading.md, and every option those pages give quenlo-convert is
# one it takes (its --list-options).
# Usage: options-test.sh QUENLO_CONVERT SOURCE_DIR
#
# Read as options the pages name: the option that begins a span in backticks (`--charset
# NAME|auto`, `-d`), and the options after quenlo-convert on a line (a command, in a block or in
# backticks; a line ending in \ goes on on the next), up to a pipe into another program. A
# short option with its value joined (-pSECRET) is its letter.
set -euo pipefail
convert=$1
source_dir=$2
pages=("$source_dir/docs/command-line.md" "$source_dir/docs/loading.md")
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Others' options the pages name in backticks, each with whose it is, and the mistyped option
# a page shows a message for.
others='-f mysql (--force)
--innodb-flush-log-at-trx-commit the server
-o a mistyped -p'

# options_in: the options named in the text on standard input, one a line, a short one as -X.
options_in() {
  grep -oE -- '(^|[][ |(,])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[][ |(,]//' |
    sed -E 's/^(-[A-Za-z]).*/\1/' | sort -u
}

# page_options PAGE: the options PAGE names, as the comment at the top says.
page_options() {
  {
    grep -oE '`-[-A-Za-z][^`]*`' "$1" | tr -d '`' | sed -E 's/[ =[].*//'
    sed -e ':joined' -e '/\\$/ { N; s/\\\n//; b joined }' "$1" |
      grep -oE 'quenlo-convert [^`]*' | sed -E 's/ \| .*//; s/^quenlo-convert//'
  } | options_in
}

accepted=$("$convert" --list-options)
shown=$("$convert" --help | options_in)
named=$(for page in "${pages[@]}"; do page_options "$page"; done | sort -u)
[ -n "$accepted" ] && [ -n "$shown" ] && [ -n "$named" ] || fail "no options read: is the program or a page empty?"

while IFS= read -r option; do
  grep -qxF -- "$option" <<<"$named" ||
    fail "--help shows $option, but neither docs/command-line.md nor docs/loading.md names it"
done <<<"$shown"

while IFS= read -r option; do
  grep -qxF -- "$option" <<<"$accepted" && continue
  grep -q -- "^$option " <<<"$others" && continue
  for page in "${pages[@]}"; do
    page_options "$page" | grep -qxF -- "$option" &&
      fail "${page#"$source_dir"/} names $option, which quenlo-convert does not take"
  done
done <<<"$named"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "the pages and --help name the same options"
