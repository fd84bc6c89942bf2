// A Linux path as Wine's programs reach it, on the drive Z: that maps the root.
#pragma once
#include <string>

// "/a/b" as "Z:\a\b".
std::wstring WinePath(const char* pszLinuxPath);
