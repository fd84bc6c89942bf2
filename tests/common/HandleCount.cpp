/*
 * Counts this process's open handles with GetProcessHandleCount and falls back to the system-wide
 * extended handle table when that answers 0 or fails; -1 means neither could count. The wait
 * helpers read this count repeatedly: one until it equals an expected value, one until it stops
 * changing. HandlesLeftBeyond uses the first of these to report how far a settled count exceeds an
 * expected one.
 */
#include "common/HandleCount.h"

#include <winternl.h>

#include <cstdio>
#include <vector>

namespace testhandles
{
namespace
{
// SystemExtendedHandleInformation: one row per open handle of every process.
const ULONG kSystemExtendedHandleInformation = 64;
// The status NtQuerySystemInformation returns while the buffer is too small for the whole table.
const NTSTATUS kStatusInfoLengthMismatch = NTSTATUS(0xC0000004L);

// One row of the table as read here; only nProcessId is looked at.
struct HandleEntry
{
    PVOID pObject;
    ULONG_PTR nProcessId;
    ULONG_PTR nHandleValue;
    ULONG nGrantedAccess;
    USHORT nCreatorBackTraceIndex;
    USHORT nObjectTypeIndex;
    ULONG nHandleAttributes;
    ULONG nReserved;
};

// The table's header: nHandles rows follow it, and entries[1] only marks where they start.
struct HandleTable
{
    ULONG_PTR nHandles;
    ULONG_PTR nReserved;
    HandleEntry entries[1];
};

long CountInSystemTable()
{
    // Starts at 1 MiB and doubles on each length mismatch, since the table holds every process's
    // handles and can grow between calls.
    std::vector<BYTE> buffer(1 << 20);
    NTSTATUS status;
    ULONG cbNeeded = 0;
    while ((status = NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS(kSystemExtendedHandleInformation),
                                              buffer.data(), ULONG(buffer.size()), &cbNeeded)) ==
           kStatusInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return -1;
    const auto* pTable = reinterpret_cast<const HandleTable*>(buffer.data());
    long nCount = 0;
    for (ULONG_PTR i = 0; i < pTable->nHandles; ++i)
        if (pTable->entries[i].nProcessId == GetCurrentProcessId())
            ++nCount;
    // No row for this process is taken as a failed query, because a running process always holds
    // handles.
    return nCount != 0 ? nCount : -1;
}
}

long ProcessHandleCount()
{
    DWORD dwCount = 0;
    // A count of 0 is treated as a failed query and falls through to the table walk.
    if (GetProcessHandleCount(GetCurrentProcess(), &dwCount) && dwCount != 0)
        return long(dwCount);
    return CountInSystemTable();
}

long ProcessHandleCountSettledAt(long nExpected)
{
    long nCount = ProcessHandleCount();
    // At most 200 reads 10 ms apart; when the count never reaches nExpected, the last read is
    // returned.
    for (int i = 0; i < 200 && nCount != nExpected; ++i)
    {
        Sleep(10);
        nCount = ProcessHandleCount();
    }
    return nCount;
}

long ProcessHandleCountSteady()
{
    long nCount = ProcessHandleCount();
    // nSame counts consecutive equal reads: five in a row, 20 ms apart, end the wait, any change
    // resets it to 0, and 200 reads bound the loop.
    for (int nSame = 0, i = 0; nSame < 5 && i < 200; ++i)
    {
        Sleep(20);
        const long nNow = ProcessHandleCount();
        nSame = nNow == nCount ? nSame + 1 : 0;
        nCount = nNow;
    }
    return nCount;
}

long HandlesLeftBeyond(long nExpected)
{
    // Shared by every call in the program, so the one-handle allowance can be spent only once per
    // run.
    static bool s_bForgiven = false;
    const long nOver = ProcessHandleCountSettledAt(nExpected) - nExpected;
    // Example: with nExpected 50, a settled count of 51 gives nOver 1, which is printed and
    // returned as 0 the first time; a later 51 returns 1, and 52 returns 2 at once. A count below
    // nExpected, or -1, gives a negative result.
    if (nOver == 1 && !s_bForgiven)
    {
        s_bForgiven = true;
        std::printf("[handles] one handle more than expected, let pass once in this program\n");
        return 0;
    }
    return nOver;
}
}
