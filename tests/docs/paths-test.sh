#!/usr/bin/env bash
# Every file and folder of the repository that README.md and docs/*.md name exists, so that a
# page does not send a reader to a file that was moved, renamed or removed.
# Usage: paths-test.sh SOURCE_DIR
#
# Read as names of the repository's files: the targets of the pages' relative links; names in
# backticks that hold a "/" or end in a file name extension; and such words in the blocks
# without a language (the developer's map draws its tree in one). A name with a "/" is found
# from the repository's top, from the page's folder, or as the end of a longer path
# (`include/quenlo/DQuenlo.h` under converter/); a bare file name anywhere in the repository. A
# name without an extension may be a unit, its .h or .cpp (`reading/ReadAhead`).
# Not the repository's: absolute paths, ~/..., names with $, <, * or blanks, and build output
# (build/..., build-*/...).
set -uo pipefail
source_dir=$(realpath "$1")
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Every file and folder, as /PATH from the top, folders with a trailing / too.
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
(cd "$source_dir" && find . \( -name .git -o -name 'build*' \) -prune -o -print |
  sed 's|^\.||' | while IFS= read -r path; do
    printf '%s\n' "$path"
    [ -d "$source_dir$path" ] && printf '%s/\n' "$path"
  done) >"$listing"

extensions='cpp|h|inc|sh|md|png|txt|sql|cmake|wxs|h2m|in|json|dict|1'

# path_like NAME: NAME reads as a file or folder of the repository.
path_like() {
  local name=$1
  case $name in
  /* | ./* | '~'* | *'$'* | *'<'* | *'*'* | *' '* | build/* | build-*) return 1 ;;
  esac
  [[ $name =~ ^[A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]+)*/?$ ]] || return 1
  [[ $name == */* || $name =~ \.($extensions)$ ]]
}

# exists PAGE_DIR NAME: NAME is in the repository, as the comment at the top says.
exists() {
  local page_dir=$1 name=$2
  local candidate
  for candidate in "$name" "$name.h" "$name.cpp"; do
    [ -e "$source_dir/$candidate" ] || [ -e "$page_dir/$candidate" ] ||
      awk -v tail="/$candidate" 'substr($0, length($0) - length(tail) + 1) == tail { found = 1; exit }
        END { exit !found }' "$listing" && return 0
  done
  return 1
}

check_page() {
  local page=$1 page_dir where number=0 line name in_block=false plain_block=false
  page_dir=$(dirname "$page")
  where=${page#"$source_dir"/}
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    if [[ $line == '```'* ]]; then
      if $in_block; then
        in_block=false
      else
        in_block=true
        [ "$line" = '```' ] && plain_block=true || plain_block=false
      fi
      continue
    fi
    local -a names=()
    if $in_block; then
      $plain_block || continue
      read -ra names <<<"$line"
    else
      local rest=$line
      while [[ $line =~ \`([^\`]+)\`(.*) ]]; do
        names+=("${BASH_REMATCH[1]}")
        line=${BASH_REMATCH[2]}
      done
      while [[ $rest =~ \]\(([^\)#]+)(#[^\)]*)?\)(.*) ]]; do
        case ${BASH_REMATCH[1]} in
        http:* | https:* | mailto:*) ;;
        *) exists "$page_dir" "${BASH_REMATCH[1]}" ||
          fail "$where:$number: the link to ${BASH_REMATCH[1]} leads nowhere" ;;
        esac
        rest=${BASH_REMATCH[3]}
      done
    fi
    for name in "${names[@]}"; do
      path_like "$name" || continue
      exists "$page_dir" "$name" || fail "$where:$number: $name is not in the repository"
    done
  done <"$page"
}

for page in "$source_dir/README.md" "$source_dir"/docs/*.md; do
  check_page "$page"
done
[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "every path the pages name is in the repository"
