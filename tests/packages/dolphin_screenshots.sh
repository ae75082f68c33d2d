#!/usr/bin/env bash
# Takes docs/dolphin-thumbnails.png and docs/dolphin-service-menu.png: Dolphin on a private X
# display showing made-up reliefs through the KIO plugin of build tree BUILD, then the context
# menu of one of them with "Convert Previews with Ombrix".
# Usage: tests/packages/dolphin_screenshots.sh [BUILD]   (needs dolphin, kio-extras, xvfb,
# xdotool, x11-apps, x11-utils and dbus; the build made with libkf5kio-dev)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
docs=$PWD/docs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
update-mime-database "$work/prefix/share/mime"
mkdir -p "$work/reliefs" "$work/home/.config"
python3 - "$work/reliefs" <<'PY'
import math, sys
def save(name, height):
    block = bytes(max(0, min(254, int(height(r, c)))) for r in range(120) for c in range(120))
    with open(f"{sys.argv[1]}/{name}.rlf", "wb") as relief:
        relief.write(bytes(512) + block + b"tail")
save("rose", lambda r, c: 128 + 110 * math.cos(5 * math.atan2(r - 60, c - 60))
     * max(0, 1 - math.hypot(r - 60, c - 60) / 60))
save("dome", lambda r, c: 250 - 3.5 * math.hypot(r - 60, c - 60))
save("ripples", lambda r, c: 128 + 120 * math.sin(math.hypot(r - 60, c - 60) / 4))
save("wedge", lambda r, c: 2 * c if r > c else 254 - r)
save("lattice", lambda r, c: 60 + 90 * (abs(math.sin(r / 8)) + abs(math.sin(c / 8))))
save("shell", lambda r, c: 128 + 120 * math.sin(math.hypot(r - 60, c - 60) / 3
                                                + math.atan2(r - 60, c - 60)))
PY
printf '[PreviewSettings]\nPlugins=ombrixthumbnail,imagethumbnail\n' >"$work/home/.config/kdeglobals"
printf '[General]\nGlobalViewProps=true\nShowFullPath=true\n[MainWindow]\nMenuBar=Disabled\n' \
  >"$work/home/.config/dolphinrc"

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_DIRS=$work/prefix/share:/usr/share PATH=$work/prefix/bin:$PATH
export QT_PLUGIN_PATH=$work/prefix/lib/qt5/plugins QT_QPA_PLATFORM=xcb
Xvfb -displayfd 3 -screen 0 1000x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

cp tests/packages/screenshot.py "$work/"
cat >"$work/with_menu.py" <<'PY'
"""The screen with the open menu laid over it: a picture of the screen leaves such windows black."""
import re, subprocess, sys
import screenshot
width, height, rows = screenshot.screen(None)
rows = [bytearray(row) for row in rows]
tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
for window in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    if "IsViewable" not in info or "Override Redirect State: yes" not in info:
        continue
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    menu_width, menu_height, menu_rows = screenshot.screen(window)
    if menu_width < 50 or menu_height < 50:
        continue
    for row in range(min(menu_height, height - y)):
        rows[y + row][3 * x:3 * (x + menu_width)] = menu_rows[row][:3 * min(menu_width, width - x)]
screenshot.write_png(sys.argv[1], width, height, rows)
PY

# KIO's worker draws the thumbnails in the background and the menu opens when it opens: there is
# nothing to wait on but time.
dbus-run-session -- bash -s "$work" "$docs" <<'SESSION'
work=$1 docs=$2
dolphin --new-window "$work/reliefs" >/dev/null 2>&1 &
sleep 12
window=$(xdotool search --class dolphin | tail -1)
xdotool windowsize "$window" 1000 600
xdotool windowmove "$window" 0 0
sleep 4
python3 "$work/screenshot.py" "$docs/dolphin-thumbnails.png"
xdotool mousemove 324 145 click 1
sleep 1
xdotool click 3
sleep 8
python3 "$work/with_menu.py" "$docs/dolphin-service-menu.png"
kill %1
SESSION
ls -l "$docs"/dolphin-thumbnails.png "$docs"/dolphin-service-menu.png
