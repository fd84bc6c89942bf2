// The stored settings' extension, written and checked record by record.
#include "filter/StoredWaves.h"

#include <cmath>
#include <cstring>

namespace
{
// The four bytes LoadStoredWaves compares first, to tell this extension from whatever else may
// follow the block.
const BYTE kTag[4] = {'T', 'W', 'W', 'V'};
const DWORD kVersion = 1;

CStoredWave Record(const CWave& wave)
{
    // Zero-initialising the record leaves bReserved and dwReserved at 0, which TakeRecord
    // requires.
    CStoredWave rec = {};
    rec.dblSeconds = wave.sweep.dblSeconds;
    rec.dwHz = wave.dwHz;
    rec.dwSeed = wave.dwSeed;
    rec.dwStartHz = wave.sweep.dwStartHz;
    rec.dwEndHz = wave.sweep.dwEndHz;
    rec.bKind = BYTE(wave.eKind);
    rec.bLaw = BYTE(wave.sweep.eLaw);
    rec.bRepeat = wave.sweep.bRepeat ? 1 : 0;
    return rec;
}

// A record any filter could have written: the kinds and laws it knows, frequencies the
// interface takes at some rate (the rate of the block fits them later), a sweep time it takes.
bool TakeRecord(const CStoredWave& rec, CWave* pWave)
{
    // The largest int, so any frequency accepted here survives the int conversion in
    // CToneBank::CodeOf.
    const DWORD dwMaxHz = 0x7FFFFFFF;
    // Fields that are invalid on their own are refused before the CWave is built, so the enum
    // casts below only ever see values in range.
    if (rec.bKind >= WAVEFORM_KINDS || rec.bLaw > BYTE(ESweepLaw::Logarithmic) || rec.bRepeat > 1 ||
        rec.bReserved != 0 || rec.dwReserved != 0 || rec.dwStartHz > dwMaxHz || rec.dwEndHz > dwMaxHz)
        return false;
    // Written as a positive test so a NaN time fails too, as do zero and negative times.
    const bool bTime = rec.dblSeconds > 0.0 && rec.dblSeconds <= CSweep::MAX_SECONDS;
    // A logarithmic sweep with a zero end is refused, because CSweepState::Start would play it by
    // the linear law instead.
    const bool bLogEnds = rec.bLaw != BYTE(ESweepLaw::Logarithmic) || (rec.dwStartHz != 0 && rec.dwEndHz != 0);
    CWave wave = {EWaveform(rec.bKind), rec.dwHz, rec.dwSeed,
                  {rec.dwStartHz, rec.dwEndHz, rec.dblSeconds, ESweepLaw(rec.bLaw), rec.bRepeat != 0}};
    // Checked on the built wave because IsPeriodic needs it: periodic kinds need 1..dwMaxHz, every
    // other kind must store 0.
    const bool bHz = wave.IsPeriodic() ? 1 <= rec.dwHz && rec.dwHz <= dwMaxHz : rec.dwHz == 0;
    if (!bTime || !bLogEnds || !bHz)
        return false;
    *pWave = wave;
    return true;
}

// Reads exactly cb bytes; the count read comes back in *pcbRead.
bool ReadAll(IStream* pStm, void* pv, ULONG cb, ULONG* pcbRead)
{
    *pcbRead = 0;
    // A short read that returns S_OK still fails, but *pcbRead keeps the partial count, which
    // LoadStoredWaves uses to seek back.
    const HRESULT hr = pStm->Read(pv, cb, pcbRead);
    return SUCCEEDED(hr) && *pcbRead == cb;
}
}

// Reflected CRC-32 with polynomial 0xEDB88320, starting and ending with all bits inverted. 0u -
// (dwCrc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is XORed in
// without a branch. The nine bytes "123456789" give 0xCBF43926.
DWORD Crc32(const void* pv, size_t cb)
{
    DWORD dwCrc = 0xFFFFFFFF;
    const BYTE* pb = static_cast<const BYTE*>(pv);
    for (size_t i = 0; i < cb; ++i)
    {
        dwCrc ^= pb[i];
        for (int k = 0; k < 8; ++k)
            dwCrc = (dwCrc >> 1) ^ (0xEDB88320u & (0u - (dwCrc & 1u)));
    }
    return ~dwCrc;
}

// Sine, Constant and Square are the kinds a frequency code carries (hertz, 0, -1), so any other
// kind in a slot calls for the extension.
bool NeedsStoredWaves(const CWave aWave[TONE_SLOTS])
{
    for (int c = 0; c < TONE_SLOTS; ++c)
    {
        const EWaveform eKind = aWave[c].eKind;
        if (eKind != EWaveform::Sine && eKind != EWaveform::Constant && eKind != EWaveform::Square)
            return true;
    }
    return false;
}

// Built in one buffer of 12 + 32 x 32 + 4 = 1040 bytes and written with a single Write; the CRC
// covers only the records.
HRESULT SaveStoredWaves(IStream* pStm, const CWave aWave[TONE_SLOTS])
{
    BYTE ab[STORED_WAVES_BYTES];
    std::memcpy(ab, kTag, 4);
    const DWORD adwHeader[2] = {kVersion, STORED_WAVES_RECORD_BYTES};
    std::memcpy(ab + 4, adwHeader, sizeof(adwHeader));
    for (int c = 0; c < TONE_SLOTS; ++c)
    {
        const CStoredWave rec = Record(aWave[c]);
        std::memcpy(ab + STORED_WAVES_HEADER_BYTES + c * sizeof(CStoredWave), &rec, sizeof(rec));
    }
    const DWORD dwCrc = Crc32(ab + STORED_WAVES_HEADER_BYTES, STORED_WAVES_RECORD_BYTES);
    std::memcpy(ab + STORED_WAVES_HEADER_BYTES + STORED_WAVES_RECORD_BYTES, &dwCrc, 4);
    ULONG cbWritten = 0;
    const HRESULT hr = pStm->Write(ab, sizeof(ab), &cbWritten);
    if (FAILED(hr))
        return hr;
    // A short write without an error code is reported as STG_E_MEDIUMFULL.
    return cbWritten == sizeof(ab) ? S_OK : STG_E_MEDIUMFULL;
}

EStoredWaves LoadStoredWaves(IStream* pStm, CWave aWave[TONE_SLOTS])
{
    BYTE abHeader[STORED_WAVES_HEADER_BYTES];
    ULONG cbRead = 0;
    const bool bHeader = ReadAll(pStm, abHeader, sizeof(abHeader), &cbRead);
    // Fewer than 4 bytes, or another tag, is Absent: a 2-byte remainder is sought back 2 bytes.
    if (cbRead < 4 || std::memcmp(abHeader, kTag, 4) != 0)
    {
        // Not ours: whatever follows the block gets its bytes back.
        if (cbRead != 0)
        {
            LARGE_INTEGER liBack;
            liBack.QuadPart = -LONGLONG(cbRead);
            pStm->Seek(liBack, STREAM_SEEK_CUR, nullptr);
        }
        return EStoredWaves::Absent;
    }
    DWORD adwHeader[2];
    std::memcpy(adwHeader, abHeader + 4, sizeof(adwHeader));
    // Once the tag matches, a short header or another version or record size is Damaged, not
    // Absent.
    if (!bHeader || adwHeader[0] != kVersion || adwHeader[1] != STORED_WAVES_RECORD_BYTES)
        return EStoredWaves::Damaged;
    BYTE abRecords[STORED_WAVES_RECORD_BYTES];
    DWORD dwCrc = 0;
    if (!ReadAll(pStm, abRecords, sizeof(abRecords), &cbRead) || !ReadAll(pStm, &dwCrc, 4, &cbRead) ||
        dwCrc != Crc32(abRecords, sizeof(abRecords)))
        return EStoredWaves::Damaged;
    // Records are decoded into a local array and copied out only after all 32 pass.
    CWave aTaken[TONE_SLOTS];
    for (int c = 0; c < TONE_SLOTS; ++c)
    {
        CStoredWave rec;
        std::memcpy(&rec, abRecords + c * sizeof(CStoredWave), sizeof(rec));
        if (!TakeRecord(rec, &aTaken[c]))
            return EStoredWaves::Damaged;
    }
    std::copy(aTaken, aTaken + TONE_SLOTS, aWave);
    return EStoredWaves::Taken;
}
