#!/usr/bin/env bash
# Runs a command under a private Xvfb server (1920x1080x24) on a free display number,
# so that screen tests can run in parallel without racing for a display. The server keeps
# its settings (monitors, for one) when its last client leaves.
set -u
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fdfile" 2>/dev/null &
xpid=$!
for _ in $(seq 200); do
  [ -s "$fdfile" ] && break
  sleep 0.05
done
if [ ! -s "$fdfile" ]; then
  echo "Xvfb did not start" >&2
  kill "$xpid" 2>/dev/null
  rm -f "$fdfile"
  exit 1
fi
export DISPLAY=":$(head -n1 "$fdfile")"
rm -f "$fdfile"
"$@"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $rc
