#!/usr/bin/env bash
# Draws the demo product's images and the installer's icon, at twice the
# size they are shown at 100 % (or in every icon size from 16 to 256
# pixels), so that they stay sharp up to 200 % display scale. The results
# are committed; run this only to change them. Needs ImageMagick and the
# DejaVu fonts (Debian: imagemagick, fonts-dejavu-core).
#   demo/package/.../Res/Logo.png   480 x 128, 192 DPI: the wizard's 240 x 64 logo
#   demo/package/Splash.bmp         800 x 480, 192 DPI: the 400 x 240 splash
#   demo/package/.../Res/Selmont.ico, src/ui/Corvane.ico   16 to 256 pixels
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/.."
convert=/usr/bin/convert  # ImageMagick's own (the PATH may hold a stand-in)
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
res="$root/demo/package/ProgramFiles(x86)/DRAVIKEbankTools/Selmont/Res"
navy='#0B3D6E' gold='#E8B130' blue='#145AA0'
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The logo: the gold frame and the name on navy. The resolution (pHYs) says
# that its pixels are for 192 DPI.
"$convert" -size 480x128 "xc:$navy" -fill "$gold" -draw 'rectangle 16,16 113,113' \
  -fill "$navy" -draw 'rectangle 40,40 89,89' -font "$font" -pointsize 43 -fill white -annotate +137+79 'SELMONT' \
  -strip -units PixelsPerInch -density 192 -define png:include-chunk=none,pHYs "png24:$res/Logo.png"

# The splash: the same frame and the bank's name on a navy-to-blue gradient,
# a 24-bit bitmap whose pixels per metre say 192 DPI.
"$convert" -size 800x480 "gradient:$navy-#1F6FB2" -fill "$gold" -draw 'rectangle 48,48 177,177' \
  -fill "$navy" -draw 'rectangle 80,80 145,145' -font "$font" -fill white \
  -pointsize 52 -annotate +220+139 'Selmont Bank' -pointsize 32 -annotate +221+199 'USB Key Security Suite' \
  -strip -type TrueColor -units PixelsPerInch -density 192 "BMP3:$root/demo/package/Splash.bmp"

# Icons: every frame drawn at its own size (no frame is a scaled copy of
# another), 32-bit with alpha.
sizes=(16 20 24 32 40 48 64 96 128 256)
selmont=() corvane=()
for n in "${sizes[@]}"; do
  # The product's: navy, the gold frame from 1/8 to 7/8, its opening from 1/3 to 2/3.
  a=$((n / 8)) b=$((n - n / 8 - 1)) c=$((n / 3)) d=$((n - n / 3 - 1))
  "$convert" -size "${n}x${n}" "xc:$navy" -fill "$gold" -draw "rectangle $a,$a $b,$b" \
    -fill "$navy" -draw "rectangle $c,$c $d,$d" -strip "png32:$work/selmont-$n.png"
  selmont+=("$work/selmont-$n.png")
  # The installer's: a white C on a blue square with rounded corners.
  r=$((n / 8)) m=$((n - 1))
  "$convert" -size "${n}x${n}" xc:none -fill "$blue" -draw "roundrectangle 0,0 $m,$m $r,$r" \
    -font "$font" -pointsize "$((n * 3 / 4))" -fill white -gravity center -annotate +0+0 'C' \
    -strip "png32:$work/corvane-$n.png"
  corvane+=("$work/corvane-$n.png")
done
"$convert" "${selmont[@]}" "$res/Selmont.ico"
"$convert" "${corvane[@]}" "$root/src/ui/Corvane.ico"
echo "make-images: Logo.png, Splash.bmp, Selmont.ico and Corvane.ico written"
