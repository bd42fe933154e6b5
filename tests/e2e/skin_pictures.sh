# shellcheck shell=bash
# Pictures for the skin tests, drawn here with ImageMagick: a blob with a round
# hole, a notch cut into its right side and a detached dot, 160 x 120. The PNG
# has alpha; the BMP has none, so its bottom-left colour (white) is transparent.
# skin_expected turns a picture into the "L T R B" runs of its opaque pixels,
# read back by ImageMagick, independently of the program.

# skin_pictures DIR: writes DIR/skin.png and DIR/skin.bmp.
skin_pictures() {
  local draw=(+antialias -fill '#2a5db0' -draw 'ellipse 70,60 62,50 0,360'
    -fill '#e0a020' -draw 'circle 146,20 146,12'
    -fill white -draw 'circle 60,60 60,42' -draw 'rectangle 110,45 140,75'
    -fill '#f0f0f0' -draw 'rectangle 20,30 40,36')
  convert -size 160x120 xc:white "${draw[@]}" -transparent white "$1/skin.png"
  convert -size 160x120 xc:white "${draw[@]}" -type TrueColor "BMP3:$1/skin.bmp"
}

# skin_expected PICTURE: the runs of opaque pixels, a line per run.
skin_expected() {
  convert "$1" -depth 8 txt:- | awk -F'[,:() ]+' '
    NR == 1 { alpha = $0 ~ /srgba/; next }
    {
      x = $1 + 0; y = $2 + 0
      px[x, y] = alpha ? ($6 >= 128) : $3 "," $4 "," $5
      if (x + 1 > w) w = x + 1
      if (y + 1 > h) h = y + 1
    }
    END {
      key = px[0, h - 1]
      for (y = 0; y < h; y++) {
        s = -1
        for (x = 0; x <= w; x++) {
          opaque = x < w && (alpha ? px[x, y] : px[x, y] != key)
          if (opaque && s < 0) s = x
          if (!opaque && s >= 0) { print s, y, x, y + 1; s = -1 }
        }
      }
    }'
}
