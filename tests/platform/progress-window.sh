#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# The progress window under Wine on a display of its own (Xvfb), through
# ProgressProbe.exe: a screenshot with the title, an entry name and a bar
# half full (OUTDIR/progress-window.png, and one at 144 dots per inch),
# the bar's pixels, the window's size at both DPIs, the relay trace of
# its making and destruction, no window for work under half a second,
# each way to cancel (Esc, a click on Cancel, a posted WM_CLOSE), and the
# missing-volume box answering Retry to Enter and Cancel to Esc.
#
# Usage: progress-window.sh PROBE OUTDIR. The prefix is OUTDIR/wineprefix,
# made once: a prefix whose desktop has a display is no use to the tests
# that run without one.
set -u
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../wine/wine-run
probe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mkdir -p "$2"
out=$(cd "$2" && pwd)
rm -f "$out"/*.png "$out"/*.out "$out"/*.trace

export WINEPREFIX=$out/wineprefix WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
"$here/../wine/wine-prefix" "$WINEPREFIX" >/dev/null 2>&1 || { echo "no Wine prefix" >&2; exit 125; }
# Wine draws the caption and frame itself: Xvfb has no window manager.
WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
WINEDEBUG=-all wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
# Those ran without a display: their desktop goes before the probes start one.
WINEDEBUG=-all wineserver -w

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$out/display.txt" >"$out/xvfb.log" 2>&1 &
xvfb=$!
finish() {
  WINEDEBUG=-all wineserver -k 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
}
trap finish EXIT
for _ in $(seq 100); do [ -s "$out/display.txt" ] && break; sleep 0.1; done
[ -s "$out/display.txt" ] || { echo "Xvfb did not start" >&2; exit 125; }
export DISPLAY=:$(head -n 1 "$out/display.txt")

passed=0 failed=0
check() { # description, then a command that must succeed
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $what"
  else failed=$((failed + 1)); echo "FAILED: $what"; fi
}

# Starts the probe: NAME MODE TITLE ENTRY [MESSAGE]; its lines go to
# NAME.out, the relay trace to NAME.trace.
start() {
  local name=$1; shift
  WINE_RUN_KEEP_DISPLAY=1 WINEDEBUG=+relay "$wine_run" "$probe" "$@" >"$out/$name.out" 2>"$out/$name.trace" &
  probe_pid=$!
}
# Waits (30 s at most) for a line of NAME.out that starts with WORD.
seen() { grep -q "^$2" "$out/$1.out"; }
wait_for() {
  for _ in $(seq 300); do seen "$1" "$2" && return 0; kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.1; done
  seen "$1" "$2"
}
# The probe ends by itself within 15 s, or is ended.
wait_end() {
  for _ in $(seq 150); do kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$probe_pid" 2>/dev/null
  wait "$probe_pid" 2>/dev/null
}
field() { sed -n "s/^$2 //p" "$out/$1.out" | head -n 1 | cut -d' ' -f"$3"; }
# The X window with that exact title and the highest id (the newest).
x_window() { xdotool search --name "^$1\$" 2>/dev/null | sort -n | tail -n 1; }
key_to() { timeout 10 xdotool windowfocus --sync "$(x_window "$1")" key "$2" >/dev/null 2>&1; }

# The relay trace: the progress window made (class and title) and then
# destroyed by its handle.
made() { grep -q "Call user32.CreateWindowExW(.*L\"SfxStubProgress\",[0-9a-f]* L\"$2\"" "$out/$1.trace"; }
destroyed() {
  awk '/Call user32.CreateWindowExW\(.*L"SfxStubProgress"/ { split($0, a, ":"); thread = a[1]; next }
       thread != "" && handle == "" && index($0, thread ":Ret  user32.CreateWindowExW()") == 1 {
         sub(/.*retval=/, ""); handle = substr($0, 1, 8); next }
       handle != "" && index($0, "Call user32.DestroyWindow(" handle ")") { found = 1 }
       END { exit !found }' "$out/$1.trace"
}
relay_on() { grep -q 'RelayInclude.*user32.CreateWindowExW' "$out/$1.trace"; }

# The screenshot of the window named in NAME.out, into FILE.
shoot() {
  local left top right bottom
  read -r left top right bottom <<<"$(sed -n 's/^shown //p' "$out/$1.out")"
  sleep 0.5
  import -window root "$out/screen.png" &&
    convert "$out/screen.png" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
      -define png:exclude-chunks=date,time "$2"
  rm -f "$out/screen.png"
}

# The bar's row (the one with the most fill-coloured pixels): fill and
# empty pixels there, the row, and the text-coloured pixels in the 30
# rows above it, where the entry's line is.
bar_pixels() {
  convert "$1" txt:- | awk -v fill="$2" -v empty="$3" -v ink="$4" '
    NR > 1 { split($1, xy, "[,:]"); y = xy[2]; c = tolower($3); sub(/^#/, "", c); c = substr(c, 1, 6)
             if (c == fill) f[y]++; else if (c == empty) e[y]++; else if (c == ink) k[y]++ }
    END { best = -1; for (y in f) if (best < 0 || f[y] > f[best]) best = y
          top = best; while ((top - 1) in f && f[top - 1] > f[best] / 2) top--
          for (y = top - 30; y < top; y++) text += k[y]
          printf "%d %d %d %d\n", f[best], e[best], best, text }'
}
bar_half_full() {
  local fill empty row text
  read -r fill empty row text <<<"$(bar_pixels "$1" "$(field "$2" colours 1)" "$(field "$2" colours 2)" "$(field "$2" colours 3)")"
  echo "  bar row $row: $fill filled, $empty empty; $text text pixels above it"
  [ "$fill" -ge 100 ] && [ $((fill * 100 / (fill + empty))) -ge 45 ] && [ $((fill * 100 / (fill + empty))) -le 55 ] &&
    [ "$text" -ge 40 ]
}

# 1. Work under half a second shows nothing.
start quick quick "Quick Setup" "a.txt"
wait_end
check "no window for work under half a second" eval 'relay_on quick && ! grep -q SfxStubProgress "$out/quick.trace"'

# 2. The window: screenshot, pixels, Esc.
title="Example Setup"
start show show "$title" 'docs\manual\Getting started.pdf'
check "the window shows" wait_for show dpi
check "the window is made with its title" made show "$title"
shoot show "$out/progress-window.png"
check "the screenshot shows a bar half full under a line of text" bar_half_full "$out/progress-window.png" show
key_to "$title" Escape
check "Esc cancels" wait_for show cancelled
wait_end
check "the window is destroyed" destroyed show
width96=$(( $(field show shown 3) - $(field show shown 1) ))
button96=$(( $(field show button 3) - $(field show button 1) ))

# 3. A click on Cancel.
start click show "Click Setup" "data.bin"
if wait_for click button; then
  x=$(( ($(field click button 1) + $(field click button 3)) / 2 ))
  y=$(( ($(field click button 2) + $(field click button 4)) / 2 ))
  timeout 10 xdotool mousemove --sync "$x" "$y" click 1 >/dev/null 2>&1
fi
check "a click on Cancel cancels" wait_for click cancelled
wait_end

# 4. WM_CLOSE, as the close box or another program sends it.
start close close "Close Setup" "data.bin"
check "WM_CLOSE cancels" wait_for close cancelled
wait_end
check "the window is destroyed after WM_CLOSE" destroyed close

# 5. The missing-volume box: Enter is Retry, Esc is Cancel; owned by the window.
message='D:\setup.z02 is missing. Put it beside D:\setup.exe and choose Retry.'
start retry ask "Volume Setup" "data.bin" "$message"
wait_for retry asking && sleep 1 && key_to "Volume Setup" Return
check "Enter in the missing-volume box is Retry" wait_for retry retry
wait_end
check "the box is the warning box with Retry and Cancel" \
  grep -q "Call user32.MessageBoxW([0-9a-f]*,[0-9a-f]* L\"D:\\\\\\\\setup.z02 is missing.*L\"Volume Setup\",00000035)" "$out/retry.trace"
start cancel ask "Volume Setup" "data.bin" "$message"
wait_for cancel asking && sleep 1 && key_to "Volume Setup" Escape
check "Esc in the missing-volume box is Cancel" wait_for cancel cancel
wait_end

# 6. At 144 dots per inch the window is half as large again.
WINEDEBUG=-all wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
start dpi show "$title" 'docs\manual\Getting started.pdf'
if check "the window shows at 144 dpi" wait_for dpi dpi; then
  shoot dpi "$out/progress-window-144dpi.png"
  width144=$(( $(field dpi shown 3) - $(field dpi shown 1) ))
  button144=$(( $(field dpi button 3) - $(field dpi button 1) ))
  echo "  width $width96 -> $width144, button $button96 -> $button144 at $(field dpi dpi 1) dpi"
  check "the window and its button scale with the DPI" \
    eval '[ "$(field dpi dpi 1)" = 144 ] && [ $((button96 * 3)) = $((button144 * 2)) ] && [ $((width144 * 100 / width96)) -ge 145 ]'
  check "the bar is half full at 144 dpi" bar_half_full "$out/progress-window-144dpi.png" dpi
fi
key_to "$title" Escape
wait_end
WINEDEBUG=-all wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
