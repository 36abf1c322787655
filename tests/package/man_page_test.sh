#!/usr/bin/env bash
# The manual page made from --help: it renders without a warning of man or groff, and names
# every option and every exit status that --help names.
#   man_page_test.sh PAGELORE MAN_PAGE
set -euo pipefail
exe=$1
page=$2
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
if [[ -n "$warnings" ]]; then
  echo "the manual page has warnings: $warnings" >&2
  exit 1
fi
# Rendered as plain text, hyphenation and adjustment off, so option names stay whole.
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 MAN_KEEP_FORMATTING= man -l -E UTF-8 -Tutf8 --nh --nj "$page" |
  sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
failed=0
while read -r option; do
  grep -qF -- "$option" <<<"$text" || { echo "the manual page lacks $option" >&2; failed=1; }
done < <("$exe" --help | grep -oE -- '--[a-z][a-z-]*(=[a-zA-Z]+)?' | sort -u)
while read -r status; do
  grep -qE "^ +$status +[a-z]" <<<"$text" || { echo "the manual page lacks exit status $status" >&2; failed=1; }
done < <("$exe" --help | sed -n '/^Exit status/,$p' | grep -oE '^  [0-9]+ ' | tr -d ' ')
exit $failed
