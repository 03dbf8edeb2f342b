// Small helpers the image-file codecs share: byte-order reads and writes on
// bounded buffers, a worker's cancellation, and whole-file loading.
#pragma once
#include <cstdint>

#include "core/Spawner.h"
#include "core/Serial.h"


inline unsigned LayLe16(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
inline unsigned LayLe32(const uint8_t* p) {
  return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
}
inline unsigned LayBe16(const uint8_t* p) { return unsigned(p[0]) << 8 | unsigned(p[1]); }
inline unsigned LayBe32(const uint8_t* p) {
  return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | unsigned(p[3]);
}
inline void PutLe16(uint8_t* p, unsigned v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t* p, unsigned v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// 1 when the worker exists and has been cancelled (or is terminating).
inline int IsWorkerCancelled(SPWN* worker) {
  if (!worker) return 0;
  if (!worker->lock.On()) return 0;
  int cancelled = worker->state < 0;
  worker->lock.Off();
  return cancelled;
}

// A whole file in memory (malloc'd); freed with the holder.
struct FILE_BYTES {
  uint8_t* data = nullptr;
  long size = 0;

  FILE_BYTES() = default;
  ~FILE_BYTES();
  FILE_BYTES(const FILE_BYTES&) = delete;
  FILE_BYTES& operator=(const FILE_BYTES&) = delete;

  // Reads the file whole; 0 when it cannot be opened or read, or holds
  // fewer than `least` bytes.
  int Load(const char16_t* path, long least);
};
