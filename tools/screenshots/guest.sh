#!/usr/bin/env bash
# Guest chat: a visitor starts the program with -guest and waits; Arvid opens the list
# of waiting visitors from the groupware bar, takes him, and both rooms open.
#
#   tools/screenshots/guest.sh en|ko [build folder]   -> /tmp/orb-guest-<lang>/out/*.png
#
# Needs what desk.sh needs; uses display :7 and ports 18080-18083.
NAME=guest
. "$(dirname "$0")/stage.sh" "${1:-}" "${2:-}" 1000
login a arvid; AM=$W
xdotool windowmove $AM 20 30; sleep 0.5
# The visitor: no account, a name with a bar, brackets and an ampersand.
run b -guest -host:127.0.0.1:18080; sleep 3
GP=$(pgrep -n -f "orbelintalk -guest"); GW=$(xdotool search --sync --onlyvisible --pid $GP | head -1)
xdotool windowmove $GW 560 60; xdotool windowactivate --sync $GW; sleep 0.4
paste "Mina <Lee> & Co | Visitor"; xdotool key Return; sleep 2.5
shot guest-waiting-$TAG
# The guest tool of the groupware bar, just before the chat-history tool.
xdotool windowactivate --sync $AM; sleep 0.3
xdotool mousemove 232 660 click 1; sleep 2.5
LW=$(xdotool getactivewindow); xdotool windowmove $LW 420 380; sleep 0.8
shot guest-list-$TAG
# The first row of the list (the window's frame was put at 420,380 above).
xdotool windowactivate --sync $LW; sleep 0.3
xdotool mousemove 500 398 click --repeat 2 --delay 80 1; sleep 4
shot guest-rooms-$TAG
