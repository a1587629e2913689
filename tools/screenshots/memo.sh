#!/usr/bin/env bash
# The memo screenshots of docs/screenshots: Arvid writes a memo with three attachments
# to Brana and Corin from the organization tree, Brana reads it.
#
#   tools/screenshots/memo.sh en|ko [build folder]   -> /tmp/orb-memo-<lang>/out/*.png
#
# Needs what desk.sh needs; uses display :7 and ports 18080-18083.
set -u
TAG=${1:?usage: memo.sh en|ko [build folder]}
case $TAG in en) LOC=en_US.UTF-8;; ko) LOC=ko_KR.UTF-8;; *) echo "memo.sh: en or ko" >&2; exit 2;; esac
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
B=$(cd "${2:-$ROOT/build}" && pwd)/bin; S=/tmp/orb-memo-$TAG
. "$(dirname "$0")/lines-$TAG.sh"
cleanup() { pkill -f "$B/orbelintalk" ; pkill -f "xclip -selection clipboard"; kill $XV $WM $PANEL 2>/dev/null; }
trap cleanup EXIT
rm -rf $S; mkdir -p $S/out $S/a $S/b $S/files; chmod 700 $S/a $S/b
head -c 180000 /dev/urandom > "$S/files/$F1"; printf '%s\n' "$M2" > "$S/files/$F2"
head -c 96000000 /dev/urandom > "$S/files/$F3" # large enough to see the upload panel
export DISPLAY=:7
Xvfb :7 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & XV=$!
sleep 1; openbox >/dev/null 2>&1 & WM=$!; sleep 0.5; tint2 >/dev/null 2>&1 & PANEL=$!; sleep 1
$B/orbelintalk-devserver --company $ROOT/data/company/sample.xml --photos $ROOT/data/company/photos \
    --db $S/db --files $S/server-files --host 127.0.0.1 --web-port 18080 --port 18081 --tls-port 18082 \
    --control-port 18083 >>$S/server.log 2>&1 &
sleep 1.5
run() { (cd $S/$1 && HOME=$S/$1 LANG=$LOC LC_ALL=$LOC LANGUAGE= XDG_RUNTIME_DIR=$S/$1 setsid $B/orbelintalk "${@:2}" >>$S/$1.log 2>&1 &); }
login() { # dir id -> main window in W
  run $1 -host:127.0.0.1:18080; sleep 3
  P=$(pgrep -n -f "orbelintalk -host"); W=$(xdotool search --sync --onlyvisible --pid $P | head -1)
  xdotool windowactivate --sync $W; sleep 0.4
  xdotool type --delay 25 "$2"; xdotool key Tab; xdotool type --delay 25 "orbelin$2"; xdotool key Return; sleep 4; }
shot() { sleep 0.8; import -window root $S/out/$1.png; }
paste() { printf '%s' "$1" | xclip -selection clipboard -t UTF8_STRING; sleep 0.2; xdotool key ctrl+v; sleep 0.3; }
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
