#pragma once

// Whether the tests run under Wine rather than Windows: where Wine is known
// to differ, the check says so (QEXPECT_FAIL) instead of being weakened.

#ifdef _WIN32
#include <windows.h>

inline bool runningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#else
inline bool runningUnderWine()
{
    return false;
}
#endif
