#!/bin/sh
# Runs one test command as CTest gives it.  When LeakSanitizer's own tracer
# crashed at exit without reporting a leak, the leak check did not run and
# says nothing about the test: the command runs once more.  A leak report,
# any other failure, or a second crash of the tracer fails as usual.
out=$(mktemp) || exit 125
err=$(mktemp) || exit 125
trap 'rm -f "$out" "$err"' EXIT

"$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
if [ "$status" -ne 0 ] &&
   grep -q "LeakSanitizer has encountered a fatal error" "$err" &&
   ! grep -q "detected memory leaks" "$err"; then
   echo "note: the leak check could not run (its tracer crashed); running the test again" >&2
   "$@"
   status=$?
fi
exit "$status"
