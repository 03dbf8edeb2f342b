#!/usr/bin/env bash
# Makes the codec fixtures of the movie player's sound and video tests with
# Debian's ffmpeg program, once; the files are committed and CI does not
# need the program. The reference decodings come from the same program.
set -eu
cd "$(dirname "$0")"
q="-hide_banner -loglevel error -y"
# Six frames of Sorenson H.263 at 64x48 (one key frame, then inter frames),
# and the frames ffmpeg decodes from it as ARGB.
ffmpeg $q -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 6 -c:v flv -g 12 -f flv video-flv1.flv
ffmpeg $q -i video-flv1.flv -f rawvideo -pix_fmt argb video-flv1.argb
