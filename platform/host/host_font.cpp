// Host build: fonts and text through FreeType and fontconfig, drawn anti-aliased onto 565.
//
// Faces: "Gulim" is NanumGothic and "굴림체" NanumGothicCoding (fonts-nanum), the Korean faces
// the head unit's own fonts stand for; weights above 550 take the bold face. A positive
// lfHeight is the character cell height in pixels (ascent plus descent), as on the platform.
#include "host_api.h"
#include "host_errors.h"
#include "host_gdi_internal.h"

#include "../common/text_encoding.h"
#include "../common/wide_format.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#if defined(__SANITIZE_ADDRESS__)
// fontconfig leaks a few blocks while it parses its own configuration; nothing of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif

namespace zhost {
namespace {

constexpr LONG kBoldAbove = 550;
constexpr LONG kMaxHeight = 2048; // larger requests are clamped: no glyph of a screen needs more

// `face` is borrowed from the `filesOpen` cache, so copies of this struct share one FreeType face
// and none of them may release it. It is null when no font could be matched or opened. `embolden`
// asks for the strokes to be thickened at render time.
struct Face {
    FT_Face face = nullptr;
    bool embolden = false;
};

// One rendered character, with its metrics in whole pixels. `left` runs from the pen to the
// bitmap's left edge, and `top` from the baseline up to its first row. `coverage` holds `rows`
// rows of `width` bytes without padding, 0 for untouched and 255 for fully covered.
struct Glyph {
    int advance = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> coverage;
};

// A face at the pixel size that a LOGFONTW asks for.
struct SizedFont {
    Face face;
    // Pixels per em, the size handed to FreeType. This is not the line height, which is `ascent`
    // plus `descent`.
    int ppem = 16;
    int ascent = 13;
    int descent = 3;
};

// Caches shared by every DC. Nothing in them is evicted, so the faces and glyph references handed
// out stay usable. Glyphs are keyed by size and emboldening because both change the bitmap;
// fallbacks leave the size out, since whether a face has a character does not depend on it.
struct FontSystem {
    FT_Library library = nullptr;
    bool fontconfigReady = false;
    std::map<std::string, FT_Face> filesOpen;             // "file#index"
    std::map<std::pair<std::string, bool>, Face> matches; // (family, bold)
    std::map<std::tuple<FT_Face, int, bool, char32_t>, Glyph> glyphs;
    std::map<std::tuple<FT_Face, bool, char32_t>, Face> fallbacks;
};

// Built on first use and deliberately not destroyed, so text calls made while static objects are
// torn down still find it. A library that fails to start is remembered as null, and every face
// then comes out null instead of the start being tried again.
FontSystem& Fonts()
{
    static FontSystem* fonts = [] {
        auto* f = new FontSystem;
        if (FT_Init_FreeType(&f->library) != 0) f->library = nullptr;
        f->fontconfigReady = FcInit() == FcTrue;
        return f;
    }();
    return *fonts;
}

// Only A to Z change. The bytes of a multi-byte UTF-8 character lie outside that range, so Korean
// names pass through intact.
std::string ToLowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string FaceNameUtf8(const LOGFONTW& lf)
{
    std::wstring name;
    // A name may fill all `LF_FACESIZE` characters without a terminator, so the loop is bounded by
    // the array as well as by the NUL.
    for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i)
        name.push_back(lf.lfFaceName[i]);
    return WideToUtf8(name);
}

// The installed family that stands for a platform face name.
std::string HostFamily(const std::string& faceName)
{
    // Latin names compare without regard to case through `lower`; Korean names have no case and
    // compare exactly.
    std::string lower = ToLowerAscii(faceName);
    if (lower == "gulim" || faceName == "굴림" || lower == "dotum" || faceName == "돋움")
        return "NanumGothic";
    if (lower == "gulimche" || faceName == "굴림체" || lower == "dotumche" || faceName == "돋움체")
        return "NanumGothicCoding";
    if (lower.empty() || lower == "system" || lower == "ms shell dlg" || lower == "tahoma")
        return "NanumGothic";
    // Any other name goes to fontconfig as it is, which picks the nearest installed family if it
    // has no such font.
    return faceName;
}

FT_Face OpenFile(const std::string& file, int index)
{
    FontSystem& fonts = Fonts();
    std::string key = file + "#" + std::to_string(index);
    auto found = fonts.filesOpen.find(key);
    if (found != fonts.filesOpen.end()) return found->second;
    FT_Face face = nullptr;
    if (!fonts.library || FT_New_Face(fonts.library, file.c_str(), index, &face) != 0) face = nullptr;
    // A failed open is stored as null too, so a missing or broken file is tried once and not again
    // for each text call.
    fonts.filesOpen[key] = face;
    return face;
}

// Resolves a pattern to an opened face. The substitutions modify `pattern`, which stays the
// caller's to destroy; the result has a null face when nothing matches.
Face MatchPattern(FcPattern* pattern)
{
    Face result;
    // FcFontMatch expects both substitutions to have run: the first applies the configured aliases
    // and rules, the second fills in properties the pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult status = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &status);
    if (match) {
        FcChar8* file = nullptr;
        int index = 0;
        FcBool embolden = FcFalse;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
            // `file` points into `match`, so the face must be opened before the pattern is
            // destroyed. A missing index or embolden property leaves the defaults, the file's
            // first face and no thickening.
            result.face = OpenFile(reinterpret_cast<const char*>(file), index);
            result.embolden = embolden == FcTrue;
        }
        FcPatternDestroy(match);
    }
    return result;
}

Face MatchFamily(const std::string& family, bool bold)
{
    FontSystem& fonts = Fonts();
    auto key = std::make_pair(family, bold);
    auto found = fonts.matches.find(key);
    if (found != fonts.matches.end()) return found->second;
    Face result;
    if (fonts.fontconfigReady) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        result = MatchPattern(pattern);
        FcPatternDestroy(pattern);
    }
    // An empty result is cached as well, so a family that cannot be matched costs one lookup per
    // weight.
    fonts.matches[key] = result;
    return result;
}

// A face that has `ch`, for characters the chosen face lacks.
Face FallbackFor(const Face& primary, bool bold, char32_t ch)
{
    FontSystem& fonts = Fonts();
    auto key = std::make_tuple(primary.face, bold, ch);
    auto found = fonts.fallbacks.find(key);
    if (found != fonts.fallbacks.end()) return found->second;
    // Starting from the primary face means that a character no candidate has is still drawn, as
    // the primary face's own missing-glyph shape.
    Face result = primary;
    if (fonts.fontconfigReady) {
        FcPattern* pattern = FcPatternCreate();
        FcCharSet* charset = FcCharSetCreate();
        FcCharSetAddChar(charset, static_cast<FcChar32>(ch));
        FcPatternAddCharSet(pattern, FC_CHARSET, charset);
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        Face candidate = MatchPattern(pattern);
        // Fontconfig returns its closest font even when that font lacks the requested character,
        // so the candidate counts only if its character map really has `ch`.
        if (candidate.face && FT_Get_Char_Index(candidate.face, ch) != 0) result = candidate;
        FcCharSetDestroy(charset);
        FcPatternDestroy(pattern);
    }
    fonts.fallbacks[key] = result;
    return result;
}

// Returns the ascent and writes the descent, both as positive font units. The OS/2 Windows metrics
// come first; the general ascender and descender serve when that table is absent or both values
// are zero.
int WinAscentUnits(FT_Face face, int* descent)
{
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Some fonts store the descent as a negative number in this unsigned field. Reading it as
    // signed and dropping the sign turns 65336, which is -200 in 16 bits, into 200.
    if (os2 && os2->usWinAscent + std::abs(static_cast<int16_t>(os2->usWinDescent)) > 0) {
        *descent = std::abs(static_cast<int16_t>(os2->usWinDescent));
        return os2->usWinAscent;
    }
    *descent = -face->descender;
    return face->ascender;
}

// Turns a LOGFONTW into a face, an em size and line metrics. A positive `lfHeight` gives the whole
// cell, a negative one the em square, and zero means a cell of 16 pixels.
SizedFont SizeFont(const LOGFONTW& lf)
{
    SizedFont sized;
    bool bold = lf.lfWeight > kBoldAbove;
    sized.face = MatchFamily(HostFamily(FaceNameUtf8(lf)), bold);
    // The match may be a regular face when the family has no bold one; the weight is then imitated
    // by thickening its strokes.
    if (bold && sized.face.face && !(sized.face.face->style_flags & FT_STYLE_FLAG_BOLD))
        sized.face.embolden = true;
    LONG height = lf.lfHeight == 0 ? 16 : lf.lfHeight;
    // Clamping both signs also makes the later negation and multiplication safe from overflow.
    height = std::clamp<LONG>(height, -kMaxHeight, kMaxHeight);
    FT_Face face = sized.face.face;
    // Without usable metrics the height is split four to one, so text still takes up lines: a
    // height of 16 gives ascent 12 and descent 4. Leaving here also keeps a zero em out of the
    // divisions below.
    if (!face || face->units_per_EM == 0) {
        sized.ppem = std::abs(static_cast<int>(height));
        sized.ascent = sized.ppem * 4 / 5;
        sized.descent = sized.ppem - sized.ascent;
        return sized;
    }
    int descentUnits = 0;
    int ascentUnits = WinAscentUnits(face, &descentUnits);
    int cellUnits = std::max(1, ascentUnits + descentUnits);
    // Take an em of 1000 units, ascent 920 and descent 230, so a cell of 1150. A height of 16
    // gives 1000 * 16 / 1150 = 13 pixels per em, rounded down so that the glyphs do not outgrow
    // the cell.
    if (height > 0) {
        // Cell height: the em square shrinks so that ascent plus descent fit the height.
        sized.ppem = static_cast<int>(static_cast<int64_t>(face->units_per_EM) * height / cellUnits);
        if (sized.ppem > 1 &&
            static_cast<int64_t>(cellUnits) * sized.ppem / face->units_per_EM > static_cast<int64_t>(height))
            --sized.ppem;
    } else {
        sized.ppem = static_cast<int>(-height);
    }
    // A very small cell height can round down to 0 pixels per em, which is no usable size.
    sized.ppem = std::max(1, sized.ppem);
    // Converts font units to pixels, rounded to nearest. At 16 pixels per em of 1000 units, 920
    // units are 14.72 and become 15.
    auto scale = [&](int units) {
        return static_cast<int>((static_cast<int64_t>(units) * sized.ppem * 2 + face->units_per_EM) /
                                (2 * face->units_per_EM));
    };
    if (height > 0) {
        // The cell is exactly the height asked for, split between ascent and descent.
        sized.ascent =
            static_cast<int>((static_cast<int64_t>(ascentUnits) * height * 2 + cellUnits) / (2 * cellUnits));
        // Taking the remainder instead of rounding separately keeps the sum exact. With the 920
        // and 230 units above and a height of 16, the ascent rounds to 13 and the descent is 3.
        sized.descent = static_cast<int>(height) - sized.ascent;
    } else {
        sized.ascent = scale(ascentUnits);
        sized.descent = scale(descentUnits);
    }
    return sized;
}

// Renders a character once per face, size and emboldening, then serves it from the cache. The
// reference stays valid as later glyphs are added, because map entries do not move. A glyph that
// fails to load is cached empty, with no advance and no pixels.
const Glyph& GlyphFor(const SizedFont& font, char32_t ch)
{
    FontSystem& fonts = Fonts();
    // Control characters below 0x20 skip the fallback search and use the chosen face, whatever it
    // has for them.
    Face face = font.face;
    if (face.face && FT_Get_Char_Index(face.face, ch) == 0 && ch >= 0x20)
        face = FallbackFor(face, face.embolden, ch);
    auto key = std::make_tuple(face.face, font.ppem, face.embolden, ch);
    auto found = fonts.glyphs.find(key);
    if (found != fonts.glyphs.end()) return found->second;
    Glyph glyph;
    // The pixel size is a state of the shared FT_Face, and another font may have left a different
    // one there, so it is set before each load.
    if (face.face && FT_Set_Pixel_Sizes(face.face, 0, static_cast<FT_UInt>(font.ppem)) == 0) {
        FT_UInt index = FT_Get_Char_Index(face.face, ch);
        // Embedded bitmaps are refused so that glyphs load as outlines, which can be thickened and
        // drawn anti-aliased.
        if (FT_Load_Glyph(face.face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
            FT_GlyphSlot slot = face.face->glyph;
            // Thickening works on the outline, so it must come before rendering. It also widens
            // the advance, which is read further down for that reason.
            if (face.embolden) FT_GlyphSlot_Embolden(slot);
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& bitmap = slot->bitmap;
                glyph.left = slot->bitmap_left;
                glyph.top = slot->bitmap_top;
                glyph.width = static_cast<int>(bitmap.width);
                glyph.rows = static_cast<int>(bitmap.rows);
                glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
                for (int r = 0; r < glyph.rows; ++r) {
                    // `pitch` is the distance in bytes between rows and can exceed the width, so
                    // each row is located through it and copied without the padding.
                    const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
                    for (int c = 0; c < glyph.width; ++c) {
                        // One-bit bitmaps hold eight pixels per byte, the leftmost in the highest
                        // bit: column 10 is bit 5 of byte 1. They are widened to 0 or 255 to match
                        // the grey coverage.
                        uint8_t value = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                            ? ((row[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0)
                                            : row[c];
                        glyph.coverage[static_cast<size_t>(r) * glyph.width + c] = value;
                    }
                }
            }
            // The advance is in 64ths of a pixel and is rounded to nearest: 550 is 8.59 pixels,
            // and (550 + 32) >> 6 gives 9. It is kept even when there is nothing to render, as for
            // a space.
            glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        }
    }
    return fonts.glyphs.emplace(key, std::move(glyph)).first->second;
}

// A DC with no font selected gets bold 16 pixel text. The fallback's face name is empty, which
// `HostFamily` maps to NanumGothic.
const LOGFONTW& DcLogFont(const HostDC& dc)
{
    static const LOGFONTW fallback = [] {
        LOGFONTW lf{};
        lf.lfHeight = 16;
        lf.lfWeight = FW_BOLD;
        return lf;
    }();
    return dc.font ? dc.font->logFont : fallback;
}

// Adds up the same rounded advances that drawing moves the pen by, with no kerning, so measured
// and drawn widths agree.
int LineWidth(const SizedFont& font, const std::u32string& line)
{
    int width = 0;
    for (char32_t ch : line)
        width += GlyphFor(font, ch).advance;
    return width;
}

// `right` and `bottom` lie just outside the area, as in a RECT.
struct ClipRect {
    int left, top, right, bottom;
};

// Mixes `colour` into the pixels by the glyph's coverage, with `x` and `y` as the bitmap's top
// left corner. Only `clip` is checked, so the caller must already have cut it to the bitmap's
// bounds.
void BlendGlyph(HostBitmap& target, const Glyph& glyph, int x, int y, COLORREF colour, const ClipRect& clip)
{
    const int fr = GetRValue(colour), fg = GetGValue(colour), fb = GetBValue(colour);
    for (int r = 0; r < glyph.rows; ++r) {
        int py = y + r;
        if (py < clip.top || py >= clip.bottom) continue;
        for (int c = 0; c < glyph.width; ++c) {
            int px = x + c;
            if (px < clip.left || px >= clip.right) continue;
            int a = glyph.coverage[static_cast<size_t>(r) * glyph.width + c];
            if (a == 0) continue;
            uint16_t& pixel = target.At(px, py);
            COLORREF under = ColourFrom565(pixel);
            // The 127 takes the sign of the difference, so that the division, which truncates
            // towards zero, rounds to nearest both ways. From 200 to 100 at coverage 64 this is
            // (-6400 - 127) / 255 = -25, giving 175; coverage 255 lands exactly on the target.
            auto mix = [a](int from, int to) {
                return from + ((to - from) * a + (to > from ? 127 : -127)) / 255;
            };
            COLORREF out =
                RGB(mix(GetRValue(under), fr), mix(GetGValue(under), fg), mix(GetBValue(under), fb));
            pixel = StorePixel(target, ColourTo565(out));
        }
    }
}

void FillBox(HostBitmap& target, ClipRect box, COLORREF colour, const ClipRect& clip)
{
    // The box is cut to the bitmap as well as to `clip`. If nothing remains, right or bottom ends
    // up at or before left or top and the loops do not run.
    box.left = std::max({box.left, clip.left, 0});
    box.top = std::max({box.top, clip.top, 0});
    box.right = std::min({box.right, clip.right, target.width});
    box.bottom = std::min({box.bottom, clip.bottom, target.height});
    uint16_t pixel = StorePixel(target, ColourTo565(colour));
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            target.At(x, y) = pixel;
}

// A line with its '&' prefixes resolved: "&&" is one '&', "&x" underlines x.
struct PreparedLine {
    std::u32string text;
    // Index into `text`, after the prefixes are removed, or -1 for no underline.
    int underline = -1;
};

// "S&ave" becomes "Save" with underline 1, and "A&&B" becomes "A&B" with none. A lone '&' at the
// end is dropped, and of several prefixes the last one wins. Measuring must use this result too,
// or the prefixes would add width.
PreparedLine Prepare(const std::u32string& raw, bool prefixes)
{
    PreparedLine line;
    if (!prefixes) {
        line.text = raw;
        return line;
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == U'&') {
            if (i + 1 < raw.size() && raw[i + 1] == U'&') {
                line.text.push_back(U'&');
                ++i;
            } else if (i + 1 < raw.size()) {
                // The next character is not appended yet; the current length is the index it will
                // get.
                line.underline = static_cast<int>(line.text.size());
            }
            continue;
        }
        line.text.push_back(raw[i]);
    }
    return line;
}

// Single-line text loses its line breaks without a space in their place, so "a\r\nb" becomes "ab".
// Otherwise CR, LF and the pair CR LF each end one line.
std::vector<std::u32string> SplitLines(const std::u32string& text, bool singleLine)
{
    std::vector<std::u32string> lines;
    if (singleLine) {
        std::u32string flat;
        for (char32_t ch : text)
            if (ch != U'\r' && ch != U'\n') flat.push_back(ch);
        lines.push_back(flat);
        return lines;
    }
    std::u32string current;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t ch = text[i];
        if (ch == U'\r' || ch == U'\n') {
            lines.push_back(current);
            current.clear();
            if (ch == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            continue;
        }
        current.push_back(ch);
    }
    // A break at the very end opens no further line: "a\n" is one line, while "a\n\nb" is three.
    // Empty text still yields one empty line, so the result has at least one entry.
    if (!current.empty() || lines.empty()) lines.push_back(current);
    return lines;
}

// The characters of a caller's text (a negative length: up to its NUL).
std::u32string Characters(LPCWSTR text, int length)
{
    if (!text) return std::u32string();
    return WideToCodePoints(text, length < 0 ? std::wcslen(text) : static_cast<size_t>(length));
}

} // namespace

// `dx`, if given, needs one slot per character and receives running totals. With advances of 8, 8
// and 8 and a `maxExtent` of 20, `dx` is 8, 16, 24 and `fit` is 2, while `size` still covers the
// whole text at width 24.
bool MeasureText(HostDC& dc, const std::u32string& text, int maxExtent, int* fit, int* dx, SIZE* size)
{
    SizedFont font = SizeFont(DcLogFont(dc));
    int width = 0, fitting = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        width += GlyphFor(font, text[i]).advance;
        if (dx) dx[i] = width;
        if (width <= maxExtent) fitting = static_cast<int>(i) + 1;
    }
    if (fit) *fit = fitting;
    if (size) *size = SIZE{width, font.ascent + font.descent};
    return true;
}

// Lays out the lines, then either measures them (DT_CALCRECT) or draws them, and returns the
// height of all lines in pixels. A DC without a bitmap goes through the same layout but draws
// nothing.
int DrawTextOnDC(HostDC& dc, const std::u32string& text, RECT* rect, UINT format)
{
    SizedFont font = SizeFont(DcLogFont(dc));
    const int lineHeight = font.ascent + font.descent;
    std::vector<std::u32string> lines = SplitLines(text, (format & DT_SINGLELINE) != 0);
    const bool prefixes = (format & DT_NOPREFIX) == 0;

    // Vertical alignment applies to single-line text only. A line of 16 in a rectangle of 40
    // starts 12 pixels down; in one of 10 it starts 3 pixels above the top, and clipping cuts it.
    int top = rect->top;
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
        top = rect->bottom - lineHeight;

    // Only `right` and `bottom` change, so the caller's corner stays in place. This must return
    // before any drawing.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const auto& raw : lines)
            widest = std::max(widest, LineWidth(font, Prepare(raw, prefixes).text));
        rect->right = rect->left + widest;
        rect->bottom = rect->top + lineHeight * static_cast<int>(lines.size());
        return lineHeight * static_cast<int>(lines.size());
    }

    ClipRect clip{rect->left, rect->top, rect->right, rect->bottom};
    if (format & DT_NOCLIP) clip = ClipRect{-0x40000000, -0x40000000, 0x40000000, 0x40000000};
    // Even with DT_NOCLIP the area is cut to the bitmap, because `BlendGlyph` relies on `clip` to
    // stay inside the pixels.
    if (dc.bitmap) {
        clip.left = std::max(clip.left, 0);
        clip.top = std::max(clip.top, 0);
        clip.right = std::min(clip.right, dc.bitmap->width);
        clip.bottom = std::min(clip.bottom, dc.bitmap->height);
    }

    int y = top;
    for (const auto& raw : lines) {
        PreparedLine line = Prepare(raw, prefixes);
        int width = LineWidth(font, line.text);
        int x = rect->left;
        if (format & DT_CENTER)
            x = (rect->left + rect->right - width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - width;
        if (dc.bitmap) {
            // The background is filled for the whole line before its first glyph, since a glyph
            // may reach into its neighbour's cell and a later fill would erase it.
            if (dc.backMode == OPAQUE)
                FillBox(*dc.bitmap, ClipRect{x, y, x + width, y + lineHeight}, dc.backColour, clip);
            int pen = x;
            for (size_t i = 0; i < line.text.size(); ++i) {
                const Glyph& glyph = GlyphFor(font, line.text[i]);
                // The baseline lies `ascent` below the line's top, and `top` counts upwards from
                // it. With ascent 13 and `top` 11, the glyph's first row is 2 pixels down.
                BlendGlyph(*dc.bitmap, glyph, pen + glyph.left, y + font.ascent - glyph.top, dc.textColour,
                           clip);
                // The underline is one pixel high, on the row `ascent` + 1 of the line, and spans
                // the character's advance.
                if (static_cast<int>(i) == line.underline)
                    FillBox(*dc.bitmap,
                            ClipRect{pen, y + font.ascent + 1, pen + glyph.advance, y + font.ascent + 2},
                            dc.textColour, clip);
                pen += glyph.advance;
            }
        }
        y += lineHeight;
    }
    return y - top;
}

} // namespace zhost

using namespace zhost;

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font) return zhost::Fail(ERROR_INVALID_PARAMETER, nullptr);
    LOGFONTW copy = *font;
    // The caller's name may lack a terminator, so the copy's last character is forced to NUL.
    copy.lfFaceName[LF_FACESIZE - 1] = 0;
    auto object = std::make_unique<HostFont>(copy);
    // The plain pointer is taken before ownership moves to the object registry, as `object` is
    // empty afterwards.
    HostFont* raw = object.get();
    RegisterObject(std::move(object));
    return raw;
}

// Creates the shared font on the first call and returns the same object from then on. It is marked
// as stock before it is registered.
HostFont* zhost::StockSystemFont()
{
    static HostFont* stock = [] {
        LOGFONTW lf{};
        lf.lfHeight = 16;
        lf.lfWeight = FW_BOLD;
        const wchar_t* name = L"System";
        for (int i = 0; name[i]; ++i)
            lf.lfFaceName[i] = name[i];
        auto object = std::make_unique<HostFont>(lf);
        object->stock = true;
        HostFont* raw = object.get();
        RegisterObject(std::move(object));
        return raw;
    }();
    return stock;
}

COLORREF SetTextColor(HDC dc, COLORREF colour)
{
    HostDC* host = LookupDC(dc);
    if (!host) return CLR_INVALID;
    COLORREF previous = host->textColour;
    // Only the three colour bytes are kept; the top byte of a COLORREF is a type flag that the
    // blending has no use for.
    host->textColour = colour & 0xFFFFFF;
    return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF colour)
{
    HostDC* host = LookupDC(dc);
    if (!host) return CLR_INVALID;
    COLORREF previous = host->backColour;
    host->backColour = colour & 0xFFFFFF;
    return previous;
}

int SetBkMode(HDC dc, int mode)
{
    HostDC* host = LookupDC(dc);
    // An unknown mode is refused with 0 and leaves the DC's mode as it was.
    if (!host || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int previous = host->backMode;
    host->backMode = mode;
    return previous;
}

int GetBkMode(HDC dc)
{
    HostDC* host = LookupDC(dc);
    return host ? host->backMode : 0;
}

BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int length, int maxExtent, int* fit, int* dx, LPSIZE size)
{
    HostDC* host = LookupDC(dc);
    // Unlike `DrawTextW`, a negative length is an error here and does not mean text up to its NUL.
    if (!host || length < 0 || (!text && length > 0)) return zhost::Fail(ERROR_INVALID_PARAMETER);
    std::u32string codepoints = Characters(text, length);
    // dx has one slot per character the caller passed.
    std::vector<int> advances(codepoints.size());
    bool ok = MeasureText(*host, codepoints, fit ? maxExtent : 0x7FFFFFFF, fit,
                          dx ? advances.data() : nullptr, size);
    // The number of code points may differ from `length`, so the advances go through a buffer of
    // their own, and the copy stops at the smaller count to stay inside the caller's array.
    if (dx)
        for (size_t i = 0; i < advances.size() && i < static_cast<size_t>(length); ++i)
            dx[i] = advances[i];
    return ok ? TRUE : FALSE;
}

int DrawTextW(HDC dc, LPCWSTR text, int length, LPRECT rect, UINT format)
{
    HostDC* host = LookupDC(dc);
    if (!host || !rect || !text) return 0;
    std::u32string codepoints = Characters(text, length);
    // Empty text is handled here because `SplitLines` would turn it into one empty line and the
    // call would report a line's height. With DT_CALCRECT the rectangle collapses to its top left
    // corner.
    if (codepoints.empty()) {
        if (format & DT_CALCRECT) {
            rect->right = rect->left;
            rect->bottom = rect->top;
        }
        return 0;
    }
    return DrawTextOnDC(*host, codepoints, rect, format);
}
