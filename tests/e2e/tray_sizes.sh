#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The notification-area icon at the size its tray gives it: i3bar makes each icon
# a square as high as the bar leaves room for. A 16-px slot shows the image itself;
# a 48-px slot (the bar made higher, i3 reloaded) shows a 48 x 48 picture made by
# the filter, not a 3 x 3 block copy, that comes back to the 16-px picture when
# shrunk.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
for need in i3 i3-msg i3bar; do
  command -v "$need" >/dev/null || { echo "skipped: no $need (scripts/deps e2e-desktops)"; exit 77; }
done

e2e_begin "$XPROBE"
e2e_start_x
# i3 keeps its IPC socket in the runtime directory: one of our own.
export XDG_RUNTIME_DIR=$E2E_TMP
# i3_config HEIGHT: a bar of HEIGHT px along the bottom; its tray icons are 4 px less.
i3_config() {
  printf '# i3 config file (v4)\nfont pango:DejaVu Sans 8\nbar {\n  position bottom\n  height %s\n  tray_padding 2\n}\n' \
    "$1" >"$E2E_TMP/i3.conf"
}
i3_config 20
e2e_spawn E2E_WM_PID i3 i3 -c "$E2E_TMP/i3.conf"
xp wait-wm 15000 || e2e_die "i3 did not manage windows (see $E2E_OUT/i3.log)"
xp wait-tray 15000 || e2e_die "i3bar did not take the tray (see $E2E_OUT/i3.log)"
e2e_start_program

# icon_of_size SIDE: waits until the one docked icon is SIDE x SIDE (a bar that
# restarts docks it anew); sets ICON_*.
icon_of_size() {
  local end=$((SECONDS + 10))
  until e2e_tray_icon && ((ICON_W == $1 && ICON_H == $1)); do
    ((SECONDS < end)) || { echo "the icon is ${ICON_W}x$ICON_H, not $1x$1"; return 1; }
    sleep 0.2
  done
}

# grab_frames DIR: the icon's distinct pictures (five frames, 150 ms each), one file
# each, kept with the logs; until 20 grabs in a row bring no new one (a few grabs
# can keep missing a frame of the cycle when they fall in step with it).
grab_frames() {
  local dir=$1 shot=$E2E_TMP/shot.png i n=0 seen g last=0
  rm -rf "$dir"
  mkdir -p "$dir"
  for ((i = 0; i < 120 && i - last < 20; i++)); do
    import -silent -window root -crop "${ICON_W}x$ICON_H+$ICON_L+$ICON_T" +repage "$shot"
    seen=
    for g in "$dir"/*.png; do
      if [[ -e $g ]] && e2e_same_pixels "$shot" "$g"; then
        seen=1
        break
      fi
    done
    if [[ -z $seen ]]; then
      cp "$shot" "$dir/$n.png"
      n=$((n + 1)) last=$i
    fi
    sleep "0.0$((RANDOM % 9 + 1))"
  done
  ((n >= 2)) || { echo "the icon did not animate at ${ICON_W}x$ICON_H"; return 1; }
}

small=$E2E_OUT/frames-16 large=$E2E_OUT/frames-48
docks_at_16() {
  icon_of_size 16 && grab_frames "$small"
}

docks_at_48() {
  i3_config 52
  i3-msg reload >/dev/null || { echo "i3 did not reload"; return 1; }
  icon_of_size 48 && grab_frames "$large"
}

# Not 3 x 3 blocks: averaging each block and spreading it back changes pixels.
not_blocks() {
  local f blocky=$E2E_TMP/blocky.png changed
  for f in "$large"/*.png; do
    convert "$f" -scale 16x16 -scale 48x48 "$blocky"
    changed=$(compare -metric AE "$f" "$blocky" null: 2>&1) || true
    ((changed > 200)) ||
      { cp "$f" "$E2E_OUT/blocky.png"; echo "only $changed pixels differ from 3 x 3 blocks (see $E2E_OUT/blocky.png)"; return 1; }
  done
}

# Shrunk back by averaging, each 48-px picture is one of the 16-px ones, near enough:
# the root mean square difference is about 0.06 of full scale (the filter's samples
# a third of a pixel either side of each source pixel, on a picture detailed to the
# pixel); the same picture moved by one device pixel is 0.10 away, another frame 0.13.
# Most 48-px pictures, shrunk, are one of the 16-px ones: a grab now and then sees
# a frame half drawn, or the other size's grabs missed that frame.
shrinks_to_16() {
  local f g shrunk=$E2E_TMP/shrunk.png rmse best like=0 all=0
  for f in "$large"/*.png; do
    convert "$f" -scale 16x16 "$shrunk"
    best=1
    for g in "$small"/*.png; do
      rmse=$(compare -metric RMSE "$shrunk" "$g" null: 2>&1 | sed -n 's/.*(\(.*\))/\1/p') || true
      if awk -v a="$rmse" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$rmse; fi
    done
    all=$((all + 1))
    if awk -v a="$best" 'BEGIN { exit !(a < 0.08) }'; then
      like=$((like + 1))
    else
      cp "$f" "$E2E_OUT/unlike-$(basename "$f")"
    fi
    echo "  $(basename "$f"): $best from the nearest 16-px picture"
  done
  ((like >= 2 && 2 * like >= all)) ||
    { echo "only $like of $all 48-px pictures, shrunk, are a 16-px one (see $E2E_OUT/unlike-*.png)"; return 1; }
}

e2e_check "a 16-px slot: the icon docks at 16x16 and animates" docks_at_16
e2e_check "a 48-px slot: the icon docks at 48x48 and animates" docks_at_48
e2e_check "the 48x48 picture is filtered, not 3x3 blocks" not_blocks
e2e_check "the 48x48 picture shrunk to 16x16 is the 16-px picture" shrinks_to_16
e2e_screenshot tray_sizes
e2e_finish
