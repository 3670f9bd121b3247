#!/usr/bin/env bash
# libobjtrack's dynamic symbols are the public interface alone: each one a
# member, the type information or the virtual table of a class, or a function,
# that a public header (include/objtrack/) exports with OBJTRACK_EXPORT, and
# objtrack::Tracker::create among them.
#   exportsTest.sh LIBRARY PUBLIC_HEADER_DIR
set -euo pipefail
library="$1"
headers="$2"
fail() {
  echo "exportsTest: FAILED: $*" >&2
  exit 1
}
symbols="$(nm -D --defined-only --demangle "$library" | cut -d ' ' -f 3-)"
[ -n "$symbols" ] || fail "$library defines no dynamic symbol"
grep -qx 'objtrack::Tracker::create(objtrack::TrackerParams const&)' <<<"$symbols" ||
  fail "$library does not export objtrack::Tracker::create"
exported="$(sed -n -e 's/.*\(class\|struct\) OBJTRACK_EXPORT \([A-Za-z_][A-Za-z0-9_]*\).*/\2/p' \
  -e 's/^OBJTRACK_EXPORT .*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$headers"/*.h | sort -u)"
[ -n "$exported" ] || fail "no OBJTRACK_EXPORT class in $headers"
while IFS= read -r symbol; do
  owner="$(sed -E -n 's/^((typeinfo|typeinfo name|vtable) for )?objtrack::([A-Za-z_][A-Za-z0-9_]*).*/\3/p' \
    <<<"$symbol")"
  [ -n "$owner" ] && grep -qx "$owner" <<<"$exported" ||
    fail "$library exports '$symbol', which no public header exports"
done <<<"$symbols"
echo "ok: $library exports $(wc -l <<<"$symbols") symbols, all of $(tr '\n' ' ' <<<"$exported")"
