#!/usr/bin/env bash
# How scripts/build-windows-mariadb reads the machine's apt sources and Debian's patches, on
# fixtures: deb-src twins of one-line and deb822 entries (options, disabled and source-only
# entries, comments, a key block kept whole), and the parts of a patch that touch libmariadb/
# (a file elsewhere left out even when its hunks hold lines that look like file headers).
# Usage: debian-source-test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
# shellcheck source-path=SCRIPTDIR source=../../scripts/debian-source.sh
source "$source_dir/scripts/debian-source.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# same NAME EXPECTED_FILE ACTUAL_FILE
same() {
  diff -u "$2" "$3" >"$work/diff" || fail "$1: $(cat "$work/diff")"
}

etc=$work/etc
mkdir -p "$etc/sources.list.d"
cat >"$etc/sources.list" <<'EOF'
# deb http://commented.example/debian bookworm main
deb [signed-by=/usr/share/keyrings/a.gpg arch=amd64] http://a.example/debian bookworm main contrib
  deb http://b.example/debian bookworm-updates main
deb-src http://already.example/debian bookworm main
EOF
printf 'deb http://c.example/debian stable main\n' >"$etc/sources.list.d/c.list"
printf 'deb http://ignored.example/debian stable main\n' >"$etc/sources.list.d/d.list.disabled"
cat >"$etc/sources.list.d/e.sources" <<'EOF'
# The archive
Types: deb deb-src
URIs: http://e.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/e.gpg

Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://sources-only.example/debian
Suites: bookworm
Components: main

types: deb
URIs: http://f.example/debian
Suites: stable
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ
 -----END PGP PUBLIC KEY BLOCK-----
EOF
deb_src_config "$etc" "$work/apt" || fail "deb_src_config failed"
cat >"$work/want.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/a.gpg arch=amd64] http://a.example/debian bookworm main contrib
deb-src http://b.example/debian bookworm-updates main
deb-src http://c.example/debian stable main
EOF
same "one-line entries" "$work/want.list" "$work/apt/sources.list"
cat >"$work/want.sources" <<'EOF'
Types: deb-src
URIs: http://e.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/e.gpg

Types: deb-src
URIs: http://f.example/debian
Suites: stable
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ
 -----END PGP PUBLIC KEY BLOCK-----

EOF
same "deb822 entries" "$work/want.sources" "$work/apt/sources.list.d/e.sources"
[ "$(ls "$work/apt/sources.list.d")" = e.sources ] || fail "other files became sources: $(ls "$work/apt/sources.list.d")"

# A patch over three files: one under libmariadb/, one elsewhere whose hunk removes a line "-- a/…"
# and adds "++ b/libmariadb/…" (a file header to a reader that does not count lines), and a new
# file under libmariadb/.
cat >"$work/mixed.patch" <<'EOF'
From: Someone
Subject: a fix in two places

---
 libmariadb/libmariadb/one.c | 2 +-
 sql/two.sql                 | 4 ++--
 2 files changed

diff --git a/libmariadb/libmariadb/one.c b/libmariadb/libmariadb/one.c
index 1111111..2222222 100644
--- a/libmariadb/libmariadb/one.c
+++ b/libmariadb/libmariadb/one.c
@@ -1,3 +1,3 @@
 int a;
-int b;
+long b;
 int c;
diff --git a/sql/two.sql b/sql/two.sql
index 3333333..4444444 100644
--- a/sql/two.sql
+++ b/sql/two.sql
@@ -1,3 +1,3 @@
 SELECT 1;
--- a/libmariadb/libmariadb/one.c
+++ b/libmariadb/libmariadb/one.c
 SELECT 2;
diff --git a/libmariadb/libmariadb/three.c b/libmariadb/libmariadb/three.c
new file mode 100644
--- /dev/null
+++ b/libmariadb/libmariadb/three.c
@@ -0,0 +1 @@
+int three;
EOF
library_part "$work/mixed.patch" >"$work/part.patch" || fail "library_part failed"
cat >"$work/want.patch" <<'EOF'
--- a/libmariadb/libmariadb/one.c
+++ b/libmariadb/libmariadb/one.c
@@ -1,3 +1,3 @@
 int a;
-int b;
+long b;
 int c;
--- /dev/null
+++ b/libmariadb/libmariadb/three.c
@@ -0,0 +1 @@
+int three;
EOF
same "the library's part of a patch" "$work/want.patch" "$work/part.patch"
# It applies to a tree that holds only the library.
mkdir -p "$work/tree/libmariadb/libmariadb"
printf 'int a;\nint b;\nint c;\n' >"$work/tree/libmariadb/libmariadb/one.c"
if patch -d "$work/tree" -p1 -s <"$work/part.patch" >"$work/patch.log" 2>&1; then
  [ "$(cat "$work/tree/libmariadb/libmariadb/one.c")" = "$(printf 'int a;\nlong b;\nint c;')" ] ||
    fail "patched one.c: $(cat "$work/tree/libmariadb/libmariadb/one.c")"
  [ "$(cat "$work/tree/libmariadb/libmariadb/three.c")" = "int three;" ] || fail "three.c was not made"
else
  fail "the library's part does not apply: $(cat "$work/patch.log")"
fi
# A patch that touches nothing under libmariadb/ gives nothing.
sed -n '/^diff --git a\/sql/,/^ SELECT 2;/p' "$work/mixed.patch" >"$work/elsewhere.patch"
library_part "$work/elsewhere.patch" >"$work/none.patch"
[ -s "$work/none.patch" ] && fail "a patch elsewhere gave: $(cat "$work/none.patch")"

[ "$failures" -eq 0 ] || exit 1
echo "debian-source-test: ok"
