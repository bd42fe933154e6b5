# shellcheck shell=bash disable=SC2034  # its variables are read by the scripts that source it
# The native Wayland back end's pixels, for the Wayland compositor tests, sourced
# after lib.sh, sni_lib.sh and desktops_lib.sh: the reference the X11 back end
# shows on Xvfb, masks of the form's region and its outside, checks of a screen
# crop against them, and a tray for compositors without one. GRAB arguments are
# commands `GRAB X Y W H FILE` that write that part of the screen as a PNG (each
# compositor has its own way to take one).

WL_W=402 WL_H=304  # the form's size
WL_REGION=        # its expected region, "L T R B" lines
WL_INSIDE=        # white inside the region, black outside (WL_W x WL_H)
WL_OUTSIDE=       # the other way round
WL_REFERENCE=     # the X11 back end's pixels inside the region, black outside
WL_WATCHER_PID='' WL_HOST_PID=''  # wl_sni_host's

# wl_reference: the X11 back end's form on an Xvfb of our own, cut to the region,
# and the masks. Leaves the Xvfb running with DISPLAY naming it; the program is
# stopped. Saves $E2E_OUT/x11-form.png.
wl_reference() {
  local x11_pid win
  WL_REGION=$E2E_TMP/region WL_INSIDE=$E2E_TMP/inside.png WL_OUTSIDE=$E2E_TMP/outside.png
  WL_REFERENCE=$E2E_TMP/reference.png
  e2e_expected_region "$WL_REGION" || e2e_die "formdump --region failed"
  e2e_start_x
  e2e_spawn x11_pid x11-program "$P1_PROGRAM" --backend x11
  win=$(xp wait-map "$P1_TITLE" 15000) || e2e_die "the X11 form did not appear (see $E2E_OUT/x11-program.log)"
  xp wait-quiet "$win" 300 5000 || true
  import -silent -window root -crop "${WL_W}x${WL_H}+323+282" +repage "$E2E_OUT/x11-form.png"
  e2e_stop "$x11_pid"
  e2e_region_masks "$WL_REGION" $WL_W $WL_H "$WL_INSIDE" "$WL_OUTSIDE"
  e2e_masked "$E2E_OUT/x11-form.png" "$WL_INSIDE" "$WL_REFERENCE"
}

# wl_sni_host: a StatusNotifierItem watcher (status-notifier-watcher) and a host
# (gtk-sni-tray-standalone) on wl_reference's Xvfb, for compositors without a
# tray of their own: the program registers its item only where a host shows it,
# and its menu is the way to Exit.
wl_sni_host() {
  e2e_spawn WL_WATCHER_PID watcher status-notifier-watcher
  sni_wait_bus_name org.kde.StatusNotifierWatcher 15 || e2e_die "the watcher did not start (see $E2E_OUT/watcher.log)"
  e2e_spawn WL_HOST_PID host env GDK_BACKEND=x11 gtk-sni-tray-standalone --top --color white --size 30
  desk_wait_host 20 || e2e_die "the host did not register (see $E2E_OUT/host.log)"
}

# wl_sway_conf CONF OUTPUT_LINE...: writes a sway configuration with those outputs,
# no XWayland, no borders, focus by click, and swaybar's tray in a bar of 24 px
# across the top.
wl_sway_conf() {
  local conf=$1
  shift
  {
    printf '%s\n' "$@"
    cat <<'CONF'
xwayland disable
default_border none
focus_follows_mouse no
bar {
  position top
  height 24
  tray_output *
  colors { background #202020 }
}
CONF
  } >"$conf"
}

# wl_sway_with_bar CONF OUTPUT_LINE...: starts sway with that configuration and
# waits for swaybar's watcher.
wl_sway_with_bar() {
  wl_sway_conf "$@"
  e2e_start_sway "$1" || e2e_die "no sway"
  sni_wait_bus_name org.kde.StatusNotifierWatcher 30 || e2e_die "swaybar took no watcher name (see $E2E_OUT/sway.log)"
}

# wl_region_box: the region's bounding box in the form, "L T R B".
wl_region_box() {
  awk 'NF == 4 && $3 > $1 && $4 > $2 {
         if (!n || $1 < l) l = $1
         if (!n || $2 < t) t = $2
         if (!n || $3 > r) r = $3
         if (!n || $4 > b) b = $4
         n++
       }
       END { if (n) print l, t, r, b; else exit 1 }' "$WL_REGION"
}

# wl_form_shown GRAB X Y SECONDS: until the region's inside at X Y is the reference.
wl_form_shown() {
  local grab=$1 x=$2 y=$3 shot=$E2E_TMP/shot.png got=$E2E_TMP/got.png end=$((SECONDS + $4))
  while :; do
    if "$grab" "$x" "$y" "$WL_W" "$WL_H" "$shot"; then
      e2e_masked "$shot" "$WL_INSIDE" "$got"
      e2e_same_pixels "$got" "$WL_REFERENCE" && return 0
    fi
    ((SECONDS < end)) || {
      [[ -f $shot ]] && cp "$shot" "$E2E_OUT/form-at-$x-$y.png"
      echo "the form's pixels at $x,$y are not the X11 back end's (see $E2E_OUT/form-at-$x-$y.png)"
      return 1
    }
    sleep 0.2
  done
}

# wl_form_gone GRAB X Y SECONDS: until the region's inside at X Y is no longer the reference.
wl_form_gone() {
  local grab=$1 x=$2 y=$3 shot=$E2E_TMP/gone.png got=$E2E_TMP/gone-in.png end=$((SECONDS + $4))
  while :; do
    if "$grab" "$x" "$y" "$WL_W" "$WL_H" "$shot"; then
      e2e_masked "$shot" "$WL_INSIDE" "$got"
      e2e_same_pixels "$got" "$WL_REFERENCE" || return 0
    fi
    ((SECONDS < end)) || { echo "the form still shows at $x,$y"; return 1; }
    sleep 0.2
  done
}

# wl_behind_shows GRAB X Y BEFORE: outside the region, the form's rectangle at X Y
# is what BEFORE (a crop of the same place without the form) shows.
wl_behind_shows() {
  local shot=$E2E_TMP/through.png a=$E2E_TMP/through-a.png b=$E2E_TMP/through-b.png
  "$1" "$2" "$3" "$WL_W" "$WL_H" "$shot" || return 1
  e2e_masked "$shot" "$WL_OUTSIDE" "$a"
  e2e_masked "$4" "$WL_OUTSIDE" "$b"
  e2e_same_pixels "$a" "$b" || {
    cp "$shot" "$E2E_OUT/through.png"
    echo "outside the outline differs from what lies behind (see $E2E_OUT/through.png)"
    return 1
  }
}

# wl_settled GRAB X Y W H FILE SECONDS: grabs until two crops in a row agree.
wl_settled() {
  local prev=$E2E_TMP/settle.png end=$((SECONDS + $7))
  "$1" "$2" "$3" "$4" "$5" "$prev" || return 1
  while :; do
    sleep 0.3
    "$1" "$2" "$3" "$4" "$5" "$6" || return 1
    e2e_same_pixels "$prev" "$6" && return 0
    ((SECONDS < end)) || return 1
    cp "$6" "$prev"
  done
}
