/*
 * Turns encoded sound data into device-ready PCM and feeds a running mix of it to an audio sink.
 * The mixer has to be configured before sounds are decoded, because FSND reads the tick size,
 * frequency and sample width from it. FSND::Configure then opens the decoder, and LoadFrame passes
 * bytes through Decode and Convert into one frame's buffer. AddSong queues pointers into that
 * buffer without copying the PCM, which is why a dying FSND takes its songs off the list.
 * SMXR::Play adds the queued songs together and keeps whatever the sink did not accept for the
 * next call.
 */
#include "Sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Player.h"

namespace {

// A growing byte buffer over a POOL: `used` bytes of `pool` are filled.
unsigned char* Reserve(POOL<unsigned char>& pool, long used, long more) {
  if (more < 0 || used + more < used) return nullptr;
  if (used + more <= pool.count) return pool.data + used;
  // Growth doubles the pool, or takes the need plus 4096 when doubling is too small. An empty pool
  // asked for 100 bytes gets 4196; one of 10000 with 9000 used and 2000 more wanted gets 20000.
  // `count` is therefore capacity while a buffer is being filled, and the caller advances `used`
  // itself.
  long size = pool.count * 2 > used + more ? pool.count * 2 : used + more + 4096;
  auto* grown = new (std::nothrow) unsigned char[size_t(size)];
  if (!grown) return nullptr;
  if (used) std::memcpy(grown, pool.data, size_t(used));
  // The old array goes only after its bytes are copied, so a failed allocation leaves the pool
  // intact. Pointers from an earlier Reserve are stale from here on.
  delete[] pool.data;
  pool.data = grown;
  pool.count = size;
  return grown + used;
}

// Keeps `used` bytes of `pool` exactly.
int Trim(POOL<unsigned char>& pool, long used) {
  POOL<unsigned char> exact;
  // With `used` at zero nothing is loaded and the pool ends up empty. A failed copy returns before
  // `pool` is touched.
  if (used && !exact.Load(pool.data, used)) return 0;
  delete[] pool.data;
  pool.data = exact.data;
  pool.count = exact.count;
  // The array now belongs to `pool`; clearing `exact` keeps it from having two owners.
  exact.Init();
  return 1;
}

// A RIFF WAV file of 16-bit samples; the sizes are written when it closes.
class WAV_SINK : public AUDIO_SINK {
public:
  FILE* file = nullptr;
  long bytes = 0;
  int channels, rate;
  WAV_SINK(const char* path, int channels, int rate) : channels(channels), rate(rate) {
    file = std::fopen(path, "wb");
    // Writing the header now, with a length of zero, reserves its 44 bytes so that samples can
    // follow directly.
    if (file) Header();
  }
  ~WAV_SINK() override {
    if (!file) return;
    // Only here is the final byte count known, so the same 44 bytes are written again over the
    // first header.
    std::fseek(file, 0, SEEK_SET);
    Header();
    std::fclose(file);
  }
  long Play(const unsigned char* data, unsigned long size) override {
    if (!file) return 0;
    long n = long(std::fwrite(data, 1, size, file));
    // Counts what fwrite really stored, so a short write still leaves the header's sizes matching
    // the data.
    bytes += n;
    return n;
  }

private:
  void Put(uint32_t v, int n) {
    // Lowest byte first whatever the machine's order: 44100 (0xAC44) in four bytes goes out as 44
    // AC 00 00.
    for (int i = 0; i < n; i++) std::fputc(int(v >> (8 * i) & 255), file);
  }
  void Header() {
    std::fwrite("RIFF", 1, 4, file);
    Put(uint32_t(36 + bytes), 4);
    std::fwrite("WAVEfmt ", 1, 8, file);
    Put(16, 4);
    Put(1, 2);
    Put(uint32_t(channels), 2);
    Put(uint32_t(rate), 4);
    // Bytes per second, two per sample: 44100 * 2 channels * 2 = 176400.
    Put(uint32_t(rate * channels * 2), 4);
    Put(uint32_t(channels * 2), 2);
    Put(16, 2);
    std::fwrite("data", 1, 4, file);
    Put(uint32_t(bytes), 4);
  }
};

}  // namespace

// Defined in SoundAlsa.cpp and declared here instead of in the header, so both signatures have to
// change together.
AUDIO_SINK* OpenAlsaSink(unsigned frequency, std::string& failure);

long NULL_SINK::Play(const unsigned char* data, unsigned long size) {
  // With a limit of 1000 and 4096 bytes offered, 1000 are kept and the mixer holds on to the other
  // 3096.
  unsigned long n = limit && size > limit ? limit : size;
  taken.insert(taken.end(), data, data + n);
  return long(n);
}

int HIFI::Open(const char*, unsigned rate, unsigned milliseconds, unsigned flags) {
  // Drops an earlier sink and zeroes the sizes, so a failed reopening cannot leave the old
  // device's sizes behind.
  Close();
  // Bit 2 asks for stereo and bit 8 for 16-bit samples; DeviceFlags, 11, sets both.
  stereo = flags & 2 ? 1 : 0;
  wide = flags & 8 ? 1 : 0;
  if (!stereo || !wide) {
    failure = "only 16-bit stereo output";
    return 0;
  }
  const char* chosen = std::getenv("VELUNOR_AUDIO");
  std::string name = chosen && *chosen ? chosen : "alsa";
  if (name == "null") {
    sink = new (std::nothrow) NULL_SINK;
  } else if (name.compare(0, 4, "wav:") == 0) {
    // The path is what follows the four characters of "wav:", so "wav:out.wav" writes out.wav.
    auto* wav = new (std::nothrow) WAV_SINK(name.c_str() + 4, 2, int(rate));
    if (wav && !wav->file) {
      failure = "cannot write " + name.substr(4);
      delete wav;
      wav = nullptr;
    }
    sink = wav;
  } else if (name == "alsa") {
    sink = OpenAlsaSink(rate, failure);
  } else {
    failure = "unknown VELUNOR_AUDIO " + name;
  }
  if (!sink) return 0;
  frequency = rate;
  tickSize = 4;
  // Four frames' worth, so that a late frame does not starve the device.
  long samples = long(rate) * long(milliseconds ? milliseconds : 83) * 4 / 1000;
  // At 44100 Hz and 83 ms a frame this is 44100 * 83 * 4 / 1000 = 14641 samples, or 58564 bytes.
  // Very short frames still get 1024 samples.
  bufferSize = (samples < 1024 ? 1024 : samples) * tickSize;
  // SMXR::Configure prints this text when it is not empty, so it must not keep an earlier
  // attempt's reason.
  failure.clear();
  return 1;
}

void HIFI::Close() {
  // Deleting the sink is what completes a WAV file or closes the ALSA handle. A null sink is fine,
  // so Close may run repeatedly.
  delete sink;
  sink = nullptr;
  bufferSize = tickSize = frequency = 0;
}

// ---- the mixer

int SMXR::Configure() {
  // `accessed` records that opening was tried, `valid` whether it worked. The buffer is allocated
  // second because Open computes its size.
  accessed = 1;
  valid = device.Open(nullptr, DeviceFrequency, player.frameInterval, DeviceFlags) &&
          buffer.Allocate(device.LayBufferSize(), 0) != nullptr;
  if (!valid && player.host && !device.failure.empty()) {
    // No device: the movie plays silent, and says so once.
    std::fprintf(stderr, "kinetor: sounds are off: %s\n", device.failure.c_str());
  }
  return valid;
}

int SMXR::AddSong(FSND* sound, int frame, int start, int end, int loops) {
  if (!valid || !sound) return 0;
  POOL<unsigned char>* pcm = sound->LayFrame(frame);
  if (!pcm || !pcm->data) return 0;
  // A tick is one sample of all channels, and `start` and `end` count ticks. The fallback of 1
  // avoids dividing by zero.
  long s = device.LayTickSize() > 0 ? device.LayTickSize() : 1;
  long n = pcm->count / s;
  // An end of zero or beyond the sound means its last tick. For 4000 bytes at 4 per tick, start
  // 200 and end 0 play ticks 200 to 1000, which is 3200 bytes.
  if (end <= 0 || end >= n) end = int(n);
  // A start at or past the end plays nothing rather than running backwards.
  if (start < 0) start = 0;
  if (start >= end) return 0;
  SONG song;
  song.sound = sound;
  // Points into the frame's own buffer, so that buffer must stay in place while the song is
  // queued.
  song.start = pcm->data + start * s;
  song.length = (end - start) * s;
  song.read = song.start;
  song.remaining = song.length;
  song.loops = loops > 1 ? loops : 1;
  return songs.AppendItem(&song) != nullptr;
}

void SMXR::RemoveSong(FSND* sound) {
  for (auto* node = songs.first; node;) {
    // Read before the node may be removed. A null `sound` matches every song.
    auto* next = node->next;
    if (!sound || node->item.sound == sound) songs.RemoveNode(node);
    node = next;
  }
  // The device holds songs already summed, so one of them cannot be withdrawn from it. Its queue
  // is cut only when no song is left.
  if (!songs.first && valid) device.Stop();
}

int SMXR::Play() {
  if (!valid) return 0;
  if (songs.first && pending < buffer.count) {
    unsigned char* free = buffer.data + pending;
    long room = buffer.count - pending;
    // Songs are added onto this area, so it has to start as silence. The `pending` bytes before it
    // are already mixed and stay untouched.
    std::memset(free, 0, size_t(room));
    long most = 0;
    for (auto* node = songs.first; node;) {
      auto* next = node->next;
      SONG& song = node->item;
      long written = 0;
      // A short looping song may pass its end several times within one call, so it keeps going
      // until the room is full or its loops run out.
      while (written < room && song.remaining > 0) {
        long n = song.remaining < room - written ? song.remaining : room - written;
        n &= ~1L;  // whole 16-bit samples
        if (n <= 0) break;
        auto* out = reinterpret_cast<int16_t*>(free + written);
        auto* in = reinterpret_cast<const int16_t*>(song.read);
        for (long i = 0; i < n / 2; i++) {
          int sum = out[i] + in[i];
          // Clamped, since wrapping would turn a loud peak into a loud click: 30000 + 10000 gives
          // 32767, not -25536.
          out[i] = int16_t(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
        }
        written += n;
        song.read += n;
        song.remaining -= n;
        // Counts down at the end of each pass. With two loops the first end leaves 1 and rewinds;
        // the second leaves 0, `remaining` stays zero and the node is removed below.
        if (!song.remaining && --song.loops > 0) {
          song.read = song.start;
          song.remaining = song.length;
        }
      }
      // All songs start at the same point, so the longest one sets the length. Songs of 1000 and
      // 3000 bytes add 3000 to `pending`, the shorter followed by silence.
      if (written > most) most = written;
      if (!song.remaining) songs.RemoveNode(node);
      node = next;
    }
    pending += most;
  }
  // Also runs with no song left, so that the tail of the last one still reaches the device over
  // later calls.
  if (pending) {
    long taken = device.Play(buffer.data, (unsigned long)pending);
    if (taken < 0) taken = 0;
    if (taken > pending) taken = pending;
    // Unsent bytes move to the front, where the next call expects them; the ranges may overlap,
    // hence memmove. With 3000 pending and 1000 taken, 2000 remain.
    std::memmove(buffer.data, buffer.data + taken, size_t(pending - taken));
    pending -= taken;
  }
  // Tells whether songs are queued, not whether the buffer is drained: bytes may still be pending
  // when this is 0.
  return songs.first != nullptr;
}

// ---- the sound character

FSND::~FSND() {
  // No song may play a sound that is gone.
  if (mixer) mixer->RemoveSong(this);
  if (AudioVideoActive) {
    if (resampler) AudioVideo.swr_free(&resampler);
    if (decoded) AudioVideo.av_frame_free(&decoded);
    if (parser) AudioVideo.av_parser_close(parser);
    // Closing the codec takes the same lock that Configure holds while opening it.
    if (codecOpen && AudioVideoLock.On()) {
      AudioVideo.avcodec_close(context);
      AudioVideoLock.Off();
    }
    if (context) AudioVideo.avcodec_free_context(&context);
  }
  delete[] frames;
}

AVCodecID FSND::DecoderOf(unsigned f, int sixteen) {
  switch (f) {
    case SOUND_PCM:
    case SOUND_PCM_LE: return sixteen ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_PCM_U8;
    case SOUND_ADPCM: return AV_CODEC_ID_ADPCM_SWF;
    case SOUND_MP3: return AV_CODEC_ID_MP3;
    case SOUND_NELLY16:
    case SOUND_NELLY8:
    case SOUND_NELLY: return AV_CODEC_ID_NELLYMOSER;
    case SOUND_SPEEX: return AV_CODEC_ID_SPEEX;
    default: return AV_CODEC_ID_NONE;
  }
}

int FSND::Configure(unsigned n, unsigned samples, unsigned byte) {
  if (configured || n > MaxSoundFrames || samples > MaxSoundSamples) return 0;
  format = byte >> 4;
  // The rate bits halve 44100 up to three times. A byte of 0x2A gives format 2, 44100 >> 1 = 22050
  // Hz, 16-bit, mono.
  rate = int(44100 >> (3 - ((byte >> 2) & 3)));
  wide = byte & 2 ? 1 : 0;
  stereo = byte & 1;
  if (format == SOUND_NELLY16 || format == SOUND_NELLY8 || format == SOUND_NELLY || format == SOUND_SPEEX) {
    // These formats override the byte's fields: mono, 16-bit and, except for SOUND_NELLY, a fixed
    // rate.
    rate = format == SOUND_NELLY16 || format == SOUND_SPEEX ? 16000 : format == SOUND_NELLY8 ? 8000 : rate;
    stereo = 0;
    wide = 1;
  }
  AVCodecID decoder = DecoderOf(format, wide);
  if (decoder == AV_CODEC_ID_NONE || !n) return 0;
  if (!AudioVideoActive && !InitializeAudioVideo()) return 0;
  frames = new (std::nothrow) POOL<unsigned char>[n];
  if (!frames) return 0;
  frameCount = n;
  sampleCount = int(samples);
  if (!AudioVideoLock.On()) return 0;
  // MP3 data does not arrive cut into packets, so it needs a parser; the other formats go to the
  // decoder whole.
  int ok = format != SOUND_MP3 || (parser = AudioVideo.av_parser_init(AV_CODEC_ID_MP3)) != nullptr;
  const AVCodec* codec = ok ? AudioVideo.avcodec_find_decoder(decoder) : nullptr;
  if (codec && (context = AudioVideo.avcodec_alloc_context3(codec))) {
    context->sample_rate = rate;
    context->ch_layout.order = AV_CHANNEL_ORDER_NATIVE;
    context->ch_layout.nb_channels = stereo + 1;
    context->ch_layout.u.mask = stereo ? AV_CH_LAYOUT_STEREO : AV_CH_LAYOUT_MONO;
    // Only a request. The decoder may deliver another sample format, which Convert checks on each
    // decoded frame.
    context->request_sample_fmt = mixer->IsWide() ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8;
    codecOpen = AudioVideo.avcodec_open2(context, codec, nullptr) >= 0;
    if (codecOpen) decoded = AudioVideo.av_frame_alloc();
  }
  // Set only when both the codec and its frame exist. Until then LayFrame gives null, so nothing
  // can be loaded or played.
  configured = codecOpen && decoded;
  AudioVideoLock.Off();
  return configured;
}

POOL<unsigned char>* FSND::LayFrame(int frame) {
  return configured && frame >= 0 && unsigned(frame) < frameCount ? &frames[frame] : nullptr;
}

// Appends the decoded frame in the device's format; 0 on failure.
int FSND::Convert(POOL<unsigned char>& out, long& used) {
  const AVFrame& f = *decoded;
  long s = mixer->LayTickSize() > 0 ? mixer->LayTickSize() : 1;
  int channels = f.ch_layout.nb_channels > 0 ? f.ch_layout.nb_channels : stereo + 1;
  int outChannels = mixer->IsStereo() ? 2 : 1;
  AVSampleFormat want = mixer->IsWide() ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8;
  if (f.nb_samples <= 0) return 1;
  // Matching samples are copied straight through, but not once a resampler exists: it may hold
  // earlier samples that have to come out first.
  if (!resampler && f.sample_rate == mixer->LayFrequency() && channels == outChannels && f.format == want) {
    long n = long(f.nb_samples) * s;
    unsigned char* at = Reserve(out, used, n);
    if (!at) return 0;
    std::memcpy(at, f.data[0], size_t(n));
    used += n;
    return 1;
  }
  int inRate = f.sample_rate > 0 ? f.sample_rate : rate;
  if (!resampler) {
    int64_t inLayout = channels == 2 ? int64_t(AV_CH_LAYOUT_STEREO) : int64_t(AV_CH_LAYOUT_MONO);
    int64_t outLayout = outChannels == 2 ? int64_t(AV_CH_LAYOUT_STEREO) : int64_t(AV_CH_LAYOUT_MONO);
    resampler = AudioVideo.swr_alloc_set_opts(nullptr, outLayout, want, mixer->LayFrequency(), inLayout,
                                              AVSampleFormat(f.format), inRate, 0, nullptr);
    if (!resampler || AudioVideo.swr_init(resampler) < 0) return 0;
  }
  // Room in output samples, with 256 spare for rounding and held samples. 1152 samples from 22050
  // to 44100 Hz need 2304 + 256 = 2560.
  long room = long(f.nb_samples) * mixer->LayFrequency() / inRate + 256;
  unsigned char* at = Reserve(out, used, room * s);
  if (!at) return 0;
  uint8_t* planes[1] = {at};
  int made = AudioVideo.swr_convert(resampler, planes, int(room), const_cast<const uint8_t**>(f.extended_data),
                                    f.nb_samples);
  if (made < 0) return 0;
  // Advances by what was really produced, usually less than the room reserved.
  used += long(made) * s;
  return 1;
}

// Decodes one packet completely, and the frames it left behind.
int FSND::Decode(const AVPacket& given, POOL<unsigned char>& out, long& used) {
  AVPacket packet = given;
  while (packet.size > 0) {
    int got = 0;
    int n = AudioVideo.avcodec_decode_audio4(context, decoded, &got, &packet);
    // A call that takes no bytes and gives no frame would repeat forever, so it counts as a
    // failure.
    if (n < 0 || (!n && !got) || n > packet.size) return 0;
    if (got && !Convert(out, used)) return 0;
    packet.data += n;
    packet.size -= n;
  }
  // Empty packets draw out frames the decoder still holds, until one call yields none.
  for (int got = 1; got;) {
    AVPacket empty;
    AudioVideo.av_init_packet(&empty);
    empty.data = nullptr;
    empty.size = 0;
    if (AudioVideo.avcodec_decode_audio4(context, decoded, &got, &empty) < 0) return 0;
    if (got && !Convert(out, used)) return 0;
  }
  return 1;
}

int FSND::LoadFrame(int frame, const unsigned char* data, int size, int streamBlock) {
  int seek = 0;
  if (format == SOUND_MP3 && data) {
    // A stream block has two more bytes in front of the little-endian seek value, which are
    // skipped. Bytes 39 04 (hex) give 0x0439 = 1081.
    int skip = streamBlock ? 2 : 0;
    if (size < skip + 2) return 0;
    seek = int16_t(data[skip] | data[skip + 1] << 8);
    if (seek <= 0 || seek >= sampleCount) seek = 0;
    data += skip + 2;
    size -= skip + 2;
  }
  POOL<unsigned char>* target = LayFrame(frame);
  if (!configured || !data || size <= 0 || !target) return 0;
  // FFmpeg's readers look past the end: a zeroed tail.
  POOL<unsigned char> input;
  if (!input.Allocate(long(size) + AV_INPUT_BUFFER_PADDING_SIZE, 0)) return 0;
  std::memcpy(input.data, data, size_t(size));
  POOL<unsigned char> out;
  long used = 0;
  // A load that returned early may have left a resampler behind; its held samples must not leak
  // into this frame.
  if (resampler) AudioVideo.swr_free(&resampler);
  AVPacket packet;
  AudioVideo.av_init_packet(&packet);
  if (parser) {
    const uint8_t* at = input.data;
    int left = size;
    // A parser that keeps handing out packets without taking bytes is cut off.
    int idle = 0;
    for (;;) {
      if (++idle > 64) return 0;
      uint8_t* piece = nullptr;
      int pieceSize = 0;
      int n = AudioVideo.av_parser_parse2(parser, context, &piece, &pieceSize, left ? at : nullptr, left,
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      // No progress while input remains is an error. With `left` at zero the null input flushes
      // the parser, and an empty answer ends the loop.
      if (n < 0 || n > left || (left && !n && !pieceSize)) return 0;
      at += n;
      left -= n;
      if (n) idle = 0;
      if (pieceSize > 0) {
        packet.data = piece;
        packet.size = pieceSize;
        if (!Decode(packet, out, used)) return 0;
      }
      if (!left && !pieceSize) break;  // flushed
    }
  } else {
    packet.data = input.data;
    packet.size = size;
    if (!Decode(packet, out, used)) return 0;
  }
  long s = mixer->LayTickSize() > 0 ? mixer->LayTickSize() : 1;
  if (resampler) {
    // What the resampler still holds belongs to this frame.
    long room = 4096;
    unsigned char* at = Reserve(out, used, room * s);
    uint8_t* planes[1] = {at};
    // Null input makes the resampler hand over its remainder. If this fails, the samples already
    // converted are kept.
    int made = at ? AudioVideo.swr_convert(resampler, planes, int(room), nullptr, 0) : -1;
    if (made > 0) used += long(made) * s;
    AudioVideo.swr_free(&resampler);
  }
  if (!used) return 0;
  // With 4 bytes per tick a seek of 1081 cuts 4324 bytes, never more than were decoded.
  long cut = long(seek) * s < used ? long(seek) * s : used;
  // The cut part is appended to the previous frame, so frames have to be loaded in ascending
  // order: loading that one later would replace its buffer. Frame 0 has no predecessor and just
  // loses it.
  if (cut && frame > 0) {
    POOL<unsigned char>& previous = frames[frame - 1];
    long had = previous.count;
    if (unsigned char* at = Reserve(previous, had, cut)) {
      std::memcpy(at, out.data, size_t(cut));
      // Reserve left `count` at the grown capacity, and AddSong takes `count` as the length of the
      // sound.
      Trim(previous, had + cut);
    }
  }
  POOL<unsigned char> kept;
  if (used > cut && !kept.Load(out.data + cut, used - cut)) return 0;
  // The old PCM is released only once its replacement is ready, so the failures above leave it as
  // it was.
  delete[] target->data;
  target->data = kept.data;
  target->count = kept.count;
  kept.Init();
  return 1;
}
