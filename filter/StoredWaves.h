// The stored settings' extension: what the 414-byte block cannot say (triangles, sawtooths,
// noise and sweeps, with their seeds and sweep parameters), written after the block only when
// a slot plays one of those kinds, so that a filter of sines, constant levels and square waves
// still saves exactly the block. Its layout is a file format:
//     4 bytes   the tag "TWWV"
//     DWORD     the version, 1
//     DWORD     the byte count of the slots' records that follow, 32 x 32
//     32 x CStoredWave, one per slot
//     DWORD     the CRC-32 (the zip checksum) of those records
// In the block each such slot holds the frequency code older readers play in its place (see
// CToneBank::Frequency).
#pragma once
#include <windows.h>
#include <objidl.h>

#include <cstddef>

#include "filter/ToneBank.h"

struct CStoredWave
{
    double dblSeconds;  // the sweep's
    DWORD dwHz;         // a sine's, triangle's or sawtooth's; 0 for the other kinds
    DWORD dwSeed;
    DWORD dwStartHz;
    DWORD dwEndHz;
    BYTE bKind;     // EWaveform
    BYTE bLaw;      // ESweepLaw
    BYTE bRepeat;   // 0 or 1
    BYTE bReserved; // 0
    DWORD dwReserved;  // 0
};
static_assert(sizeof(CStoredWave) == 32 && offsetof(CStoredWave, bKind) == 24);

constexpr ULONG STORED_WAVES_HEADER_BYTES = 12;
constexpr ULONG STORED_WAVES_RECORD_BYTES = TONE_SLOTS * sizeof(CStoredWave);
constexpr ULONG STORED_WAVES_BYTES = STORED_WAVES_HEADER_BYTES + STORED_WAVES_RECORD_BYTES + 4;

// Whether any of the waves needs the extension: a kind the block's codes do not carry.
bool NeedsStoredWaves(const CWave aWave[TONE_SLOTS]);

// Writes the extension of these waves.
HRESULT SaveStoredWaves(IStream* pStm, const CWave aWave[TONE_SLOTS]);

enum class EStoredWaves
{
    Absent,   // the stream ends with the block, or goes on with something else (left unread)
    Taken,    // aWave holds the stored waves
    Damaged,  // the tag is there, the rest is not a sound extension; aWave is untouched
};
// Reads the extension that may follow the block. Bytes that do not start with the tag are
// given back to the stream (by a seek) for whatever follows the block.
EStoredWaves LoadStoredWaves(IStream* pStm, CWave aWave[TONE_SLOTS]);

// The zip CRC-32 of cb bytes.
DWORD Crc32(const void* pv, size_t cb);
