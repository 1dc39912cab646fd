#!/usr/bin/env bash
# quenlo-convert --load against a throwaway MariaDB server: the tables it fills equal the plain
# script's, every refusal names its export line, and a load that fails or is stopped leaves the
# table as it was.
#
#   load-test.sh QUENLO_CONVERT QUENLO_IT_GEN
set -euo pipefail

convert=$(realpath "$1")
generate=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-load.XXXXXX")
# shellcheck source=server.sh
source "$(dirname "$0")/server.sh"
trap server_cleanup EXIT
trap 'exit 130' INT TERM

server_options=(--innodb-buffer-pool-size=64M --max-allowed-packet=64M)
server_start load-test "${server_options[@]}"

load() { "$convert" --load --no-defaults --socket="$socket" -u root "$@"; }

query "
CREATE DATABASE quenlo_it;
CREATE TABLE quenlo_it.books (id INT AUTO_INCREMENT PRIMARY KEY, a VARBINARY(4000), b BLOB,
  \`c d\` MEDIUMBLOB, n DECIMAL(30,10), f TINYINT);
CREATE TABLE quenlo_it.books8 (id INT AUTO_INCREMENT PRIMARY KEY, a TEXT, b VARCHAR(4000),
  \`c d\` MEDIUMTEXT, n DECIMAL(30,10), f TINYINT) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
CREATE TABLE quenlo_it.books1251 LIKE quenlo_it.books8;
CREATE TABLE quenlo_it.bulk (a VARBINARY(4000), b BLOB, \`c d\` MEDIUMBLOB, n DECIMAL(30,10),
  f TINYINT);
CREATE TABLE quenlo_it.bulk8 (a TEXT, b VARCHAR(4000), \`c d\` MEDIUMTEXT, n DECIMAL(30,10),
  f TINYINT) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
CREATE TABLE quenlo_it.bulk1251 LIKE quenlo_it.bulk8;"

# --- the same table as the script's ----------------------------------------------------------
# Each generated export loaded by the script (multi-row, in small statements so that there are
# many) and by --load: every value read back as the export held it, and CHECKSUM TABLE equal.
# Into a table without AUTO_INCREMENT (read back in the order InnoDB keeps rows without a key,
# that of their loading) the rows go by bulk execution where their values allow.
same_table() { # same_table KIND CHARSET TABLE OPTIONS...
    local kind=$1 charset=$2 table=$3
    shift 3
    "$generate" "$kind" "$work/$kind.txt" "$work/$kind.expected" >/dev/null
    "$convert" "$@" --transaction --extended-insert --max-statement 4K "$work/$kind.txt" \
        "$work/$kind.sql"
    query "TRUNCATE TABLE quenlo_it.$table"
    client --default-character-set="$charset" quenlo_it <"$work/$kind.sql"
    local script_sum
    script_sum=$(query "CHECKSUM TABLE quenlo_it.$table EXTENDED" | cut -f2)
    query "TRUNCATE TABLE quenlo_it.$table"
    if ! load "$@" --max-statement 4K "$work/$kind.txt" 2>"$work/load.err"; then
        fail "$kind: --load failed: $(cat "$work/load.err")"
        return
    fi
    local order=id
    [[ "$table" == bulk* ]] && order=NULL
    query "SELECT HEX(a), HEX(b), HEX(\`c d\`), n, f FROM quenlo_it.$table ORDER BY $order" \
        >"$work/$kind.actual"
    if ! cmp -s "$work/$kind.expected" "$work/$kind.actual"; then
        fail "$kind: rows loaded differ from the export (expected < > actual):"
        diff "$work/$kind.expected" "$work/$kind.actual" | head -20 >&2 || true
    elif [ "$(query "CHECKSUM TABLE quenlo_it.$table EXTENDED" | cut -f2)" != "$script_sum" ]; then
        fail "$kind: the table loaded differs from the script's"
    else
        echo "ok: $kind export loaded byte for byte, the script's table ($charset)"
    fi
}
same_table binary binary books -d quenlo_it -t books --charset binary
same_table utf8 utf8mb4 books8 -t quenlo_it.books8
same_table cp1251 binary books1251 -t quenlo_it.books1251 --charset cp1251
executions() { query "SHOW GLOBAL STATUS LIKE 'Com_stmt_execute'" | cut -f2; }
before=$(executions)
same_table binary binary bulk -d quenlo_it -t bulk --charset binary
same_table utf8 utf8mb4 bulk8 -t quenlo_it.bulk8
same_table cp1251 binary bulk1251 -t quenlo_it.bulk1251 --charset cp1251
[ "$(executions)" -gt "$before" ] || fail "no statement went by bulk execution"
# Into a table with an AUTO_INCREMENT key, by bulk execution only where every row gives its
# number; a record without one numbers as the script's does.
query "CREATE TABLE quenlo_it.numbered (id INT AUTO_INCREMENT PRIMARY KEY, a VARCHAR(20))"
for gaps in given left-out; do
    for i in $(seq 3000); do
        if [ "$gaps" = left-out ] && [ $((i % 7)) -eq 0 ]; then
            printf "1 a='r%d'\r\n*****\r\n" "$i"
        else
            printf "1 id=%d\r\n2 a='r%d'\r\n*****\r\n" "$((i * 2))" "$i"
        fi
    done >"$work/numbered.txt"
    "$convert" -d quenlo_it -t numbered --transaction --extended-insert "$work/numbered.txt" \
        "$work/numbered.sql"
    query "TRUNCATE TABLE quenlo_it.numbered"
    client quenlo_it <"$work/numbered.sql"
    script_sum=$(query "CHECKSUM TABLE quenlo_it.numbered EXTENDED" | cut -f2)
    query "TRUNCATE TABLE quenlo_it.numbered"
    before=$(executions)
    load -d quenlo_it -t numbered "$work/numbered.txt"
    bulk=$(($(executions) - before))
    [ "$(query "CHECKSUM TABLE quenlo_it.numbered EXTENDED" | cut -f2)" = "$script_sum" ] &&
        [ "$([ "$bulk" -gt 0 ] && echo given || echo left-out)" = "$gaps" ] ||
        fail "AUTO_INCREMENT, numbers $gaps: $bulk bulk executions, the table differs or not"
done
echo "ok: into an AUTO_INCREMENT key by bulk execution where every row is numbered, else as text;" \
    "the script's table both ways"

# Names the server reads as something else (keywords, a blank, Cyrillic, any letter case) as table
# and columns: the script's table, the columns known as the server compares them.
query "CREATE TABLE quenlo_it.\`order\` (\`select\` INT, \`from\` VARCHAR(10), \`c d\` INT,
  \`Ключ\` VARCHAR(10)) CHARACTER SET utf8mb4"
printf "1 select=1\r\n2 from='x'\r\n3 \`c d\`=2\r\n4 Ключ='я'\r\n*****\r\n1 SELECT=3\r\n2 From=NULL\r\n4 КЛЮЧ='Ё'\r\n" \
    >"$work/names.txt"
"$convert" -t quenlo_it.order --transaction --extended-insert "$work/names.txt" "$work/names.sql"
client --default-character-set=utf8mb4 <"$work/names.sql"
script_sum=$(query "CHECKSUM TABLE quenlo_it.\`order\` EXTENDED" | cut -f2)
query "TRUNCATE TABLE quenlo_it.\`order\`"
if ! load -t quenlo_it.order "$work/names.txt" 2>"$work/names.err"; then
    fail "names: $(cat "$work/names.err")"
elif [ "$(query "CHECKSUM TABLE quenlo_it.\`order\` EXTENDED" | cut -f2)" != "$script_sum" ]; then
    fail "names: the table differs from the script's"
else
    echo "ok: a table and columns named by keywords, a blank and Cyrillic in any letter case"
fi

# A column set twice, joined as the script joins it.
query "CREATE TABLE quenlo_it.joined (id INT PRIMARY KEY, a VARBINARY(100))"
printf "1 id=1\r\n2 a='x'\r\n2 a='y\\\\'\r\n*****\r\n1 id=2\r\n2 a=NULL\r\n2 a=5\r\n" >"$work/joined.txt"
load -d quenlo_it -t joined --join-repeated $'\r\n; ' "$work/joined.txt" 2>"$work/joined.err" ||
    fail "joined: $(cat "$work/joined.err")"
[ "$(query "SELECT HEX(a) FROM quenlo_it.joined ORDER BY id" | tr '\n' ' ')" = \
    "$(printf 'x\r\n; y\\' | od -An -tx1 | tr -d ' \n' | tr a-f A-F) 35 " ] ||
    fail "joined: $(query "SELECT HEX(a) FROM quenlo_it.joined ORDER BY id" | tr '\n' ' ')"
echo "ok: a column set twice joined by a separator of CR, LF and a blank"

# --create-table: the table a load makes, from a file and from a pipe, is the one the script makes,
# with the same rows; a second load goes into the table the first one made.
printf "1 id=1\r\n2 title='Война и мир'\r\n3 price=12.50\r\n*****\r\n1 id=300\r\n2 title='O'Connor'\r\n*****\r\n" \
    >"$work/create.txt"
"$convert" -d quenlo_it -t created_script --create-table "$work/create.txt" - |
    client --default-character-set=utf8mb4
load -d quenlo_it -t created_file --create-table "$work/create.txt" 2>"$work/create.err" ||
    fail "--create-table from a file: $(cat "$work/create.err")"
load -d quenlo_it -t created_pipe --create-table - <"$work/create.txt" 2>"$work/create.err" ||
    fail "--create-table from a pipe: $(cat "$work/create.err")"
load -d quenlo_it -t created_pipe --create-table "$work/create.txt" 2>"$work/create.err" ||
    fail "--create-table into the table it made: $(cat "$work/create.err")"
shape() { query "SHOW CREATE TABLE quenlo_it.$1" | cut -f2 | sed "s/\`$1\`/T/"; }
rows() { query "SELECT * FROM quenlo_it.$1 ORDER BY id"; }
for table in created_file created_pipe; do
    [ "$(shape "$table")" = "$(shape created_script)" ] ||
        fail "--create-table: $table is made unlike the script's table: $(shape "$table")"
done
[ "$(rows created_file)" = "$(rows created_script)" ] &&
    [ "$(rows created_pipe | sort)" = "$( (rows created_script && rows created_script) | sort)" ] ||
    fail "--create-table: the rows loaded differ from the script's"
echo "ok: --load --create-table makes the script's table, from a file and from a pipe"

# --- refusals, named by export line ------------------------------------------------------------
# Each case: what, the fields of record 3 (of 5), which starts on line 6, and the server's words.
# The table keeps its one row when the load fails, and gains the 4 others with --skip-invalid,
# which copies record 3 to REJECTS. An unknown column is found before the record goes to the
# server, by the line that sets it.
query "CREATE TABLE quenlo_it.refuse (id INT PRIMARY KEY, title VARCHAR(5), n INT NOT NULL
  DEFAULT 0) ENGINE=InnoDB; INSERT INTO quenlo_it.refuse VALUES (100, 'kept', 1)"
refusal_cases=(
    "too long|1 id=3\r\n2 title='abcdef'|refuse.txt, line 6 (record 3): Data too long for column 'title'"
    "bad number|1 id=3\r\n3 n='x1'|refuse.txt, line 6 (record 3): Incorrect integer value: 'x1' for column \`quenlo_it\`.\`refuse\`.\`n\`"
    "NULL into NOT NULL|1 id=3\r\n3 n=NULL|refuse.txt, line 6 (record 3): Column 'n' cannot be null"
    "duplicate key|1 id=1|refuse.txt, line 6 (record 3): Duplicate entry '1' for key 'PRIMARY'"
    "duplicate of a row there|1 id=100|refuse.txt, line 6 (record 3): Duplicate entry '100' for key 'PRIMARY'"
    "unknown column|1 id=3\r\n4 nope=1|refuse.txt, line 7 (record 3): Unknown column 'nope' in 'field list'")
refuse_state() { query "SELECT COUNT(*), SUM(id) FROM quenlo_it.refuse" | tr '\t' ' '; }
for entry in "${refusal_cases[@]}"; do
    IFS='|' read -r what fields reason <<<"$entry"
    printf "1 id=1\r\n2 title='a'\r\n*****\r\n1 id=2\r\n*****\r\n$fields\r\n*****\r\n1 id=4\r\n*****\r\n1 id=5\r\n" \
        >"$work/refuse.txt"
    status=0
    load -d quenlo_it -t refuse "$work/refuse.txt" 2>"$work/refuse.err" || status=$?
    if [ "$status" -ne 1 ] || ! grep -qF "$reason" "$work/refuse.err"; then
        fail "$what: exit $status, said: $(cat "$work/refuse.err")"
    fi
    [ "$(refuse_state)" = "1 100" ] || fail "$what: the failed load left rows: $(refuse_state)"
    status=0
    load -d quenlo_it -t refuse --skip-invalid "$work/rejects.txt" "$work/refuse.txt" \
        2>"$work/refuse.err" || status=$?
    if [ "$status" -ne 3 ] || ! grep -qF "${reason#*: }" "$work/refuse.err"; then
        fail "$what, --skip-invalid: exit $status, said: $(cat "$work/refuse.err")"
    fi
    cmp -s "$work/rejects.txt" <(printf "$fields\r\n*****\r\n") ||
        fail "$what, --skip-invalid: REJECTS holds $(cat -A "$work/rejects.txt")"
    [ "$(refuse_state)" = "5 112" ] ||
        fail "$what, --skip-invalid: the table holds $(refuse_state), expected the 4 others"
    query "DELETE FROM quenlo_it.refuse WHERE id <> 100"
done
echo "ok: ${#refusal_cases[@]} kinds of refusal named by export line, the table unchanged; with" \
    "--skip-invalid the record in REJECTS and the others loaded"

# Many records refused among many loaded, in statements of many rows: each found and named.
for i in $(seq 2000); do
    if [ $((i % 300)) -eq 0 ]; then
        printf "1 id=%d\r\n2 title='%s'\r\n*****\r\n" $((i + 1000)) "too long"
    else
        printf "1 id=%d\r\n*****\r\n" $((i + 1000))
    fi
done >"$work/many.txt"
load -d quenlo_it -t refuse --skip-invalid "$work/rejects.txt" "$work/many.txt" \
    2>"$work/many.err" || true
[ "$(grep -c "Data too long" "$work/many.err")" = 6 ] &&
    grep -qF "many.txt, line 1200 (record 600): Data too long" "$work/many.err" &&
    [ "$(refuse_state)" = "1995 $((2000 * 2001 / 2 + 2000 * 1000 - 6300 - 6000 + 100))" ] ||
    fail "six refused among 2000: $(head -c 600 "$work/many.err"); table $(refuse_state)"
query "DELETE FROM quenlo_it.refuse WHERE id <> 100"
echo "ok: six records refused among 2000 found in their statements, the 1994 others loaded"

# A record larger than the server takes in one packet is refused as the record's fault.
query "SET GLOBAL max_allowed_packet = 1048576"
{
    printf "1 id=1\r\n*****\r\n1 id=2\r\n2 title='"
    head -c 1200000 /dev/zero | tr '\0' a
    printf "'\r\n*****\r\n1 id=3\r\n"
} >"$work/big.txt"
status=0
load -d quenlo_it -t refuse "$work/big.txt" 2>"$work/big.err" || status=$?
[ "$status" -eq 1 ] && grep -qF "big.txt, line 3 (record 2): the record makes a statement larger than the server's max_allowed_packet of 1048576 bytes" "$work/big.err" &&
    [ "$(refuse_state)" = "1 100" ] || fail "a record beyond max_allowed_packet: $(cat "$work/big.err")"
status=0
load -d quenlo_it -t refuse --skip-invalid "$work/rejects.txt" "$work/big.txt" 2>"$work/big.err" ||
    status=$?
[ "$status" -eq 3 ] && [ "$(refuse_state)" = "3 104" ] ||
    fail "a record beyond max_allowed_packet, --skip-invalid: exit $status, table $(refuse_state)"
query "SET GLOBAL max_allowed_packet = 67108864; DELETE FROM quenlo_it.refuse WHERE id <> 100"
echo "ok: a record beyond max_allowed_packet is refused by its line, or skipped"

# --- tables that cannot roll back ---------------------------------------------------------------
printf "1 id=1\r\n*****\r\n" >"$work/one.txt"
for engine in MyISAM Aria MEMORY; do
    query "CREATE TABLE quenlo_it.nt_$engine (id INT) ENGINE=$engine"
    status=0
    load -d quenlo_it -t "nt_$engine" "$work/one.txt" 2>"$work/nt.err" || status=$?
    [ "$status" -eq 1 ] && grep -qF "is $engine, which cannot roll back" "$work/nt.err" &&
        [ "$(query "SELECT COUNT(*) FROM quenlo_it.nt_$engine")" = 0 ] ||
        fail "$engine: exit $status, said $(cat "$work/nt.err")"
    load -d quenlo_it -t "nt_$engine" --allow-non-transactional "$work/one.txt" &&
        [ "$(query "SELECT COUNT(*) FROM quenlo_it.nt_$engine")" = 1 ] ||
        fail "$engine with --allow-non-transactional: not loaded"
done
echo "ok: MyISAM, Aria and MEMORY tables refused before the first row, unless allowed"

# --- stopped part-way ---------------------------------------------------------------------------
# The export comes through a pipe: once the server holds rows of the load's transaction, the
# load is stopped; the table must be as it was.
query "CREATE TABLE quenlo_it.stop (id INT PRIMARY KEY, a VARCHAR(100)) ENGINE=InnoDB;
  INSERT INTO quenlo_it.stop VALUES (0, 'before')"
for i in $(seq 20000); do printf "1 id=%d\r\n2 a='row %d'\r\n*****\r\n" "$i" "$i"; done \
    >"$work/stop.txt"
# Starts a load from a pipe fed the first half of the export and waits for its rows to reach the
# server; the pipe stays open on descriptor 3.
start_stoppable() {
    rm -f "$work/stop.fifo"
    mkfifo "$work/stop.fifo"
    # A background command of a script starts with SIGINT ignored, unless told otherwise.
    env --default-signal=INT "$convert" --load --no-defaults --socket="$socket" -u root -d quenlo_it -t stop \
        --max-statement 4K "$work/stop.fifo" 2>"$work/stop.err" &
    load_pid=$!
    exec 3>"$work/stop.fifo"
    head -c "$(($(stat -c %s "$work/stop.txt") / 2))" "$work/stop.txt" >&3
    for _ in $(seq 300); do
        [ "$(query "SELECT IFNULL(SUM(trx_rows_modified), 0) FROM information_schema.INNODB_TRX")" -gt 0 ] &&
            return 0
        sleep 0.1
    done
    fail "the load's rows never reached the server"
}
stop_state() { query "SELECT COUNT(*) FROM quenlo_it.stop"; }
for signal in INT TERM; do
    start_stoppable
    kill -s "$signal" "$load_pid"
    status=0
    wait "$load_pid" || status=$?
    exec 3>&-
    expected=$((128 + $(kill -l "$signal")))
    [ "$status" -eq "$expected" ] && [ "$(stop_state)" = 1 ] ||
        fail "SIG$signal: exit $status (expected $expected), $(stop_state) rows, said $(cat "$work/stop.err")"
done
# The server killed part-way, then started again on its data: the transaction is gone.
start_stoppable
kill -9 "$server_pid"
wait "$server_pid" 2>/dev/null || true
# The rest of the export makes the load send again, and find the server gone.
tail -c +"$(($(stat -c %s "$work/stop.txt") / 2 + 1))" "$work/stop.txt" >&3 2>/dev/null || true
exec 3>&-
status=0
wait "$load_pid" || status=$?
[ "$status" -eq 1 ] || fail "server killed: the load exit $status, said $(cat "$work/stop.err")"
server_launch load-test "${server_options[@]}"
[ "$(stop_state)" = 1 ] || fail "server killed: $(stop_state) rows after its restart"
echo "ok: Ctrl-C, SIGTERM and a killed server part-way leave the table as it was"

# --- connections that fail ----------------------------------------------------------------------
status=0
load --host=no-such-host.invalid -d quenlo_it -t stop "$work/one.txt" 2>"$work/host.err" ||
    status=$?
[ "$status" -eq 1 ] && grep -qF "Cannot connect to the server: Unknown server host" "$work/host.err" ||
    fail "unknown host: exit $status, said $(cat "$work/host.err")"
echo "ok: an unknown host is told"

# --- passwords and TLS --------------------------------------------------------------------------
# A second server with grant tables, on a free loopback port, with a certificate of a CA made
# here for 127.0.0.1; its root logs in over the socket without a password.
tls=$work/tls
mkdir -p "$tls"
make_ca() { # make_ca NAME
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=quenlo test $1" \
        -keyout "$tls/$1-key.pem" -out "$tls/$1.pem" 2>/dev/null
}
make_ca ca
make_ca other-ca
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$tls/server-key.pem" \
    -out "$tls/server.csr" 2>/dev/null
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca-key.pem" \
    -CAcreateserial -days 2 -extfile <(printf 'subjectAltName=IP:127.0.0.1\n') \
    -out "$tls/server.pem" 2>/dev/null
port=$(free_port)
grants_server_start load-test "$tls" "$tls/sock" --port="$port" --bind-address=127.0.0.1 \
    --ssl-ca="$tls/ca.pem" --ssl-cert="$tls/server.pem" --ssl-key="$tls/server-key.pem"
tls_pid=$grants_pid
trap 'kill "$tls_pid" 2>/dev/null; wait "$tls_pid" 2>/dev/null; server_cleanup' EXIT
mysql --no-defaults --socket="$tls/sock" -u root -e "
CREATE DATABASE lib; CREATE TABLE lib.t (id INT PRIMARY KEY) ENGINE=InnoDB;
CREATE USER 'plain'@'127.0.0.1' IDENTIFIED BY 'pass word';
CREATE USER 'tls'@'127.0.0.1' IDENTIFIED BY 'pass word' REQUIRE SSL;
GRANT ALL ON lib.* TO 'plain'@'127.0.0.1'; GRANT ALL ON lib.* TO 'tls'@'127.0.0.1';"
printf '[client]\nuser=plain\npassword="pass word"\nhost=127.0.0.1\nport=%d\n' "$port" \
    >"$tls/client.cnf"
tcp=(--no-defaults -h 127.0.0.1 -P "$port" -d lib -t t)
# Each case: what, the exit status, words its messages must hold ("-" for none), and the options.
connection_cases=(
    "right password|0|warning: a password on the command line|${tcp[*]} -u plain --password=pass\ word"
    "wrong password|1|Access denied for user 'plain'@|${tcp[*]} -u plain -pwrong"
    "option file|0|-|--defaults-file=$tls/client.cnf -d lib -t t"
    "option file, user overridden|1|Access denied for user 'nobody'|--defaults-file=$tls/client.cnf -u nobody -d lib -t t"
    "TLS, certificate checked|0|-|${tcp[*]} -u tls --password=pass\ word --ssl-ca=$tls/ca.pem"
    "TLS required by the user, not asked for|1|Access denied for user 'tls'|${tcp[*]} -u tls --password=pass\ word"
    "certificate of another CA|1|Cannot connect to the server: |${tcp[*]} -u tls --password=pass\ word --ssl-ca=$tls/other-ca.pem"
    "TLS asked of a server without it|1|Cannot connect to the server: |--no-defaults --socket=$socket -u root --ssl -d quenlo_it -t stop")
id=0
for entry in "${connection_cases[@]}"; do
    IFS='|' read -r what expected words options <<<"$entry"
    id=$((id + 1))
    printf '1 id=%d\r\n' "$id" >"$tls/one.txt"
    status=0
    eval "\"\$convert\" --load $options \"\$tls/one.txt\"" >"$tls/out.txt" 2>&1 || status=$?
    if [ "$status" -ne "$expected" ] || { [ "$words" != - ] && ! grep -qF "$words" "$tls/out.txt"; } ||
        grep -qF "pass word" "$tls/out.txt" || grep -q "wrong" "$tls/out.txt"; then
        fail "$what: exit $status, said $(sed 's/pass word/[the password]/g' "$tls/out.txt")"
    fi
done
# While a load that holds a password waits for its export: the process list shows no password,
# and a crash leaves no core file (one would hold the password: the program is in memory).
rm -f "$tls/wait.fifo"
mkfifo "$tls/wait.fifo"
(
    cd "$tls"
    ulimit -c unlimited
    exec "$convert" --load "${tcp[@]}" -u plain --password="pass word" "$tls/wait.fifo"
) >"$tls/wait.out" 2>&1 &
wait_pid=$!
exec 4>"$tls/wait.fifo"
for _ in $(seq 100); do
    [ "$(mysql --no-defaults --socket="$tls/sock" -u root -N -e \
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'plain'")" -gt 0 ] && break
    sleep 0.1
done
grep -qF "pass word" "/proc/$wait_pid/cmdline" && fail "the process list shows the password"
kill -s SEGV "$wait_pid"
wait "$wait_pid" 2>/dev/null || true
exec 4>&-
if [ "$(cat /proc/sys/kernel/core_pattern)" != core ]; then
    echo "ok: a waiting load shows no password in the process list (core files go elsewhere here)"
elif ls "$tls"/core* >/dev/null 2>&1; then
    fail "a load holding a password left a core file"
else
    echo "ok: a waiting load shows no password in the process list, and leaves no core file"
fi
loaded=$(mysql --no-defaults --socket="$tls/sock" -u root -N -e "SELECT GROUP_CONCAT(id ORDER BY id) FROM lib.t")
[ "$loaded" = "1,3,5" ] || fail "connections: loaded $loaded, expected 1,3,5"
# The password asked for at a terminal, without echo.
printf '1 id=10\r\n' >"$tls/one.txt"
status=0
# The password is typed once the prompt is up, as a person would, after echo is off.
{ sleep 1; printf 'pass word\n'; } | script -qec "\"$convert\" --load ${tcp[*]} -u plain -p \"$tls/one.txt\"" \
    /dev/null >"$tls/tty.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] && grep -q "Enter password: " "$tls/tty.txt" && ! grep -q "pass word" "$tls/tty.txt" ||
    fail "password asked at the terminal: exit $status, shown" \
        "$(sed 's/pass word/[the password]/g' "$tls/tty.txt" | cat -A)"
echo "ok: ${#connection_cases[@]} connection cases (passwords, option files, TLS checked and" \
    "refused) and a password asked without echo; no password shown"

if [ "$failures" -gt 0 ]; then
    echo "load-test: $failures failure(s)" >&2
    exit 1
fi
echo "load-test: all passed"
