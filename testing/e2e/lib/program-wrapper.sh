#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs the program and records its exit code,
# so that a test can see how the program ended.
"$CORVANTIS_E2E_PROGRAM" "$@"
status=$?
[ -n "$CORVANTIS_E2E_EXIT_FILE" ] && echo "$status" > "$CORVANTIS_E2E_EXIT_FILE"
exit $status
