#!/usr/bin/env bash
# The screen-picture screenshots of docs/screenshots: Arvid frames part of his screen
# from a chat with Brana and shares it; her capture window comes up with the picture,
# both draw on it and each sees the other's strokes.
#
#   tools/screenshots/pictures.sh en|ko [build folder]   -> /tmp/orb-pictures-<lang>/out/*.png
#
# Needs what desk.sh needs; uses display :7 and ports 18080-18083.
NAME=pictures
. "$(dirname "$0")/stage.sh" "${1:-}" "${2:-}" 1000
login b brana; BM=$W; BP=$P
login a arvid; AM=$W; AP=$P
xdotool windowmove $AM 20 30; xdotool windowmove $BM 900 30; sleep 0.5
# Arvid opens the chat with Brana (row 2 of the open Management folder) and writes.
xdotool mousemove 130 233 click --repeat 2 1; sleep 2.5
CW=$(xdotool getactivewindow); xdotool windowmove $CW 440 40; sleep 0.8
paste "$P1"; xdotool key Return; sleep 1
# Brana opens the same room from her chart (Arvid, row 1).
xdotool mousemove 1010 213 click --repeat 2 1; sleep 2.5
BW=$(xdotool getactivewindow); xdotool windowmove $BW 880 40; sleep 0.8
# The CAPTURE button of Arvid's chat window opens his capture window beside it.
xdotool mousemove 556 532 click 1; sleep 1.5
AC=$(xdotool getactivewindow); eval "$(xdotool getwindowgeometry --shell $AC)"
shot pictures-capture-$TAG
# Its Capture button opens the see-through frame; he puts it over his chart and takes it.
xdotool mousemove $((X + 44)) 35 click 1; sleep 1.5
FR=$(for w in $(xdotool search --onlyvisible --pid $AP); do eval "$(xdotool getwindowgeometry --shell $w)"
  [ "$WIDTH" = 400 ] && [ "$HEIGHT" = 300 ] && echo $w; done | head -1)
xdotool windowmove $FR 25 62; sleep 1
shot pictures-frame-$TAG
xdotool mousemove 70 80 click 1; sleep 3
# Both capture windows side by side; each draws on the picture.
BC=$(for w in $(xdotool search --onlyvisible --pid $BP); do
  [[ "$(xdotool getwindowname $w)" == "$CAPTITLE"* ]] && echo $w; done | tail -1)
xdotool windowmove $AC 0 40; xdotool windowsize $AC 635 520
xdotool windowmove $BC 645 40; xdotool windowsize $BC 635 520; sleep 1
stroke() { xdotool mousemove $1 $2 mousedown 1; shift 2
  while (($#)); do xdotool mousemove $1 $2; sleep 0.03; shift 2; done; xdotool mouseup 1; sleep 0.5; }
# Brana rings a name in her window; Arvid underlines another in his.
stroke 760 190  800 176  850 178  878 192  866 210  820 216  772 210  758 196
stroke 40 262  90 264  140 263  190 262
sleep 1.5
shot pictures-drawn-$TAG
