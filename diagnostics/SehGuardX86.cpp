// The guard of the 32-bit x86 build, on x86's frame-based exception handling: the guard
// frame puts a handler record at the head of the thread's chain (fs:[0]) for the length of
// the call, as a __try/__except would.
#include "diagnostics/SehGuard.h"

#if defined(__i386__)
namespace
{
// The record on the guard frame's stack, at -32(%ebp). The system needs the first two
// fields; the rest belongs to the guard.
struct CGuardRecord
{
    CGuardRecord* pNext;   // the chain's previous head
    void* pfnHandler;      // TwGuardHandler
    DWORD dwCaught;        // 0 while the callee runs, 1 once the handler has taken an exception
    DWORD dwCode;          // the exception's code
    void* pvFramePointer;  // the guard frame's %ebp, where the handler resumes
};
static_assert(sizeof(CGuardRecord) == 20);

// g++'s 32-bit C++ exceptions unwind by their own tables and never reach the system's
// dispatcher: a catch-all between the guard frame and the callee takes those thrown by
// code of this module's run time.
struct CGuardedCall
{
    void (*pfn)(void*);
    void* pContext;
    bool bThrew = false;
};

void CallCatching(void* pv)
{
    auto* pCall = static_cast<CGuardedCall*>(pv);
    try
    {
        pCall->pfn(pCall->pContext);
    }
    catch (...)
    {
        pCall->bThrew = true;
    }
}
}

// TwGuardFrame (pfn, pContext), cdecl: returns the outcome in edx:eax, as in CGuardRecord.
// TwGuardUnwind (pRecord, pException), cdecl, does not return: unwinds the frames above
// the guard record (their termination handlers run, and the record becomes the chain's
// head again), then resumes the guard frame after its call. The system's unwind may
// change ebx, esi and edi, so the record's address is kept on the stack across it; the
// guard frame restores the callee-saved registers it pushed.
extern "C" UINT64 TwGuardFrame(void (*pfn)(void*), void* pContext);
extern "C" [[noreturn]] void TwGuardUnwind(CGuardRecord* pRecord, EXCEPTION_RECORD* pException);

asm(R"(
    .text
    .globl _TwGuardFrame
    .def _TwGuardFrame; .scl 2; .type 32; .endef
_TwGuardFrame:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $20, %esp
    movl %fs:0, %eax
    movl %eax, -32(%ebp)
    movl $_TwGuardHandler, -28(%ebp)
    movl $0, -24(%ebp)
    movl $0, -20(%ebp)
    movl %ebp, -16(%ebp)
    leal -32(%ebp), %eax
    movl %eax, %fs:0
    pushl 12(%ebp)
    call *8(%ebp)
.Ltw_guard_resume:
    movl -32(%ebp), %eax
    movl %eax, %fs:0
    movl -20(%ebp), %eax
    movl -24(%ebp), %edx
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl _TwGuardUnwind
    .def _TwGuardUnwind; .scl 2; .type 32; .endef
_TwGuardUnwind:
    movl 4(%esp), %eax
    movl 8(%esp), %ecx
    pushl %eax
    pushl $0
    pushl %ecx
    pushl $.Ltw_guard_unwound
    pushl %eax
    call _RtlUnwind@16
.Ltw_guard_unwound:
    popl %eax
    movl 16(%eax), %ebp
    jmp .Ltw_guard_resume
)");

extern "C" EXCEPTION_DISPOSITION TwGuardHandler(EXCEPTION_RECORD* pException, void* pEstablisherFrame, CONTEXT*,
                                                 void*)
{
    // Unwinds that pass through this frame need nothing from it.
    if (pException->ExceptionFlags & EXCEPTION_UNWIND)
        return ExceptionContinueSearch;
    auto* pRecord = static_cast<CGuardRecord*>(pEstablisherFrame);
    pRecord->dwCaught = 1;
    pRecord->dwCode = pException->ExceptionCode;
    TwGuardUnwind(pRecord, pException);
}

bool CallGuarded(void (*pfn)(void*), void* pContext, DWORD* pdwCode)
{
    CGuardedCall call{pfn, pContext};
    UINT64 nOutcome = TwGuardFrame(&CallCatching, &call);
    if (call.bThrew)
        nOutcome = (UINT64(1) << 32) | GCC_CPP_EXCEPTION_CODE;
    if (pdwCode != nullptr)
        *pdwCode = DWORD(nOutcome);
    return (nOutcome >> 32) == 0;
}
#endif
