#!/usr/bin/env bash
# The messenger in the panel: Arvid signed in with unread groupware items told by the
# server, the reminder popup, the tray icon with its menu, and the pane's own menu.
#
#   tools/screenshots/tray.sh en|ko [build folder]   -> /tmp/orb-tray-<lang>/out/*.png
#
# Needs what desk.sh needs; uses display :7 and ports 18080-18083.
NAME=tray
. "$(dirname "$0")/stage.sh" "${1:-}" "${2:-}" 1000
TOKEN=$(sed -n 's/^control .* token \(.*\)$/\1/p' $S/server.log | head -1)
control() { printf 'TOKEN %s\n%s\nQUIT\n' "$TOKEN" "$1" | timeout 5 python3 -c "
import socket,sys
s=socket.create_connection(('127.0.0.1',18083)); s.sendall(sys.stdin.read().encode()); s.settimeout(2)
try:
    while s.recv(4096): pass
except Exception: pass" ; }
# Three mails and twelve approvals wait before Arvid signs in; a circular comes later.
control "UNREAD U001 0 3"; control "UNREAD U001 1 12"
login a arvid; AM=$W; AP=$P
xdotool windowmove $AM 20 30; sleep 1
shot tray-reminder-$TAG
control "UNREAD U001 5 140"; sleep 1
# The pane's own menu (the button right of the name).
xdotool mousemove 358 52 click 1; sleep 1
shot tray-panemenu-$TAG
xdotool key Escape; sleep 0.5
# The tray icon sits at the right end of the panel; its menu opens with the right button.
xdotool mousemove 1128 786 click 3; sleep 1
shot tray-menu-$TAG
xdotool key Escape; sleep 0.3
