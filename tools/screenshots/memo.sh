#!/usr/bin/env bash
# The memo screenshots of docs/screenshots: Arvid writes a memo with three attachments
# to Brana and Corin from the organization tree, Brana reads it.
#
#   tools/screenshots/memo.sh en|ko [build folder]   -> /tmp/orb-memo-<lang>/out/*.png
#
# Needs what desk.sh needs; uses display :7 and ports 18080-18083.
NAME=memo
. "$(dirname "$0")/stage.sh" "$@"
login b brana; BM=$W; BP=$P
login a arvid; AM=$W
xdotool windowmove $AM 20 30; xdotool windowmove $BM 900 30; sleep 0.5
# Brana and Corin (rows 2 and 3 of the open Management folder), then Ctrl+W.
xdotool mousemove 130 233 click 1; sleep 0.3
xdotool mousemove 130 258 keydown ctrl click 1 keyup ctrl; sleep 0.3; xdotool key ctrl+w; sleep 2
WW=$(xdotool getactivewindow); xdotool windowmove $WW 420 110; sleep 0.5
xdotool mousemove --window $WW 220 219 click 1; sleep 0.3; paste "$M1"
# The attachment button opens the file dialog: a folder, then three names.
xdotool mousemove --window $WW $AX 384 click 1; sleep 1.5
xdotool type --delay 10 "$S/files/"; xdotool key Return; sleep 0.8
paste "\"$F1\" \"$F2\" \"$F3\""; xdotool key Return; sleep 1.5
shot memo-write-$TAG
xdotool key ctrl+s; sleep 0.2; import -window root $S/out/memo-upload-$TAG.png
sleep 6
# Brana's reading window came up on her desk.
RW=$(xdotool getactivewindow); xdotool windowmove $RW 430 120; sleep 0.5
shot memo-read-$TAG
# She saves the large attachment into a folder of hers: the panel shows the download.
mkdir -p $S/b/saved; xdotool mousemove --window $RW 210 132 click --repeat 2 1
for i in $(seq 50); do [ "$(xdotool getactivewindow)" != "$RW" ] && break; sleep 0.2; done; sleep 1.5
xdotool windowfocus --sync $(xdotool getactivewindow); xdotool key ctrl+a; paste "$S/b/saved"; xdotool key Return
sleep 0.3; import -window root $S/out/memo-download-$TAG.png
sleep 5; ls -l $S/b/saved
echo "screenshots in $S/out"
