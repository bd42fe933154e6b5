#!/usr/bin/env bash
# shellcheck disable=SC2119  # the helpers' arguments are optional, not ours
# The form and its menu on X screens of other depths and visual classes, without
# a window manager: on a 16-bit TrueColor screen and on 8-bit screens whose pixels
# are colormap indices (PseudoColor, with its default colormap free or taken by
# another client; StaticColor; GrayScale; StaticGray) neither is black or garbled:
# averaged over 4 x 4 blocks (which evens out the dither), their pixels are within
# a few percent of what a 24-bit screen shows, of its grays on a gray screen. On
# a DirectColor screen the program ends at start with one line and status 2.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source-path=SCRIPTDIR source=form_checks.sh
source "$E2E_LIB_DIR/form_checks.sh"

e2e_begin "$XPROBE"
W=402 H=304
region=$E2E_TMP/region
e2e_expected_region "$region" || e2e_die "formdump --region failed"
e2e_region_masks "$region" $W $H "$E2E_TMP/inside.png" "$E2E_TMP/outside.png"
read_form_points

# use_screen SCREEN [XVFB_ARG...]: a fresh Xvfb of that size and depth.
use_screen() {
  if [[ -n $E2E_XVFB_PID ]]; then e2e_stop "$E2E_XVFB_PID"; fi
  E2E_XVFB_PID=
  E2E_SCREEN=$1
  shift
  e2e_start_x "$@"
}

# shoot NAME: the program on the current screen; its form (inside the outline) as
# $E2E_OUT/NAME-form.png and its menu, opened by a right press on the picture, as
# $E2E_OUT/NAME-menu.png.
shoot() {
  local win x y m mx my mw mh open line
  e2e_spawn P1_PID "program-$1" "$P1_PROGRAM" --backend x11
  win=$(xp wait-map "$P1_TITLE" 15000 "$P1_PID") || { echo "the form did not appear (see $E2E_OUT/program-$1.log)"; return 1; }
  xp wait-quiet "$win" 300 5000 >/dev/null || true
  read -r x y _ < <(xp geometry "$win")
  import -silent -window root -crop "${W}x${H}+$x+$y" +repage "$E2E_TMP/shot.png"
  e2e_masked "$E2E_TMP/shot.png" "$E2E_TMP/inside.png" "$E2E_OUT/$1-form.png"
  open=$(xp overrides | tr '\n' ' ')
  e2e_click 3 $((x + gx)) $((y + gy))
  # shellcheck disable=SC2086  # a list of ids
  line=$(xp wait-override 3000 40 -- $open) || { echo "no menu after a right press on the picture"; return 1; }
  read -r m mx my mw mh <<<"$line"
  xp wait-quiet "$m" 200 2000 >/dev/null || true
  import -silent -window root -crop "${mw}x${mh}+$mx+$my" +repage "$E2E_OUT/$1-menu.png"
  e2e_keys Escape
  xp wait-gone "$m" 3000 || { echo "Escape left the menu open"; return 1; }
  e2e_stop "$P1_PID"
  P1_PID=
}

# like NAME [gray]: NAME's form and menu are the 24-bit ones, give or take the
# grain: the mean error of the 4 x 4 block averages is under 3 % a channel.
like() {
  local part opt=() a=$E2E_TMP/a.png b=$E2E_TMP/b.png err
  [[ ${2:-} == gray ]] && opt=(-colorspace gray)
  for part in form menu; do
    convert "$E2E_OUT/$1-$part.png" "${opt[@]}" -filter box -resize 25% "$a"
    convert "$E2E_OUT/24-$part.png" "${opt[@]}" -filter box -resize 25% "$b"
    err=$(compare -metric MAE "$a" "$b" null: 2>&1) || true
    err=${err##*(}
    err=${err%)}
    awk -v e="$err" 'BEGIN { exit !(e + 0 < 0.03) }' ||
      { echo "the $part is off by $err on average (see $E2E_OUT/$1-$part.png)"; return 1; }
  done
}

# on NAME SCREEN [XVFB_ARG...] [-- gray]: shows as on 24 bits there.
on() {
  local name=$1 screen=$2 args=() gray=
  shift 2
  while (($#)); do
    if [[ $1 == -- ]]; then gray=$2; break; fi
    args+=("$1")
    shift
  done
  use_screen "$screen" "${args[@]}"
  shoot "$name" || return 1
  like "$name" ${gray:+"$gray"}
}

use_screen 1280x1024x24
shoot 24 || e2e_die "no form or menu on the 24-bit screen"

# Another client holds every free cell: the form takes the nearest colours there are.
on_full_colormap() {
  local pid fd word
  use_screen 1280x1024x8
  e2e_spawn_pipe pid fd "$XPROBE" fill-colormap
  read -r -t 20 -u "$fd" word _ || true
  exec {fd}<&-
  [[ $word == ready ]] || { echo "the colormap could not be taken"; return 1; }
  shoot 8-full || return 1
  e2e_stop "$pid"
  like 8-full
}

# DirectColor: neither colours of its own nor a palette; one line, status 2.
directcolor_ends() {
  local out rc=0
  use_screen 1280x1024x24 -cc 5
  out=$("$P1_PROGRAM" --backend x11 2>&1) || rc=$?
  ((rc == 2)) || { echo "ended with status $rc"; return 1; }
  [[ $(wc -l <<<"$out") == 1 && $out == *DirectColor* ]] || { echo "said: $out"; return 1; }
}

e2e_check "16-bit TrueColor: as on 24 bits" on 16 1280x1024x16
e2e_check "8-bit PseudoColor: as on 24 bits, dithered" on 8 1280x1024x8
e2e_check "8-bit PseudoColor with its colormap taken: as on 24 bits, near enough" on_full_colormap
e2e_check "8-bit StaticColor: as on 24 bits, dithered" on 8-static 1280x1024x8 -cc 2
e2e_check "8-bit GrayScale: its grays" on 8-grayscale 1280x1024x8 -cc 1 -- gray
e2e_check "8-bit StaticGray: its grays" on 8-staticgray 1280x1024x8 -cc 0 -- gray
e2e_check "DirectColor: ends at start with one line, status 2" directcolor_ends
e2e_finish
