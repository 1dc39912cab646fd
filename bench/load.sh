#!/usr/bin/env bash
# Times loading a generated export into a throwaway MariaDB server, six ways: the plain script
# (one INSERT a record, each committed on its own), the script in one transaction, in one
# transaction with multi-row statements, quenlo-convert --load straight into the server,
# LOAD DATA of the same rows from a tab-separated file written here, the floor for a load, and
# those rows by MariaDB's bulk execution of a prepared INSERT (quenlo-bench-bulk); each
# into a table of typed columns and into one of TEXT columns. Checks that the tables of each
# shape are equal, then prints the medians and the ratios.
# Usage: bench/load.sh [BUILD_DIR] [RUNS] [SIZE] [SHAPE]   (SIZE of the export: 56M unless given;
# SHAPE books, the default, or catalogue, as quenlo-bench-gen makes them)
# The plain script commits every row on its own and takes minutes: it is loaded once, into the
# typed table only, unless PLAIN_RUNS says otherwise (0 leaves it out).
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-3}
size=${3:-56M}
shape_of_export=${4:-books}
convert=$build/bin/quenlo-convert
generate=$build/bin/quenlo-bench-gen

work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-load.XXXXXX")
# shellcheck source=../tests/integration/server.sh
source "$(dirname "$0")/../tests/integration/server.sh"
trap server_cleanup EXIT
trap 'exit 130' INT TERM

# The server with its default settings, as a user's would be: each commit is written out.
server_start load-bench --innodb-flush-log-at-trx-commit=1

client() { mysql --no-defaults --socket="$socket" -u root --default-character-set=utf8mb4 "$@"; }

if [ "$shape_of_export" = books ]; then
  "$generate" "$size" "$work/export.txt"
else
  "$generate" "$size" "$work/export.txt" utf8 1 "$shape_of_export"
fi
"$convert" -t books "$work/export.txt" "$work/plain.sql"
"$convert" -t books --transaction "$work/export.txt" "$work/transaction.sql"
"$convert" -t books --transaction --extended-insert "$work/export.txt" "$work/extended.sql"

# The same rows for LOAD DATA: the columns in order of first appearance (every books record has
# the same, a catalogue's records leave some out), a tab between values, quoted text as the
# export holds it between the apostrophes with backslash, tab and line breaks escaped, and \N for
# NULL and for a column the record lacks (which its DEFAULT gives in the scripts).
perl -e '
  binmode STDOUT;
  open my $in, "<:raw", $ARGV[0] or die "$ARGV[0]: $!\n";
  my (%index, @names);
  while (<$in>) {
    s/\r?\n\z//;
    next if $_ eq "*****";
    s/^[^ ]* //;
    my ($name) = /^\s*([^\s=]+)\s*=/ or die "not an assignment: $_\n";
    next if exists $index{$name};
    push @names, $name;
    $index{$name} = $#names;
  }
  seek $in, 0, 0 or die;
  my @row = ("\\N") x @names;
  my $any = 0;
  while (<$in>) {
    s/\r?\n\z//;
    if ($_ eq "*****") { print join("\t", @row), "\n" if $any; @row = ("\\N") x @names; $any = 0; next; }
    s/^[^ ]* //;
    my ($name, $value) = /^\s*([^\s=]+)\s*=\s*(.*)$/s or die "not an assignment: $_\n";
    if ($value =~ /^\x27(.*)\x27$/s) { ($value = $1) =~ s/([\\\t\n\r])/$1 eq "\t" ? "\\t" : $1 eq "\n" ? "\\n" : $1 eq "\r" ? "\\r" : "\\\\"/ge; }
    elsif (uc $value eq "NULL") { $value = "\\N"; }
    $row[$index{$name}] = $value;
    $any = 1;
  }
  print join("\t", @row), "\n" if $any;
  open my $out, ">", $ARGV[1] or die; print $out join(", ", @names);
' "$work/export.txt" "$work/columns" >"$work/rows.tsv"

columns=$(cat "$work/columns")
declare -A tables
if [ "$shape_of_export" = books ]; then
  tables=(
    [typed]="id INT PRIMARY KEY, title VARCHAR(500), subtitle VARCHAR(500), author VARCHAR(100),
      publisher VARCHAR(200), year SMALLINT, pages SMALLINT, price DECIMAL(8,2), isbn VARCHAR(40),
      lang CHAR(3), note TEXT, abstract TEXT, subject VARCHAR(300), source VARCHAR(40)"
    [text]="id INT PRIMARY KEY, title TEXT, subtitle TEXT, author TEXT, publisher TEXT, year TEXT,
      pages TEXT, price TEXT, isbn TEXT, lang TEXT, note TEXT, abstract TEXT, subject TEXT,
      source TEXT")
else
  # Typed as --create-table types the export's columns; every column TEXT.
  "$convert" -t books --create-table "$work/export.txt" "$work/create.sql"
  tables[typed]=$(sed -n '2,/^) ENGINE/p' "$work/create.sql" | sed '$d')
  tables[text]=$(sed 's/, / TEXT, /g; s/$/ TEXT/' "$work/columns")
  rm "$work/create.sql"
fi
client -e "CREATE DATABASE bench"

# Loads one way into a new table of a shape and prints the wall seconds.
load() { # load WAY SHAPE
  client bench -e "DROP TABLE IF EXISTS books; CREATE TABLE books (${tables[$2]}) ENGINE=InnoDB
    CHARACTER SET utf8mb4"
  local start end
  start=$(date +%s.%N)
  case $1 in
    load-data)
      client --local-infile=1 bench -e "LOAD DATA LOCAL INFILE '$work/rows.tsv' INTO TABLE books
        CHARACTER SET utf8mb4 ($columns)" ;;
    direct)
      "$convert" --load --no-defaults --socket="$socket" -u root -d bench -t books \
        "$work/export.txt" ;;
    bulk) "$build/bin/quenlo-bench-bulk" "$socket" bench books "$columns" "$work/rows.tsv" ;;
    *) client bench <"$work/$1.sql" ;;
  esac
  end=$(date +%s.%N)
  client -N bench -e "CHECKSUM TABLE books EXTENDED" | cut -f2 >"$work/$1-$2.sum"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", e - s }'
}

# shellcheck source=timing.sh
source "$(dirname "$0")/timing.sh"

# The script in one transaction comes first: the others' tables are compared with its.
ways=(transaction plain extended direct bulk load-data)
declare -A seconds
for shape in typed text; do
  for way in "${ways[@]}"; do
    count=$runs
    if [ "$way" = plain ]; then
      count=$([ "$shape" = typed ] && echo "${PLAIN_RUNS:-1}" || echo "${PLAIN_RUNS:-0}")
    fi
    times=()
    for _ in $(seq "$count"); do
      times+=("$(load "$way" "$shape")")
    done
    [ ${#times[@]} -gt 0 ] || continue
    seconds[$way-$shape]=$(printf '%s\n' "${times[@]}" | median)
    echo "$way ($shape): ${times[*]}" >&2
    if ! cmp -s "$work/transaction-$shape.sum" "$work/$way-$shape.sum"; then
      echo "load-bench: the $shape table loaded by '$way' differs from the script's" >&2
      exit 1
    fi
  done
done

records=$(grep -c '^\*\*\*\*\*' "$work/export.txt")
echo "export: $(stat -c %s "$work/export.txt") bytes, $records records; scripts: plain" \
  "$(stat -c %s "$work/plain.sql"), multi-row $(stat -c %s "$work/extended.sql") bytes"
declare -A describe=([plain]="the plain script" [transaction]="--transaction"
  [extended]="--transaction --extended-insert" [direct]="--load"
  [bulk]="bulk execution of a prepared INSERT"
  [load-data]="LOAD DATA LOCAL INFILE")
for shape in typed text; do
  printf '%-42s %9s %14s\n' "way of loading ($shape columns)" seconds "× LOAD DATA"
  for way in "${ways[@]}"; do
    [ -n "${seconds[$way-$shape]:-}" ] || continue
    printf '%-42s %9s %14s\n' "${describe[$way]}" "${seconds[$way-$shape]}" \
      "$(awk -v a="${seconds[$way-$shape]}" -v b="${seconds[load-data-$shape]}" \
        'BEGIN { printf "%.2f", a / b }')"
  done
done
echo "(medians of $runs runs, the plain script ${PLAIN_RUNS:-1}; CHECKSUM TABLE equal for each shape)"
