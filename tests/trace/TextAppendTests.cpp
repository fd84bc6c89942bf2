// The trace lines' number writer against the C runtime's printf: decimal and hexadecimal,
// minimum widths, values on both sides of 32 bits (a 32-bit build takes another path above
// them), and a buffer that ends inside the digits.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "diagnostics/TextAppend.h"

namespace
{
const ULONGLONG kValues[] = {0,           9,           10,          4294967295ull, 4294967296ull, 10000000000ull,
                             99999999999ull, 1234567890123456789ull, 18446744073709551615ull};

std::wstring Printed(const wchar_t* pszFormat, ULONGLONG u, int nMinDigits)
{
    wchar_t sz[64] = {};
    std::swprintf(sz, 64, pszFormat, nMinDigits, u);
    return sz;
}

TEST(TextAppend, NumbersAsPrintfWritesThem)
{
    for (ULONGLONG u : kValues)
        for (int nMin : {1, 8, 20, 25})
        {
            SCOPED_TRACE(testing::Message() << u << ", at least " << nMin << " digits");
            wchar_t sz[64];
            CTextAppender(sz, 64).Unsigned(u, nMin);
            EXPECT_EQ(std::wstring(sz), Printed(L"%0*llu", u, nMin < 20 ? nMin : 20));
            CTextAppender(sz, 64).Hex(u, nMin);
            EXPECT_EQ(std::wstring(sz), Printed(L"%0*llX", u, nMin < 20 ? nMin : 20));
        }
    wchar_t sz[64];
    CTextAppender(sz, 64).Signed(-9223372036854775807ll - 1).Char(L' ').Signed(-42);
    EXPECT_STREQ(sz, L"-9223372036854775808 -42");
}

TEST(TextAppend, ABufferThatEndsKeepsTheLeadingDigits)
{
    for (int cch = 0; cch <= 12; ++cch)
    {
        wchar_t sz[16];
        std::wmemset(sz, L'#', 16);
        CTextAppender text(sz, cch);
        text.Text(L"t=").Unsigned(1234567890123ull);
        const std::wstring whole = L"t=1234567890123";
        const int nKept = cch > 0 ? cch - 1 : 0;
        EXPECT_EQ(text.Length(), nKept) << cch;
        if (cch > 0)
        {
            EXPECT_EQ(std::wstring(sz), whole.substr(0, size_t(nKept))) << cch;
        }
        EXPECT_EQ(sz[cch], L'#') << "nothing written past the buffer of " << cch;
    }
}
}
