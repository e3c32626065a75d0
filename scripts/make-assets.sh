#!/usr/bin/env bash
# Regenerates Boothmark's picture assets from nothing but Debian packages:
#   assets/videos/BoothmarkLogo.mp4         square splash animation (480x480, H.264)
#   assets/images/BoothmarkLogoWithName.png sign-in logo (transparent, for the indigo page)
#   packaging/boothmark.png                 256x256 application icon
#   packaging/boothmark.desktop             desktop entry
# The results are committed; run this only to change them.
# Needs ffmpeg, ImageMagick and DejaVu Sans Bold; installs whichever is missing.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
INDIGO='#3F51B5'
AMBER='#FFC107'
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

need=()
command -v ffmpeg >/dev/null 2>&1 || need+=(ffmpeg)
[ -x /usr/bin/convert ] || need+=(imagemagick)
[ -f "$FONT" ] || need+=(fonts-dejavu-core)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "make-assets: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
# Debian's ImageMagick 6; called by its full path so that no other "convert" on PATH is used.
IM=/usr/bin/convert

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$ROOT/assets/videos" "$ROOT/assets/images" "$ROOT/packaging"

# The mark: a white bookmark under an amber booth awning, with an indigo "B".
# Drawn once at 4x (800x1040) and scaled down for every use.
$IM -size 800x1040 xc:none \
  -fill white -draw "polygon 88,200 712,200 712,1000 400,784 88,1000" \
  -fill "$AMBER" -draw "roundrectangle 40,56 760,232 40,40" \
  -draw "circle 112,232 112,296" -draw "circle 256,232 256,296" \
  -draw "circle 400,232 400,296" -draw "circle 544,232 544,296" \
  -draw "circle 688,232 688,296" \
  -fill "$INDIGO" -font "$FONT" -pointsize 480 -gravity center -annotate +0+88 'B' \
  "$WORK/mark.png"

# The wordmark: "Booth" in white, "mark" in amber, on transparency.
wordmark() { # height out
  local ps=$(( $1 * 3 / 4 ))
  $IM -background none -font "$FONT" -pointsize "$ps" \
    \( -fill white label:Booth \) \( -fill "$AMBER" label:mark \) +append \
    -trim +repage "$2"
}

# Sign-in logo, 600x240: mark on the left, wordmark beside it.
$IM "$WORK/mark.png" -resize x196 "$WORK/mark_login.png"
wordmark 80 "$WORK/word_login.png"
$IM -size 600x240 xc:none \
  "$WORK/mark_login.png" -gravity west -geometry +24+0 -composite \
  \( "$WORK/word_login.png" -resize '404x>' \) -gravity west -geometry +180+4 -composite \
  -strip -depth 8 -define png:compression-level=9 "PNG32:$ROOT/assets/images/BoothmarkLogoWithName.png"

# Application icon, 256x256: the mark on an indigo rounded square.
$IM -size 256x256 xc:none -fill "$INDIGO" -draw "roundrectangle 8,8 247,247 44,44" \
  \( "$WORK/mark.png" -resize x188 \) -gravity center -geometry +0+6 -composite \
  -strip -depth 8 -define png:compression-level=9 "PNG32:$ROOT/packaging/boothmark.png"

# Splash video, 480x480, 4.5 s at 25 fps: the mark grows and fades in, the
# wordmark follows, then both hold on the indigo page.
$IM "$WORK/mark.png" -resize x250 "$WORK/mark_video.png"
wordmark 60 "$WORK/word_video.png"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "color=c=${INDIGO}:s=480x480:r=25:d=4.5" \
  -loop 1 -framerate 25 -t 4.5 -i "$WORK/mark_video.png" \
  -loop 1 -framerate 25 -t 4.5 -i "$WORK/word_video.png" \
  -filter_complex "\
[1:v]format=rgba,scale=w='trunc(iw*(0.55+0.45*(1-pow(1-min(1,t/1.2),3)))/2)*2':h=-2:eval=frame,\
fade=t=in:st=0:d=0.9:alpha=1[mk];\
[2:v]format=rgba,fade=t=in:st=1.1:d=0.8:alpha=1[wd];\
[0:v][mk]overlay=x='(W-w)/2':y='190-h/2':eval=frame[bg];\
[bg][wd]overlay=x='(W-w)/2':y=370,format=yuv420p[out]" \
  -map "[out]" -an -c:v libx264 -preset veryslow -crf 26 -tune animation \
  -pix_fmt yuv420p -movflags +faststart "$ROOT/assets/videos/BoothmarkLogo.mp4"

cat > "$ROOT/packaging/boothmark.desktop" <<'EOF'
[Desktop Entry]
Type=Application
Name=Boothmark
GenericName=Trade show product capture
Comment=Capture products at trade shows, price them and share catalogues
Exec=boothmark
Icon=boothmark
Terminal=false
Categories=Office;
StartupWMClass=boothmark
EOF

ls -l "$ROOT/assets/videos/BoothmarkLogo.mp4" "$ROOT/assets/images/BoothmarkLogoWithName.png" \
  "$ROOT/packaging/boothmark.png" "$ROOT/packaging/boothmark.desktop"
