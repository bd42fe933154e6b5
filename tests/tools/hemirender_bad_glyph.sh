#!/usr/bin/env bash
# hemirender Glyph=FILE on pictures it cannot read: one line on stderr naming the
# file and the fault, exit status 2, no images written.
#   hemirender_bad_glyph.sh HEMIRENDER
set -uo pipefail
hemirender=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/p1-hemirender.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0

# le BYTES VALUE: VALUE as BYTES little-endian bytes.
le() {
  local i
  for ((i = 0; i < $1; i++)); do printf '%b' "\\x$(printf %02x $(($2 >> 8 * i & 255)))"; done
}
le32() { le 4 "$1"; }
le16() { le 2 "$1"; }

# bmp FILE WIDTH HEIGHT BPP COMPRESSION PALETTE_ENTRIES DATA_BYTES (printf escapes)
bmp() {
  local file=$1 w=$2 h=$3 bpp=$4 comp=$5 colours=$6 data=$7 datalen off i
  datalen=$(printf '%b' "$data" | wc -c)
  off=$((54 + 4 * colours))
  {
    printf 'BM'; le32 $((off + datalen)); le32 0; le32 "$off"
    le32 40; le32 "$w"; le32 "$h"; le16 1; le16 "$bpp"; le32 "$comp"; le32 "$datalen"
    le32 2834; le32 2834; le32 "$colours"; le32 0
    for ((i = 0; i < colours; i++)); do printf '\xff\xff\xff\x00'; done
    printf '%b' "$data"
  } >"$file"
}

# The bomb: 64 bytes of RLE8 declaring 8000 x 8000 (a quarter of a gigabyte).
bmp "$dir/bomb.bmp" 8000 8000 8 1 1 '\x00\x00\x00\x00\x00\x01'
bmp "$dir/short.bmp" 8000 8000 24 0 0 '\x00\x00\x00\x00'
printf 'not a picture' >"$dir/text.bmp"

# name | file | what the line must say
cases=(
  "rle bomb|$dir/bomb.bmp|RLE data of 6 bytes cannot fill 8000 x 8000 pixels"
  "cut short|$dir/short.bmp|pixel data past end of file"
  "not a bitmap|$dir/text.bmp|Bitmap image is not valid"
  "missing|$dir/none.bmp|Cannot open file"
)
[[ $(wc -c <"$dir/bomb.bmp") == 64 ]] || { echo "FAIL: the bomb is not 64 bytes"; failures=$((failures + 1)); }
for c in "${cases[@]}"; do
  IFS='|' read -r name file want <<<"$c"
  rc=0
  "$hemirender" Width=17 Height=17 "Glyph=$file" --out "$dir/out" 2>"$dir/err" >/dev/null || rc=$?
  lines=$(wc -l <"$dir/err")
  if ((rc != 2)) || ((lines != 1)) || ! grep -qF "$file" "$dir/err" || ! grep -qF "$want" "$dir/err" ||
    [[ -e $dir/out/ImageOut.bmp ]]; then
    echo "FAIL: $name: status $rc, $lines line(s):"
    cat "$dir/err"
    failures=$((failures + 1))
  fi
done
((failures == 0)) && echo "all ${#cases[@]} cases pass"
exit $((failures > 0))
