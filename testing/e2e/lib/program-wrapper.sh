#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs the program, passes termination on to
# it, and records its process id and exit code, so that a test can see how the program ended.
"$CORVANTIS_E2E_PROGRAM" "$@" &
pid=$!
[ -n "$CORVANTIS_E2E_EXIT_FILE" ] && echo "$pid" > "$CORVANTIS_E2E_EXIT_FILE.pid"
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT HUP
while :; do
  wait "$pid"
  status=$?
  # wait returns early when a trapped signal arrives; go on waiting while the program lives.
  kill -0 "$pid" 2>/dev/null || break
done
[ -n "$CORVANTIS_E2E_EXIT_FILE" ] && echo "$status" > "$CORVANTIS_E2E_EXIT_FILE"
exit $status
