#!/usr/bin/env bash
# The Windows build's MariaDB Connector/C under wine against a Linux MariaDB server of the test's
# own on a free 127.0.0.1 port: password users over plain TCP (an ed25519 one too, whose plugin
# must be built in), and TLS with certificates of a CA made here, each case with the server's
# certificate it names (swapped in by FLUSH SSL). The right CA connects, also from a file or a
# folder with a Cyrillic name and through an intermediate the server sends; another CA, no CA, a
# chain the server leaves incomplete and a certificate for another name are refused.
# Usage: mariadb-wine-test.sh CONNECT_PROBE.exe SOURCE_DIR
set -uo pipefail
probe_exe=$(realpath "$1")
source_dir=$2
wine_run=$source_dir/scripts/wine-run
work=$(mktemp -d)
for tool in mariadb-install-db mariadbd mysql mysqladmin openssl localedef; do
  if ! command -v "$tool" >/dev/null; then
    echo "mariadb-wine-test: '$tool' is missing; scripts/build-windows --tests installs it" >&2
    exit 1
  fi
done
# server.sh's server_stop, server_cleanup and fail work on $server_pid, $socket and $work.
# shellcheck source-path=SCRIPTDIR source=../integration/server.sh
source "$source_dir/tests/integration/server.sh"
trap server_cleanup EXIT
cd "$work" || exit 1

# A Russian UTF-8 locale, as on the desktops the program is for: wine's ANSI code page is then
# 1251, and a Cyrillic name must still reach the library whole.
mkdir -p locale
localedef -i ru_RU -f UTF-8 "$work/locale/ru_RU.UTF-8" 2>/dev/null || true
probe() {
  env LOCPATH="$work/locale" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 "$wine_run" "$probe_exe" "$@"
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
[ -n "$port" ] || { echo "mariadb-wine-test: no free port found" >&2; exit 1; }
as_root=()
[ "$(id -u)" -eq 0 ] && as_root=(--user=root)
if ! mariadb-install-db --no-defaults --datadir="$work/data" "${as_root[@]}" --skip-test-db \
  --auth-root-authentication-method=normal --tmpdir="$work" >install.log 2>&1; then
  cat install.log >&2
  echo "mariadb-wine-test: mariadb-install-db failed" >&2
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
  INSTALL SONAME 'auth_ed25519';
  CREATE USER 'ed'@'127.0.0.1' IDENTIFIED VIA ed25519 USING PASSWORD('pass word');"; then
  cat "$work/mysqld.err" >&2
  echo "mariadb-wine-test: the server did not start" >&2
  exit 1
fi

# Each case: what, the certificate the server sends, the host, the user, the password, the
# probe's options, and what must come out: "ok USER" (connected as USER over TLS, which the server
# confirms too), "plain USER" (without TLS), or "refused WORDS" (exit status 1, the words on
# standard error).
query="SELECT CURRENT_USER(), (SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS
  WHERE VARIABLE_NAME = 'Ssl_version')"
cases=(
  "password user over TCP|for-ip|127.0.0.1|plain|pass word||plain plain@127.0.0.1"
  "ed25519 user: its plugin is built in|for-ip|127.0.0.1|ed|pass word||plain ed@127.0.0.1"
  "ed25519 user, wrong password|for-ip|127.0.0.1|ed|wrong||refused Access denied for user 'ed'@'127.0.0.1'"
  "wrong password|for-ip|127.0.0.1|plain|wrong||refused Access denied for user 'plain'@'127.0.0.1'"
  "TLS user without TLS|for-ip|127.0.0.1|tls|pass word||refused Access denied for user 'tls'@'127.0.0.1'"
  "right CA, IP address in the certificate|for-ip|127.0.0.1|tls|pass word|--ca=ca.pem|ok tls@127.0.0.1"
  "right CA in a Cyrillic folder|for-ip|127.0.0.1|tls|pass word|--ca=центр сертификации/корневой.pem|ok tls@127.0.0.1"
  "right CA's folder with a Cyrillic name|for-ip|127.0.0.1|tls|pass word|--capath=центр сертификации|ok tls@127.0.0.1"
  "right CA, the server sends it too|for-ip-with-ca|127.0.0.1|tls|pass word|--ca=ca.pem|ok tls@127.0.0.1"
  "right CA, host name in the certificate|for-localhost|localhost|tls|pass word|--ca=ca.pem|ok tls@127.0.0.1"
  "right CA through an intermediate the server sends|under-intermediate-with-chain|127.0.0.1|tls|pass word|--ca=ca.pem|ok tls@127.0.0.1"
  "another CA|for-localhost|localhost|tls|pass word|--ca=other-ca.pem|refused SEC_E_UNTRUSTED_ROOT"
  "another CA's folder|for-localhost|localhost|tls|pass word|--capath=чужой центр|refused SEC_E_UNTRUSTED_ROOT"
  "another CA, reached by IP address|for-ip|127.0.0.1|tls|pass word|--ca=other-ca.pem|refused SEC_E_UNTRUSTED_ROOT"
  "another CA, the server sends its own CA|for-localhost-with-ca|localhost|tls|pass word|--ca=other-ca.pem|refused SEC_E_UNTRUSTED_ROOT"
  "no CA: the system's store does not hold the test's|for-localhost|localhost|tls|pass word|--tls|refused SEC_E_UNTRUSTED_ROOT"
  "intermediate left out by the server|localhost-under-intermediate|localhost|tls|pass word|--ca=ca.pem|refused SEC_E_UNTRUSTED_ROOT"
  "certificate for another IP address|for-other-ip|127.0.0.1|tls|pass word|--ca=ca.pem|refused CERT_E_CN_NO_MATCH"
  "certificate for a host name, reached by IP address|for-localhost|127.0.0.1|tls|pass word|--ca=ca.pem|refused CERT_E_CN_NO_MATCH"
  "certificate for an IP address, reached by host name|for-ip|localhost|tls|pass word|--ca=ca.pem|refused CERT_E_CN_NO_MATCH"
  "missing CA file|for-ip|127.0.0.1|tls|pass word|--ca=missing.pem|refused missing.pem"
)
served=for-ip
for entry in "${cases[@]}"; do
  IFS='|' read -r what cert host user password options expected <<<"$entry"
  if [ "$cert" != "$served" ]; then
    cp "$cert.pem" served.pem
    root -e "FLUSH SSL" || fail "$what: the server did not take $cert.pem"
    served=$cert
  fi
  args=()
  [ -n "$options" ] && args=("$options")
  probe "${args[@]}" "$host" "$port" "$user" "$password" "$query" >raw 2>err </dev/null
  status=$?
  tr -d '\r' <raw >out
  [ -n "${QUENLO_TEST_VERBOSE:-}" ] && echo "$what: $status $(tr '\n' ' ' <out) $(cat err)"
  read -r outcome words <<<"$expected"
  case $outcome in
    ok | plain)
      IFS=$'\t' read -r user_seen tls_seen <out
      client_tls=$(tail -n 1 out)
      if [ "$status" -ne 0 ] || [ "$user_seen" != "$words" ]; then
        fail "$what: exit status $status, answered '$(head -c 200 out)' ($(head -c 300 err)), expected $words"
      elif [ "$outcome" = ok ] && { [[ $tls_seen != TLSv1.[23] ]] || [[ $client_tls != TLS* ]]; }; then
        fail "$what: not over TLS 1.2 or 1.3: the server says '$tls_seen', the client '$client_tls'"
      elif [ "$outcome" = plain ] && { [ -n "$tls_seen" ] || [ "$client_tls" != "no TLS" ]; }; then
        fail "$what: TLS ($tls_seen) where none was asked for"
      fi
      ;;
    refused)
      if [ "$status" -ne 1 ] || ! grep -qF -- "$words" err; then
        fail "$what: exit status $status, said '$(head -c 300 err)' / '$(head -c 200 out)', expected a refusal with '$words'"
      fi
      ;;
  esac
done
if [ "$failures" -gt 0 ]; then
  echo "mariadb-wine-test: $failures failed" >&2
  exit 1
fi
echo "mariadb-wine-test: the client library connects and refuses as it should"
