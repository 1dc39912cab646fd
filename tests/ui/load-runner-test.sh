#!/usr/bin/env bash
# The loading window's runner against a throwaway MariaDB server with grant tables, on a free
# loopback port with TLS from a CA made here: the test program (LoadRunnerTest.cpp) is told the
# server, its users and files through the environment.
#
#   load-runner-test.sh TEST_PROGRAM QUENLO_CONVERT SOURCE_DIR [GTEST-OPTIONS...]
set -euo pipefail

program=$(realpath "$1")
convert=$(realpath "$2")
source_dir=$(realpath "$3")
shift 3

work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-runner.XXXXXX")
# shellcheck source=../integration/server.sh
source "$source_dir/tests/integration/server.sh"
trap 'kill "$grants_pid" 2>/dev/null; wait "$grants_pid" 2>/dev/null; server_cleanup' EXIT
trap 'exit 130' INT TERM

make_ca() { # make_ca NAME
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=quenlo test $1" \
        -keyout "$work/$1-key.pem" -out "$work/$1.pem" 2>/dev/null
}
make_ca ca
make_ca other-ca
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$work/server-key.pem" \
    -out "$work/server.csr" 2>/dev/null
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" \
    -CAcreateserial -days 2 -extfile <(printf 'subjectAltName=IP:127.0.0.1\n') \
    -out "$work/server.pem" 2>/dev/null

port=$(free_port)
grants_server_start load-runner-test "$work/server" "$socket" --port="$port" \
    --bind-address=127.0.0.1 --skip-name-resolve --innodb-buffer-pool-size=64M \
    --ssl-ca="$work/ca.pem" --ssl-cert="$work/server.pem" --ssl-key="$work/server-key.pem"
mysql --no-defaults --socket="$socket" -u root -e "
CREATE DATABASE lib CHARACTER SET utf8mb4; CREATE DATABASE closed;
CREATE USER 'loader'@'127.0.0.1' IDENTIFIED BY 'load secret';
GRANT ALL ON lib.* TO 'loader'@'127.0.0.1'; GRANT ALL ON nowhere.* TO 'loader'@'127.0.0.1';
CREATE USER 'reader'@'127.0.0.1' IDENTIFIED BY 'read secret';
GRANT SELECT ON lib.* TO 'reader'@'127.0.0.1';
CREATE USER 'tls'@'127.0.0.1' IDENTIFIED BY 'load secret' REQUIRE SSL;
GRANT ALL ON lib.* TO 'tls'@'127.0.0.1';"

mkdir -p "$work/files"
# A port nothing listens on: the server's own, taken by nobody else, is not it.
free=$(free_port)
QUENLO_TEST_PORT=$port QUENLO_TEST_FREE_PORT=$free QUENLO_TEST_SOCKET=$socket \
    QUENLO_TEST_WORK=$work/files QUENLO_TEST_CA=$work/ca.pem \
    QUENLO_TEST_OTHER_CA=$work/other-ca.pem QUENLO_CONVERT=$convert \
    QUENLO_TEST_SOURCE=$source_dir "$program" "$@"
