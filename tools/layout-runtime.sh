#!/usr/bin/env bash
# Lays out beside the executable the folders the program reads at run time:
# lib/ (system libraries under the names the program loads), fnt/ (shipped fonts),
# grf/ and inf/ (copied from res/).
set -eu
BIN="$1"; SRC="$2"
mkdir -p "$BIN/lib" "$BIN/fnt" "$BIN/grf" "$BIN/inf"

libdir() { for d in /usr/lib/x86_64-linux-gnu /usr/lib/aarch64-linux-gnu /usr/lib64 /usr/lib; do [ -d "$d" ] && { ls "$d"/$1 2>/dev/null | sort | head -1; return; }; done; }
link_lib() { # name pattern
  local target; target="$(libdir "$2" || true)"
  if [ -n "$target" ]; then ln -sfn "$target" "$BIN/lib/$1"; fi
}
link_lib libssl.so 'libssl.so.3'
link_lib libcrypto.so 'libcrypto.so.3'
link_lib libwebp.so 'libwebp.so.7'
link_lib libzip.so 'libzip.so.[0-9]*'

link_font() { # relative-name system-file
  [ -f "$2" ] || return 0
  mkdir -p "$BIN/fnt/$(dirname "$1")"
  ln -sfn "$2" "$BIN/fnt/$1"
}
DJ=/usr/share/fonts/truetype/dejavu
for s in "" -Bold -Oblique -BoldOblique; do
  link_font "dejavu/DejaVuLGCSans$s.ttf" "$DJ/DejaVuSans$s.ttf"
  link_font "dejavu/DejaVuLGCSansCondensed$s.ttf" "$DJ/DejaVuSansCondensed$s.ttf"
  link_font "dejavu/DejaVuLGCMono$s.ttf" "$DJ/DejaVuSansMono$s.ttf"
done
for s in "" -Bold -Italic -BoldItalic; do
  link_font "dejavu/DejaVuLGCSerif$s.ttf" "$DJ/DejaVuSerif$s.ttf"
done
LT=/usr/share/fonts/truetype/lato
for f in Thin ThinItalic Light LightItalic Regular Italic Medium MediumItalic Semibold SemiboldItalic Bold BoldItalic Heavy HeavyItalic; do
  link_font "lato/Lato-$f.ttf" "$LT/Lato-$f.ttf"
done
link_font "hanazono/HanaMinA.ttf" "/usr/share/fonts/truetype/hanazono/HanaMinA.ttf"
# Debian packages no Yeonsung: Nanum Myeongjo (fonts-nanum) serves under its name.
link_font "yeonsung/bmyeonsung.ttf" "/usr/share/fonts/truetype/nanum/NanumMyeongjo.ttf"

[ -d "$SRC/res/grf" ] && cp -ru "$SRC/res/grf/." "$BIN/grf/"
[ -d "$SRC/res/inf" ] && cp -ru "$SRC/res/inf/." "$BIN/inf/"
exit 0
