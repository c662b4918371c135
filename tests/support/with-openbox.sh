#!/usr/bin/env bash
# Runs a command with the openbox window manager managing the X server named by DISPLAY
# (start it under with-xvfb.sh). Openbox reads its stock settings, whatever the user's own
# say; the command starts once openbox has claimed the screen and named its check window.
set -u
openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >/dev/null 2>&1 &
wmpid=$!
managing=0
for _ in $(seq 200); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    managing=1
    break
  fi
  kill -0 "$wmpid" 2>/dev/null || break
  sleep 0.05
done
if [ "$managing" -ne 1 ]; then
  echo "openbox did not start managing the screen" >&2
  kill "$wmpid" 2>/dev/null
  exit 1
fi
"$@"
rc=$?
kill "$wmpid" 2>/dev/null
wait "$wmpid" 2>/dev/null
exit $rc
