#!/usr/bin/env bash
# The installer under wine: installed per machine over an older version (which it replaces), the
# programs, README and licence in Program Files\Quenlo and the reference pages in its docs folder,
# the Russian Start-menu shortcuts of both windows and the entry among the installed programs; the
# installed quenlo-convert converts the example byte for byte; removal leaves no file or folder
# behind. The zip beside the installer, where scripts/build-windows made one, holds the programs.
# Usage: msi-test.sh QUENLO.msi SOURCE_DIR BIN_DIR
set -uo pipefail
msi=$1
source_dir=$2
bin_dir=$3
wine_run=$source_dir/scripts/wine-run
# A prefix of its own: it installs there, and waits for its wine server to end after each
# msiexec, while the other tests keep theirs running.
export WINEPREFIX=${QUENLO_MSI_PREFIX:-$(realpath -m "$bin_dir/../wine-msi")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
win() { local path; path=$(realpath "$1"); echo "Z:${path//\//\\}"; }
msiexec() { "$wine_run" msiexec "$@" /qn >"$work/msiexec.log" 2>&1 || fail "msiexec $*: $(cat "$work/msiexec.log")"; wineserver --wait; }
installed=$WINEPREFIX/drive_c/Program\ Files/Quenlo
# Wine's installer puts even a per-machine shortcut into the user's Start menu; Windows puts it
# into the menu of all users.
shortcut_names=("Конвертер RUSMARC в MySQL" "Загрузка RUSMARC в MySQL")
shortcut_installed() { # shortcut_installed NAME
  local menu="Start Menu/Programs/$1.lnk"
  [ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/$menu" ] ||
    [ -f "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/$menu" ]
}
entries() {
  DISPLAY='' wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | grep -E 'DisplayName +REG_SZ +Quenlo$|DisplayVersion +REG_SZ +0\.'
}

# Per machine: installed for every user of the machine, whoever runs the installer.
msiinfo export "$msi" Property | tr -d '\r' | grep -qx $'ALLUSERS\t1' || fail "the installer is not per machine"

# An older version, the same but for its number, is replaced by the new one.
bash "$source_dir/packaging/build-msi" 0.1 "$work/old.msi" "$bin_dir" || fail "cannot build the older installer"
msiexec /i "$(win "$work/old.msi")"
[ -f "$installed/quenlo.exe" ] || fail "the older version did not install"
msiexec /i "$(win "$msi")"
for file in quenlo.exe quenlo-load.exe quenlo-convert.exe README.md LICENSE.txt; do
  [ -f "$installed/$file" ] || fail "$file is not installed"
done
# Every reference page and picture the README links to, as they are in the sources.
for file in "$source_dir"/docs/*.md "$source_dir"/docs/*.png; do
  cmp -s "$file" "$installed/docs/$(basename "$file")" || fail "docs/$(basename "$file") is not installed"
done
for program in quenlo.exe quenlo-load.exe; do
  cmp -s "$installed/$program" "$bin_dir/$program" || fail "$program is not the new one"
done
for name in "${shortcut_names[@]}"; do
  shortcut_installed "$name" || fail "no Start-menu shortcut named \"$name\""
done
# One entry among the installed programs, the new version's: the older one is gone.
entries >"$work/entries"
[ "$(grep -c DisplayName "$work/entries")" -eq 1 ] && grep -q "DisplayVersion.*$(basename "$msi" | sed -n 's/^quenlo-\([0-9.]*\)-win64.msi$/\1/p')" "$work/entries" ||
  fail "not one entry of the new version among the installed programs: $(cat "$work/entries")"

# The installed command line converts the example as on Linux.
cp "$source_dir/examples/books.txt" "$work/books.txt"
(cd "$work" && "$wine_run" 'C:\Program Files\Quenlo\quenlo-convert.exe' -d library -t books books.txt books.sql) ||
  fail "the installed quenlo-convert failed"
cmp -s "$work/books.sql" "$source_dir/examples/books.sql" || fail "the installed quenlo-convert's script differs"

msiexec /x "$(win "$msi")"
[ -z "$(find "$installed" 2>/dev/null)" ] || fail "left after removal: $(find "$installed")"
for name in "${shortcut_names[@]}"; do
  shortcut_installed "$name" && fail "the shortcut \"$name\" is left after removal"
done
[ -z "$(entries)" ] || fail "the entry among the installed programs is left after removal"

# The zip holds the same programs as the installer.
zip=$(dirname "$msi")/quenlo-convert-$(basename "$msi" | sed -n 's/^quenlo-\([0-9.]*\)-win64.msi$/\1/p')-win64.zip
if [ -f "$zip" ]; then
  (cd "$work" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
  for program in quenlo.exe quenlo-load.exe quenlo-convert.exe; do
    cmp -s "$work/$(basename "$zip" .zip)/$program" "$bin_dir/$program" ||
      fail "the zip does not hold this build's $program"
  done
fi

[ "$failures" -eq 0 ] && echo "installer: all checks passed"
exit $((failures > 0))
