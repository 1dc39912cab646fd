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
test_name=mariadb-wine-test
# shellcheck source-path=SCRIPTDIR source=wine-server.sh
source "$source_dir/tests/windows/wine-server.sh"
probe() { run_ru "$probe_exe" "$@"; }
root -e "INSTALL SONAME 'auth_ed25519';
  CREATE USER 'ed'@'127.0.0.1' IDENTIFIED VIA ed25519 USING PASSWORD('pass word');" ||
  fail "the ed25519 user could not be made"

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
