#!/bin/sh
# Runs one test command as CTest gives it.  When LeakSanitizer's own tracer
# crashed at exit without reporting a leak, the leak check did not run and
# says nothing about the test: the command runs again, up to three more
# times.  A leak report, any other failure, or a tracer that crashes every
# time fails as usual.
#
# The runner sits in front of every test process, so it starts nothing of
# its own: the output goes straight through, and only the error output is
# held (in memory) to be read, then passed on.
#
# With KELVARAN_TEST_TIMES naming a file, each test appends a line to it:
# the processor seconds it took (user, system; its children's included), its
# wall seconds, and its command.  The processor time is the figure to keep
# case_costs.txt and test_costs.cmake by: on a shared machine the wall time
# says more about the neighbours than about the test.  (A process more,
# only then.)
if [ -n "${KELVARAN_TEST_TIMES:-}" ] && [ -z "${KELVARAN_TEST_TIMED:-}" ]; then
   KELVARAN_TEST_TIMED=1 exec /usr/bin/time -q -a -o "$KELVARAN_TEST_TIMES" \
      -f "%U %S %e $(printf '%s' "$*" | sed 's/%/%%/g')" "$0" "$@"
fi

attempt() {
   { err=$("$@" 2>&1 1>&3 3>&-); status=$?; } 3>&1
   [ -n "$err" ] && printf '%s\n' "$err" >&2
}

tracer_crashed() {
   case $err in
   *"detected memory leaks"*) return 1 ;;
   *"LeakSanitizer has encountered a fatal error"*) return 0 ;;
   esac
   return 1
}

attempt "$@"
tries=0
while [ "$status" -ne 0 ] && [ "$tries" -lt 3 ] && tracer_crashed; do
   echo "note: the leak check could not run (its tracer crashed); running the test again" >&2
   attempt "$@"
   tries=$((tries + 1))
done
exit "$status"
