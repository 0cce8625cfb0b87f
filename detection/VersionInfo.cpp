// One string field of a file's version resource.
#include "upgrader/ZorvSetupDlg.h"

#include <cstring>
#include <vector>

namespace {

// A version resource cannot be larger: its length field has 16 bits, and the reader may
// reserve about as much again for its own use.
constexpr DWORD kMaxVersionInfoSize = 256 * 1024;

// The part of [value, value + bytes) that lies inside the work buffer, in bytes; 0 outside.
size_t BytesInside(const std::vector<BYTE>& buffer, const void* value, size_t bytes)
{
    const BYTE* begin = buffer.data();
    const BYTE* end = begin + buffer.size();
    const BYTE* p = static_cast<const BYTE*>(value);
    if (!p || p < begin || p >= end) return 0;
    size_t available = static_cast<size_t>(end - p);
    return bytes < available ? bytes : available;
}

} // namespace

CString CZorvSetupDlg::GetVersionString(CString path, CString key)
{
    DWORD dummy = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &dummy);
    if (size == 0 || size > kMaxVersionInfoSize) return CString();
    std::vector<BYTE> buffer(size);
    if (!GetFileVersionInfoW(path, 0, size, buffer.data())) return CString();

    LPVOID translation = nullptr;
    UINT translationLength = 0;
    if (!VerQueryValueW(buffer.data(), L"\\VarFileInfo\\Translation", &translation, &translationLength))
        return CString();
    if (translationLength < 2 * sizeof(WORD) ||
        BytesInside(buffer, translation, 2 * sizeof(WORD)) < 2 * sizeof(WORD))
        return CString();
    WORD language = 0, codePage = 0;
    std::memcpy(&language, translation, sizeof language);
    std::memcpy(&codePage, static_cast<const BYTE*>(translation) + sizeof language, sizeof codePage);

    CString query;
    query.Format(L"\\StringFileInfo\\%04x%04x\\%s", language, codePage, static_cast<const wchar_t*>(key));
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(buffer.data(), query, &value, &length) || length == 0) return CString();

    // At most the reported number of characters, ending at the first NUL, inside the buffer.
    size_t characters =
        BytesInside(buffer, value, static_cast<size_t>(length) * sizeof(WCHAR)) / sizeof(WCHAR);
    const WCHAR* text = static_cast<const WCHAR*>(value);
    size_t count = 0;
    while (count < characters && text[count])
        ++count;
    return CString(text, static_cast<int>(count));
}
