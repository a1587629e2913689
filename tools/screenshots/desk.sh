#!/usr/bin/env bash
# The desk screenshots of docs/screenshots, taken as a newcomer sees the program: two
# colleagues of the sample company on one X display with a window manager and a panel,
# a chat, the desk with one of them, a server outage, the lock.
#
#   tools/screenshots/desk.sh en|ko [build folder]   -> /tmp/orb-desk-<lang>/out/*.png
#
# Needs the built program and server, and (not installed by scripts/setup):
#   apt-get install openbox tint2 xdotool imagemagick xclip
# Uses display :7 and ports 18080-18083; stops what it started when done.
set -u
TAG=${1:?usage: desk.sh en|ko [build folder]}
case $TAG in en) LOC=en_US.UTF-8;; ko) LOC=ko_KR.UTF-8;; *) echo "desk.sh: en or ko" >&2; exit 2;; esac
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
B=$(cd "${2:-$ROOT/build}" && pwd)/bin; S=/tmp/orb-desk-$TAG
. "$(dirname "$0")/lines-$TAG.sh"
cleanup() { pkill -f "$B/orbelintalk" ; pkill -f "xclip -selection clipboard"; kill $XV $WM $PANEL 2>/dev/null; }
trap cleanup EXIT
rm -rf $S; mkdir -p $S/out $S/a $S/b; chmod 700 $S/a $S/b
export DISPLAY=:7
Xvfb :7 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & XV=$!
sleep 1; openbox >/dev/null 2>&1 & WM=$!; sleep 0.5; tint2 >/dev/null 2>&1 & PANEL=$!; sleep 1
server() {
  $B/orbelintalk-devserver --company $ROOT/data/company/sample.xml --photos $ROOT/data/company/photos \
    --db $S/db --host 127.0.0.1 --web-port 18080 --port 18081 --tls-port 18082 --control-port 18083 >>$S/server.log 2>&1 &
  SRV=$!; sleep 1.5; }
run() { (cd $S/$1 && HOME=$S/$1 LANG=$LOC LC_ALL=$LOC LANGUAGE= XDG_RUNTIME_DIR=$S/$1 setsid $B/orbelintalk "${@:2}" >>$S/$1.log 2>&1 &); }
win() { for w in $(xdotool search --onlyvisible --pid $1 2>/dev/null); do
          [ "$(xdotool getwindowname $w)" != "orbelintalk" ] && echo $w; done | head -1; }
shot() { sleep 0.8; import -window root $S/out/$1.png; }
say() { xdotool windowactivate --sync $1; sleep 0.4; printf '%s' "$2" | xclip -selection clipboard -t UTF8_STRING; sleep 0.2; xdotool key ctrl+v; sleep 0.3; xdotool key Return; sleep 1.5; }
other() { for w in $(xdotool search --onlyvisible --pid $1 2>/dev/null); do
          [ "$w" != "$2" ] && [ "$(xdotool getwindowname $w)" != "orbelintalk" ] && echo $w; done | head -1; }
login() { # dir id -> pid in P
  run $1 -host:127.0.0.1:18080; sleep 3
  P=$(pgrep -n -f "orbelintalk -host"); W=$(xdotool search --sync --onlyvisible --pid $P | head -1)
  xdotool windowactivate --sync $W; sleep 0.4
  xdotool type --delay 25 "$2"; xdotool key Tab; xdotool type --delay 25 "orbelin$2"; xdotool key Return; sleep 4; }
server
login b brana; BP=$P
login a arvid; AP=$P
BM=$(win $BP); AM=$(win $AP)
xdotool windowmove $BM 20 30; xdotool windowmove $AM 900 30
shot step-main
run b "orbelintalk://127.0.0.1:18080|brana|chat|arvid"; sleep 3
BC=$(other $BP $BM); xdotool windowmove $BC 430 30
say $BC "$L1"; sleep 1
AC=$(other $AP $AM); xdotool windowmove $AC 860 30
say $AC "$L2"; say $BC "$L3"
shot chat
# One person's desk from here: Arvid signs off.
xdotool windowactivate --sync $AM; kill $AP; sleep 2
xdotool windowactivate --sync $BM; sleep 0.5
shot main-pane
# The server goes away.
kill $SRV; sleep 3
shot connection-lost
server; sleep 8
shot reconnected
# Locked: the tray menu's Lock.
xdotool mousemove 1128 785 click 3; sleep 1; shot tray-menu
xdotool mousemove 1170 712 click 1; sleep 1.5; xdotool mousemove 640 300; shot locked-desk
# Back: a click on the tray icon asks for the password (the panel's tray is at its
# right end, the clock beside it).
xdotool mousemove 1128 785 click 1; sleep 1.5; xdotool mousemove 640 300; shot locked
xdotool type --delay 25 "orbelinbrana"; xdotool key Return; sleep 2; shot unlocked
kill $SRV
echo "screenshots in $S/out"
