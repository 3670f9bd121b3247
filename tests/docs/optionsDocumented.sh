#!/usr/bin/env bash
# Every option that a program's --help lists (objtrack's, objtrack-batch's) is
# told in its man page (docs/PROGRAM.1) and in the README, and the man page
# renders without a single warning.
# Usage: optionsDocumented.sh PROGRAM
set -uo pipefail
program="${1:?usage: optionsDocumented.sh OBJTRACK}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
manPage="$root/docs/$(basename "$program").1"
manName="${manPage#"$root"/}"
readme="$root/README.md"
failed=0

fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

# True when text names the option on its own, not as the start of a longer one.
mentions() {
  grep -qE -- "(^|[^a-z-])$1([^a-z-]|$)" <<<"$2"
}

if ! help="$("$program" --help)"; then
  echo "FAIL: $program --help did not exit with status 0"
  exit 1
fi
mapfile -t options < <(grep -oE -- '--[a-z]([a-z-]*[a-z])?' <<<"$help" | sort -u)
if [ ${#options[@]} -eq 0 ]; then
  echo "FAIL: $program --help lists no option"
  exit 1
fi

# The man page's source with troff's escaped hyphens and font changes undone.
manText="$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$manPage")"
readmeText="$(<"$readme")"
for option in "${options[@]}"; do
  mentions "$option" "$manText" || fail "$option is missing from $manName"
  mentions "$option" "$readmeText" || fail "$option is missing from README.md"
done

# groff reports every warning class with -ww; -z formats without output.
if ! warnings="$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$manPage" 2>&1)"; then
  fail "groff could not format $manName: $warnings"
elif [ -n "$warnings" ]; then
  fail "$manName renders with warnings:"$'\n'"$warnings"
fi

echo "checked ${#options[@]} options of --help (${options[*]}) and the man page's rendering"
[ "$failed" -eq 0 ]
