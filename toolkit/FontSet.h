// CFontSet: the ten fonts of the screens, created once, and DrawTextInRect, which draws a
// string into a rectangle with one of them on a transparent background.
#pragma once

#include "zplatform.h"

struct FontEntry {
    HFONT hFont;
    int nSize;   // nominal size
    int nHeight; // height in pixels (lfHeight)
};

class CFontSet {
  public:
    // Faces: the upgrader creates 8, 10 and 11 with "굴림체"; the installer's build uses "Gulim"
    // for all ten.
    enum class Faces { Upgrader, GulimOnly };

    static constexpr int kFirstIndex = 2;
    static constexpr int kLastIndex = 11;
    static constexpr int kFontCount = 10;

    explicit CFontSet(Faces faces = Faces::Upgrader);
    // The fonts are not deleted: they last until the process ends.
    virtual ~CFontSet();
    CFontSet(const CFontSet&) = delete;
    CFontSet& operator=(const CFontSet&) = delete;

    // Draws `text` with font `index` (2..11; any other index keeps the previous call's font),
    // colour and DrawTextW format into the rectangle, background transparent. The font stays
    // selected in `dc`.
    void DrawTextInRect(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int index,
                        LPCWSTR text, UINT format);

    // The entry of index 2..11 (tests and tools).
    const FontEntry& Entry(int index) const { return m_fonts[index - kFirstIndex]; }
    const LOGFONTW& Template() const { return m_logFont; }
    const FontEntry& Current() const { return m_current; }
    const RECT& TextRect() const { return m_rcText; }
    int ExtentWidth() const { return m_nExtentWidth; }
    int ExtentHeight() const { return m_nExtentHeight; }

  private:
    FontEntry m_fonts[kFontCount];
    LOGFONTW m_logFont;
    FontEntry m_current;
    RECT m_rcText;
    int m_nExtentWidth;
    int m_nExtentHeight;
};

// Length in characters of the last string drawn.
extern short g_nTextLength;
