// The platform's own playback of a WAV file, the sound test's control: the graph manager
// renders the file to the default audio renderer and runs on that renderer's clock for the
// seconds given, ending as `tonewell-render --play` ends, so that what the sound server hears
// of both can be compared. Exit code 0 when it played, 1 otherwise (the reason on stderr).
//   playwav FILE.wav SECONDS
#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <cstdlib>

namespace
{
int Fail(const char* pszStep, HRESULT hr)
{
    fprintf(stderr, "playwav: %s failed: 0x%08lX\n", pszStep, static_cast<unsigned long>(hr));
    return 1;
}

template <class T>
void Release(T*& p)
{
    if (p != nullptr)
        p->Release();
    p = nullptr;
}
}

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: playwav FILE.wav SECONDS\n");
        return 1;
    }
    const REFERENCE_TIME tPlay = REFERENCE_TIME(_wtof(argv[2]) * 1e7);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IGraphBuilder* pGraph = nullptr;
    IMediaControl* pControl = nullptr;
    IMediaFilter* pMediaFilter = nullptr;
    IReferenceClock* pClock = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&pGraph));
    int nExit = 0;
    if (FAILED(hr))
        nExit = Fail("creating the graph", hr);
    else if (FAILED(hr = pGraph->RenderFile(argv[1], nullptr)))
        nExit = Fail("RenderFile", hr);
    else if (FAILED(hr = pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl))) ||
             FAILED(hr = pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter))) ||
             FAILED(hr = pGraph->SetDefaultSyncSource()) || FAILED(hr = pMediaFilter->GetSyncSource(&pClock)) ||
             pClock == nullptr)
        nExit = Fail("taking the renderer's clock", FAILED(hr) ? hr : VFW_E_NO_CLOCK);
    else
    {
        REFERENCE_TIME tRun = 0, tNow = 0;
        pClock->GetTime(&tRun);
        if (FAILED(hr = pControl->Run()))
            nExit = Fail("Run", hr);
        // Ten seconds past the end, a clock that does not run ends the play as a failure.
        for (int n = 0; nExit == 0 && SUCCEEDED(pClock->GetTime(&tNow)) && tNow - tRun < tPlay; ++n)
        {
            if (n * 20 > tPlay / 10000 + 10000)
                nExit = Fail("waiting for the renderer's clock", E_FAIL);
            Sleep(20);
        }
        pControl->Stop();
    }
    Release(pClock);
    Release(pMediaFilter);
    Release(pControl);
    Release(pGraph);
    CoUninitialize();
    return nExit;
}
