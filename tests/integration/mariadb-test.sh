#!/usr/bin/env bash
# Loads scripts made by quenlo-convert into a throwaway MariaDB server and reads every row back.
#
#   mariadb-test.sh QUENLO_CONVERT QUENLO_IT_GEN [no-backslash-escapes]
#
# The server is the test's own: a fresh data folder and unix socket in a temporary folder, no TCP
# port, no grant tables (nothing but this test can reach it). It is stopped and the folder removed
# however the test ends. Scripts are loaded the way a user loads them, with the mysql client in
# batch mode, with --sandbox so that a script whose escaping went wrong cannot run commands on
# this machine, and judged by the client's output as well as its exit status.
set -euo pipefail

convert=$(realpath "$1")
generate=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-it.XXXXXX")
# shellcheck source=server.sh
source "$(dirname "$0")/server.sh"
trap server_cleanup EXIT
trap 'exit 130' INT TERM

# --- the server ------------------------------------------------------------------------------
server_start mariadb-test --innodb-buffer-pool-size=64M --max-allowed-packet=64M

# Loads a script; the client must say nothing at all (no error, no warning) and exit 0.
load() { # load SCRIPT CHARSET
    local status=0
    client --show-warnings --default-character-set="$2" quenlo_it <"$1" >"$work/load.out" 2>&1 ||
        status=$?
    if [ "$status" -ne 0 ] || [ -s "$work/load.out" ]; then
        fail "loading $(basename "$1") ($2): exit $status, client said:"
        head -c 2000 "$work/load.out" >&2
        echo >&2
        return 1
    fi
}

query "
CREATE DATABASE quenlo_it;
CREATE TABLE quenlo_it.books (id INT AUTO_INCREMENT PRIMARY KEY, a VARBINARY(4000), b BLOB,
  \`c d\` MEDIUMBLOB, n DECIMAL(30,10), f TINYINT);
CREATE TABLE quenlo_it.books8 (id INT AUTO_INCREMENT PRIMARY KEY, a TEXT, b VARCHAR(4000),
  \`c d\` MEDIUMTEXT, n DECIMAL(30,10), f TINYINT) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
CREATE TABLE quenlo_it.books1251 LIKE quenlo_it.books8;
CREATE TABLE quenlo_it.victim (id INT PRIMARY KEY, note VARCHAR(20));
INSERT INTO quenlo_it.victim VALUES (1, 'must survive');"

# A server may run with NO_BACKSLASH_ESCAPES in its sql_mode, where a backslash is an ordinary
# byte and \' no longer keeps an apostrophe inside a value, so the scripts must not be loaded as
# they are. Loaded as docs/loading.md says, with that mode taken off the session first, exports
# built to break out of a value on such a server stay inside it.
if [ "${3:-}" = no-backslash-escapes ]; then
    printf '%s\r\n*****\r\n' "1 a='x'; DROP TABLE victim; -- '" \
        "1 a='x', b=(SELECT note FROM victim) -- '" >"$work/nbe.txt"
    "$convert" -d quenlo_it -t books "$work/nbe.txt" "$work/nbe.sql"
    query "SET GLOBAL sql_mode = CONCAT(@@GLOBAL.sql_mode, ',NO_BACKSLASH_ESCAPES')"
    client --default-character-set=binary \
        "--init-command=SET SESSION sql_mode = REPLACE(@@sql_mode, 'NO_BACKSLASH_ESCAPES', '')" \
        quenlo_it <"$work/nbe.sql" >"$work/nbe.out" 2>&1 || fail "NO_BACKSLASH_ESCAPES: $(cat "$work/nbe.out")"
    if ! query "SELECT note FROM quenlo_it.victim" 2>/dev/null | grep -qx 'must survive'; then
        fail "NO_BACKSLASH_ESCAPES: an accepted export dropped a table"
    fi
    if query "SELECT b FROM quenlo_it.books" | grep -qx 'must survive'; then
        fail "NO_BACKSLASH_ESCAPES: an accepted export copied another table's data"
    fi
    if [ "$(query "SELECT HEX(a) FROM quenlo_it.books ORDER BY id LIMIT 1")" != \
        "$(printf '%s' "x'; DROP TABLE victim; -- " | od -An -tx1 | tr -d ' \n' | tr a-f A-F)" ]; then
        fail "NO_BACKSLASH_ESCAPES: the value did not arrive as the export held it"
    fi
    if [ "$failures" -gt 0 ]; then
        echo "script:" >&2
        cat "$work/nbe.sql" >&2
        exit 1
    fi
    echo "mariadb-test: with the mode taken off the session, no statement of the export's own ran"
    exit 0
fi

values_checked=0

# The ways a script can be written for loading: one INSERT a record, in one transaction, in
# multi-row statements (small ones here, so that an export makes many of them), and both.
load_forms=("" "--transaction" "--extended-insert --max-statement 4K"
    "--transaction --extended-insert")

# Converts a generated export in each form, loads each script into the emptied table and compares
# every row with what the export held; every form must leave the same table.
round_trip() { # round_trip KIND CHARSET TABLE CONVERT-OPTIONS...
    local kind=$1 charset=$2 table=$3
    shift 3
    "$generate" "$kind" "$work/$kind.txt" "$work/$kind.expected" >/dev/null
    local form first_sum="" sum
    for form in "${load_forms[@]}"; do
        # shellcheck disable=SC2086 # a form is a list of options
        if ! "$convert" "$@" $form "$work/$kind.txt" "$work/$kind.sql"; then
            fail "$kind: quenlo-convert $form refused the generated export"
            continue
        fi
        query "TRUNCATE TABLE quenlo_it.$table"
        load "$work/$kind.sql" "$charset" || continue
        query "SELECT HEX(a), HEX(b), HEX(\`c d\`), n, f FROM quenlo_it.$table ORDER BY id" \
            >"$work/$kind.actual"
        if ! cmp -s "$work/$kind.expected" "$work/$kind.actual"; then
            fail "$kind ($form): rows read back differ from the export (expected < > actual):"
            diff "$work/$kind.expected" "$work/$kind.actual" | head -20 >&2 || true
            continue
        fi
        sum=$(query "CHECKSUM TABLE quenlo_it.$table EXTENDED" | cut -f2)
        if [ -z "$first_sum" ]; then
            first_sum=$sum
        elif [ "$sum" != "$first_sum" ]; then
            fail "$kind ($form): the table differs from the one the plain script made"
            continue
        fi
        local rows
        rows=$(wc -l <"$work/$kind.expected")
        values_checked=$((values_checked + rows * 5))
        echo "ok: $kind export ${form:-plain}, $rows rows read back byte for byte ($charset connection)"
    done
}

# --- every value back byte for byte ------------------------------------------------------------
round_trip binary binary books -d quenlo_it -t books
round_trip utf8 utf8mb4 books8 -t quenlo_it.books8
# CP1251 bytes over a binary connection: only the script's own "SET NAMES cp1251" can make the
# server store them as the same text in UTF-8.
round_trip cp1251 binary books1251 -t quenlo_it.books1251 --charset cp1251

# --- tables created from the export ----------------------------------------------------------
# With --create-table the script makes its own table: its types must take every value of the
# byte-for-byte exports as the plain script's tables took them, in every form of the script, and
# a second load of the same script leaves the table and adds the rows again.
created_table() { # created_table KIND CHARSET TABLE SELECT-LIST CONVERT-OPTIONS...
    local kind=$1 charset=$2 table=$3 columns=$4 form
    shift 4
    for form in "" "--transaction --extended-insert"; do
        query "DROP TABLE IF EXISTS quenlo_it.$table"
        # shellcheck disable=SC2086 # a form is a list of options
        if ! "$convert" --create-table -t "quenlo_it.$table" "$@" $form "$work/$kind.txt" \
            "$work/$kind.made.sql"; then
            fail "$kind: quenlo-convert --create-table $form refused the export"
            continue
        fi
        load "$work/$kind.made.sql" "$charset" || continue
        # Rows without a key come back in the order they went in.
        query "SELECT $columns FROM quenlo_it.$table" >"$work/$kind.made"
        if ! cmp -s "$work/$kind.expected" "$work/$kind.made"; then
            fail "$kind --create-table $form: rows read back differ (expected < > actual):"
            diff "$work/$kind.expected" "$work/$kind.made" | head -20 >&2 || true
            query "SHOW CREATE TABLE quenlo_it.$table" >&2
            continue
        fi
        echo "ok: $kind export into the table it created (${form:-plain}): $(wc -l <"$work/$kind.made") rows"
    done
    # The table is there: the server only notes it.
    client --show-warnings --default-character-set="$charset" quenlo_it <"$work/$kind.made.sql" \
        >"$work/load.out" 2>&1 || true
    if [ "$(cat "$work/load.out")" != "Note (Code 1050): Table '$table' already exists" ] ||
        [ "$(query "SELECT COUNT(*) FROM quenlo_it.$table")" -ne \
            $((2 * $(wc -l <"$work/$kind.expected"))) ]; then
        fail "$kind: the script did not load again into the table it made: $(cat "$work/load.out")"
    fi
}
hex_columns='HEX(a), HEX(b), HEX(`c d`), CAST(n AS DECIMAL(30,10)), f'
created_table binary binary made "$hex_columns" --charset binary
created_table utf8 utf8mb4 made8 "$hex_columns"
# The CP1251 table keeps CP1251; the expected rows are in UTF-8.
created_table cp1251 binary made1251 'HEX(CONVERT(a USING utf8mb4)), HEX(CONVERT(b USING utf8mb4)),
    HEX(CONVERT(`c d` USING utf8mb4)), CAST(n AS DECIMAL(30,10)), f' --charset cp1251

# The example export: every value the same in the table it makes as in one of wide types.
example=$(dirname "$0")/../../examples/books.txt
"$convert" --create-table -t quenlo_it.made_books "$example" "$work/books.made.sql"
load "$work/books.made.sql" utf8mb4
query "CREATE TABLE quenlo_it.wide_books (id BIGINT, title TEXT, author TEXT, publisher TEXT,
    year BIGINT, pages BIGINT, price DECIMAL(30,10), lang TEXT, note TEXT) CHARACTER SET utf8mb4"
"$convert" -t quenlo_it.wide_books "$example" "$work/books.wide.sql"
load "$work/books.wide.sql" utf8mb4
book_columns='id, HEX(title), HEX(author), HEX(publisher), year, pages, CAST(price AS DECIMAL(30,10)),
    HEX(lang), HEX(note)'
if [ "$(query "SELECT $book_columns FROM quenlo_it.made_books")" != \
    "$(query "SELECT $book_columns FROM quenlo_it.wide_books")" ]; then
    fail "examples/books.txt: the table it made holds other values than a table of wide types"
fi
query "SHOW CREATE TABLE quenlo_it.made_books" | grep -q 'price. decimal(5,2) DEFAULT NULL' ||
    fail "examples/books.txt: the price column is not DECIMAL(5,2)"
echo "ok: examples/books.txt into the table it made"

# Rows wider than a row or an InnoDB page holds as VARCHARs: the server takes the table made.
for shape in "200 60" "4 5000" "1017 1"; do
    read -r columns length <<<"$shape"
    LC_ALL=C awk -v n="$columns" -v len="$length" 'BEGIN {
        v = sprintf("%" len "s", ""); gsub(/ /, "\xd0\x96", v)
        for (i = 0; i < n; i++) printf "1 c%d='\''%s'\''\r\n", i, v }' >"$work/wide.txt"
    query "DROP TABLE IF EXISTS quenlo_it.made_wide"
    "$convert" --create-table -t quenlo_it.made_wide "$work/wide.txt" "$work/wide.sql"
    if load "$work/wide.sql" utf8mb4; then
        echo "ok: $columns columns of $length characters make a table the server takes"
    fi
done

# --- all or nothing ----------------------------------------------------------------------------
# An export whose record 250 repeats a value of a UNIQUE column: its load stops there. In one
# transaction the table is left exactly as it was, also when the export and the script are piped
# through standard input and output, and when the load is cut short; without one, the rows
# before it stay behind.
query "CREATE TABLE quenlo_it.uniq (id INT AUTO_INCREMENT PRIMARY KEY, code VARCHAR(20) UNIQUE,
  a VARBINARY(100)) ENGINE=InnoDB;
INSERT INTO quenlo_it.uniq (code, a) VALUES ('before', 'a row of its own')"
for i in $(seq 300); do
    printf '1 code=%s\r\n2 a=%s\r\n*****\r\n' "'c$((i == 250 ? 7 : i))'" "'it''s row $i'"
done >"$work/uniq.txt"
uniq_state() { query "SELECT COUNT(*) FROM quenlo_it.uniq; CHECKSUM TABLE quenlo_it.uniq EXTENDED"; }
uniq_state >"$work/uniq.before"
# Loads a script that must stop at the repeated value, and notes what the table then holds.
load_broken() { # load_broken WHAT < SCRIPT
    local status=0
    client --default-character-set=binary quenlo_it >"$work/uniq.out" 2>&1 || status=$?
    if [ "$status" -eq 0 ] || ! grep -q "Duplicate entry 'c7'" "$work/uniq.out"; then
        fail "$1: exit $status, client said: $(head -c 300 "$work/uniq.out")"
    fi
    uniq_state >"$work/uniq.after"
}
unchanged() { # unchanged WHAT
    cmp -s "$work/uniq.before" "$work/uniq.after" ||
        fail "$1: the table holds $(head -1 "$work/uniq.after") rows instead of 1"
}
for form in "--transaction" "--transaction --extended-insert --max-statement 2K"; do
    # shellcheck disable=SC2086 # a form is a list of options
    "$convert" -t uniq $form "$work/uniq.txt" "$work/uniq.sql"
    load_broken "$form" <"$work/uniq.sql"
    unchanged "$form"
    # shellcheck disable=SC2086
    "$convert" -t uniq $form - - <"$work/uniq.txt" | load_broken "$form, piped"
    unchanged "$form, piped"
    head -c "$(($(stat -c %s "$work/uniq.sql") / 2))" "$work/uniq.sql" |
        client --default-character-set=binary quenlo_it >/dev/null 2>&1 || true
    uniq_state >"$work/uniq.after"
    unchanged "$form, cut short"
done
"$convert" -t uniq "$work/uniq.txt" "$work/uniq.sql"
load_broken "one INSERT a record" <"$work/uniq.sql"
[ "$(head -1 "$work/uniq.after")" = 250 ] ||
    fail "one INSERT a record: $(head -1 "$work/uniq.after") rows after the failed load, expected 250"
query "DELETE FROM quenlo_it.uniq WHERE code <> 'before'"
echo "ok: a load stopped at record 250 leaves the table as it was in one transaction," \
    "249 rows behind without"

# --- strict mode on tables that are not transactional ----------------------------------------
# Under the default STRICT_TRANS_TABLES, a multi-row INSERT into a MyISAM, Aria or MEMORY table
# would turn an error after its first row into a warning and load a cut value, or 0 for a NULL.
# The multi-row script stops where the plain one stops and leaves the same rows behind, whether
# the bad row starts a statement or not; a session that is not strict cuts the value alike.
strict_export() { # strict_export S-OF-ROW-5 N-OF-ROW-5 > EXPORT
    local i
    for i in $(seq 8); do
        if [ "$i" -eq 5 ]; then
            printf '1 id=%d\r\n2 s=%s\r\n3 n=%s\r\n*****\r\n' "$i" "$1" "$2"
        else
            printf '1 id=%d\r\n2 s=%s\r\n3 n=%d\r\n*****\r\n' "$i" "'ab'" "$i"
        fi
    done
}
# Converts the export in each form, loads it into the emptied table and prints the client's
# exit status and output, then the rows; SESSION-MODE, when given, is the session's sql_mode.
strict_load() { # strict_load ENGINE EXPORT FORM [SESSION-MODE]
    local init=()
    [ -n "${4:-}" ] && init=("--init-command=SET SESSION sql_mode = '$4'")
    # shellcheck disable=SC2086 # a form is a list of options
    "$convert" -t "strict_$1" $3 "$2" "$work/strict.sql"
    query "DELETE FROM quenlo_it.strict_$1"
    local status=0
    { cat "$work/strict.sql"; echo "SELECT CONCAT('mode: ', @@SESSION.sql_mode);"; } |
        client --skip-column-names --default-character-set=binary "${init[@]}" quenlo_it \
            >"$work/strict.out" 2>&1 || status=$?
    echo "exit $status: $(tr '\n' ' ' <"$work/strict.out")"
    query "SELECT * FROM quenlo_it.strict_$1 ORDER BY id" | tr '\t\n' ' ;'
}
strict_forms=("" "--extended-insert" "--extended-insert --max-statement 80"
    "--transaction --extended-insert --max-statement 100")
strict_cases=("too long|'abcdef'|5|ERROR 1406" "NULL for NOT NULL|'ab'|NULL|ERROR 1048")
default_mode=$(query "SELECT @@SESSION.sql_mode")
for engine in MyISAM Aria MEMORY; do
    query "CREATE TABLE quenlo_it.strict_$engine (id INT, s VARCHAR(3), n INT NOT NULL)
      ENGINE=$engine"
    for entry in "${strict_cases[@]}"; do
        IFS='|' read -r what s n error <<<"$entry"
        strict_export "$s" "$n" >"$work/strict.txt"
        for form in "${strict_forms[@]}"; do
            outcome=$(strict_load "$engine" "$work/strict.txt" "$form")
            if [[ "$outcome" != "exit 1: "*"$error "* ]] ||
                [ "$(tail -1 <<<"$outcome")" != "1 ab 1;2 ab 2;3 ab 3;4 ab 4;" ]; then
                fail "$engine, $what, ${form:-plain}: expected $error and rows 1 to 4:" \
                    "$outcome"
            fi
        done
    done
    # Not strict: every form cuts the value with a warning and leaves the mode as it was.
    strict_export "'abcdef'" 5 | sed "s/'ab'/'abcd'/" >"$work/lenient.txt"
    for form in "${strict_forms[@]}"; do
        outcome=$(strict_load "$engine" "$work/lenient.txt" "$form" NO_ENGINE_SUBSTITUTION)
        if [ "$(head -1 <<<"$outcome")" != "exit 0: mode: NO_ENGINE_SUBSTITUTION " ] ||
            [ "$(tail -1 <<<"$outcome")" != "$(printf '%d abc %d;' 1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8)" ]; then
            fail "$engine, not strict, ${form:-plain}: $outcome"
        fi
    done
    # Strict, with nothing to refuse: the session's mode is back as it was at the end.
    strict_export "'ab'" 5 >"$work/good.txt"
    for form in "${strict_forms[@]}"; do
        outcome=$(strict_load "$engine" "$work/good.txt" "$form")
        [ "$(head -1 <<<"$outcome")" = "exit 0: mode: $default_mode " ] ||
            fail "$engine, strict, ${form:-plain}: $outcome"
    done
done
echo "ok: plain and multi-row scripts stop alike and leave the same rows in MyISAM, Aria and" \
    "MEMORY tables (too long a value, NULL for NOT NULL), cut alike when not strict, and put" \
    "the session's sql_mode back"

# --- joined values keep the separator's bytes --------------------------------------------------
# The client drops a CR before a line end (and a Windows client stops at Ctrl-Z): a separator
# holding them, line ends, tabs, apostrophes and backslashes must load as exactly its bytes.
query "CREATE TABLE quenlo_it.joined (id INT AUTO_INCREMENT PRIMARY KEY, a VARBINARY(100), b INT)"
printf "1 a='x'\r\n2 a='y'\r\n*****\r\n1 a='z'\r\n2 b=1\r\n3 a=NULL\r\n4 a=5\r\n" \
    >"$work/joined.txt"
hex() { od -An -tx1 | tr -d ' \n' | tr a-f A-F; }
separators=($'\r\n' $'\r' $'\n' $'\n\r' $'a\r\nb' $'\x1a' $'\t' "'" '\' $'\\\r\'\n' $'<\r\n\x1a\t\'\\\\>')
for separator in "${separators[@]}"; do
    expected="$(printf 'x%sy' "$separator" | hex) $(printf 'z%s5' "$separator" | hex)"
    for form in "" "--extended-insert"; do
        query "TRUNCATE TABLE quenlo_it.joined"
        # shellcheck disable=SC2086 # a form is a list of options
        "$convert" -t joined --join-repeated "$separator" $form "$work/joined.txt" \
            "$work/joined.sql" 2>"$work/joined.err" ||
            { fail "separator $(printf '%s' "$separator" | hex): $(cat "$work/joined.err")"; continue; }
        load "$work/joined.sql" binary || continue
        actual=$(query "SELECT HEX(a) FROM quenlo_it.joined ORDER BY id" | tr '\n' ' ')
        [ "$actual" = "$expected " ] ||
            fail "separator $(printf '%s' "$separator" | hex) ${form:-plain}: loaded $actual," \
                "expected $expected"
    done
done
echo "ok: ${#separators[@]} separators with CR, LF, Ctrl-Z, tabs, apostrophes and backslashes" \
    "joined values to exactly their bytes, one INSERT a record and multi-row"

# --- numbers the server cannot read as written ---------------------------------------------------
# A number with an exponent is a double to the server, which refuses one beyond its range
# ("Illegal double") and reads one below it as 0; one without is a decimal, whose digits the server
# keeps only up to its size. The conversion and --check must refuse exactly the numbers that the
# server refuses or reads as another number, and the rest must load.
r() { printf "%${2}s" "" | tr ' ' "$1"; }
numbers=(1e308 1.7976931348623157e308 1.7976931348623158e308 -1.7976931348623157E+308 +1e308
    .1e309 "$(r 0 30)1e308" "1$(r 0 308)e0" "1$(r 0 309)e-2" 1e-400 -4.9e-324 2e-324 0e999999
    1e-99999999999999999999 1.8e308 1.7976931348623159e308 1e309 -1e309 +1E+309 1e0309 10e308
    0.1e310 1e99999999999999999999 "1$(r 0 309)e0" "1$(r 0 400)e-5"
    "$(r 9 65)" "$(r 9 66)" "$(r 9 81)" "-$(r 5 81)" "$(r 0 100)$(r 5 81)" "1.$(r 1 72)"
    "$(r 5 72).$(r 6 9)" ".$(r 0 72)1" "-.$(r 0 72)1" "0.$(r 0 71)1" "1.$(r 1 72)$(r 0 20)"
    "$(r 7 82)" "-$(r 7 100).5" "1.$(r 1 73)" "0.$(r 0 72)1" "00.$(r 0 72)1" "$(r 5 72).$(r 6 10)"
    "$(r 5 73).$(r 6 9)" "$(r 5 10).$(r 0 63)1" "$(r 3 40).$(r 4 36)" "$(r 3 40).$(r 4 36)$(r 0 9)"
    "$(r 3 40).$(r 4 37)")
# A decimal as the server prints it and as written compare equal after this.
normal() {
    local n=${1#+} sign=""
    [ "${n:0:1}" = - ] && sign=- && n=${n:1}
    local whole=${n%%.*} fraction=""
    [[ "$n" == *.* ]] && fraction=${n#*.}
    whole=$(sed 's/^0*//' <<<"$whole")
    fraction=$(sed 's/0*$//' <<<"$fraction")
    printf '%s%s%s' "$sign" "${whole:-0}" "${fraction:+.$fraction}"
}
query "CREATE TABLE quenlo_it.numbers (a VARCHAR(500))"
numbers_refused=0
for number in "${numbers[@]}"; do
    if [[ "$number" == *[eE]* ]]; then
        server=$(query "SELECT 1 FROM DUAL WHERE $number IS NOT NULL" 2>&1 || true)
        [[ "$server" == *"ERROR 1367"* ]] && server="refused" || server="read"
    else
        server=$(query "SELECT CAST($number AS CHAR)" 2>&1)
        [ "$(normal "$server")" = "$(normal "$number")" ] && server="read" || server="refused"
    fi
    printf '#1 a=%s\r\n' "$number" >"$work/number.txt"
    status=0
    "$convert" -d quenlo_it -t numbers "$work/number.txt" "$work/number.sql" \
        2>"$work/number.err" || status=$?
    check=0
    "$convert" --check "$work/number.txt" >"$work/number.check" 2>&1 || check=$?
    if [ "$server" = refused ]; then
        numbers_refused=$((numbers_refused + 1))
        if [ "$status" -ne 1 ] || ! grep -q "Line 1: a number" "$work/number.err" ||
            [ "$check" -ne 1 ] || ! grep -q "^1: a number" "$work/number.check"; then
            fail "the server cannot read ${number:0:40}… (${#number} bytes) as written, but the" \
                "conversion said (exit $status) $(cat "$work/number.err")," \
                "--check (exit $check) $(head -c 200 "$work/number.check")"
        fi
    elif [ "$status" -ne 0 ] || [ "$check" -ne 0 ]; then
        fail "${number:0:40}… (${#number} bytes) refused: $(cat "$work/number.err" "$work/number.check")"
    else
        load "$work/number.sql" binary || true
    fi
done
echo "ok: ${#numbers[@]} numbers at the edges of the server's range, $numbers_refused refused by" \
    "the conversion and --check exactly where the server refuses or changes them, the rest loaded"

# --- hostile exports -------------------------------------------------------------------------
# The database as a whole: its tables and a checksum of each.
state() {
    query "SELECT table_schema, table_name FROM information_schema.tables
             WHERE table_schema NOT IN ('mysql', 'information_schema', 'performance_schema', 'sys')
             ORDER BY 1, 2;
           CHECKSUM TABLE quenlo_it.books, quenlo_it.books8, quenlo_it.books1251,
             quenlo_it.victim EXTENDED;"
}
state >"$work/state.before"

printf '1 a=%s\r\n*****\r\n' "'an older script'" >"$work/older.txt"
"$convert" -t books "$work/older.txt" "$work/older.sql"

# Converts an export that must be refused: exit 1, a message naming the line, the target left as
# it was, no temporary file; written to standard output, the client must have nothing to load.
refused() { # refused WHAT EXPECTED-MESSAGE EXPORT-FILE CONVERT-OPTIONS...
    local what=$1 message=$2 export=$3
    shift 3
    cp "$work/older.sql" "$work/target.sql"
    local status=0
    "$convert" "$@" "$export" "$work/target.sql" 2>"$work/refused.err" || status=$?
    if [ "$status" -ne 1 ]; then
        fail "$what: exit $status, expected 1"
    elif ! grep -qF -- "$message" "$work/refused.err"; then
        fail "$what: message lacks '$message': $(cat "$work/refused.err")"
    fi
    if ! cmp -s "$work/older.sql" "$work/target.sql"; then
        fail "$what: the existing script was changed"
    fi
    if compgen -G "$work/target.sql.*.tmp" >/dev/null; then
        fail "$what: a temporary file was left behind"
    fi
    status=0
    { "$convert" "$@" "$export" - 2>/dev/null || true; } |
        client --default-character-set=binary quenlo_it >"$work/piped.out" 2>&1 || status=$?
    state >"$work/state.after"
    if ! cmp -s "$work/state.before" "$work/state.after"; then
        fail "$what: loading what was written to standard output changed the database" \
            "(client exit $status: $(head -c 300 "$work/piped.out"))"
        cp "$work/state.after" "$work/state.before"
    fi
}

hostile_lines=(
    # bare values that are not numbers, NULL, TRUE or FALSE
    "1 a=1; DROP TABLE victim"
    "1 a=1,b=(SELECT note FROM victim)"
    "1 a=NOW()"
    "1 a=0x41"
    "1 a=1 OR 1=1"
    "1 a=TRUE; DROP TABLE victim"
    "1 a=NULL/*"
    "1 a=1e"
    "1 a=-- x"
    "1 a=\\'x'"
    "1 a=x'41'"
    # text after the closing apostrophe
    "1 a='x' OR 1=1"
    "1 a='x';DROP TABLE victim;#"
    "1 a='x'  ; DROP TABLE victim"
    "1 a='x'\\"
    # a value left open
    "1 a='never closed"
    "1 a='x\\"
    # malformed column names
    "1 a;DROP TABLE victim;--='x'"
    "1 \`a\`b\`='x'"
    "1 \`a'\`='x'"
    "1 \`a\\\`='x'"
    "1 a b='x'"
    "1 ='x'"
    "1 123='x'"
    "1 /*='x'"
    "1 (a)='x'"
    # no assignment at all
    "1 DROP TABLE victim"
    "1 a"
    "1 a="
    "******"
)
for line in "${hostile_lines[@]}"; do
    printf '1 a=%s\r\n*****\r\n%s\r\n*****\r\n' "'harmless'" "$line" >"$work/hostile.txt"
    refused "refused line '$line'" "Line 3:" "$work/hostile.txt" -d quenlo_it -t books
done
hostile_names=(
    "-t|books; DROP TABLE victim|Invalid table name"
    "-t|books\`|Invalid table name"
    "-t|quenlo_it.books.x|Invalid table name"
    "-t|books -- x|Invalid table name"
    "-t|\`books\`;DROP TABLE victim;\`x\`|Invalid table name"
    $'-t|books\nDROP TABLE victim|Invalid table name'
    "-d|quenlo_it; DROP TABLE victim|Invalid database name"
    "-d|quenlo_it/*|Invalid database name"
)
for entry in "${hostile_names[@]}"; do
    IFS='|' read -r -d '' option name message <<<"$entry" || true
    message=${message%$'\n'}
    if [ "$option" = "-t" ]; then
        refused "refused table name '$name'" "$message" "$work/older.txt" -t "$name"
    else
        refused "refused database name '$name'" "$message" "$work/older.txt" -d "$name" -t books
    fi
done
echo "ok: ${#hostile_lines[@]} hostile lines and ${#hostile_names[@]} hostile names refused"

# A refused line after more script than the converter holds back (about 1 MiB): nothing may reach
# standard output either, or a pipe into the client loads the records before it.
"$generate" binary "$work/late.txt" "$work/late.expected" 20000 7 >/dev/null
printf '\r\n*****\r\n1 a=1; DROP TABLE victim\r\n' >>"$work/late.txt"
refused "refused line after $(stat -c %s "$work/late.txt") bytes" "Line " "$work/late.txt" \
    -d quenlo_it -t books

# Skipping instead of refusing: every hostile record is left out and copied to REJECTS as it
# stood, and the good records around them load.
: >"$work/skip.txt"
: >"$work/skip.rejects.expected"
: >"$work/skip.rows.expected"
for i in "${!hostile_lines[@]}"; do
    printf '1 a=%s\r\n*****\r\n' "'good $i'" >>"$work/skip.txt"
    printf 'good %s\n' "$i" >>"$work/skip.rows.expected"
    printf '%s\r\n*****\r\n' "${hostile_lines[$i]}" | tee -a "$work/skip.txt" \
        >>"$work/skip.rejects.expected"
done
query "CREATE TABLE quenlo_it.skipped (id INT AUTO_INCREMENT PRIMARY KEY, a VARBINARY(100))"
status=0
"$convert" -d quenlo_it -t skipped --skip-invalid "$work/skip.rejects" "$work/skip.txt" \
    "$work/skip.sql" 2>"$work/skip.err" || status=$?
if [ "$status" -ne 3 ]; then
    fail "skipping: exit $status, expected 3: $(head -c 300 "$work/skip.err")"
elif ! cmp -s "$work/skip.rejects.expected" "$work/skip.rejects"; then
    fail "skipping: REJECTS does not hold the hostile records as they stood"
elif load "$work/skip.sql" binary; then
    query "SELECT a FROM quenlo_it.skipped ORDER BY id" >"$work/skip.rows"
    if cmp -s "$work/skip.rows.expected" "$work/skip.rows"; then
        echo "ok: ${#hostile_lines[@]} hostile records skipped and kept as they stood, the rest loaded"
    else
        fail "skipping: the rows loaded are not the good records"
    fi
fi

# --- names the server reads as something else, and columns set twice -------------------------
# Every keyword the server refuses as a bare column name: each of them must come out quoted.
query "SELECT word FROM information_schema.KEYWORDS" | grep -E '^[A-Za-z_][A-Za-z0-9_]*$' |
    LC_ALL=C sort >"$work/keywords"
query "CREATE TABLE quenlo_it.probe (id INT)"
while read -r word; do printf 'INSERT INTO probe SET %s=1;\n' "$word"; done <"$work/keywords" \
    >"$work/probe.sql"
client --force quenlo_it <"$work/probe.sql" 2>&1 |
    sed -n 's/^ERROR 1064 (42000) at line \([0-9]*\):.*/\1/p' |
    while read -r line; do sed -n "${line}p" "$work/keywords"; done >"$work/reserved"
[ "$(wc -l <"$work/reserved")" -gt 200 ] ||
    fail "only $(wc -l <"$work/reserved") keywords refused as bare column names"

# Every keyword and function name that the server refuses as a bare table right after INSERT
# INTO, in either form of statement: each must come out quoted, and its scripts load.
{
    cat "$work/keywords"
    query "SELECT FUNCTION FROM information_schema.SQL_FUNCTIONS" | grep -E '^[A-Za-z_][A-Za-z0-9_]*$'
} | LC_ALL=C sort -u >"$work/table-words"
query "CREATE DATABASE quenlo_tables"
# The server parses a statement before it looks for the table: no tables are needed to probe.
while read -r word; do printf 'INSERT INTO %s SET a=1;\nINSERT INTO %s (a) VALUES (1);\n' \
    "$word" "$word"; done <"$work/table-words" >"$work/probe-tables.sql"
client --force quenlo_tables <"$work/probe-tables.sql" 2>&1 |
    sed -n 's/^ERROR 1064 (42000) at line \([0-9]*\):.*/\1/p' |
    while read -r line; do sed -n "$(((line + 1) / 2))p" "$work/table-words"; done |
    LC_ALL=C sort -u >"$work/table-reserved"
grep -qx VALUE "$work/table-reserved" && [ "$(wc -l <"$work/table-reserved")" -gt 200 ] ||
    fail "only $(wc -l <"$work/table-reserved") keywords refused as bare tables"
while read -r word; do printf 'CREATE TABLE `%s` (a INT) ENGINE=MyISAM;\n' "$word"; done \
    <"$work/table-reserved" | client quenlo_tables
printf '1 a=1\r\n' >"$work/one.txt"
while read -r word; do
    "$convert" -d quenlo_tables -t "$word" "$work/one.txt" -
    "$convert" -d quenlo_tables -t "$word" --extended-insert "$work/one.txt" -
done <"$work/table-reserved" >"$work/tables.sql"
if load "$work/tables.sql" binary; then
    short=$(query "SELECT table_name FROM information_schema.TABLES
                     WHERE table_schema = 'quenlo_tables' AND table_rows <> 2")
    [ -z "$short" ] || fail "keywords as tables: these did not get their two rows: $short"
fi
query "DROP DATABASE quenlo_tables"
echo "ok: $(wc -l <"$work/table-reserved") of $(wc -l <"$work/table-words") keywords and" \
    "function names refused as bare tables, and loaded as tables, one INSERT a record and multi-row"

export LC_ALL=C.UTF-8
literal_names=(1e5 12e3x 0x41 0b1 _utf8mb4 _latin1 _binary 1ea 0x 0b2)
plain_names=(title author year note isbn orders keys_ _foo)
cyrillic_names=("имя ИМЯ Имя иМЯ" "автор АВТОР Автор" "ёж ЁЖ Ёж" "ґанок ҐАНОК Ґанок")
base_names=()
while read -r word; do base_names+=("${word,,}"); done <"$work/reserved"
base_names+=("${literal_names[@]}" "${plain_names[@]}")
for variants in "${cyrillic_names[@]}"; do base_names+=("${variants%% *}"); done
columns="rid INT"
for name in "${base_names[@]}"; do columns+=", \`$name\` VARBINARY(60)"; done
# MyISAM: InnoDB's rows are too small for this many columns.
client --default-character-set=utf8mb4 \
    -e "CREATE TABLE quenlo_it.hostile ($columns) ENGINE=MyISAM CHARACTER SET utf8mb4"

# The name in a random letter case, one of its spellings.
variant() { # variant INDEX
    local name=${base_names[$1]} out="" c i
    for variants in "${cyrillic_names[@]}"; do
        if [ "$name" = "${variants%% *}" ]; then
            local spellings
            read -ra spellings <<<"$variants"
            printf '%s' "${spellings[RANDOM % ${#spellings[@]}]}"
            return
        fi
    done
    for ((i = 0; i < ${#name}; i++)); do
        c=${name:i:1}
        if ((RANDOM % 2)); then out+=${c^^}; else out+=$c; fi
    done
    printf '%s' "$out"
}

# --create-table with every name the server reads as something else, twice, in random letter
# case and some in backticks: the table parses, has one column for each name as the server tells
# names apart, and takes its script.
RANDOM=11
: >"$work/made-names.txt"
for record in 1 2; do
    for index in "${!base_names[@]}"; do
        name=$(variant "$index")
        ((RANDOM % 4 == 0)) && name="\`$name\`"
        printf '#%d %s='"'"'r%dc%d'"'"'\r\n' "$index" "$name" "$record" "$index" >>"$work/made-names.txt"
    done
    printf '*****\r\n' >>"$work/made-names.txt"
done
"$convert" --create-table -t quenlo_it.made_names --join-repeated '|' "$work/made-names.txt" \
    "$work/made-names.sql"
if load "$work/made-names.sql" utf8mb4; then
    made_columns=$(query "SELECT COUNT(*) FROM information_schema.COLUMNS
                            WHERE table_schema = 'quenlo_it' AND table_name = 'made_names'")
    [ "$made_columns" -eq "${#base_names[@]}" ] && [ "$(query "SELECT COUNT(*) FROM quenlo_it.made_names")" -eq 2 ] ||
        fail "--create-table with hostile names: $made_columns columns for ${#base_names[@]} names"
    echo "ok: --create-table with ${#base_names[@]} names the server reads as something else"
fi

RANDOM=7
names_loaded=0
names_refused=0
for export in $(seq 30); do
    : >"$work/names.txt"
    : >"$work/names.checks"
    : >"$work/names.joined"
    repeat_at=0
    ((export % 3 == 0)) && repeat_at=$((1 + RANDOM % 6))
    line=0
    bad_line=0
    for record in $(seq 6); do
        rid=$((export * 100 + record))
        printf '#001 rid=%d\r\n' "$rid" >>"$work/names.txt"
        line=$((line + 1))
        picked=()
        for _ in $(seq $((1 + RANDOM % 6))); do
            index=$((RANDOM % ${#base_names[@]}))
            [[ " ${picked[*]} " == *" $index "* ]] || picked+=("$index")
        done
        [ "$record" -eq "$repeat_at" ] && picked+=("${picked[RANDOM % ${#picked[@]}]}")
        declare -A joined=()
        for i in "${!picked[@]}"; do
            index=${picked[$i]}
            name=$(variant "$index")
            ((RANDOM % 4 == 0)) && name="\`$name\`"
            value="r${rid}c$i"
            printf '#%d %s='"'"'%s'"'"'\r\n' "$i" "$name" "$value" >>"$work/names.txt"
            line=$((line + 1))
            base=${base_names[$index]}
            if [ -n "${joined[$base]:-}" ]; then
                [ "$bad_line" -eq 0 ] && bad_line=$line
                joined[$base]+="|$value"
                printf ", \`%s\`='%s'" "${name//\`/}" "$value" >>"$work/names.bare"
            else
                joined[$base]=$value
                [ "$record" -eq "$repeat_at" ] && [ "$i" -eq 0 ] &&
                    printf "INSERT INTO hostile SET \`%s\`='%s'" "${name//\`/}" "$value" >"$work/names.bare"
                [ "$record" -eq "$repeat_at" ] && [ "$i" -gt 0 ] &&
                    printf ", \`%s\`='%s'" "${name//\`/}" "$value" >>"$work/names.bare"
            fi
        done
        for base in "${!joined[@]}"; do
            printf "SELECT IF(\`%s\` = '%s', 'ok', 'wrong: %s %s') FROM hostile WHERE rid = %d;\n" \
                "$base" "${joined[$base]}" "$rid" "$base" "$rid" >>"$work/names.joined"
        done
        unset joined
        printf '*****\r\n' >>"$work/names.txt"
        line=$((line + 1))
    done
    expected_ok=$(wc -l <"$work/names.joined")
    query "DELETE FROM quenlo_it.hostile"
    status=0
    "$convert" -t hostile "$work/names.txt" "$work/names.sql" 2>"$work/names.err" || status=$?
    if [ "$repeat_at" -gt 0 ]; then
        if [ "$status" -ne 1 ] || ! grep -q "Line $bad_line: column '.*' is set again" "$work/names.err"; then
            fail "names export $export: a repeated column on line $bad_line was not refused:" \
                "exit $status, $(cat "$work/names.err")"
            continue
        fi
        # Without the check, the server would have refused the statement.
        printf ';\n' >>"$work/names.bare"
        client --default-character-set=utf8mb4 quenlo_it <"$work/names.bare" >"$work/names.out" 2>&1 || true
        if ! grep -q 'ERROR 1110' "$work/names.out"; then
            fail "names export $export: the server took a record the converter refused: $(cat "$work/names.bare")"
        fi
        names_refused=$((names_refused + 1))
        join=(--join-repeated '|')
    elif [ "$status" -ne 0 ]; then
        fail "names export $export: refused: $(cat "$work/names.err")"
        continue
    else
        join=()
    fi
    # As one INSERT a record, and in multi-row statements, where the names make the column lists.
    for form in "" "--transaction --extended-insert --max-statement 2K"; do
        # shellcheck disable=SC2086 # a form is a list of options
        "$convert" -t hostile "${join[@]}" $form "$work/names.txt" "$work/names.sql" ||
            { fail "names export $export: refused with ${join[*]} $form"; continue; }
        query "DELETE FROM quenlo_it.hostile"
        load "$work/names.sql" utf8mb4 || continue
        ok=$(client --default-character-set=utf8mb4 --skip-column-names quenlo_it <"$work/names.joined" |
            grep -cx ok || true)
        if [ "$ok" -ne "$expected_ok" ] ||
            [ "$(query "SELECT COUNT(*) FROM quenlo_it.hostile")" -ne 6 ]; then
            fail "names export $export ${form:-}: $ok of $expected_ok values read back:"
            client --default-character-set=utf8mb4 --skip-column-names quenlo_it <"$work/names.joined" |
                grep -vx ok | head -5 >&2
        fi
    done
    names_loaded=$((names_loaded + 1))
done
echo "ok: $names_loaded exports with reserved, literal-like, Cyrillic and backticked column names" \
    "loaded, one INSERT a record and in multi-row statements, $names_refused with a repeated" \
    "column refused (and refused by the server too)"

# --- letter case and name bytes as the server reads them -------------------------------------
# Pairs of column names "x" and a letter, each pair one record of an export and one INSERT into a
# table that has only the first name: the server takes the second for the same column (the INSERT
# works), for another (ERROR 1054) or for no name it can read (ERROR 1300, or 1146 when the first
# was such a name). quenlo-convert --check must find the same: the second "set again", neither,
# or a name it refuses.
pair_files() { # pair_files CHARSET PAIRS  (PAIRS: lines "A B", code points in UTF-8, else bytes)
    LC_ALL=C awk -v charset="$1" -v export="$work/pairs.txt" -v sql="$work/pairs.sql" '
        function enc(c) {
            if (charset != "utf8mb4" || c < 128) return sprintf("%c", c)
            if (c < 2048) return sprintf("%c%c", 192 + int(c / 64), 128 + c % 64)
            return sprintf("%c%c%c", 224 + int(c / 4096), 128 + int(c / 64) % 64, 128 + c % 64)
        }
        BEGIN { print "SET NAMES " charset ";" >sql }
        {
            line = "INSERT INTO p" $1 " SET `x" enc($2) "`=1;"
            if (!($1 in made)) {
                made[$1] = 1
                line = "CREATE TABLE p" $1 " (`x" enc($1) "` INT) ENGINE=MEMORY; " line
            }
            print line >sql
            printf "1 `x%s`=1\r\n2 `x%s`=2\r\n*****\r\n", enc($1), enc($2) >export
        }' "$2"
}
name_pairs() { # name_pairs CHARSET PAIRS
    local charset=$1 pairs=$2
    pair_files "$charset" "$pairs"
    query "DROP DATABASE IF EXISTS quenlo_pairs; CREATE DATABASE quenlo_pairs"
    client --force --default-character-set=binary quenlo_pairs <"$work/pairs.sql" 2>&1 |
        LC_ALL=C sed -n 's/^ERROR \([0-9]*\) ([^)]*) at line \([0-9]*\):.*/\2 \1/p' >"$work/pairs.server"
    "$convert" --check --charset "$charset" "$work/pairs.txt" 2>/dev/null |
        LC_ALL=C sed -n -e 's/^\([0-9]*\): column .* is set again.*/\1 same/p' \
            -e 's/^\([0-9]*\): .*no character.*/\1 unreadable/p' >"$work/pairs.check" || true
    local mismatches
    mismatches=$(LC_ALL=C awk -v server="$work/pairs.server" -v check="$work/pairs.check" '
        BEGIN {
            while ((getline l <server) > 0) { split(l, f, " "); err[f[1] - 1] = f[2] }
            while ((getline l <check) > 0) {
                split(l, f, " ")
                k = int((f[1] - 1) / 3) + 1
                if (said[k] != "unreadable") said[k] = f[2]
            }
        }
        {
            e = err[NR]
            s = e == "" ? "same" : e == "1054" ? "apart" : (e == "1300" || e == "1146") ? "unreadable" : "error " e
            c = said[NR] == "" ? "apart" : said[NR]
            if (s != c) { n++; if (n <= 5) printf "%s %s: server %s, --check %s\n", $1, $2, s, c }
        }
        END { print n + 0 }' "$pairs")
    if [ "$(tail -n1 <<<"$mismatches")" -ne 0 ]; then
        fail "letter case in $charset: the converter and the server disagree on" \
            "$(tail -n1 <<<"$mismatches") pairs, among them:"
        head -n -1 <<<"$mismatches" >&2
    fi
    pairs_checked=$((pairs_checked + $(wc -l <"$pairs")))
}
# UTF-8: each code point of the scripts with letter case against its neighbours and the letters
# its lower case is usually found at, and pairs the server is known to keep apart or join.
utf8_points=$(seq 192 591; seq 880 1327; seq 1329 1423; seq 4256 4351; seq 7680 8191;
    seq 8448 8591; seq 9398 9449; seq 11264 11391; seq 65313 65370)
for c in $utf8_points; do
    for d in 1 -1 8 16 26 32 48 80; do
        echo "$c $((c + d))"
    done
done >"$work/pairs.list"
printf '%s\n' "8490 107" "304 105" "962 963" "7838 223" "1105 1077" "233 101" "383 115" "8491 229" \
    "1049 1048" "1025 1045" >>"$work/pairs.list"
pairs_checked=0
name_pairs utf8mb4 "$work/pairs.list"
# Every single-byte character set: every pair of letters and bytes beyond ASCII.
bytes=$(seq 65 90; seq 97 122; seq 128 255)
for a in $bytes; do
    for b in $bytes; do
        [ "$a" -lt "$b" ] && echo "$a $b"
    done
done >"$work/pairs.bytes"
sets=0
# The multi-byte sets other than UTF-8 refuse every column name beyond ASCII (SqlNameTest).
for charset in $("$convert" --list-charsets); do
    case $charset in eucjpms | euckr | gb2312 | ujis | utf8mb3 | utf8mb4) continue ;; esac
    name_pairs "$charset" "$work/pairs.bytes"
    sets=$((sets + 1))
done
echo "ok: $pairs_checked pairs of column names compared as the server compares them (UTF-8 and" \
    "$sets single-byte character sets)"

# Bytes beyond ASCII in bare column names: whatever the converter writes must parse (ERROR 1054
# for the unknown column, never 1064), and a name it refuses the server cannot read either.
for charset in $("$convert" --list-charsets); do
    case $charset in eucjpms | euckr | gb2312 | ujis | utf8mb3 | utf8mb4) continue ;; esac
    LC_ALL=C awk 'BEGIN { for (b = 128; b < 256; b++) printf "1 x%cy=1\r\n*****\r\n", b }' \
        >"$work/bytes.txt"
    rm -f "$work/bytes.rej"
    "$convert" -t probe --charset "$charset" --skip-invalid "$work/bytes.rej" "$work/bytes.txt" \
        "$work/bytes.sql" 2>/dev/null || true
    client --force --default-character-set=binary quenlo_it <"$work/bytes.sql" 2>&1 |
        LC_ALL=C sed -n 's/^ERROR \([0-9]*\) .*/\1/p' | sort | uniq -c >"$work/bytes.errors"
    written=$(grep -c '^INSERT' "$work/bytes.sql" || true)
    refused=$(grep -c '^1 ' "$work/bytes.rej" 2>/dev/null || true)
    if [ "$(awk '$2 == 1054 { n = $1 } END { print n + 0 }' "$work/bytes.errors")" -ne "$written" ] ||
        [ $((written + refused)) -ne 128 ]; then
        fail "bare names in $charset: $written written, $refused refused, server said:" \
            "$(tr '\n' ' ' <"$work/bytes.errors")"
    fi
    if [ "$refused" -gt 0 ]; then
        LC_ALL=C sed -n 's/^1 \(x.y\)=1\r$/INSERT INTO probe SET `\1`=1;/p' "$work/bytes.rej" |
            sed "1i SET NAMES $charset;" |
            client --force --default-character-set=binary quenlo_it 2>&1 |
            grep -c '^ERROR 1300' >"$work/bytes.unreadable" || true
        [ "$(cat "$work/bytes.unreadable")" -eq "$refused" ] ||
            fail "bare names in $charset: the server reads a name the converter refused"
    fi
done
echo "ok: every byte in a bare column name of every single-byte character set parses or is refused"

# Every character set --charset accepts is one the server has.
query "SHOW CHARACTER SET" | cut -f1 >"$work/server-charsets"
for name in $("$convert" --list-charsets); do
    grep -qx "$name" "$work/server-charsets" || fail "--charset accepts '$name', which the server lacks"
done
echo "ok: every accepted character set is one the server has"
# docs/export-format.md warns that MariaDB's cp866 has ⁿ and ² where DOS has № and ¤.
[ "$(query "SELECT HEX(CONVERT(CONVERT(0xFCFD USING cp866) USING utf8mb4))")" = E281BFC2B2 ] ||
    fail "cp866 0xFC 0xFD are no longer read as ⁿ and ²: correct docs/export-format.md"

query "SELECT note FROM quenlo_it.victim" | grep -qx 'must survive' || fail "victim table changed"

echo "values checked byte for byte: $values_checked"
if [ "$failures" -gt 0 ]; then
    echo "mariadb-test: $failures check(s) failed" >&2
    exit 1
fi
echo "mariadb-test: all checks passed"
