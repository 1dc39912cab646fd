#!/usr/bin/env bash
# Times a whole load through the loading window (quenlo-load-window-driver, the window over the
# real load driven without a person on Qt's offscreen platform: it fills the fields, clicks
# "Загрузить" and exits when the run is over) against quenlo-convert --load, on the same generated
# export into the same kind of table, over TCP on the loopback as the same user, in alternating
# pairs; each load goes into a new empty table, and the tables' CHECKSUM TABLE must be equal.
# Prints the medians of the whole programs' wall seconds and of the ratio within each pair
# (target: at most 1.05).
# Both read the export in the same character set: auto (told from its bytes, as the window opens)
# unless CHARSET is given.
# Usage: bench/load-window.sh [BUILD_DIR] [RUNS] [SIZE] [CHARSET]   (SIZE: 56M unless given)
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-7}
size=${3:-56M}
charset=${4:-auto}
convert=$build/bin/quenlo-convert
driver=$build/bin/quenlo-load-window-driver
generate=$build/bin/quenlo-bench-gen

work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-load-window.XXXXXX")
# shellcheck source=../tests/integration/server.sh
source "$(dirname "$0")/../tests/integration/server.sh"
trap 'kill "$grants_pid" 2>/dev/null; wait "$grants_pid" 2>/dev/null; server_cleanup' EXIT
trap 'exit 130' INT TERM
# shellcheck source=timing.sh
source "$(dirname "$0")/timing.sh"

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"

# The server with its default settings, as a user's would be: each commit is written out.
port=$(free_port)
grants_server_start load-window-bench "$work/grants" "$socket" --port="$port" \
  --bind-address=127.0.0.1 --innodb-flush-log-at-trx-commit=1
client() { mysql --no-defaults --socket="$socket" -u root "$@"; }
client -e "CREATE DATABASE bench; CREATE USER 'loader'@'127.0.0.1' IDENTIFIED BY 'pass word';
  GRANT ALL ON bench.* TO 'loader'@'127.0.0.1'"
table="id INT PRIMARY KEY, title VARCHAR(500), subtitle VARCHAR(500), author VARCHAR(100),
  publisher VARCHAR(200), year SMALLINT, pages SMALLINT, price DECIMAL(8,2), isbn VARCHAR(40),
  lang CHAR(3), note TEXT, abstract TEXT, subject VARCHAR(300), source VARCHAR(40)"

"$generate" "$size" "$work/export.txt" >/dev/null
cat "$work/export.txt" >/dev/null # warm the page cache

# One load into a new table, its wall seconds on standard output; a failed load stops the script.
load() { # load cli|window
  client bench -e "DROP TABLE IF EXISTS books; CREATE TABLE books ($table) ENGINE=InnoDB
    CHARACTER SET utf8mb4"
  local start end
  start=$(date +%s.%N)
  case $1 in
    cli) MYSQL_PWD='pass word' "$convert" --load --no-defaults -h 127.0.0.1 -P "$port" \
      -u loader -d bench -t books --charset "$charset" "$work/export.txt" >"$work/out" 2>&1 ;;
    window)
      local choice=()
      [ "$charset" = auto ] || choice=(--charset "$charset")
      QUENLO_PASSWORD='pass word' "$driver" --server 127.0.0.1 --port "$port" --user loader \
        --database bench --table books "${choice[@]}" "$work/export.txt" >"$work/out" 2>&1 ;;
  esac || { cat "$work/out" >&2; exit 1; }
  end=$(date +%s.%N)
  client -N bench -e "CHECKSUM TABLE books EXTENDED" | cut -f2 >"$work/$1.sum"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

# One pair not counted: the server's first load warms its buffer pool and files.
load cli >/dev/null
load window >/dev/null
clis=() windows=() ratios=()
for i in $(seq "$runs"); do
  # Each goes first in every other pair, so that neither gains from the order.
  if [ $((i % 2)) -eq 1 ]; then
    c=$(load cli)
    w=$(load window)
  else
    w=$(load window)
    c=$(load cli)
  fi
  cmp -s "$work/cli.sum" "$work/window.sum" || { echo "the tables differ" >&2; exit 1; }
  clis+=("$c") windows+=("$w")
  ratios+=("$(awk -v a="$w" -v b="$c" 'BEGIN { printf "%.3f", a / b }')")
  echo "pair $i: quenlo-convert --load $c s, window $w s" >&2
done
m() { printf '%s\n' "$@" | median; }
records=$(grep -c '^\*\*\*\*\*' "$work/export.txt")
printf '%-34s %10s %10s %8s\n' export cli_s window_s ratio
printf '%-34s %10s %10s %8s\n' "$size $charset ($records records)" "$(m "${clis[@]}")" \
  "$(m "${windows[@]}")" "$(m "${ratios[@]}")"
echo "(medians of $runs alternating pairs, whole programs; ratio = window / quenlo-convert --load"
echo " within each pair, target <= 1.05; CHECKSUM TABLE equal in every pair)"
