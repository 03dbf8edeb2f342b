// Process-wide lookup tables of the raster code, filled once before main and
// only read afterwards. The sine and cosine tables are the core library's
// (core/Geometry.h).
#pragma once
#include <cstdint>

#include "core/Geometry.h"

extern uint8_t LinearMapLut[256];      // tone curve 0: identity
extern uint8_t CurvedMapLut[256];      // tone curve 1: power 0.66
extern uint8_t SinusoidalMapLut[256];  // tone curve 2: S-curve
extern uint8_t ConvexMapLut[256];      // tone curve 3
extern uint8_t ConcaveMapLut[256];     // tone curve 4
extern uint8_t LevelMapLut[256];       // percent to byte
extern uint8_t ByteScaleLut[256][256];    // (i * j + 127) / 255
extern uint8_t ByteRestoreLut[256][256];  // min(255, i * 255 / max(j, 1))
extern uint8_t SquareRootLut[512];        // root mantissas by exponent parity

void InitMappingTables();
void InitBytingTables();
void InitFastRoot();

// Copies min(len, 256) entries of tone curve type (0..4) into dst.
void GetMappingTable(unsigned char* dst, int len, int type);

// Fills every table; one instance lives beside the tables, so they are
// ready before main.
class LUTS_INIT {
public:
  LUTS_INIT();
};

// v scaled by a / 255, rounded.
inline uint8_t ByteScale(unsigned v, unsigned a) { return ByteScaleLut[v & 255][a & 255]; }
// v divided by a / 255, clamped.
inline uint8_t ByteRestore(unsigned v, unsigned a) { return ByteRestoreLut[v & 255][a & 255]; }

// Approximate square root through SquareRootLut (8 significant bits).
float FastRoot(float x);
