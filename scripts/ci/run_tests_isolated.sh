#!/usr/bin/env bash
# Runs the application's self-test suites, each in a process of its own ("Quorvel --run-tests
# --test-filter=<Suite>") under a time limit, so that a suite's leftover background work never
# reaches the next suite and a hung suite ends without stopping the others.
#
# Usage: scripts/ci/run_tests_isolated.sh [Suite...]
#
# Without arguments every suite of scripts/ci/self-test-suites.txt runs. Environment:
#   QUORVEL_APP            the application executable (default: the default build's)
#   QUORVEL_SUITE_TIMEOUT  seconds a suite may take before it is ended (default 600)
# Exits 0 when every suite passed, 1 when any failed, timed out or is no suite of the application
# (the application exits 2 for a name that is no suite).
set -u

here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/usage.sh"
for word in "$@"; do
  case "$word" in
    -h|--help) show_usage; exit 0 ;;
    -*) refuse_option "$word" ;;
  esac
done
app=${QUORVEL_APP:-"$here/build/default/Quorvel.app/Contents/MacOS/Quorvel"}
limit=${QUORVEL_SUITE_TIMEOUT:-600}
# The suites of a run without arguments: one name a line in the list beside this script, which
# the build's CTest tests read too.
suite_list="$here/scripts/ci/self-test-suites.txt"
default_suites=()
if [ "$#" -eq 0 ]; then
  if [ ! -r "$suite_list" ]; then
    echo "No suite list at $suite_list" >&2
    exit 2
  fi
  while IFS= read -r line || [ -n "$line" ]; do
    # A bare name, or one the companion hosts; " manual" keeps a suite out.
    if [[ "$line" =~ ^([A-Za-z0-9_]+)( companion)?$ ]]; then default_suites+=("${BASH_REMATCH[1]}"); fi
  done < "$suite_list"
  if [ "${#default_suites[@]}" -eq 0 ]; then
    echo "No suites listed in $suite_list" >&2
    exit 2
  fi
fi

case "$limit" in
  ''|*[!0-9]*) echo "QUORVEL_SUITE_TIMEOUT must be a whole number of seconds, not '$limit'" >&2; exit 2 ;;
esac
if [ ! -x "$app" ]; then
  echo "No application at $app (set QUORVEL_APP)" >&2
  exit 2
fi

if [ "$#" -gt 0 ]; then suites=("$@"); else suites=("${default_suites[@]}"); fi

failed=()
for suite in "${suites[@]}"; do
  echo "▶ $suite"
  # TERM at the limit, KILL 10 s later for a process that ignores it.
  timeout --kill-after=10 "$limit" "$app" --run-tests "--test-filter=$suite"
  status=$?
  case "$status" in
    0) echo "✔ $suite passed" ;;
    2) echo "✘ $suite is not a self-test suite of the application (exit 2)"; failed+=("$suite") ;;
    124|137) echo "⏱ $suite timed out after ${limit} s"; failed+=("$suite") ;;
    *) echo "✘ $suite failed (exit $status)"; failed+=("$suite") ;;
  esac
done

echo "Suites: ${#suites[@]}, failed: ${#failed[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
exit 0
