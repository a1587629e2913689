#!/usr/bin/env bash
# The history browser: Arvid and Brana chat, then Arvid opens the chat history from the
# window's menu; the last week's conversation is listed and read below the list.
#
#   tools/screenshots/history.sh en|ko [build folder]   -> /tmp/orb-history-<lang>/out/*.png
#
# Needs what desk.sh needs; uses display :7 and ports 18080-18083.
NAME=history
. "$(dirname "$0")/stage.sh" "${1:-}" "${2:-}" 1000
login b brana; BM=$W
login a arvid; AM=$W
xdotool windowmove $BM 900 30; xdotool windowmove $AM 20 30; sleep 0.5
# Arvid writes to Brana (row 2 of the open Management folder).
xdotool mousemove 130 233 click --repeat 2 1; sleep 2.5
CW=$(xdotool getactivewindow)
paste "$P1"; xdotool key Return; sleep 1
xdotool windowminimize $CW; sleep 0.5
# The chat-history button at the end of the groupware tool bar.
xdotool windowactivate --sync $AM; sleep 0.3
xdotool mousemove 256 660 click 1; sleep 3
HW=$(xdotool getactivewindow); xdotool windowmove $HW 400 40; sleep 0.8
# The first conversation of the list, read below it.
eval "$(xdotool getwindowgeometry --shell $HW)"
xdotool mousemove $((X + 200)) $((Y + 200)) click 1; sleep 0.3; xdotool key Home; sleep 2
shot history-$TAG
