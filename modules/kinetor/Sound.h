// Sound: the output device HIFI with its sinks, the mixer SMXR that sums the
// playing songs once per frame into the device's buffer, and the sound
// character FSND, decoded once through FFmpeg into the device's format, one
// PCM buffer per frame (one for an event sound, one per frame of a stream).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Actor.h"
#include "AudioVideo.h"
#include "core/Nodes.h"

class FLSH;
class FSND;

// SWF sound formats (the format byte's upper 4 bits).
enum : unsigned {
  SOUND_PCM = 0,
  SOUND_ADPCM = 1,
  SOUND_MP3 = 2,
  SOUND_PCM_LE = 3,
  SOUND_NELLY16 = 4,
  SOUND_NELLY8 = 5,
  SOUND_NELLY = 6,
  SOUND_SPEEX = 11,
};
constexpr unsigned MaxSoundFrames = 65535;
constexpr unsigned MaxSoundSamples = 16777215;
constexpr unsigned DeviceFrequency = 44100;
constexpr unsigned DeviceFlags = 11;  // 16-bit stereo

// Where the device's bytes go: the system's audio, a WAV file, or memory.
class AUDIO_SINK {
public:
  virtual ~AUDIO_SINK() = default;
  // Takes up to `size` bytes; how many it took.
  virtual long Play(const unsigned char* data, unsigned long size) = 0;
  virtual void Stop() {}
};

// Keeps every sample in memory; `limit` (0: none) caps what one call takes,
// as a busy device does.
class NULL_SINK : public AUDIO_SINK {
public:
  std::vector<unsigned char> taken;
  unsigned long limit = 0;
  int stops = 0;
  long Play(const unsigned char* data, unsigned long size) override;
  void Stop() override { stops++; }
};

// The output device: 44.1 kHz 16-bit stereo, through the sink that
// VELUNOR_AUDIO names ("alsa", "wav:PATH" or "null"; ALSA's default device
// without it). No sink that opens leaves sounds disabled.
class HIFI {
public:
  long bufferSize = 0;
  long tickSize = 0;  // bytes per sample of all channels
  long frequency = 0;
  uint8_t stereo = 0, wide = 0;
  AUDIO_SINK* sink = nullptr;
  std::string failure;  // why the device did not open

  HIFI() = default;
  HIFI(const HIFI&) = delete;
  HIFI& operator=(const HIFI&) = delete;
  ~HIFI() { Close(); }

  int Open(const char* device, unsigned frequency, unsigned milliseconds, unsigned flags);
  long Play(const unsigned char* data, unsigned long size) { return sink ? sink->Play(data, size) : 0; }
  void Stop() {
    if (sink) sink->Stop();
  }
  void Close();
  long LayBufferSize() const { return bufferSize; }
  long LayTickSize() const { return tickSize; }
  long LayFrequency() const { return frequency; }
  int IsStereo() const { return stereo; }
  int IsWide() const { return wide; }
};

class SMXR {
public:
  struct SONG {
    FSND* sound;
    const unsigned char* start;
    long length;
    const unsigned char* read;
    long remaining;
    int loops;
  };

  FLSH& player;
  HIFI device;
  LIST<SONG> songs;
  POOL<unsigned char> buffer;
  long pending = 0;
  uint8_t accessed = 0;
  uint8_t valid = 0;

  explicit SMXR(FLSH& owner) : player(owner) {}
  SMXR(const SMXR&) = delete;
  SMXR& operator=(const SMXR&) = delete;

  int Configure();
  int AddSong(FSND* sound, int frame, int start, int end, int loops);
  void RemoveSong(FSND* sound);
  int Play();
  void Clear() { songs.Erase(); }
  int IsValid() const { return valid; }
  int IsAccessed() const { return accessed; }
  int IsStereo() const { return device.IsStereo(); }
  int IsWide() const { return device.IsWide(); }
  int LayFrequency() const { return int(device.LayFrequency()); }
  int LayTickSize() const { return int(device.LayTickSize()); }
};

class FSND : public ACTR {
public:
  SMXR* mixer;
  unsigned format = 0;
  int rate = 0;
  int sampleCount = 0;
  uint8_t stereo = 0, wide = 0;
  uint8_t codecOpen = 0, configured = 0;
  POOL<unsigned char>* frames = nullptr;
  unsigned frameCount = 0;
  AVCodecParserContext* parser = nullptr;
  AVCodecContext* context = nullptr;
  AVFrame* decoded = nullptr;
  SwrContext* resampler = nullptr;

  explicit FSND(SMXR& owner) : ACTR(ACTR_SOUND), mixer(&owner) {}
  ~FSND() override;

  // The decoder of a format; AV_CODEC_ID_NONE for others.
  static AVCodecID DecoderOf(unsigned format, int wide);

  int Configure(unsigned frames, unsigned samples, unsigned format);
  int LoadFrame(int frame, const unsigned char* data, int size, int streamBlock);
  POOL<unsigned char>* LayFrame(int frame);

private:
  int Decode(const AVPacket& packet, POOL<unsigned char>& out, long& used);
  int Convert(POOL<unsigned char>& out, long& used);
};
