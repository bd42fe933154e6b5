# The checks the native and the Windows window tests share: where the window
# is, that it has no frame, its shape, where to grab the picture, a point outside its outline, dragging, and clicking through. They use
# the caller's $win (the form's window), $region (its expected rects) and the
# points $gx $gy (grab) and $ox $oy (outside), in client coordinates.
# shellcheck shell=bash disable=SC2154
geometry_is() {
  local got
  got=$(xp geometry "$win")
  [[ $got == "$1" ]] || { echo "geometry: got '$got', want '$1'"; return 1; }
}

# shape_is_region KIND: the window's bounding or input shape is the region, not a
# plain rectangle.
shape_is_region() {
  local kind=$1 file=$E2E_OUT/shape.$1
  xp shape "$win" "$kind" >"$file"
  if (($(wc -l <"$file") < 2)); then
    echo "$kind shape is a plain rectangle"
    return 1
  fi
  e2e_same_region "$region" "$file"
}

no_frame() {
  local f
  f=$(xp frame "$win")
  [[ $f == absent || $f == "0 0 0 0" ]] || { echo "_NET_FRAME_EXTENTS: $f"; return 1; }
}

# A grab point on the picture: 120,150 if the region has it, else the middle of
# the region's largest rect.
pick_grab_point() {
  if e2e_region_has "$region" 120 150; then
    echo "120 150"
  else
    awk 'NF == 4 { a = ($3 - $1) * ($4 - $2); if (a > best) { best = a; x = int(($1 + $3) / 2); y = int(($2 + $4) / 2) } }
         END { if (best > 0) print x, y; else exit 1 }' "$region"
  fi
}

# A client point inside the window's bounds that is not in the region.
pick_outside_point() {
  local p
  for p in "2 2" "1 1" "400 2" "2 302" "400 302" "201 2" "201 302"; do
    # shellcheck disable=SC2086  # p is "x y"
    if ! e2e_region_has "$region" $p; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

left_drag_moves() {
  local x0 y0 x y
  read -r x0 y0 _ < <(xp geometry "$win")
  e2e_drag 1 $((x0 + gx)) $((y0 + gy)) 40 30 "$win"
  read -r x y < <(xp wait-pos "$win" $((x0 + 40)) $((y0 + 30)) 3000) || true
  [[ "$x $y" == "$((x0 + 40)) $((y0 + 30))" ]] || { echo "moved to $x $y from $x0 $y0"; return 1; }
}

right_drag_stays() {
  local x0 y0 to
  read -r x0 y0 _ < <(xp geometry "$win")
  # Up and left: where no tray shows the icon the press opens its menu there, and a
  # release on one of its items (below and right of the press) would choose it.
  e2e_drag 3 $((x0 + gx)) $((y0 + gy)) -40 -30
  xdotool key Escape  # in case the right button opened something
  if to=$(xp wait-moved "$win" "$x0" "$y0" 700); then
    echo "moved to $to from $x0 $y0"
    return 1
  fi
}

# Where no tray shows the icon, the picture is the way to its menu.
picture_menu_opens() {
  local x0 y0 open line
  read -r x0 y0 _ < <(xp geometry "$win")
  open=$(xp overrides | tr '\n' ' ')
  e2e_click 3 $((x0 + gx)) $((y0 + gy))
  # shellcheck disable=SC2086  # a list of ids
  line=$(xp wait-override 3000 40 -- $open) || { echo "no menu after a right press on the picture"; return 1; }
  e2e_screenshot picture-menu
  e2e_keys Escape
  xp wait-gone "${line%% *}" 3000 || { echo "Escape left the menu open"; return 1; }
}

click_reaches_window_beneath() {
  local x0 y0 w h pid fd word='' catcher='' result=''
  read -r x0 y0 w h < <(xp geometry "$win")
  e2e_spawn_pipe pid fd "$XPROBE" catch-click $((x0 - 40)) $((y0 - 40)) $((w + 80)) $((h + 80)) 5000 "$win"
  read -r -t 20 -u "$fd" word catcher || true
  if [[ $word == ready ]]; then
    e2e_click 1 $((x0 + ox)) $((y0 + oy))
    read -r -t 20 -u "$fd" result _ || true
  fi
  exec {fd}<&-
  e2e_stop "$pid"
  [[ $word == ready ]] || { echo "no window beneath could be placed"; return 1; }
  [[ $result == press ]] || { echo "the window beneath ($catcher) got no press"; return 1; }
}

# Sets the grab point (gx gy) and the outside point (ox oy), or ends the test.
read_form_points() {
  read -r gx gy < <(pick_grab_point) || e2e_die "no grab point in the region"
  read -r ox oy < <(pick_outside_point) || e2e_die "no point outside the region"
}

# Every build maps the form at its designed place, without a frame.
check_placement() {
  e2e_check "maps at 323,282 with a 402x304 client area" geometry_is "323 282 402 304"
  e2e_check "has no frame" no_frame
}

# Every build drags by the picture with the left button only, and lets clicks
# outside the outline through.
check_mouse() {
  e2e_check "a left drag on the picture moves it by the drag" left_drag_moves
  e2e_check "a right drag does not move it" right_drag_stays
  e2e_check "a click outside the outline reaches the window beneath" click_reaches_window_beneath
}
