# shellcheck shell=bash disable=SC2154 # $work is set by the script that sources this file
# A throwaway MariaDB server, for the integration test and the loading benchmark (sourced by
# both). It is the caller's own: a fresh data folder and unix socket in the folder $work, no TCP
# port, no grant tables, so that nothing but the caller can reach it. The caller's EXIT trap is
# server_cleanup, which stops it and removes $work.
#
#   server_start NAME [MARIADBD-OPTIONS...]   NAME prefixes the messages
#   server_launch NAME [MARIADBD-OPTIONS...]  the same server again on its data, after a crash
#   grants_server_start NAME DIR SOCKET [...]  another, with grant tables (and free_port for it)

server_pid=""
socket=$work/mysqld.sock

server_start() {
    local name=$1 tool
    shift
    for tool in mariadb-install-db mariadbd mysql mysqladmin; do
        if ! command -v "$tool" >/dev/null; then
            echo "$name: '$tool' is missing; install Debian's mariadb-server and" \
                "mariadb-client (scripts/install-deps does)" >&2
            exit 1
        fi
    done
    local as_root=()
    [ "$(id -u)" -eq 0 ] && as_root=(--user=root)
    # The server's temporary tables go in $work too: names in a /tmp shared with other runs are
    # made from the process id, which another run (in another process namespace) may share.
    if ! mariadb-install-db --no-defaults --datadir="$work/data" "${as_root[@]}" --skip-test-db \
        --skip-name-resolve --tmpdir="$work" >"$work/install.log" 2>&1; then
        cat "$work/install.log" >&2
        echo "$name: mariadb-install-db failed" >&2
        exit 1
    fi
    server_launch "$name" "$@"
}

# Starts the server again on the data folder server_start made, as after a crash.
#   server_launch NAME [MARIADBD-OPTIONS...]
server_launch() {
    local name=$1
    shift
    local as_root=()
    [ "$(id -u)" -eq 0 ] && as_root=(--user=root)
    mariadbd --no-defaults --datadir="$work/data" --socket="$socket" --skip-networking \
        --pid-file="$work/mysqld.pid" --log-error="$work/mysqld.err" --tmpdir="$work" "${as_root[@]}" \
        --skip-grant-tables "$@" >>"$work/mysqld.out" 2>&1 &
    server_pid=$!
    for _ in $(seq 300); do
        if mysqladmin --no-defaults --socket="$socket" -u root ping >/dev/null 2>&1; then
            break
        fi
        if ! kill -0 "$server_pid" 2>/dev/null; then
            cat "$work/mysqld.err" >&2
            echo "$name: the server did not start" >&2
            exit 1
        fi
        sleep 0.1
    done
    mysqladmin --no-defaults --socket="$socket" -u root ping >/dev/null
}

# A free TCP port on the loopback, on standard output.
free_port() {
    local candidate
    for _ in $(seq 50); do
        candidate=$((20000 + RANDOM % 40000))
        if ! (echo >"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
            echo "$candidate"
            return 0
        fi
    done
    echo "no free port on 127.0.0.1" >&2
    return 1
}

# A server with grant tables, its data, log and pid in DIR, on SOCKET (and what the options add,
# such as a port), whose root logs in over the socket without a password; its process is
# grants_pid, for the caller to stop.
#   grants_server_start NAME DIR SOCKET [MARIADBD-OPTIONS...]
grants_pid=""
grants_server_start() {
    local name=$1 dir=$2 sock=$3
    shift 3
    local as_root=()
    [ "$(id -u)" -eq 0 ] && as_root=(--user=root)
    mkdir -p "$dir"
    if ! mariadb-install-db --no-defaults --datadir="$dir/data" "${as_root[@]}" --skip-test-db \
        --auth-root-authentication-method=normal --tmpdir="$work" >"$dir/install.log" 2>&1; then
        cat "$dir/install.log" >&2
        echo "$name: mariadb-install-db failed" >&2
        exit 1
    fi
    mariadbd --no-defaults --datadir="$dir/data" --socket="$sock" --pid-file="$dir/pid" \
        --log-error="$dir/err" --tmpdir="$work" "${as_root[@]}" "$@" >"$dir/out" 2>&1 &
    grants_pid=$!
    for _ in $(seq 300); do
        mysqladmin --no-defaults --socket="$sock" -u root ping >/dev/null 2>&1 && return 0
        if ! kill -0 "$grants_pid" 2>/dev/null; then
            cat "$dir/err" >&2
            echo "$name: the server with grant tables did not start" >&2
            exit 1
        fi
        sleep 0.1
    done
    mysqladmin --no-defaults --socket="$sock" -u root ping >/dev/null
}

# The client as the tests run it on a script: batch mode, shell and file commands disabled (a
# caller may define its own); a query answered byte for byte; a failed check, counted.
client() { mysql --no-defaults --socket="$socket" -u root --batch --sandbox "$@"; }
query() { client --skip-column-names --default-character-set=binary -e "$1"; }
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

server_stop() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        mysqladmin --no-defaults --socket="$socket" -u root shutdown 2>/dev/null ||
            kill "$server_pid" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$server_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    server_pid=""
}

server_cleanup() {
    server_stop
    rm -rf "$work"
}
