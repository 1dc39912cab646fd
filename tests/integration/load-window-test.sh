#!/usr/bin/env bash
# The loading window over the real load, driven offscreen by quenlo-load-window-driver, against a
# throwaway MariaDB server with grant tables on a loopback port: the tables it fills equal
# quenlo-convert --load's (CHECKSUM TABLE), a CP1251 export told by "Определить автоматически"
# into a table it creates, refusals named by export line as the command line names them with and
# without skipping, a stop and a close during a run rolling back while the export is silent, the
# check's lines as --check names them, and a wrong password's box.
#
#   load-window-test.sh QUENLO_CONVERT DRIVER QUENLO_BENCH_GEN EXAMPLES_DIR
set -euo pipefail

convert=$(realpath "$1")
driver=$(realpath "$2")
generate=$(realpath "$3")
examples=$(realpath "$4")

work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-load-window.XXXXXX")
# shellcheck source=server.sh
source "$(dirname "$0")/server.sh"
trap 'kill "$grants_pid" 2>/dev/null; wait "$grants_pid" 2>/dev/null; server_cleanup' EXIT
trap 'exit 130' INT TERM

# Neither program reads the user's option files or settings: a home of the test's own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config QT_QPA_PLATFORM=offscreen
export LANG=C.UTF-8 LC_ALL=C.UTF-8
mkdir -p "$HOME"

port=$(free_port)
grants_server_start load-window-test "$work/grants" "$socket" --port="$port" \
    --bind-address=127.0.0.1 --innodb-buffer-pool-size=64M
query "
CREATE DATABASE lib;
CREATE USER 'loader'@'127.0.0.1' IDENTIFIED BY 'pass word';
GRANT ALL ON lib.* TO 'loader'@'127.0.0.1';
CREATE TABLE lib.books (id INT PRIMARY KEY, title TEXT, subtitle TEXT, author TEXT,
  publisher TEXT, year TEXT, pages TEXT, price TEXT, isbn TEXT, lang TEXT, note TEXT,
  abstract TEXT, subject TEXT, source TEXT) CHARACTER SET utf8mb4;
CREATE TABLE lib.strict (id INT PRIMARY KEY, title VARCHAR(12)) CHARACTER SET utf8mb4;"

# The window's load and the command line's, as the same user over the same port.
window() { QUENLO_PASSWORD=${password-pass word} "$driver" --server 127.0.0.1 --port "$port" \
    --user loader --database lib "$@"; }
cli() { MYSQL_PWD='pass word' "$convert" --load --no-defaults -h 127.0.0.1 -P "$port" -u loader \
    -d lib "$@"; }
checksum() { query "CHECKSUM TABLE lib.$1 EXTENDED" | cut -f2; }
count() { query "SELECT COUNT(*) FROM lib.$1"; }

# --- a whole load, the command line's table ---------------------------------------------------
"$generate" 16M "$work/books.txt" >/dev/null
cli -t books "$work/books.txt" 2>"$work/cli.err" || fail "the command line's load failed: $(cat "$work/cli.err")"
cli_sum=$(checksum books)
records=$(count books)
query "TRUNCATE TABLE lib.books"
if ! window --table books "$work/books.txt" >"$work/out.txt" 2>"$work/err.txt"; then
    fail "the window's load failed: $(cat "$work/out.txt" "$work/err.txt")"
elif [ "$(checksum books)" != "$cli_sum" ]; then
    fail "the window's table differs from the command line's"
elif ! grep -qE "^outcome: Загружено записей: $(sed ':a; s/\B[0-9]\{3\}\>/ &/; ta' <<<"$records") · отклонено: 0 · " \
    "$work/out.txt"; then
    fail "the window's outcome: $(cat "$work/out.txt")"
else
    echo "ok: the window loads $records records, the command line's table"
fi

# --- CP1251, told automatically, into a table the load creates ---------------------------------
cli -t cp_cli --charset cp1251 --create-table "$examples/books-cp1251.txt" 2>"$work/cli.err" ||
    fail "the command line's CP1251 load failed: $(cat "$work/cli.err")"
if ! window --table cp --create-table "$examples/books-cp1251.txt" >"$work/out.txt" 2>&1; then
    fail "the window's CP1251 load failed: $(cat "$work/out.txt")"
elif [ "$(query "SHOW CREATE TABLE lib.cp" | cut -f2 | sed 's/`cp`/`cp_cli`/')" != \
    "$(query "SHOW CREATE TABLE lib.cp_cli" | cut -f2)" ]; then
    fail "the window created another table: $(query "SHOW CREATE TABLE lib.cp")"
elif [ "$(checksum cp)" != "$(checksum cp_cli)" ] ||
    [ "$(client -N --default-character-set=utf8mb4 -e "SELECT title FROM lib.cp WHERE id = 1")" != \
        "Война и мир" ]; then
    fail "the window's CP1251 table differs: $(query "SELECT id, title FROM lib.cp")"
else
    echo "ok: a CP1251 export told automatically, into the table it creates, as the command line's"
fi

# --- refusals by export line -------------------------------------------------------------------
{
    printf "#001 id=1\r\n#200a title='short'\r\n*****\r\n"
    printf "#001 id=2\r\n#200a title='far too long a title'\r\n*****\r\n"
    printf "#001 id=3\r\n#200a title='fine'\r\n*****\r\n"
    printf "#001 id=1\r\n#200a title='again'\r\n*****\r\n"
} >"$work/strict.txt"
# "strict.txt, line 5 (record 2): words": the place and words, whatever file name leads them.
places() { grep -oE 'line [0-9]+ \(record [0-9]+\): .*' "$1" | sed 's/\\n.*//' | sort -u; }
status=0
cli -t strict "$work/strict.txt" 2>"$work/cli.err" || status=$?
[ "$status" -ne 0 ] || fail "the command line loaded a refused record"
status=0
window --table strict "$work/strict.txt" >"$work/out.txt" 2>&1 || status=$?
if [ "$status" -ne 1 ] || [ "$(count strict)" -ne 0 ]; then
    fail "a refused record: exit $status, $(count strict) rows: $(cat "$work/out.txt")"
elif [ -z "$(places "$work/cli.err")" ] || ! grep -qF "$(places "$work/cli.err" | head -1)" "$work/out.txt"; then
    fail "a refused record is named otherwise: the command line said $(cat "$work/cli.err"), the window $(cat "$work/out.txt")"
else
    echo "ok: a refused record rolls the load back and is named by its line: $(places "$work/cli.err" | head -1)"
fi
status=0
cli -t strict --skip-invalid "$work/cli-rejects.txt" "$work/strict.txt" 2>"$work/cli.err" || status=$?
[ "$status" -eq 3 ] || fail "the command line's skipping load: exit $status, $(cat "$work/cli.err")"
query "TRUNCATE TABLE lib.strict"
status=0
window --table strict --skip "$work/rejects.txt" "$work/strict.txt" >"$work/out.txt" 2>&1 || status=$?
grep '^report: ' "$work/out.txt" | sed 's/^report: //' >"$work/report.txt" || true
if [ "$status" -ne 0 ] || [ "$(query "SELECT GROUP_CONCAT(id ORDER BY id) FROM lib.strict")" != 1,3 ]; then
    fail "skipping: exit $status, rows $(query "SELECT GROUP_CONCAT(id) FROM lib.strict"): $(cat "$work/out.txt")"
elif [ "$(places "$work/report.txt")" != "$(places "$work/cli.err")" ] || [ "$(wc -l <"$work/report.txt")" -ne 2 ]; then
    fail "skipping: the window lists $(cat "$work/report.txt"); the command line named $(cat "$work/cli.err")"
elif ! cmp -s "$work/rejects.txt" "$work/cli-rejects.txt"; then
    fail "skipping: the window's rejects file differs from the command line's"
else
    echo "ok: skipping loads the others and lists both refusals by line, as the command line names them"
fi

# --- a stop and a close during a run, while the export is silent --------------------------------
# The export comes through a pipe whose writer sends thousands of records, then holds it open
# and silent until the window's run is over.
# The INSERT statements the server has run, by bulk execution or not.
inserted() {
    query "SHOW GLOBAL STATUS WHERE Variable_name IN ('Com_insert', 'Com_stmt_execute')" |
        awk '{ sum += $2 } END { print sum }'
}
first_lines=$(grep -n '^\*\*\*\*\*' "$work/books.txt" | sed -n '5000p' | cut -d: -f1)
silent_run() { # silent_run WHAT DRIVER-OPTIONS...
    local what=$1
    shift
    query "TRUNCATE TABLE lib.books"
    local before
    before=$(inserted)
    rm -f "$work/pipe"
    mkfifo "$work/pipe"
    (head -n "$first_lines" "$work/books.txt"; exec sleep 120) >"$work/pipe" &
    local writer=$!
    # A pipe is read once: its character set cannot be told from it first.
    window --table books --charset utf8mb4 "$@" "$work/pipe" >"$work/out.txt" 2>&1 &
    local run=$!
    # Some statements of the load's transaction run before the run is stopped.
    local pending=0
    for _ in $(seq 200); do
        pending=$(($(inserted) - before))
        [ "$pending" -gt 0 ] && break
        sleep 0.01
    done
    status=0
    wait "$run" || status=$?
    kill "$writer" 2>/dev/null || true
    wait "$writer" 2>/dev/null || true
    if [ "$pending" -eq 0 ]; then
        fail "$what: nothing had reached the server when the run was stopped: $(cat "$work/out.txt")"
    elif [ "$status" -ne 1 ] || [ "$(count books)" -ne 0 ] ||
        ! grep -qx "outcome: Загрузка остановлена: таблица не изменена" "$work/out.txt"; then
        fail "$what: exit $status, $(count books) rows: $(cat "$work/out.txt")"
    else
        echo "ok: $what rolls back the statements run while the export is silent" \
            "($(grep '^stopped in' "$work/out.txt"))"
    fi
}
silent_run "Остановить" --stop-after 2500
silent_run "closing the window, answered Yes," --close-after 2500
grep -qx "asked: Прервать загрузку?" "$work/out.txt" || fail "closing asked nothing: $(cat "$work/out.txt")"

# --- "Проверить": the lines --check names -----------------------------------------------------
status=0
"$convert" --check "$examples/export.txt" >"$work/check-cli.txt" 2>&1 || status=$?
window --check "$examples/export.txt" >"$work/out.txt" 2>&1 ||
    fail "the window's check failed: $(cat "$work/out.txt")"
if [ "$status" -ne 1 ] || [ "$(sed -n 's/^report: export\.txt, line //p' "$work/out.txt")" != \
    "$(grep -E '^[0-9]+: ' "$work/check-cli.txt")" ]; then
    fail "the window's check lists $(cat "$work/out.txt"); --check: $(cat "$work/check-cli.txt")"
elif ! grep -qx "outcome: Строк: 10 · записей: 4 · неверных строк: 2 (в записях: 2) · полей, заданных дважды: 1" \
    "$work/out.txt"; then
    fail "the window's check totals: $(cat "$work/out.txt")"
else
    echo "ok: \"Проверить\" lists the lines --check names, with the totals"
fi

# --- a wrong password ---------------------------------------------------------------------------
status=0
password=wrong window --table books "$work/books.txt" >"$work/out.txt" 2>&1 || status=$?
expected="box error: Неверный пароль для пользователя loader на сервере 127.0.0.1:$port. Введите пароль ещё раз или проверьте имя пользователя.\\n\\n"
if [ "$status" -ne 1 ] || ! grep -qF "$expected" "$work/out.txt" ||
    ! grep -qF "Access denied for user 'loader'@" "$work/out.txt"; then
    fail "a wrong password: exit $status, $(cat "$work/out.txt")"
else
    echo "ok: a wrong password's box says what to do, with the server's words"
fi

if [ "$failures" -gt 0 ]; then
    echo "load-window-test: $failures failure(s)" >&2
    exit 1
fi
echo "load-window-test: all passed"
