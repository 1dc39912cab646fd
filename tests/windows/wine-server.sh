# shellcheck shell=bash disable=SC2154 # $source_dir is set by the script that sources this file
# Sourced by the Windows programs' server tests: a Linux MariaDB server of the test's own on a
# free 127.0.0.1 port for a Windows program under wine, with TLS from a CA made here. It sets
# $work (the current folder from then on), $port, $socket and $server_pid, the function root
# (the mysql client as the server's root) and the users 'plain' and 'tls' (TLS required), both
# with the password "pass word". The certificates, each of the same server key (server-key.pem):
# ca.pem, other-ca.pem and intermediate.pem (CAs); for-ip (127.0.0.1), for-localhost,
# for-other-ip (127.0.0.2), under-intermediate and localhost-under-intermediate (issued by the
# intermediate), and for-ip-with-ca, for-localhost-with-ca and under-intermediate-with-chain
# (sent with their issuer). The server starts with for-ip.pem as served.pem; copying another
# over it and "FLUSH SSL" swaps it. A Russian UTF-8 locale is made in $work/locale for run_ru.
# Needs $source_dir; it traps EXIT with server_cleanup, which stops the server and removes $work.
test_name=${test_name:-wine-server}
work=$(mktemp -d)
for tool in mariadb-install-db mariadbd mysql mysqladmin openssl localedef; do
  if ! command -v "$tool" >/dev/null; then
    echo "$test_name: '$tool' is missing; scripts/build-windows --tests installs it" >&2
    exit 1
  fi
done
# server.sh's server_stop, server_cleanup and fail work on $server_pid, $socket and $work.
# shellcheck source=../integration/server.sh
source "$source_dir/tests/integration/server.sh"
trap server_cleanup EXIT
cd "$work" || exit 1

# A Russian UTF-8 locale, as on the desktops the program is for: wine's ANSI code page is then
# 1251, and a Cyrillic name must still reach the library whole.
mkdir -p locale
localedef -i ru_RU -f UTF-8 "$work/locale/ru_RU.UTF-8" 2>/dev/null || true
run_ru() { # run_ru PROGRAM ARGUMENTS...: under wine, in the Russian locale
  env LOCPATH="$work/locale" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 "$source_dir/scripts/wine-run" "$@"
}

# A root CA, an intermediate CA under it, an unrelated CA, and leaf certificates of one key.
openssl_quiet() { openssl "$@" 2>>"$work/openssl.log" || { cat "$work/openssl.log" >&2; exit 1; }; }
make_ca() { # make_ca NAME
  openssl_quiet req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=quenlo test $1" \
    -keyout "$1-key.pem" -out "$1.pem"
}
sign() { # sign NAME ISSUER EXTENSIONS [KEY]: a certificate of KEY (server) signed by ISSUER
  openssl_quiet req -new -key "${4:-server}-key.pem" -subj "/CN=$1" -out "$1.csr"
  openssl_quiet x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2-key.pem" -CAcreateserial -days 2 \
    -extfile <(printf '%s\n' "$3") -out "$1.pem"
}
make_ca ca
make_ca other-ca
openssl_quiet genrsa -out server-key.pem 2048
openssl_quiet genrsa -out intermediate-key.pem 2048
sign intermediate ca "basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign" intermediate
sign for-ip ca "subjectAltName=IP:127.0.0.1"
sign for-localhost ca "subjectAltName=DNS:localhost"
sign for-other-ip ca "subjectAltName=IP:127.0.0.2"
sign under-intermediate intermediate "subjectAltName=IP:127.0.0.1"
sign localhost-under-intermediate intermediate "subjectAltName=DNS:localhost"
cat for-ip.pem ca.pem >for-ip-with-ca.pem
cat for-localhost.pem ca.pem >for-localhost-with-ca.pem
cat under-intermediate.pem intermediate.pem >under-intermediate-with-chain.pem
mkdir "центр сертификации" "чужой центр"
cp ca.pem "центр сертификации/корневой.pem"
cp other-ca.pem "чужой центр/корневой.pem"
cp for-ip.pem served.pem

port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! (echo >"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || { echo "$test_name: no free port found" >&2; exit 1; }
as_root=()
[ "$(id -u)" -eq 0 ] && as_root=(--user=root)
if ! mariadb-install-db --no-defaults --datadir="$work/data" "${as_root[@]}" --skip-test-db \
  --auth-root-authentication-method=normal --tmpdir="$work" >install.log 2>&1; then
  cat install.log >&2
  echo "$test_name: mariadb-install-db failed" >&2
  exit 1
fi
mariadbd --no-defaults --datadir="$work/data" --socket="$socket" --port="$port" \
  --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$work/mysqld.pid" \
  --log-error="$work/mysqld.err" --tmpdir="$work" --ssl-ca="$work/ca.pem" --ssl-cert="$work/served.pem" \
  --ssl-key="$work/server-key.pem" "${as_root[@]}" >"$work/mysqld.out" 2>&1 &
server_pid=$!
for _ in $(seq 300); do
  mysqladmin --no-defaults --socket="$socket" -u root ping >/dev/null 2>&1 && break
  sleep 0.1
done
root() { mysql --no-defaults --socket="$socket" -u root --batch --skip-column-names "$@"; }
if ! root -e "
  CREATE USER 'plain'@'127.0.0.1' IDENTIFIED BY 'pass word';
  CREATE USER 'tls'@'127.0.0.1' IDENTIFIED BY 'pass word' REQUIRE SSL;
";  then
  cat "$work/mysqld.err" >&2
  echo "$test_name: the server did not start" >&2
  exit 1
fi

