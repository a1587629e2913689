# Sourced by memo.sh and files.sh after they set NAME: one display with a window manager
# and a panel, the reference server with its stored files, Arvid's (a) and Brana's (b)
# folders, the helpers both scripts drive the programs with, and the three files
# ($F1..$F3 of lines-<lang>.sh) in $S/files; $3 (optional) is the size of the third.
set -u
TAG=${1:?usage: $NAME.sh en|ko [build folder]}
case $TAG in en) LOC=en_US.UTF-8;; ko) LOC=ko_KR.UTF-8;; *) echo "$NAME.sh: en or ko" >&2; exit 2;; esac
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
B=$(cd "${2:-$ROOT/build}" && pwd)/bin; S=/tmp/orb-$NAME-$TAG
. "$(dirname "$0")/lines-$TAG.sh"
cleanup() { pkill -f "$B/orbelintalk" ; pkill -f "xclip -selection clipboard"; kill $XV $WM $PANEL 2>/dev/null; }
trap cleanup EXIT
rm -rf $S; mkdir -p $S/out $S/a $S/b $S/files; chmod 700 $S/a $S/b
head -c 180000 /dev/urandom > "$S/files/$F1"; printf '%s\n' "$M2" > "$S/files/$F2"
head -c ${3:-96000000} /dev/urandom > "$S/files/$F3" # large enough to see it move
export DISPLAY=:7
Xvfb :7 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & XV=$!
sleep 1; openbox >/dev/null 2>&1 & WM=$!; sleep 0.5; tint2 >/dev/null 2>&1 & PANEL=$!; sleep 1
$B/orbelintalk-devserver --company $ROOT/data/company/sample.xml --photos $ROOT/data/company/photos \
    --db $S/db --files $S/server-files --host 127.0.0.1 --web-port 18080 --port 18081 --tls-port 18082 \
    --control-port 18083 >>$S/server.log 2>&1 &
sleep 1.5
run() { (cd $S/$1 && HOME=$S/$1 LANG=$LOC LC_ALL=$LOC LANGUAGE= XDG_RUNTIME_DIR=$S/$1 setsid $B/orbelintalk "${@:2}" >>$S/$1.log 2>&1 &); }
login() { # dir id -> main window in W, process in P
  run $1 -host:127.0.0.1:18080; sleep 3
  P=$(pgrep -n -f "orbelintalk -host"); W=$(xdotool search --sync --onlyvisible --pid $P | head -1)
  xdotool windowactivate --sync $W; sleep 0.4
  xdotool type --delay 25 "$2"; xdotool key Tab; xdotool type --delay 25 "orbelin$2"; xdotool key Return; sleep 4; }
shot() { sleep 0.8; import -window root $S/out/$1.png; }
paste() { printf '%s' "$1" | xclip -selection clipboard -t UTF8_STRING; sleep 0.2; xdotool key ctrl+v; sleep 0.3; }
