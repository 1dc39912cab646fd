#!/usr/bin/env bash
# quenlo-convert --load against a throwaway MariaDB server: each row goes in once and the load
# says what it left, into tables that cannot roll back, tables with triggers, across a commit
# whose answer is lost, and at the edges where a multi-row statement reads otherwise than the
# plain script.
#
#   rows-test.sh QUENLO_CONVERT COMMIT_RELAY
set -euo pipefail

convert=$(realpath "$1")
relay=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-rows.XXXXXX")
source "$(dirname "$0")/server.sh"
trap server_cleanup EXIT
trap 'exit 130' INT TERM

server_start rows-test --innodb-buffer-pool-size=64M --max-allowed-packet=64M

load() { "$convert" --load --no-defaults --socket="$socket" -u root -d rowdb "$@"; }
ids() { query "SELECT IFNULL(GROUP_CONCAT(id ORDER BY id), '') FROM rowdb.$1"; }
# The plain script of the export loaded as a user would, stopping at its first error.
plain() { # plain TABLE EXPORT
    "$convert" -d rowdb -t "$1" "$2" "$work/plain.sql"
    client rowdb <"$work/plain.sql" 2>/dev/null || true
}
query "CREATE DATABASE rowdb"

# --- tables that cannot roll back ---------------------------------------------------------------
# Ten records, the fifth too long, into tables without a key (so that a row sent twice shows):
# the table ends as the plain script leaves it, rows 1-4 once; with --skip-invalid every other
# row once; the message says how many rows stayed. Statements of a few rows, so that the refused
# record shares one.
for i in $(seq 10); do
    if [ "$i" -eq 5 ]; then
        printf "1 id=%d\r\n2 title='too long'\r\n*****\r\n" "$i"
    else
        printf "1 id=%d\r\n2 title='r%d'\r\n*****\r\n" "$i" "$i"
    fi
done >"$work/ten.txt"
query "CREATE TABLE rowdb.base (id INT, title VARCHAR(5)) ENGINE=InnoDB"
for kind in MyISAM Aria MEMORY view; do
    table=nt_$kind
    if [ "$kind" = view ]; then
        table=nt_view
        query "CREATE VIEW rowdb.nt_view AS SELECT id, title FROM rowdb.base"
    else
        query "CREATE TABLE rowdb.$table (id INT, title VARCHAR(5)) ENGINE=$kind"
    fi
    plain "$table" "$work/ten.txt"
    expected=$(ids "$table")
    query "DELETE FROM rowdb.$table"
    status=0
    load -t "$table" --allow-non-transactional --max-statement 200 "$work/ten.txt" \
        2>"$work/nt.err" || status=$?
    [ "$expected" = 1,2,3,4 ] && [ "$status" -eq 1 ] && [ "$(ids "$table")" = "$expected" ] &&
        grep -qF "ten.txt, line 13 (record 5): Data too long for column 'title'" "$work/nt.err" &&
        grep -qF "4 rows of this load stay in the table" "$work/nt.err" &&
        ! grep -qF "nothing was loaded" "$work/nt.err" ||
        fail "$kind: exit $status, rows $(ids "$table") (the script's: $expected), said $(cat "$work/nt.err")"
    query "DELETE FROM rowdb.$table"
    status=0
    load -t "$table" --allow-non-transactional --max-statement 200 \
        --skip-invalid "$work/rejects.txt" "$work/ten.txt" 2>"$work/nt.err" || status=$?
    [ "$status" -eq 3 ] && [ "$(ids "$table")" = 1,2,3,4,6,7,8,9,10 ] ||
        fail "$kind, --skip-invalid: exit $status, rows $(ids "$table"), said $(cat "$work/nt.err")"
    query "DELETE FROM rowdb.$table"
done
echo "ok: MyISAM, Aria, MEMORY and a view keep each row once, as the plain script does, and the" \
    "load says how many stayed"

# Many records in statements of many rows, one refused: every row before it once.
for i in $(seq 10000); do
    if [ "$i" -eq 7000 ]; then
        printf "1 id=%d\r\n2 title='too long'\r\n*****\r\n" "$i"
    else
        printf "1 id=%d\r\n*****\r\n" "$i"
    fi
done >"$work/many.txt"
status=0
load -t nt_MyISAM --allow-non-transactional "$work/many.txt" 2>"$work/many.err" || status=$?
[ "$status" -eq 1 ] &&
    [ "$(query "SELECT COUNT(*), COUNT(DISTINCT id), MAX(id) FROM rowdb.nt_MyISAM" | tr '\t' ' ')" = "6999 6999 6999" ] &&
    grep -qF "6999 rows of this load stay in the table" "$work/many.err" ||
    fail "one refused among 10000: exit $status, table $(query "SELECT COUNT(*), MAX(id) FROM rowdb.nt_MyISAM"), said $(cat "$work/many.err")"
query "DELETE FROM rowdb.nt_MyISAM"
echo "ok: one record refused among 10000 leaves the 6999 before it, once"

# --- triggers -----------------------------------------------------------------------------------
# An InnoDB table whose trigger writes to a MyISAM log: refused, naming the trigger, unless
# allowed; then each kept row fires it once, as the plain script does.
query "CREATE TABLE rowdb.logged (id INT, title VARCHAR(5)) ENGINE=InnoDB;
  CREATE TABLE rowdb.log (id INT) ENGINE=MyISAM;
  CREATE TRIGGER rowdb.logged_ai AFTER INSERT ON rowdb.logged FOR EACH ROW
    INSERT INTO rowdb.log VALUES (NEW.id);
  CREATE TRIGGER rowdb.logged_bu BEFORE UPDATE ON rowdb.logged FOR EACH ROW SET NEW.id = NEW.id"
status=0
load -t logged "$work/ten.txt" 2>"$work/trigger.err" || status=$?
[ "$status" -eq 1 ] && [ "$(ids logged)" = "" ] && [ "$(ids log)" = "" ] &&
    grep -qF "The table 'logged' has triggers on INSERT (logged_ai)" "$work/trigger.err" ||
    fail "trigger: exit $status, rows $(ids logged), log $(ids log), said $(cat "$work/trigger.err")"
plain logged "$work/ten.txt"
expected="$(ids logged) / $(ids log)"
query "DELETE FROM rowdb.logged; DELETE FROM rowdb.log"
status=0
load -t logged --allow-non-transactional --max-statement 200 "$work/ten.txt" \
    2>"$work/trigger.err" || status=$?
[ "$status" -eq 1 ] && [ "$(ids logged) / $(ids log)" = "$expected" ] &&
    [ "$expected" = "1,2,3,4 / 1,2,3,4" ] ||
    fail "trigger allowed: exit $status, rows $(ids logged) / log $(ids log) (the script's: $expected)"
query "DELETE FROM rowdb.logged; DELETE FROM rowdb.log"
status=0
load -t logged --allow-non-transactional --max-statement 200 \
    --skip-invalid "$work/rejects.txt" "$work/ten.txt" 2>"$work/trigger.err" || status=$?
[ "$status" -eq 3 ] && [ "$(ids logged) / $(ids log)" = "1,2,3,4,6,7,8,9,10 / 1,2,3,4,6,7,8,9,10" ] ||
    fail "trigger, --skip-invalid: exit $status, rows $(ids logged) / log $(ids log)"
echo "ok: a table with a trigger is refused by the trigger's name, or loaded firing it once a row"

# --- stopped part-way into a table that cannot roll back -----------------------------------------
# The load says exactly how many rows stayed.
for i in $(seq 60000); do printf "1 id=%d\r\n2 title='r'\r\n*****\r\n" "$i"; done >"$work/stop.txt"
for signal in TERM INT; do
    query "DELETE FROM rowdb.nt_MyISAM"
    rm -f "$work/stop.fifo"
    mkfifo "$work/stop.fifo"
    env --default-signal=INT "$convert" --load --no-defaults --socket="$socket" -u root -d rowdb \
        -t nt_MyISAM --allow-non-transactional --max-statement 4K "$work/stop.fifo" \
        2>"$work/stop.err" &
    load_pid=$!
    exec 3>"$work/stop.fifo"
    head -c "$(($(stat -c %s "$work/stop.txt") / 2))" "$work/stop.txt" >&3
    for _ in $(seq 300); do
        [ "$(query "SELECT COUNT(*) FROM rowdb.nt_MyISAM")" -gt 0 ] && break
        sleep 0.05
    done
    kill -s "$signal" "$load_pid"
    status=0
    wait "$load_pid" || status=$?
    exec 3>&-
    kept=$(query "SELECT COUNT(*) FROM rowdb.nt_MyISAM")
    expected=$((128 + $(kill -l "$signal")))
    [ "$status" -eq "$expected" ] && [ "$kept" -gt 0 ] &&
        grep -qF "interrupted; $kept rows of this load stay in the table" "$work/stop.err" &&
        [ "$(query "SELECT COUNT(DISTINCT id), MAX(id) FROM rowdb.nt_MyISAM" | tr '\t' ' ')" = "$kept $kept" ] ||
        fail "SIG$signal into MyISAM: exit $status, $kept rows, said $(cat "$work/stop.err")"
done
echo "ok: SIGTERM and Ctrl-C during a MyISAM load say how many rows stayed"
# The records skipped before the stop stay in REJECTS, as the rows around them stay in the table.
query "DELETE FROM rowdb.nt_MyISAM"
{
    printf "1 id=0\r\n2 title='too long'\r\n*****\r\n"
    cat "$work/stop.txt"
} >"$work/stop-skip.txt"
rm -f "$work/stop.fifo" "$work/rejects.txt"
mkfifo "$work/stop.fifo"
"$convert" --load --no-defaults --socket="$socket" -u root -d rowdb -t nt_MyISAM \
    --allow-non-transactional --max-statement 4K --skip-invalid "$work/rejects.txt" \
    "$work/stop.fifo" 2>"$work/stop.err" &
load_pid=$!
exec 3>"$work/stop.fifo"
head -c "$(($(stat -c %s "$work/stop-skip.txt") / 2))" "$work/stop-skip.txt" >&3
for _ in $(seq 300); do
    [ "$(query "SELECT COUNT(*) FROM rowdb.nt_MyISAM")" -gt 0 ] && break
    sleep 0.05
done
kill -s TERM "$load_pid"
status=0
wait "$load_pid" || status=$?
exec 3>&-
[ "$status" -eq 143 ] && [ "$(query "SELECT COUNT(*) FROM rowdb.nt_MyISAM")" -gt 0 ] &&
    cmp -s "$work/rejects.txt" <(printf "1 id=0\r\n2 title='too long'\r\n*****\r\n") &&
    grep -qF "1 record skipped among them, copied to" "$work/stop.err" ||
    fail "a stopped MyISAM load with --skip-invalid: exit $status, REJECTS" \
        "$(cat -A "$work/rejects.txt" 2>&1), said $(cat "$work/stop.err")"
echo "ok: a stopped MyISAM load keeps the records it skipped in REJECTS"
# A row that waits for a lock when the stop comes is given a while, then cut: the load cannot
# know whether the server will keep it, and says so.
query "DELETE FROM rowdb.nt_MyISAM"
client -e "LOCK TABLES rowdb.nt_MyISAM WRITE; SELECT SLEEP(60)" >/dev/null 2>&1 &
locker=$!
processes() { query "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE $1"; }
for _ in $(seq 100); do
    [ "$(processes "INFO LIKE 'SELECT SLEEP%'")" -gt 0 ] && break
    sleep 0.05
done
env --default-signal=INT "$convert" --load --no-defaults --socket="$socket" -u root -d rowdb \
    -t nt_MyISAM --allow-non-transactional "$work/ten.txt" 2>"$work/lock.err" &
load_pid=$!
for _ in $(seq 200); do
    [ "$(processes "STATE LIKE '%lock%' AND INFO LIKE 'INSERT%'")" -gt 0 ] && break
    sleep 0.05
done
kill -s TERM "$load_pid"
status=0
wait "$load_pid" || status=$?
query "KILL $(query "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP%'")"
wait "$locker" || true
[ "$status" -eq 143 ] &&
    grep -qF "interrupted; 0 rows of this load stay in the table" "$work/lock.err" &&
    grep -qF "the server may also have kept the row of $work/ten.txt, line 1 (record 1)" "$work/lock.err" ||
    fail "a stop while a row waits for a lock: exit $status, said $(cat "$work/lock.err")"
echo "ok: a stop while a row waits for a lock cuts it after a while, and says it may have stayed"

# --- names one column in a large table -----------------------------------------------------------
# In a table of 32 columns or more the server finds a column by weights in which "е" and "ё" are
# one: record 1 sets one name, record 2 the other. --load, --skip-invalid and the multi-row
# script leave the table the plain script leaves, the table holding the first name or both.
columns=$(for i in $(seq 31); do printf 'c%d INT, ' "$i"; done)
# Each case: the export's character set, then the two names.
name_pairs=("utf8mb4 е1 ё1" "utf8mb4 Ё1 е1" "utf8mb4 у ў" "utf8mb4 Ў1 у1" "cp1251 е1 ё1"
    "koi8r Ё1 е1")
for pair in "${name_pairs[@]}"; do
    read -r charset first second <<<"$pair"
    given=()
    client_charset=utf8mb4
    encoding=UTF-8
    if [ "$charset" != utf8mb4 ]; then
        given=(--charset "$charset")
        client_charset=binary
        encoding=${charset/koi8r/KOI8-R}
    fi
    for shape in one both; do
        extra=""
        [ "$shape" = both ] && extra=", \`$second\` INT"
        query "DROP TABLE IF EXISTS rowdb.wide;
          CREATE TABLE rowdb.wide (id INT, $columns \`$first\` INT$extra) CHARACTER SET utf8mb4"
        printf "1 id=1\r\n2 %s=1\r\n*****\r\n1 id=2\r\n2 %s=2\r\n" "$first" "$second" |
            iconv -f UTF-8 -t "$encoding" >"$work/wide.txt"
        wide_sum() { query "CHECKSUM TABLE rowdb.wide EXTENDED" | cut -f2; }
        "$convert" -d rowdb -t wide "${given[@]}" "$work/wide.txt" - |
            client --default-character-set="$client_charset" ||
            fail "$first/$second ($charset, $shape): the plain script failed"
        expected=$(wide_sum)
        [ "$(query "SELECT COUNT(*) FROM rowdb.wide")" = 2 ] ||
            fail "$first/$second ($charset, $shape): the plain script did not load both"
        ways=(load load-skip script)
        for way in "${ways[@]}"; do
            query "DELETE FROM rowdb.wide"
            status=0
            case $way in
            load) load -t wide "${given[@]}" "$work/wide.txt" 2>"$work/wide.err" || status=$? ;;
            load-skip)
                load -t wide "${given[@]}" --skip-invalid "$work/rejects.txt" "$work/wide.txt" \
                    2>"$work/wide.err" || status=$?
                ;;
            script)
                "$convert" -d rowdb -t wide "${given[@]}" --transaction --extended-insert \
                    "$work/wide.txt" - |
                    client --default-character-set="$client_charset" 2>"$work/wide.err" ||
                    status=$?
                ;;
            esac
            [ "$status" -eq 0 ] && [ "$(wide_sum)" = "$expected" ] ||
                fail "$first/$second ($charset, $shape), $way: exit $status, the table differs" \
                    "from the plain script's; said $(cat "$work/wide.err")"
        done
    done
done
echo "ok: ${#name_pairs[@]} pairs of names one column in a table of 33: loaded as the plain" \
    "script loads them, every way"

# --- the max_allowed_packet edge -----------------------------------------------------------------
# A record whose plain statement is a few bytes either side of what the server takes in one
# packet (shorter than max_allowed_packet, with its command byte; the mysql client sends a line
# break as LF alone): --load and the multi-row script load it exactly when the plain script
# does, although its multi-row form is longer. The script's statements are at most
# max_allowed_packet + 2 bytes as written: the client sends neither the ";" nor the CR of a line
# break.
query "SET GLOBAL max_allowed_packet = 16384;
  CREATE TABLE rowdb.edge (id INT, a LONGTEXT, b INT, c INT) ENGINE=InnoDB;
  CREATE DATABASE rownt; CREATE TABLE rownt.edge (id INT, a LONGTEXT, b INT, c INT) ENGINE=MyISAM"
head_bytes=$(printf "INSERT INTO edge\r\n  SET id=2, a=''" | wc -c)
for size in 16000 16382 16383 16384 16385; do
    {
        printf "1 id=1\r\n2 b=1\r\n3 c=1\r\n*****\r\n1 id=2\r\n2 a='"
        head -c $((size - head_bytes)) /dev/zero | tr '\0' x
        printf "'\r\n*****\r\n1 id=3\r\n2 b=3\r\n"
    } >"$work/edge.txt"
    query "DELETE FROM rowdb.edge"
    plain edge "$work/edge.txt"
    plain_loads=$(query "SELECT COUNT(*) FROM rowdb.edge")
    query "DELETE FROM rowdb.edge"
    "$convert" -d rowdb -t edge --transaction --extended-insert --max-statement 16386 \
        "$work/edge.txt" "$work/edge.sql"
    client rowdb <"$work/edge.sql" 2>/dev/null || true
    script_loads=$(query "SELECT COUNT(*) FROM rowdb.edge")
    query "DELETE FROM rowdb.edge"
    load -t edge "$work/edge.txt" 2>"$work/edge.err" || true
    load_loads=$(query "SELECT COUNT(*) FROM rowdb.edge")
    # Into a table that cannot roll back, a record a statement, as the plain script.
    query "DELETE FROM rownt.edge"
    "$convert" --load --no-defaults --socket="$socket" -u root -d rownt -t edge \
        --allow-non-transactional "$work/edge.txt" 2>"$work/edge.err" || true
    [ "$(query "SELECT COUNT(*) FROM rownt.edge")" = "$plain_loads" ] ||
        fail "a statement of $size bytes into MyISAM: $(query "SELECT COUNT(*) FROM rownt.edge")" \
            "rows, the plain script's $plain_loads; said $(cat "$work/edge.err")"
    expected=3
    [ "$size" -ge 16384 ] && expected=1
    [ "$plain_loads $script_loads $load_loads" = "1 0 0" ] && [ "$expected" = 1 ] && continue
    [ "$plain_loads $script_loads $load_loads" = "3 3 3" ] && [ "$expected" = 3 ] ||
        fail "a statement of $size bytes: rows by the plain script $plain_loads, the multi-row" \
            "script $script_loads, --load $load_loads; said $(cat "$work/edge.err")"
done
# Bulk executions of whole numbers, in statements whose packet is counted up to the limit: each
# loads (a packet the server refuses would fail the load), by bulk execution where it fits.
for i in $(seq 3000); do printf "1 id=%d\r\n2 b=%d\r\n3 c=%d\r\n*****\r\n" $((i + 10000)) "$i" "$i"; done \
    >"$work/numbers.txt"
executions() { query "SHOW GLOBAL STATUS LIKE 'Com_stmt_execute'" | cut -f2; }
before=$(executions)
for statement in 6K 7K 8K 9K 10K; do
    query "DELETE FROM rowdb.edge"
    load -t edge --max-statement "$statement" "$work/numbers.txt" 2>"$work/edge.err" &&
        [ "$(query "SELECT COUNT(*) FROM rowdb.edge")" = 3000 ] ||
        fail "whole numbers in statements of $statement: $(cat "$work/edge.err")"
done
[ "$(executions)" -gt "$before" ] || fail "no statement near max_allowed_packet went by bulk execution"
query "SET GLOBAL max_allowed_packet = 67108864"
echo "ok: at the max_allowed_packet edge --load and the multi-row script load what the plain" \
    "script loads"

# --- a commit whose answer is lost ---------------------------------------------------------------
# Through a relay that drops the server's answer to COMMIT: the rows are in the table, and the
# load says the outcome is unknown, with a status of its own.
query "CREATE TABLE rowdb.committed (id INT PRIMARY KEY, title VARCHAR(5)) ENGINE=InnoDB"
for i in $(seq 3000); do printf "1 id=%d\r\n*****\r\n" "$i"; done >"$work/commit.txt"
"$relay" "$work/relay.sock" "$socket" &
relay_pid=$!
for _ in $(seq 100); do
    [ -S "$work/relay.sock" ] && break
    sleep 0.05
done
status=0
"$convert" --load --no-defaults --socket="$work/relay.sock" -u root -d rowdb -t committed \
    "$work/commit.txt" 2>"$work/commit.err" || status=$?
wait "$relay_pid" || fail "the relay failed"
[ "$status" -eq 4 ] && [ "$(query "SELECT COUNT(*) FROM rowdb.committed")" = 3000 ] &&
    grep -qF "after COMMIT was sent: whether the rows were loaded is unknown" "$work/commit.err" &&
    ! grep -qF "nothing was loaded" "$work/commit.err" ||
    fail "commit answer lost: exit $status, $(query "SELECT COUNT(*) FROM rowdb.committed") rows, said $(cat "$work/commit.err")"
echo "ok: a commit whose answer is lost is said to be unknown (exit 4); the rows are there"

# --- refusals of the conversion, named like the server's -------------------------------------
query "CREATE TABLE rowdb.unk (id INT PRIMARY KEY) ENGINE=InnoDB"
printf "1 id=1\r\n*****\r\n1 id=2\r\n4 nope=1\r\n*****\r\n1 id=3\r\n" >"$work/unk.txt"
cd "$work"
status=0
load -t unk unk.txt 2>"$work/unk.err" || status=$?
[ "$status" -eq 1 ] && [ "$(ids unk)" = "" ] &&
    [ "$(head -1 "$work/unk.err")" = "quenlo-convert: unk.txt, line 4 (record 2): Unknown column 'nope' in 'field list'" ] ||
    fail "unknown column: exit $status, said $(cat "$work/unk.err")"
status=0
load -t unk --skip-invalid "$work/rejects.txt" unk.txt 2>"$work/unk.err" || status=$?
[ "$status" -eq 3 ] && [ "$(ids unk)" = 1,3 ] &&
    grep -qxF "quenlo-convert: skipped unk.txt, line 4 (record 2): Unknown column 'nope' in 'field list'" "$work/unk.err" ||
    fail "unknown column, --skip-invalid: exit $status, said $(cat "$work/unk.err")"
echo "ok: an unknown column is named by file, line and record, skipped or not"

if [ "$failures" -gt 0 ]; then
    echo "rows-test: $failures failure(s)" >&2
    exit 1
fi
echo "rows-test: all passed"
