#!/usr/bin/env bash
# Converts a generated export of over 4 GiB (so over 2^31 and 2^32 bytes) and checks the script
# against a conversion of its own, done line by line in Perl as a stream: same record count, same
# SHA-256. Reports time and peak memory, with a 256 MiB run beside it to show memory stays flat.
# Not part of the test command (it takes a few minutes and about 10 GiB of disk).
# Usage: bench/scale.sh [BUILD_DIR] [SIZE]   (SIZE as quenlo-bench-gen takes it, default 4500M)
set -euo pipefail
build=${1:-build}
size=${2:-4500M}
convert=$build/bin/quenlo-convert
generate=$build/bin/quenlo-bench-gen
for tool in "$convert" "$generate" /usr/bin/time perl sha256sum; do
  command -v "$tool" >/dev/null || { echo "scale.sh: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-scale.XXXXXX")
trap 'rm -rf "$work"' EXIT
df -h "$work" | tail -1

# The conversion as the format defines it, for exports without lone CRs or NULs (the generator's):
# token dropped through the first blank, trailing bytes 0-32 dropped, a record ended by an empty
# line or "*****", a quoted value closing the line escaped, an empty record skipped.
reference() {
  perl -e '
    binmode STDIN; binmode STDOUT;
    my ($record, $records) = ("", 0);
    sub flush_record {
      return if $record eq "";
      print "INSERT INTO books\r\n  SET $record;\r\n";
      $records++;
      $record = "";
    }
    print "USE library;\r\n";
    while (my $line = <STDIN>) {
      $line =~ s/\r?\n\z//;
      $line =~ s/\A[^ ]* //;
      $line =~ s/[\x00-\x20]+\z//;
      if ($line eq "" || $line eq "*****") { flush_record(); next; }
      if ($line =~ /\x27\z/) {
        my $quote = index($line, "\x27");
        my $body = substr($line, $quote + 1, length($line) - $quote - 2);
        $body = "" if $quote == length($line) - 1;
        $body =~ s/([\\\x27])/\\$1/g;
        $line = substr($line, 0, $quote + 1) . $body . "\x27";
      }
      $record .= ($record eq "" ? "" : ", ") . $line;
    }
    flush_record();
    print STDERR "$records\n";
  '
}

# One run: convert with /usr/bin/time -v, then compare with the reference.
run() { # run SIZE
  local input=$work/export-$1.txt script=$work/export-$1.sql
  "$generate" "$1" "$input"
  local bytes
  bytes=$(stat -c %s "$input")
  cat "$input" >/dev/null # page cache as warm as it gets
  /usr/bin/time -v "$convert" -d library -t books "$input" "$script" 2>"$work/time.txt"
  local seconds rss
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.txt")
  local expected_sum expected_records actual_sum actual_records
  expected_sum=$(reference <"$input" 2>"$work/records.txt" | sha256sum | cut -d' ' -f1)
  expected_records=$(cat "$work/records.txt")
  actual_sum=$(sha256sum <"$script" | cut -d' ' -f1)
  actual_records=$(grep -c '^INSERT INTO books' "$script" || true)
  printf '%-8s export %14s bytes, script %14s bytes: %s wall, peak RSS %s MiB\n' "$1" "$bytes" \
    "$(stat -c %s "$script")" "$seconds" "$rss"
  printf '         records %s (reference %s), SHA-256 %s\n' "$actual_records" \
    "$expected_records" "$([ "$actual_sum" = "$expected_sum" ] && echo same || echo DIFFERENT)"
  rm -f "$input" "$script"
  [ "$actual_sum" = "$expected_sum" ] && [ "$actual_records" = "$expected_records" ]
}

status=0
run 256M || status=1
run "$size" || status=1
[ "$status" -eq 0 ] && echo "scale.sh: scripts match the reference" || echo "scale.sh: MISMATCH" >&2
exit "$status"
