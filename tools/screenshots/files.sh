#!/usr/bin/env bash
# The file screenshots of docs/screenshots: Arvid sends Brana two files from a chat
# window; she sees the offers, receives one and watches it arrive.
#
#   tools/screenshots/files.sh en|ko [build folder]   -> /tmp/orb-files-<lang>/out/*.png
#
# Needs what desk.sh needs; uses display :7 and ports 18080-18083.
NAME=files
. "$(dirname "$0")/stage.sh" "${1:-}" "${2:-}" 700000000
login b brana; BM=$W; BP=$P
login a arvid; AM=$W; AP=$P
xdotool windowmove $AM 20 30; xdotool windowmove $BM 900 30; sleep 0.5
# Brana (row 2 of the open Management folder): a double click opens the chat.
xdotool mousemove 130 233 click --repeat 2 1; sleep 2.5
CW=$(xdotool getactivewindow); xdotool windowmove $CW 400 40; sleep 0.8
# The FILE button opens the file dialog: a folder, then two names.
xdotool mousemove 423 532 click 1; sleep 1.5
xdotool type --delay 10 "$S/files/"; xdotool key Return; sleep 0.8
paste "\"$F1\" \"$F3\""; xdotool key Return; sleep 0.4
shot files-send-$TAG
# Brana's chat window came up on her desk: beside his. The files are offered as soon
# as the server takes them; she can receive one while it is still arriving.
BW=$(xdotool getactivewindow); xdotool windowmove $BW 860 40; sleep 10
shot files-offer-$TAG
# She receives the large one and watches it arrive.
xdotool mousemove 925 438 click 1; sleep 0.6
import -window root $S/out/files-receive-$TAG.png
sleep 8; shot files-done-$TAG
ls -l $S/b/Documents/Messenger/"Received File"/
