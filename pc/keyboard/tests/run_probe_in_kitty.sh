#!/usr/bin/env bash
# run_probe_in_kitty.sh PROBE [XDOTOOL-ARGS ...] - types keys into the key
# probe running in kitty on a private X server and prints what the probe
# showed (its whole screen and scrollback).
#   Each argument after PROBE is one xdotool command line, word-split:
#   "key a", "keydown 50", "keyup 50", "key ctrl+Left", or "sleep 0.3".
#   Modifier and keypad keys go by keycode (xdotool presses the left key
#   for a right modifier's name, and adds Shift to keypad names).
# Exit status 77 when kitty, Xvfb or xdotool cannot run here.
set -u
probe=$1
shift
for tool in kitty Xvfb xdotool setxkbmap; do
  command -v "$tool" >/dev/null 2>&1 || { echo "cannot run kitty here: $tool is missing" >&2; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=""
kitty_pid=""
cleanup() {
  [ -n "$kitty_pid" ] && kill "$kitty_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# -noreset: without it Xvfb resets when setxkbmap disconnects, and the
# keymap is lost.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "cannot run kitty here: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 77; }
export DISPLAY=":$(head -n1 "$work/display")"
setxkbmap -rules evdev -model pc105 -layout us || { echo "cannot run kitty here: no keymap" >&2; exit 77; }

cat >"$work/kitty.conf" <<CONF
remember_window_size no
initial_window_width 80c
initial_window_height 25c
allow_remote_control yes
clear_all_shortcuts yes
enable_audio_bell no
scrollback_lines 2000
CONF
socket="unix:$work/kitty.sock"
# The probe starts a moment late: a modifier tapped before it starts takes
# the first-event quirk of a freshly loaded keymap.
kitty --config "$work/kitty.conf" --listen-on "$socket" \
  sh -c "sleep 1; exec '$probe' --events --seconds 60" >"$work/kitty.log" 2>&1 &
kitty_pid=$!

screen() { kitty @ --to "$socket" get-text --extent all 2>/dev/null; }
window=""
for _ in $(seq 100); do
  window=$(xdotool search --class kitty 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "cannot run kitty here: no kitty window" >&2; cat "$work/kitty.log" >&2; exit 77; }
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool mousemove --window "$window" 10 10 2>/dev/null
xdotool key 37  # left Ctrl tapped before the probe runs
for _ in $(seq 100); do screen | grep -q "probe ready" && break; sleep 0.1; done
screen | grep -q "probe ready" || { echo "cannot run kitty here: the probe did not start" >&2; cat "$work/kitty.log" >&2; exit 77; }
for _ in $(seq 30); do screen | grep -q "^mode " && break; sleep 0.1; done

for action in "$@"; do
  # shellcheck disable=SC2086
  case "$action" in
    sleep*) sleep ${action#sleep } ;;
    *) xdotool $action; sleep 0.15 ;;
  esac
done
# Wait until the probe has shown everything: the screen stops changing.
last=""
for _ in $(seq 25); do
  sleep 0.3
  now=$(screen)
  [ "$now" = "$last" ] && break
  last=$now
done
printf '%s\n' "$last"
