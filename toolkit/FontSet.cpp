// CFontSet: the ten fonts of the screens and DrawTextInRect.
#include "FontSet.h"

#include <cwchar>

// Process-wide by design, not a member: every font set of the process shares the length of
// the last string drawn, unguarded (only the user-interface thread draws).
short g_nTextLength = 0;

namespace {

struct FontRow {
    int index;
    LONG height;
    LONG weight;
    int size;
    bool secondFace; // created after the face changes to "굴림체" (upgrader)
};

// In creation order: the "Gulim" rows first, then the face changes for 8, 10 and 11.
const FontRow kFontRows[CFontSet::kFontCount] = {
    {2, 12, 600, 12, false},  {3, 15, 800, 14, false}, {4, 17, 1000, 16, false}, {5, 20, 1200, 20, false},
    {6, 22, 1400, 22, false}, {7, 24, 900, 24, false}, {9, 30, 900, 30, false},  {8, 28, 400, 26, true},
    {10, 40, 900, 40, true},  {11, 60, 900, 60, true},
};

void SetFace(LOGFONTW& font, const wchar_t* face)
{
    // wcsncpy writes no terminator when the name fills the count, hence the explicit one on the
    // next line.
    wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    font.lfFaceName[LF_FACESIZE - 1] = L'\0';
}

} // namespace

CFontSet::CFontSet(Faces faces)
    : m_fonts(), m_logFont(), m_current(), m_rcText(), m_nExtentWidth(0), m_nExtentHeight(0)
{
    m_logFont.lfWidth = 0;
    m_logFont.lfEscapement = 0;
    m_logFont.lfOrientation = 0;
    m_logFont.lfItalic = 0;
    m_logFont.lfUnderline = 0;
    m_logFont.lfStrikeOut = 0;
    m_logFont.lfCharSet = HANGEUL_CHARSET;
    m_logFont.lfOutPrecision = 0;
    m_logFont.lfClipPrecision = 0;
    m_logFont.lfQuality = 0;
    m_logFont.lfPitchAndFamily = 0;
    SetFace(m_logFont, L"Gulim");
    // Row order matters: the face change stays in m_logFont and is never undone. Font 9 comes
    // before 8 to keep "Gulim" in the upgrader.
    for (const FontRow& row : kFontRows) {
        if (row.secondFace && faces == Faces::Upgrader) SetFace(m_logFont, L"\uAD74\uB9BC\uCCB4"); // 굴림체
        m_logFont.lfWeight = row.weight;
        m_logFont.lfHeight = row.height;
        // Indices 2 to 11 map to slots 0 to 9, whatever the creation order.
        FontEntry& entry = m_fonts[row.index - kFirstIndex];
        entry.hFont = CreateFontIndirectW(&m_logFont);
        entry.nSize = row.size;
        entry.nHeight = row.height;
    }
}

CFontSet::~CFontSet() {}

void CFontSet::DrawTextInRect(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int index,
                              LPCWSTR text, UINT format)
{
    if (index >= kFirstIndex && index <= kLastIndex) m_current = m_fonts[index - kFirstIndex];
    // The previous font is deliberately not restored: later text keeps this one.
    SelectObject(dc, m_current.hFont);
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    // `text` must not be null, and its length must fit a short (at most 32767).
    g_nTextLength = static_cast<short>(wcslen(text));
    SIZE extent = {0, 0};
    // With no fit pointer the maximum extent of 0 is ignored, so this measures the whole string as
    // one line, regardless of the rectangle and format.
    GetTextExtentExPointW(dc, text, g_nTextLength, 0, nullptr, nullptr, &extent);
    m_nExtentWidth = extent.cx;
    m_nExtentHeight = extent.cy;
    m_rcText.left = static_cast<short>(left);
    m_rcText.top = static_cast<short>(top);
    m_rcText.right = static_cast<short>(right);
    m_rcText.bottom = static_cast<short>(bottom);
    // DrawTextW may change the rectangle: with DT_CALCRECT, m_rcText receives the calculated size.
    DrawTextW(dc, text, g_nTextLength, &m_rcText, format);
}
