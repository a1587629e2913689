#!/usr/bin/env bash
# A chat notice and a groupware notice on the desk: Arvid writes to Brana while her
# room is not in front, then the server announces a calendar item to her.
#
#   tools/screenshots/notice.sh [build folder]   -> /tmp/orb-notice/out/*.png
#
# Needs what desk.sh needs; uses display :7 and ports 18080-18083.
set -u
LOC=en_US.UTF-8
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
B=$(cd "${1:-$ROOT/build}" && pwd)/bin; S=/tmp/orb-notice
rm -rf $S; mkdir -p $S/out $S/a $S/b; chmod 700 $S/a $S/b
export DISPLAY=:7
Xvfb :7 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & XV=$!
sleep 1; openbox >/dev/null 2>&1 & WM=$!; sleep 0.5; tint2 >/dev/null 2>&1 & PANEL=$!; sleep 1
$B/orbelintalk-devserver --company $ROOT/data/company/sample.xml --photos $ROOT/data/company/photos \
    --db $S/db --host 127.0.0.1 --web-port 18080 --port 18081 --tls-port 18082 --control-port 18083 >>$S/server.log 2>&1 &
SRV=$!; sleep 1.5
run() { (cd $S/$1 && HOME=$S/$1 LANG=$LOC LC_ALL=$LOC XDG_RUNTIME_DIR=$S/$1 setsid $B/orbelintalk "${@:2}" >>$S/$1.log 2>&1 &); }
login() { run $1 -host:127.0.0.1:18080; sleep 3
  P=$(pgrep -n -f "orbelintalk -host"); W=$(xdotool search --sync --onlyvisible --pid $P | head -1)
  xdotool windowactivate --sync $W; sleep 0.4
  xdotool type --delay 25 "$2"; xdotool key Tab; xdotool type --delay 25 "orbelin$2"; xdotool key Return; sleep 4; }
login b brana; BP=$P
login a arvid; AP=$P
for w in $(xdotool search --onlyvisible --pid $BP); do xdotool windowmove $w 20 30; break; done
for w in $(xdotool search --onlyvisible --pid $AP); do xdotool windowminimize $w; break; done
sleep 1
# Arvid writes to Brana; her room has no window in front.
run a "orbelintalk://127.0.0.1:18080|arvid|chat|brana"; sleep 3
AC=$(xdotool getactivewindow); printf '%s' "Do you have five minutes for the budget?" | xclip -selection clipboard -t UTF8_STRING
xdotool windowactivate --sync $AC; xdotool key ctrl+v; sleep 0.3; xdotool key Return; sleep 0.6
xdotool windowminimize $AC
sleep 0.6; import -window root $S/out/chat-notice.png
TOKEN=$(sed -n 's/^control .* token \(.*\)$/\1/p' $S/server.log | head -1)
sleep 6
printf 'TOKEN %s\nNOTICE U002 9 Quarterly planning review at 15:00\nQUIT\n' "$TOKEN" | timeout 5 python3 -c "
import socket,sys
s=socket.create_connection(('127.0.0.1',18083)); s.sendall(sys.stdin.read().encode()); s.settimeout(2)
try:
  print(s.recv(4096).decode())
except Exception as e: print(e)"
sleep 0.8; import -window root $S/out/doc-notice.png
sleep 1
pkill -f "$B/orbelintalk"; kill $XV $WM $PANEL 2>/dev/null; pkill -f "xclip -selection"
