// Dumps of live platform objects as trace lines: samples, their lag behind the clock,
// allocators, the filter of a pin and delivery results. They follow the conventions of
// diagnostics/DSDumps.h (category and level first, optional prefix).
#pragma once
#include <windows.h>
#include <dshow.h>

#include "diagnostics/DSDumps.h"

// Times, media times, flags, properties and (bBufferDetails) the buffer of a sample, and
// the media type it carries.
void Debug_Sample(DWORD dwCategory, UINT nLevel, IMediaSample* pSample, LPCWSTR pszPrefix = nullptr,
                  bool bBufferDetails = false);
// How far the sample's start lies ahead of the clock: tStart + tS - clock.
void Debug_SampleLag(DWORD dwCategory, UINT nLevel, IMediaSample* pSample, REFERENCE_TIME tStart,
                     IReferenceClock* pRefClock, LPCWSTR pszPrefix = nullptr);
void Debug_Allocator(DWORD dwCategory, UINT nLevel, IMemAllocator* pAllocator, LPCWSTR pszPrefix = nullptr);
// "filter [class name]" of the pin's filter; the prefix is used as given.
void Debug_FilterFromPin(DWORD dwCategory, UINT nLevel, LPCWSTR pszPrefix, IPin* pPin);
// A delivery result other than S_OK: the usual ones as warnings (level 4), any other as
// a failure (level 2), in the general category.
void Debug_HResult(HRESULT hr, LPCWSTR pszObjectName, LPCWSTR pszCall);
