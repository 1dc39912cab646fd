#!/usr/bin/env bash
# Builds the Debian package, installs it, uses the installed programs as a user would and
# removes the package again, also when a check fails. Needs root or sudo; refuses to run where
# quenlo is installed already, since it removes the package at the end (on CI it removes it first).
set -euo pipefail
cd "$(dirname "$0")/../.."

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
installed() {
  dpkg-query -W -f='${Status}' quenlo 2>/dev/null | grep -q 'install ok installed'
}
if installed; then
  # A developer's own install is not ours to remove; on a CI machine it is one an earlier run
  # left behind, and removing it is the only way this test can run at all.
  if [ "${CI:-}" != "true" ]; then
    echo "quenlo is installed on this machine; remove it first (this test removes it at the end)" >&2
    exit 1
  fi
  echo "removing the quenlo package an earlier run left installed" >&2
  $sudo dpkg --purge quenlo >/dev/null
fi

deb=$(scripts/package | tail -n 1)
echo "built $deb, lintian found no errors"

work=$(mktemp -d)
quenlo_pid=""
cleanup() {
  [ -n "$quenlo_pid" ] && kill "$quenlo_pid" 2>/dev/null
  if dpkg-query -W quenlo >/dev/null 2>&1; then
    $sudo dpkg --purge quenlo >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
if ! $sudo dpkg -i "$deb" >"$work/dpkg.log" 2>&1; then
  # Missing dependencies leave the package unconfigured; apt-get fetches them and finishes.
  $sudo apt-get install -f -y -qq --no-install-recommends >&2
fi
installed || { cat "$work/dpkg.log" >&2; echo "FAIL: the package did not install" >&2; exit 1; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for file in /usr/bin/quenlo /usr/bin/quenlo-convert /usr/bin/quenlo-load \
  /usr/share/applications/quenlo.desktop /usr/share/applications/quenlo-load.desktop \
  /usr/share/icons/hicolor/scalable/apps/quenlo.svg /usr/share/doc/quenlo/README.md \
  /usr/share/doc/quenlo/copyright /usr/share/doc/quenlo/changelog.gz \
  /usr/share/man/man1/quenlo-convert.1.gz /usr/share/man/man1/quenlo.1.gz \
  /usr/share/man/man1/quenlo-load.1.gz; do
  [ -f "$file" ] || fail "the package does not install $file"
done

# The README's links are relative: every page and picture that it and the pages link to is
# installed beside it, and so is every reference page of the sources.
doc=/usr/share/doc/quenlo
for page in docs/*.md docs/*.png; do
  [ -f "$doc/$page" ] || fail "the package does not install $doc/$page"
done
for page in "$doc/README.md" "$doc"/docs/*.md; do
  for link in $(grep -oE '\]\([^)#]*[)#]' "$page" | sed -E 's/^\]\(//; s/.$//' | grep -vE '^([a-z]+:|$)' | sort -u); do
    [ -e "$(dirname "$page")/$link" ] || fail "$page links to $link, which is not installed"
  done
done

/usr/bin/quenlo-convert -d library -t books examples/books.txt "$work/books.sql" ||
  fail "the installed quenlo-convert failed on the example"
cmp "$work/books.sql" examples/books.sql || fail "the installed quenlo-convert's script differs from examples/books.sql"

# The man page is made from --help: it lists every option; its exit statuses are written by hand,
# so each status that --help names must be there too.
man_page=$(zcat /usr/share/man/man1/quenlo-convert.1.gz | sed -e 's/\\f[BIRP]//g; s/\\[,/]//g; s/\\-/-/g')
help=$(/usr/bin/quenlo-convert --help)
for option in $(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u); do
  grep -qF -- "$option" <<<"$man_page" || fail "the man page lacks $option"
done
exit_section=$(sed -n '/^\.SH "EXIT STATUS"/,/^\.SH/p' <<<"$man_page")
statuses=$(sed -n '/^Exit status:/,$p' <<<"$help" | grep -oE '\b[0-9]+\b' || true)
[ -n "$statuses" ] || fail "quenlo-convert --help names no exit statuses"
for status in $statuses; do
  grep -qw -- "$status" <<<"$exit_section" || fail "the man page's exit statuses lack $status"
done

# Qt's offscreen platform shows no window anywhere, but the accessibility cache logs the main
# window once it is shown, with its title and place on the screen. Each program runs with a home
# of its own, so that the loading window's settings go nowhere else.
version=$(dpkg-query -W -f='${Version}' quenlo)
shows_window() { # shows_window PROGRAM TITLE
  local program=$1 title=$2 shown=""
  mkdir -p "$work/home-${program##*/}"
  HOME="$work/home-${program##*/}" XDG_CONFIG_HOME="$work/home-${program##*/}/.config" \
    QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.accessibility.cache.debug=true' \
    "$program" >"$work/window.log" 2>&1 &
  quenlo_pid=$!
  for _ in $(seq 1 300); do
    if grep -F "name=\"$title\" role=" "$work/window.log" | grep -v invisible | grep -q 'rect=QRect'; then
      shown=yes
      break
    fi
    kill -0 "$quenlo_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$shown" ]; then
    fail "the installed $program showed no window within 30 s: $(head -c 2000 "$work/window.log")"
  elif ! kill -0 "$quenlo_pid" 2>/dev/null; then
    fail "the installed $program ended right after showing its window"
  fi
  kill "$quenlo_pid" 2>/dev/null
  wait "$quenlo_pid" 2>/dev/null || true
  quenlo_pid=""
}
shows_window /usr/bin/quenlo "Quenlo v$version"
shows_window /usr/bin/quenlo-load "Загрузка RUSMARC в MySQL"

$sudo dpkg --purge quenlo >/dev/null
dpkg-query -W quenlo >/dev/null 2>&1 && fail "the package is still known to dpkg after removal"
for program in quenlo quenlo-convert quenlo-load; do
  [ -e "/usr/bin/$program" ] && fail "/usr/bin/$program is left after removal"
done
[ -e /usr/share/doc/quenlo ] && fail "/usr/share/doc/quenlo is left after removal"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "the package installs, converts the example, shows both windows and removes cleanly"
