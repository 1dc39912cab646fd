#!/usr/bin/env bash
# quenlo-convert --load's connection against a throwaway MariaDB server with grant tables: the
# session reads the export as --charset says whatever the option files set, the password prompt
# answers a stop at once, no copy of the password stays in memory once connected, and the port
# and protocol go where they are asked to.
#
#   session-test.sh QUENLO_CONVERT QUENLO_IT_MEMSCAN
set -euo pipefail

convert=$(realpath "$1")
memscan=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-session.XXXXXX")
source "$(dirname "$0")/server.sh"
trap server_cleanup EXIT
trap 'exit 130' INT TERM

# The server of server.sh's folder and socket, but with grant tables and on a free loopback port;
# its root logs in over the socket without a password.
port=$(free_port)
grants_server_start session-test "$work" "$socket" --port="$port" --bind-address=127.0.0.1 \
    --skip-name-resolve
server_pid=$grants_pid

secret='Vq7-Kx2#wZ9'
query "
CREATE DATABASE lib;
CREATE TABLE lib.inj (t BLOB, n DOUBLE);
CREATE TABLE lib.mixed (u TEXT, e VARCHAR(10) NULL, ts TIMESTAMP NULL, n INT)
  CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
CREATE TABLE lib.t (id INT PRIMARY KEY);
CREATE USER 'plain'@'localhost' IDENTIFIED BY '$secret';
CREATE USER 'plain'@'127.0.0.1' IDENTIFIED BY '$secret';
GRANT ALL ON lib.* TO 'plain'@'localhost'; GRANT ALL ON lib.* TO 'plain'@'127.0.0.1';"

# --- the session's character set and defaults are the load's ---------------------------------
# A value that a GBK session reads as the end of the string, then SQL of the export's choosing;
# 1e5 makes the statement go as text.
printf '%s\r\n2 n=1e5\r\n' \
    "1 t='"$'\xbf'"', 1), ((SELECT MAX(authentication_string) FROM mysql.user), 2) -- '" \
    >"$work/inj.txt"
# UTF-8 text, an empty string, a time: what latin1, sql_mode and time_zone would change.
printf "1 u='ёлка ☃'\r\n2 e=''\r\n3 ts='2020-01-01 00:00:00'\r\n4 n=1\r\n" >"$work/mixed.txt"
read_back() { # read_back TABLE
    case $1 in
    inj) query "SELECT HEX(t), n FROM lib.inj ORDER BY 1, 2" ;;
    mixed) query "SELECT HEX(u), IFNULL(HEX(e), 'NULL'), UNIX_TIMESTAMP(ts), n FROM lib.mixed" ;;
    esac
}
# What the plain script with the right character set stores, through a client of no option file.
for table in inj mixed; do
    "$convert" -d lib -t "$table" --charset utf8mb4 --transaction --extended-insert \
        "$work/$table.txt" "$work/$table.sql"
    client lib <"$work/$table.sql"
    read_back "$table" >"$work/$table.expected"
    query "TRUNCATE TABLE lib.$table"
done
[ "$(wc -l <"$work/inj.expected")" -eq 1 ] || fail "the plain script ran the export's SQL"

# Each case: what, and the [client] group's lines. The load either stores what the plain script
# stores or refuses with the reason, never runs the export's SQL; read from ~/.my.cnf of a HOME
# of the test's own and from --defaults-file.
session_cases=(
    "GBK|default-character-set=gbk"
    "latin1|default-character-set=latin1"
    "an init-command changing the session|init-command=SET NAMES gbk, sql_mode='EMPTY_STRING_IS_NULL', time_zone='+05:00'"
    "an init-command making a table that hides the real one|init-command=CREATE TEMPORARY TABLE lib.mixed (u TEXT, e TEXT, ts TIMESTAMP NULL, n INT) CHARACTER SET utf8mb4"
    "GBK and an init-command setting latin1 results|default-character-set=gbk
init-command=SET character_set_results=latin1, collation_connection=latin1_swedish_ci")
mkdir -p "$work/home"
for entry in "${session_cases[@]}"; do
    IFS='|' read -r what lines <<<"$entry"
    printf '[client]\n%s\n' "$lines" >"$work/home/.my.cnf"
    for how in HOME defaults-file; do
        options=(-S "$socket" -u root -d lib)
        [ "$how" = defaults-file ] && options=(--defaults-file="$work/home/.my.cnf" "${options[@]}")
        for table in inj mixed; do
            query "TRUNCATE TABLE lib.$table"
            status=0
            HOME=$work/home "$convert" --load "${options[@]}" -t "$table" "$work/$table.txt" \
                >"$work/out.txt" 2>&1 || status=$?
            read_back "$table" >"$work/$table.actual"
            if [ "$status" -eq 0 ]; then
                cmp -s "$work/$table.expected" "$work/$table.actual" ||
                    fail "$what ($how), $table: stored other values than the plain script:" \
                        "$(diff "$work/$table.expected" "$work/$table.actual")"
            elif [ "$status" -ne 1 ] || [ -s "$work/$table.actual" ] ||
                ! grep -q "The session's \|would not read the export's bytes\|put the session back" \
                    "$work/out.txt"; then
                fail "$what ($how), $table: exit $status without a reason, or rows left:" \
                    "$(cat "$work/out.txt" "$work/$table.actual")"
            fi
        done
    done
done
rm -f "$work/home/.my.cnf"
echo "ok: ${#session_cases[@]} option files' sessions: the load stores what the plain script does"

# --- the port and the protocol ----------------------------------------------------------------
# Each case: what, the exit status, the words its messages must hold ("-" for none), the words
# they must not, and the options (the password in MYSQL_PWD).
protocol_cases=(
    "a port with localhost|0|the port $port was not used|-|-h localhost -P $port -S $socket"
    "a port with no host|0|the port $port was not used|-|-P $port -S $socket"
    "TCP asked for localhost|0|-|not used|--protocol=tcp -h localhost -P $port -S $work/none.sock"
    "the socket asked for a TCP host|0|-|not used|--protocol=SOCKET -h 127.0.0.1 -P $port -S $socket"
    "a port with a TCP host|0|-|not used|-h 127.0.0.1 -P $port -S $work/none.sock"
    "a port with localhost, no socket there|1|--protocol=TCP uses it|-|-h localhost -P $port -S $work/none.sock")
id=0
for entry in "${protocol_cases[@]}"; do
    IFS='|' read -r what expected words unwanted options <<<"$entry"
    id=$((id + 1))
    printf '1 id=%d\r\n' "$id" >"$work/one.txt"
    status=0
    # shellcheck disable=SC2086 # the options are a list
    MYSQL_PWD=$secret "$convert" --load --no-defaults $options -u plain -d lib -t t \
        "$work/one.txt" >"$work/out.txt" 2>&1 || status=$?
    if [ "$status" -ne "$expected" ] || { [ "$words" != - ] && ! grep -qF -- "$words" "$work/out.txt"; } ||
        { [ "$unwanted" != - ] && grep -qF -- "$unwanted" "$work/out.txt"; }; then
        fail "$what: exit $status, said $(cat "$work/out.txt")"
    fi
done
echo "ok: ${#protocol_cases[@]} ports and protocols"

# --- the password prompt ----------------------------------------------------------------------
# Under a terminal of its own (script): a shell that reports the load's exit status and the
# terminal's echo after it. keys is what is typed, after the prompt is up.
prompt_started=""
prompt_start() { # prompt_start NAME EXPORT: the load is asking for the password
    local name=$1 export=$2
    rm -f "$work/$name.fifo" "$work/$name.tty" "$work/$name.pid"
    mkfifo "$work/$name.fifo"
    # A command started with & has SIGINT and SIGQUIT ignored, which the load would keep.
    SHELL=/bin/bash env --default-signal=INT,QUIT script -qec "trap : INT QUIT; echo \$\$ >'$work/$name.pid';
        '$convert' --load --no-defaults -h 127.0.0.1 -P $port -u plain -p -d lib -t t '$export';
        echo \"status=\$?\"; stty -a" /dev/null <"$work/$name.fifo" >"$work/$name.tty" 2>&1 &
    prompt_started=$!
    exec 5>"$work/$name.fifo"
    for _ in $(seq 100); do
        grep -q "Enter password: " "$work/$name.tty" 2>/dev/null && break
        sleep 0.1
    done
}
prompt_load() { # prompt_load NAME: the load's pid, the child of the shell under script
    local parent stat line fields
    parent=$(cat "$work/$1.pid")
    for stat in /proc/[0-9]*/stat; do
        line=$(cat "$stat" 2>/dev/null) || continue
        # After the command's name in parentheses: the state, then the parent's pid.
        read -r -a fields <<<"${line##*) }"
        if [ "${fields[1]}" = "$parent" ]; then
            stat=${stat#/proc/}
            echo "${stat%/stat}"
            return
        fi
    done
}
prompt_finish() { # prompt_finish NAME: the terminal's text in $work/NAME.out once it ends
    local name=$1
    for _ in $(seq 50); do
        kill -0 "$prompt_started" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$prompt_started" 2>/dev/null; then
        fail "$name: the prompt did not answer"
        local load_pid
        load_pid=$(prompt_load "$name")
        [ -n "$load_pid" ] && kill -s KILL "$load_pid" 2>/dev/null
        kill "$prompt_started" 2>/dev/null || true
    fi
    exec 5>&-
    wait "$prompt_started" 2>/dev/null || true
    tr -d '\r' <"$work/$name.tty" >"$work/$name.out"
}
prompt_run() { # prompt_run NAME KEYS SIGNAL [DELAY]: KEYS are typed DELAY seconds after the
    # prompt is up, or SIGNAL (when not "-") sent to the waiting load
    local name=$1 keys=$2 signal=$3
    printf '1 id=%d\r\n' "$((100 + ${#name}))" >"$work/$name.txt"
    prompt_start "$name" "$work/$name.txt"
    sleep "${4:-0.3}"
    if [ "$signal" != - ]; then
        local load_pid
        load_pid=$(prompt_load "$name")
        [ -n "$load_pid" ] && kill -s "$signal" "$load_pid"
    fi
    printf '%b' "$keys" >&5
    prompt_finish "$name"
}
# Each case: name, the keys typed, the signal sent, the exit status.
prompt_cases=(
    "ctrl-c|\x03|-|130"
    "ctrl-backslash|\x1c|-|131"
    "sigterm|-|TERM|143")
for entry in "${prompt_cases[@]}"; do
    IFS='|' read -r name keys signal expected <<<"$entry"
    [ "$keys" = - ] && keys=""
    prompt_run "$name" "$keys" "$signal"
    grep -qx "status=$expected" "$work/$name.out" ||
        fail "$name at the prompt: expected exit $expected, got $(cat -A "$work/$name.out")"
    grep -q "interrupted; nothing was loaded" "$work/$name.out" ||
        fail "$name at the prompt: not told $(cat "$work/$name.out")"
    grep -q -- " -echo " "$work/$name.out" && fail "$name at the prompt: echo left off"
    grep -q " echo " "$work/$name.out" || fail "$name at the prompt: no terminal settings read"
done
# The summary's time leaves out the seconds at the prompt.
prompt_run typed "$secret\n" - 4
seconds=$(sed -n 's/.*records loaded, 0 refused, in \([0-9.]*\) s$/\1/p' "$work/typed.out")
grep -qx "status=0" "$work/typed.out" && [ -n "$seconds" ] ||
    fail "password typed: $(sed "s/$secret/[the password]/g" "$work/typed.out")"
[ -n "$seconds" ] && awk -v s="$seconds" 'BEGIN { exit !(s < 3) }' ||
    fail "password typed after 4 s: the summary says $seconds s"
grep -qF "$secret" "$work/typed.out" && fail "password typed: it was shown"
echo "ok: the password prompt answers Ctrl-C, Ctrl-\\ and SIGTERM at once, with echo put back"

# --- the password's copies once connected -----------------------------------------------------
# A load that holds the password waits for its export, connected: its memory, environment and
# command line hold no copy of it, however it was given. Reading another process's memory needs
# root here (the load is undumpable).
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the password's copies in memory (reading a process's memory needs root)"
elif ldd "$convert" | grep -q libtsan; then
    # ThreadSanitizer's allocator stands for glibc's and keeps freed blocks as they were; the
    # plain and the AddressSanitizer builds prove this.
    echo "skipped: the password's copies in memory (ThreadSanitizer's allocator keeps freed blocks)"
else
    # Under AddressSanitizer its allocator stands for glibc's, whose freed blocks the load has
    # overwritten (M_PERTURB); the sanitizer's own is asked for. Its runtime keeps a copy of the
    # command line and the environment of its own, read before the program starts.
    sanitized=0
    if ldd "$convert" | grep -q libasan; then
        sanitized=1
        export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_free_fill_size=1048576:free_fill_byte=90"
    fi
    printf '[client]\nuser=plain\npassword=%s\n' "$secret" >"$work/password.cnf"
    # Each case: how the password is given, the environment and the options.
    memory_cases=(
        "-pSECRET||-p$secret"
        "--password=SECRET||--password=$secret"
        "an option file's password=||--defaults-file=$work/password.cnf"
        "MYSQL_PWD|MYSQL_PWD=$secret|--no-defaults"
        "typed at the prompt||-")
    id=200
    for entry in "${memory_cases[@]}"; do
        IFS='|' read -r what environment option <<<"$entry"
        id=$((id + 1))
        if [ "$sanitized" -eq 1 ] && { [ -n "$environment" ] || [[ "$option" == -p* ]]; }; then
            echo "skipped: $what (the sanitizer's runtime keeps a copy of the command line and environment)"
            continue
        fi
        rm -f "$work/wait.fifo"
        mkfifo "$work/wait.fifo"
        if [ "$option" = - ]; then
            prompt_start memory "$work/wait.fifo"
            printf '%s\n' "$secret" >&5
            exec 4>"$work/wait.fifo"
            wait_pid=$(prompt_load memory)
        else
            environment=(${environment:+"$environment"})
            env "${environment[@]}" "$convert" --load "$option" -h 127.0.0.1 -P "$port" -u plain \
                -d lib -t t "$work/wait.fifo" >"$work/wait.out" 2>&1 &
            wait_pid=$!
            exec 4>"$work/wait.fifo"
        fi
        connected=0
        for _ in $(seq 100); do
            connected=$(query "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'plain'")
            [ "$connected" -gt 0 ] && break
            sleep 0.1
        done
        [ "$connected" -gt 0 ] || fail "$what: the load did not connect: $(cat "$work/wait.out")"
        status=0
        "$memscan" "$wait_pid" "$secret" >"$work/scan.txt" 2>&1 || status=$?
        [ "$status" -eq 0 ] || fail "$what: the password stays once connected (scan exit $status):" \
            "$(head -20 "$work/scan.txt")"
        printf '1 id=%d\r\n' "$id" >&4
        exec 4>&-
        status=0
        if [ "$option" = - ]; then
            prompt_finish memory
            grep -qx "status=0" "$work/memory.out" || status=1
            cp "$work/memory.out" "$work/wait.out"
        else
            wait "$wait_pid" || status=$?
        fi
        [ "$status" -eq 0 ] || fail "$what: the load failed: $(cat "$work/wait.out")"
        grep -qF "$secret" "$work/wait.out" && fail "$what: the password was shown"
    done
    echo "ok: ${#memory_cases[@]} ways of giving the password leave no copy in memory once connected"
fi

if [ "$failures" -gt 0 ]; then
    echo "session-test: $failures failure(s)" >&2
    exit 1
fi
echo "session-test: all passed"
