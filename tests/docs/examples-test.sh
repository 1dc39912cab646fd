#!/usr/bin/env bash
# Runs the examples of README.md and docs/*.md as a reader would, from a clone with the programs
# built, and compares what they print with what the pages show.
# Usage: examples-test.sh QUENLO_CONVERT SOURCE_DIR
#
# What the pages hold, and what is run:
# - in a ```sh block, "$ COMMAND" is run, and the lines after it up to the next "$ " or the end
#   of the block are what it prints (standard output and standard error together);
# - a block right after a line "<!-- $ COMMAND -->" is what COMMAND prints;
# - in a ```sh block without "$ ", each line that runs build/bin/quenlo-convert must succeed
#   (a pipe into the mysql client is left off; --load, which needs a server, is not run).
# A command line ending in a backslash goes on on the next. A shown line that is only "…" stands
# for any lines. The program ends its script lines with CR LF where the pages show LF, so a CR
# before a line end is not compared.
# shellcheck source-path=SCRIPTDIR
set -uo pipefail
# shellcheck source=../cli/testlib.sh
source "$(dirname "$0")/../cli/testlib.sh"
convert=$(realpath "$convert")
source_dir=$(realpath "$source_dir")
ran_any=false

# A fresh folder laid out as a clone with its build: each block starts from the same files.
sandbox() {
  rm -rf "$work/clone"
  mkdir -p "$work/clone/build/bin"
  ln -s "$convert" "$work/clone/build/bin/quenlo-convert"
  cp -R "$source_dir/examples" "$work/clone/examples"
}

run_in_sandbox() {
  (cd "$work/clone" && bash -c "$1") </dev/null >"$work/got" 2>&1
}

# shown_matches: the lines in $work/shown ("…" for any lines) against those in $work/got.
shown_matches() {
  local -a shown got
  mapfile -t shown <"$work/shown"
  mapfile -t got < <(sed 's/\r$//' "$work/got")
  match_from 0 0
}

match_from() {
  local i=$1 j=$2 k
  while ((i < ${#shown[@]})); do
    if [ "${shown[i]//[[:space:]]/}" = "…" ]; then
      for ((k = j; k <= ${#got[@]}; k++)); do
        match_from $((i + 1)) "$k" && return 0
      done
      return 1
    fi
    ((j < ${#got[@]})) && [ "${shown[i]}" = "${got[j]}" ] || return 1
    i=$((i + 1))
    j=$((j + 1))
  done
  ((j == ${#got[@]}))
}

# check_shown WHERE COMMAND: runs COMMAND, which must print what $work/shown holds.
check_shown() {
  ran_any=true
  run_in_sandbox "$2"
  if ! shown_matches; then
    fail "$1: '$2' prints other lines than the page shows:
$(diff <(sed 's/\r$//' "$work/got") "$work/shown" | head -30)"
  fi
}

# check_runs WHERE COMMAND: COMMAND, without its pipe into the mysql client, succeeds.
check_runs() {
  local command=${2%% | mysql*}
  case $command in
  build/bin/quenlo-convert*) ;;
  *) return ;;
  esac
  case " $command " in
  *" --load "*) return ;;
  esac
  ran_any=true
  if ! run_in_sandbox "$command >/dev/null"; then
    fail "$1: '$command' fails: $(head -c 300 "$work/got")"
  fi
}

check_page() {
  local page=$1 name=${1#"$source_dir"/} number=0 line
  local in_block=false kind="" marked="" command="" command_line=0 continued=""
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    if ! $in_block; then
      if [[ $line =~ ^'<!-- $ '(.*)' -->'$ ]]; then
        marked=${BASH_REMATCH[1]}
        command_line=$number
      elif [[ $line == '```'* ]]; then
        in_block=true
        sandbox
        : >"$work/shown"
        if [ -n "$marked" ]; then
          kind=marked
        elif [ "$line" = '```sh' ]; then
          kind=transcript
        else
          kind=other
        fi
        command=""
      elif [ -n "$line" ]; then
        marked=""
      fi
      continue
    fi
    if [[ $line == '```'* ]]; then
      in_block=false
      case $kind in
      marked) check_shown "$name:$command_line" "$marked" ;;
      transcript) [ -n "$command" ] && check_shown "$name:$command_line" "$command" ;;
      esac
      marked=""
      continue
    fi
    case $kind in
    marked) printf '%s\n' "$line" >>"$work/shown" ;;
    transcript)
      # A command continued on the next line with a backslash is one command.
      line=$continued$line
      continued=""
      if [[ $line == *'\' && ( $line == '$ '* || -z "$command" ) ]]; then
        continued=${line%'\'}
        continue
      fi
      if [[ $line == '$ '* ]]; then
        [ -n "$command" ] && check_shown "$name:$command_line" "$command"
        command=${line#'$ '}
        command_line=$number
        : >"$work/shown"
      elif [ -n "$command" ]; then
        printf '%s\n' "$line" >>"$work/shown"
      else
        check_runs "$name:$number" "$line"
      fi
      ;;
    esac
  done <"$page"
  $in_block && fail "$name: a code block is not closed"
}

for page in "$source_dir/README.md" "$source_dir"/docs/*.md; do
  check_page "$page"
done
$ran_any || fail "no example found on the pages: has the form of their blocks changed?"
finish "pages' example"
