#!/usr/bin/env bash
# `make demo` as a newcomer runs it, headless: scripts/demo BUILD, its output
# kept in BUILD/demo.log and checked line by line.
set -uo pipefail
build=$1
log="$build/demo.log"
cd "$(dirname "$0")/../.."
TORVANE_HEADLESS=1 DISPLAY= scripts/demo "$build" | tee "$log"
rc=${PIPESTATUS[0]}
[ "$rc" -eq 0 ] || { echo "FAIL: scripts/demo ended with $rc"; exit 1; }

failures=0
expect() {  # expect WHAT GREP-PATTERN [LINES-FILTER]
  if ! eval "${3:-cat}" <"$log" | grep -qE -- "$2"; then
    echo "FAIL: $1 (no line matching: $2)"
    failures=$((failures + 1))
  fi
}
expect "the first line names the demo's home folder" \
  "^Torvane home folder of this demo: /.*/demo-home$" "head -1"
expect "the script's conversion ended well" "STATUS.FIL: 1"
expect "the tip sheet holds the card's last race" "AQUEDUCT 01-05-2025 RACE 8 OF 8"
expect "the card shows the track's rating" "RACE 1 OF 8 - TRACK RATING: [1-9][0-9]*$"
expect "the card shows a pre-race rating" "RACE RATINGS: PRE [0-9]+ "
expect "the result charts were imported in the free set" "races imported in the free data set: [1-9][0-9]*$"
# Claiming races rate 0..50, allowance races 50..80: a rating above the
# floor of the band comes from the starters' class ratings.
expect "a claiming race has a pre-race rating above its band's floor" \
  "^CLAIMING PURSE: \\\$[0-9]+  RACE RATINGS: PRE [1-9][0-9]* "
expect "an allowance race has a pre-race rating above its band's floor" \
  "^ALLOWANCE PURSE: \\\$[0-9]+  RACE RATINGS: PRE (5[1-9]|[67][0-9]|80) "
expect "the main program ended by itself" "^torvane ended\.$" "tail -1"
[ "$failures" -eq 0 ]
