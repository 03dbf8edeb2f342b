#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the run-time layout need,
# only those missing. Runs apt-get as root, or through sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libssl-dev libcurl4-openssl-dev libpcre3-dev libpng-dev
  libssl3 libwebp7 libzip4
  # window-system layer: Xlib backend, virtual display for x11 tests, clipboard and PDF checks
  libx11-dev libxext-dev libxfixes-dev libxft-dev xvfb xauth xclip poppler-utils
  # the real program under test: XTEST input, a window manager, xdotool for runs by hand
  libxtst-dev twm xdotool x11-utils
  fonts-dejavu-core fonts-dejavu-extra fonts-lato fonts-hanazono
  # print headers and footers: URW's Nimbus Sans
  fonts-urw-base35
  # font engine and PNG files: FreeType (WOFF2 needs Brotli), libpng; Nanum Myeongjo
  # stands in for the Yeonsung font of the shipped-font table
  libfreetype-dev libbrotli-dev libpng-dev fonts-nanum
  # font engine fallback for emoji and symbols the shipped fonts lack (outline glyphs)
  fonts-symbola
  # imaging benchmarks: pixman (scaling peer) and ImageMagick (conversion peer)
  libpixman-1-dev imagemagick
  # system layer: printers (CUPS), font families (fontconfig), 16-bit PCRE,
  # libzip for reading archives back in tests, locale sources for locale tests
  libcups2-dev libfontconfig1-dev libpcre3-dev libzip-dev locales openssl
  # script locales: the C library's compiled locales (fr_CA, it_IT, de_DE...)
  locales-all
  # independent readers of the files the image writers make: libtiff (ImageMagick and
  # libpng are above)
  libtiff-dev
  # script engine: Unicode normalization for String.prototype.normalize
  libicu-dev
  # image files: libjpeg, libwebp headers, poppler's C++ library for lib/pagloom.so;
  # djpeg and gif2rgb as the decoding benchmark's peers
  libjpeg62-turbo-dev libwebp-dev libpoppler-cpp-dev libjpeg-turbo-progs giflib-tools
  # vector painting: Anti-Grain Geometry (with its FreeType font engine)
  libagg-dev
  # vector painting benchmark: cairo as the peer
  libcairo2-dev
  # SVG images: expat (UTF-8 build) for the reader; rsvg-convert as the
  # reference scenes' and the benchmark's peer
  libexpat1-dev librsvg2-bin
  # record files: clang and its runtime for the libFuzzer target
  clang libclang-rt-14-dev
  # record-file benchmark peers: Berkeley DB, LMDB and SQLite
  libdb5.3-dev liblmdb-dev libsqlite3-dev
  # movie player: FFmpeg's headers and libraries for lib/ffmpeg.so, which the player loads at run time
  libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  # movie player benchmark: the ffmpeg program as the video peer
  ffmpeg
  # HTML parser benchmark peers: gumbo and libxml2's HTML parser; page loading's peer: xmllint --html
  libgumbo-dev libxml2-dev libxml2-utils
  # HTTP, network-engine and navigator benchmarks: nginx serves every client; the peers are
  # libcurl's multi interface (libcurl4-openssl-dev above) and the curl program (below)
  nginx-light
  # style-sheet parser benchmark peer: litehtml
  liblitehtml-dev
  # script benchmark peers: duktape's interpreter and compile-only run, JavaScriptCore's jsc
  duktape libjavascriptcoregtk-4.0-bin
  # script host benchmark peer: node (--jitless) with jsdom
  nodejs node-jsdom
  # FTP and WebSocket end-to-end tests: a real FTP server and a WebSocket echo server
  python3-pyftpdlib python3-websockets
  # FTP benchmark: vsftpd serves our client, libcurl and the curl program
  vsftpd curl
  # workspace: independent checks of the pictures a graphic panel writes
  pngcheck jpeginfo
  # page scripts: real libraries the bindings' library pages run (jQuery, mustache,
  # underscore, lodash, highlight.js, marked, d3)
  libjs-jquery libjs-mustache libjs-underscore libjs-lodash libjs-highlight.js libjs-marked libjs-d3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
