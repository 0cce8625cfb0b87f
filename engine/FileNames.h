// Names of files as the upgrade compares them: as the platform's file systems do, case aside.
#pragma once

#include "zplatform.h"

#include <cwchar>
#include <string>
#include <vector>

inline bool SameName(const std::wstring& a, const std::wstring& b)
{
    return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

// The name alone of a device path.
inline std::wstring NameOf(const wchar_t* path)
{
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    return slash ? slash + 1 : path;
}

inline bool Listed(const std::vector<std::wstring>& names, const std::wstring& name)
{
    for (const std::wstring& listed : names)
        if (SameName(listed, name)) return true;
    return false;
}

// The order of a set of names in which names that differ only in case are one.
struct NameOrder {
    bool operator()(const std::wstring& a, const std::wstring& b) const
    {
        return lstrcmpiW(a.c_str(), b.c_str()) < 0;
    }
};
