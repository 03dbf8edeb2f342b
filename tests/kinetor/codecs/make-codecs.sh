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
# Sounds, and what ffmpeg decodes from each as 44.1 kHz 16-bit stereo, the
# null device's format. ADPCM: one 4096-sample block at 22.05 kHz mono, in an
# FLV whose first audio packet is the DefineSound data.
ffmpeg $q -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.5" -ac 1 -c:a adpcm_swf -f flv sound-adpcm.flv
ffmpeg $q -i sound-adpcm.flv -f s16le -ac 2 -ar 44100 sound-adpcm.pcm
# 16-bit little-endian PCM at 11.025 kHz mono, 2000 samples.
ffmpeg $q -f lavfi -i "sine=frequency=300:sample_rate=11025" -frames:a 1 -t 0.1814 -ac 1 -f s16le -c:a pcm_s16le sound-pcm.raw
ffmpeg $q -f s16le -ar 11025 -ac 1 -i sound-pcm.raw -f s16le -ac 2 -ar 44100 sound-pcm.pcm
# MP3 at 22.05 kHz mono without the encoder's information frame or tags.
ffmpeg $q -f lavfi -i "sine=frequency=660:sample_rate=22050:duration=0.3" -ac 1 -c:a libmp3lame -b:a 32k \
  -write_xing 0 -id3v2_version 0 -f mp3 sound.mp3
ffmpeg $q -i sound.mp3 -f s16le -ac 2 -ar 44100 sound-mp3.pcm
# FFmpeg's own decoding of the shared suite's three one-frame video movies
# (its SWF reader and decoders, as RGBA; VP6 with alpha premultiplied).
suites=../../../../shared/suites/swf-video
if [ -d "$suites" ]; then
  for c in h263 vp6 vp6a; do
    ffmpeg $q -i "$suites/$c/movie.swf" -frames:v 1 -pix_fmt rgba "suite-$c.png"
  done
fi
