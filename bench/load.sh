#!/usr/bin/env bash
# Times loading a generated export into a throwaway MariaDB server, four ways: the plain script
# (one INSERT a record, each committed on its own), the script in one transaction, in one
# transaction with multi-row statements, and LOAD DATA of the same rows from a tab-separated file
# written here, the floor for a load. Checks that the four tables are equal, then prints the
# medians and the ratios.
# Usage: bench/load.sh [BUILD_DIR] [RUNS] [SIZE]   (SIZE of the export: 56M unless given)
# The plain script commits every row on its own and takes minutes: it is loaded once unless
# PLAIN_RUNS says otherwise.
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-3}
size=${3:-56M}
convert=$build/bin/quenlo-convert
generate=$build/bin/quenlo-bench-gen

work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-load.XXXXXX")
source "$(dirname "$0")/../tests/integration/server.sh"
cleanup() {
  server_stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server with its default settings, as a user's would be.
server_start load-bench

client() { mysql --no-defaults --socket="$socket" -u root --default-character-set=utf8mb4 "$@"; }

"$generate" "$size" "$work/export.txt"
"$convert" -t books "$work/export.txt" "$work/plain.sql"
"$convert" -t books --transaction "$work/export.txt" "$work/transaction.sql"
"$convert" -t books --transaction --extended-insert "$work/export.txt" "$work/extended.sql"

# The same rows for LOAD DATA: the columns of the first record, in its order (every generated
# record has the same), a tab between values, quoted text as the export holds it between the
# apostrophes with backslash, tab and line breaks escaped, and \N for NULL.
perl -ne '
  BEGIN { binmode STDIN; binmode STDOUT; }
  s/\r?\n\z//;
  if ($_ eq "*****") { print join("\t", @row), "\n"; @row = (); $columns = 1 if @names; next; }
  s/^[^ ]* //;
  my ($name, $value) = /^\s*([^\s=]+)\s*=\s*(.*)$/s or die "not an assignment: $_\n";
  push @names, $name unless $columns;
  if ($value =~ /^\x27(.*)\x27$/s) { ($value = $1) =~ s/([\\\t\n\r])/$1 eq "\t" ? "\\t" : $1 eq "\n" ? "\\n" : $1 eq "\r" ? "\\r" : "\\\\"/ge; }
  elsif (uc $value eq "NULL") { $value = "\\N"; }
  push @row, $value;
  END { open my $out, ">", "'"$work/columns"'" or die; print $out join(", ", @names); }
' "$work/export.txt" >"$work/rows.tsv"

columns=$(cat "$work/columns")
table="id INT PRIMARY KEY, title VARCHAR(500), subtitle VARCHAR(500), author VARCHAR(100),
  publisher VARCHAR(200), year SMALLINT, pages SMALLINT, price DECIMAL(8,2), isbn VARCHAR(40),
  lang CHAR(3), note TEXT, abstract TEXT, subject VARCHAR(300), source VARCHAR(40)"
client -e "CREATE DATABASE bench"

# Loads one way into a new table and prints the wall seconds.
load() { # load WAY
  client bench -e "DROP TABLE IF EXISTS books; CREATE TABLE books ($table) ENGINE=InnoDB
    CHARACTER SET utf8mb4"
  local start end
  start=$(date +%s.%N)
  if [ "$1" = load-data ]; then
    client --local-infile=1 bench -e "LOAD DATA LOCAL INFILE '$work/rows.tsv' INTO TABLE books
      CHARACTER SET utf8mb4 ($columns)"
  else
    client bench <"$work/$1.sql"
  fi
  end=$(date +%s.%N)
  client -N bench -e "CHECKSUM TABLE books EXTENDED" | cut -f2 >"$work/$1.sum"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", e - s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ways=(plain transaction extended load-data)
declare -A seconds
for way in "${ways[@]}"; do
  times=()
  for _ in $(seq "$([ "$way" = plain ] && echo "${PLAIN_RUNS:-1}" || echo "$runs")"); do
    times+=("$(load "$way")")
  done
  seconds[$way]=$(printf '%s\n' "${times[@]}" | median)
  echo "$way: ${times[*]}" >&2
done

for way in "${ways[@]}"; do
  if ! cmp -s "$work/plain.sum" "$work/$way.sum"; then
    echo "load-bench: the table loaded by '$way' differs from the plain script's" >&2
    exit 1
  fi
done

records=$(grep -c '^\*\*\*\*\*' "$work/export.txt")
echo "export: $(stat -c %s "$work/export.txt") bytes, $records records; scripts: plain" \
  "$(stat -c %s "$work/plain.sql"), multi-row $(stat -c %s "$work/extended.sql") bytes"
printf '%-42s %9s %14s\n' "way of loading" seconds "× LOAD DATA"
declare -A describe=([plain]="the plain script" [transaction]="--transaction"
  [extended]="--transaction --extended-insert" [load-data]="LOAD DATA LOCAL INFILE")
for way in "${ways[@]}"; do
  printf '%-42s %9s %14s\n' "${describe[$way]}" "${seconds[$way]}" \
    "$(awk -v a="${seconds[$way]}" -v b="${seconds[load-data]}" 'BEGIN { printf "%.2f", a / b }')"
done
awk -v p="${seconds[plain]}" -v e="${seconds[extended]}" \
  'BEGIN { printf "--transaction --extended-insert loads %.1f times as fast as the plain script\n", p / e }'
echo "(medians of $runs runs, the plain script ${PLAIN_RUNS:-1}; CHECKSUM TABLE equal for all four tables)"
