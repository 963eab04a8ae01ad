#!/bin/sh
# Runs one test command as CTest gives it.  When LeakSanitizer's own tracer
# crashed at exit without reporting a leak, the leak check did not run and
# says nothing about the test: the command runs again, up to three more
# times.  A leak report, any other failure, or a tracer that crashes every
# time fails as usual.
out=$(mktemp) || exit 125
err=$(mktemp) || exit 125
trap 'rm -f "$out" "$err"' EXIT

"$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
tries=0
while [ "$status" -ne 0 ] && [ "$tries" -lt 3 ] &&
   grep -q "LeakSanitizer has encountered a fatal error" "$err" &&
   ! grep -q "detected memory leaks" "$err"; do
   echo "note: the leak check could not run (its tracer crashed); running the test again" >&2
   "$@" >"$out" 2>"$err"
   status=$?
   cat "$out"
   cat "$err" >&2
   tries=$((tries + 1))
done
exit "$status"
