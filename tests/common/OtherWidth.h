// The 64-bit build as the 32-bit tests reach it: its programs folder, which scripts/test.sh
// names in TW_X64_BIN, and the 64-bit regsvr32.
#pragma once
#include <string>

// TW_X64_BIN as a Windows path (Z:\...), without a trailing '\'; empty when it is not set.
std::wstring X64BinDir();
// The 64-bit regsvr32, reached from a 32-bit process through the "sysnative" alias.
std::wstring X64Regsvr32();
