# shellcheck shell=bash
# Helpers of scripts/build-windows-mariadb for Debian's source packages, sourced by it and by its
# test (tests/windows/debian-source-test.sh).

# deb_src_config ETC DIR: the apt sources under ETC (sources.list and sources.list.d/, one-line
# .list and deb822 .sources files alike), each entry turned into its deb-src twin, written to
# DIR/sources.list and DIR/sources.list.d/, for an apt pointed at a configuration of its own.
deb_src_config() {
  local etc=$1 dir=$2 file
  mkdir -p "$dir/sources.list.d"
  : >"$dir/sources.list"
  for file in "$etc/sources.list" "$etc"/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    # Options in brackets (signed-by=, arch=) and the rest of the line stay as they are.
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$dir/sources.list"
  done
  for file in "$etc"/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # Stanzas are separated by blank lines; one that is disabled or has no binary type is left
    # out, the others keep every field (a Signed-By key block's indented lines too).
    awk '
      function flush() {
        if (n > 0 && wanted && !disabled) {
          for (i = 1; i <= n; i++) print lines[i]
          print ""
        }
        n = 0; wanted = 0; disabled = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      tolower($1) == "types:" {
        for (i = 2; i <= NF; i++) if ($i == "deb") wanted = 1
        lines[++n] = "Types: deb-src"
        next
      }
      tolower($1) == "enabled:" && tolower($2) == "no" { disabled = 1 }
      { lines[++n] = $0 }
      END { flush() }
    ' "$file" >"$dir/sources.list.d/$(basename "$file")"
  done
}

# library_part PATCH: the parts of a patch (quilt's -p1 layout) that touch files under the
# top folder's libmariadb/, to apply to a tree that holds only that folder. Hunks are followed by
# their line counts, so a removed line that begins with "-- " is not taken for a file's header.
library_part() {
  awk '
    function wanted(line, f) {
      split(line, f, /[ \t]+/)
      return f[2] ~ /^[^\/]+\/libmariadb\//
    }
    function count(text) { return index(text, ",") ? substr(text, index(text, ",") + 1) + 0 : 1 }
    /^(diff|Index:) / && !hunk { keep = 0; next }
    /^--- / && !hunk {
      header = $0
      if ((getline following) > 0 && following ~ /^\+\+\+ /) {
        keep = wanted(header) || wanted(following)
        if (keep) { print header; print following }
        next
      }
      $0 = following
    }
    /^@@ / && !hunk {
      match($0, /-[0-9]+(,[0-9]+)?/); old = count(substr($0, RSTART, RLENGTH))
      match($0, /\+[0-9]+(,[0-9]+)?/); new = count(substr($0, RSTART, RLENGTH))
      hunk = old + new > 0
      if (keep) print
      next
    }
    hunk {
      c = substr($0, 1, 1)
      if (c == " " || c == "") { old--; new-- }
      else if (c == "-") { old-- }
      else if (c == "+") { new-- }
      if (old <= 0 && new <= 0) hunk = 0
      if (keep) print
    }
  ' "$1"
}
