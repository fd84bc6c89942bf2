// Finding a filter as capture hosts do: by its friendly name among the audio capture sources
// of the system device enumerator, bound from its moniker.
#pragma once
#include <windows.h>
#include <dshow.h>

#include "support/ComPtr.h"

// The first audio capture source named pszName, or null when none is listed or it does not bind.
CComPtr<IBaseFilter> BindCaptureSource(LPCWSTR pszName);
