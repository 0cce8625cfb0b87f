// draw_pictures: draws the bitmap resources of both programs and writes them into resources/.
//
//   draw_pictures RESOURCES_DIR [PREVIEW_DIR]
//
// Upgrader: 1001..1015 as 16-bit RGB 565 BMPs (BI_BITFIELDS), the screen's own format.
// Installer: 147..149 as 8-bit palette BMPs. With PREVIEW_DIR, a PNG of every picture too.
//
// Shapes are drawn here in floating point (anti-aliased, dithered to 565); the text is drawn
// by the platform's GDI (DrawTextW) onto a 565 device context, as the programs draw theirs.
// Magenta (whole images) and green (bitmap parts) are the transparent key colours: they are
// written only where a picture is meant to be transparent, and never come out of dithering.
#include "zplatform.h"

#include "common/command_line.h"
#include "common/png_writer.h"
#include "contract/outside.h"
#include "dc_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Draws a fixed set of pictures in memory and writes each as a BMP, with an optional PNG. Each
// builder returns a Drawn: a Picture in float colours with key marks, plus texts not yet drawn.
// Render dithers the picture to 565, lets GDI draw the texts over it and reads the pixels back.
// WriteBmp565 or WriteBmp8 encodes them; WriteBmp8 also replaces them with its palette colours, so
// the PNG must be made after it. Key marks have to be set after the shapes, because Blend clears
// them.
struct Rgb {
    float r, g, b;
};

Rgb Hex(unsigned v)
{
    return Rgb{float((v >> 16) & 0xFF), float((v >> 8) & 0xFF), float(v & 0xFF)};
}
// Linear in each channel. t is not clamped here, so callers must keep it within 0..1; 0 and 200
// mixed at 0.25 give 50.
Rgb Mix(Rgb a, Rgb b, float t)
{
    return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Kept beside the colour instead of in it, so that blending and dithering cannot alter a key.
// Render turns the mark into pure magenta or green.
enum Key : uint8_t { kNoKey = 0, kMagenta = 1, kGreen = 2 };

// The picture being drawn: colours and, per pixel, whether it is a key colour.
struct Picture {
    int width, height;
    std::vector<Rgb> pixels;
    std::vector<uint8_t> keys;
    Picture(int w, int h, Rgb fill)
        : width(w), height(h), pixels(size_t(w) * h, fill), keys(size_t(w) * h, kNoKey)
    {
    }
    // No bounds check, unlike Blend and SetKey: the point must lie inside the picture.
    Rgb& At(int x, int y) { return pixels[size_t(y) * width + x]; }
    // Lays c over the pixel with opacity a. Points outside the picture are ignored, so shapes may
    // run over its edge, and an opacity above 1 counts as 1.
    void Blend(int x, int y, Rgb c, float a)
    {
        if (x < 0 || y < 0 || x >= width || y >= height || a <= 0) return;
        Rgb& p = At(x, y);
        p = Mix(p, c, std::min(a, 1.0f));
        // A pixel that is at least half covered stops being a key pixel. With less cover the mark
        // stays, and Render then ignores the blended colour.
        if (a >= 0.5f) keys[size_t(y) * width + x] = kNoKey;
    }
    void SetKey(int x, int y, Key key)
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        keys[size_t(y) * width + x] = key;
    }
};

// Signed distance from a point to a rounded rectangle (negative inside).
float RoundRectDistance(float px, float py, float x0, float y0, float x1, float y1, float radius)
{
    // Symmetry reduces the work to one quadrant. hx and hy are the half sizes less the radius, so
    // they reach to the centres of the corner arcs, and dx and dy tell how far the point lies
    // beyond them. For a 100x40 box with radius 10, hx is 40 and hy is 10; its centre has dx = -40
    // and dy = -10, which gives 0 - 10 - 10 = -20, the distance to the long sides.
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    float dx = std::fabs(px - cx) - hx, dy = std::fabs(py - cy) - hy;
    float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
    return outside + std::min(std::max(dx, dy), 0.0f) - radius;
}

using Shade = std::function<Rgb(float x, float y)>;

Shade Solid(Rgb c)
{
    return [c](float, float) { return c; };
}
// The colour stays at top above y0 and at bottom below y1. The divisor is at least 1, so an empty
// range does not divide by zero. With a range of 0..480, y = 120 lies a quarter of the way down.
Shade Vertical(Rgb top, Rgb bottom, float y0, float y1)
{
    return [=](float, float y) {
        return Mix(top, bottom, std::clamp((y - y0) / std::max(1.0f, y1 - y0), 0.0f, 1.0f));
    };
}

// Fills the rounded rectangle [x0, x1) x [y0, y1) anti-aliased, shaded per pixel.
void FillRoundRect(Picture& pic, float x0, float y0, float x1, float y1, float radius, const Shade& shade)
{
    // One pixel of margin around the box catches edge pixels that are only partly covered; the
    // limits are then cut to the picture.
    for (int y = std::max(0, int(y0) - 1); y < std::min(pic.height, int(y1) + 1); ++y)
        for (int x = std::max(0, int(x0) - 1); x < std::min(pic.width, int(x1) + 1); ++x) {
            float d = RoundRectDistance(x + 0.5f, y + 0.5f, x0, y0, x1, y1, radius);
            // Turns the distance from the pixel centre into coverage: on the edge it is 0.5, a
            // quarter pixel inside 0.75, and from half a pixel inside it is 1.
            float a = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (a > 0) pic.Blend(x, y, shade(x + 0.5f, y + 0.5f), a);
        }
}

// A ring of `thickness` along the inside of a rounded rectangle.
void StrokeRoundRect(Picture& pic, float x0, float y0, float x1, float y1, float radius, float thickness,
                     Rgb c, float alpha = 1.0f)
{
    for (int y = std::max(0, int(y0) - 1); y < std::min(pic.height, int(y1) + 1); ++y)
        for (int x = std::max(0, int(x0) - 1); x < std::min(pic.width, int(x1) + 1); ++x) {
            float d = RoundRectDistance(x + 0.5f, y + 0.5f, x0, y0, x1, y1, radius);
            // The first factor fades the ring at its outer edge, the second at its inner one. With
            // a thickness of 2, d = -1 gives full cover, d = -2 gives half and d = -3 gives none.
            float a = std::clamp(0.5f - d, 0.0f, 1.0f) * std::clamp(d + thickness + 0.5f, 0.0f, 1.0f);
            if (a > 0) pic.Blend(x, y, c, a * alpha);
        }
}

// Everything outside a rounded rectangle becomes the key colour; its edge pixels are blended
// with `under`, the colour the picture is expected to lie on, so that no key colour is mixed in.
void KeyOutside(Picture& pic, float x0, float y0, float x1, float y1, float radius, Key key, Rgb under)
{
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            float d = RoundRectDistance(x + 0.5f, y + 0.5f, x0, y0, x1, y1, radius);
            float inside = std::clamp(0.5f - d, 0.0f, 1.0f);
            // Nearly empty pixels become key, and partly covered ones get a solid mixed colour. d
            // = 0.4 leaves 0.1 inside and is keyed; d = 0.1 leaves 0.4, so 40% picture and 60%
            // under. Shapes blended later would clear the marks again.
            if (inside <= 0.2f)
                pic.SetKey(x, y, key);
            else if (inside < 1.0f)
                pic.At(x, y) = Mix(under, pic.At(x, y), inside);
        }
}

// Whole-pixel edges at full opacity: there is no anti-aliasing, and key marks within the area are
// cleared.
void FillRect(Picture& pic, int x0, int y0, int x1, int y1, const Shade& shade)
{
    for (int y = std::max(0, y0); y < std::min(pic.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(pic.width, x1); ++x)
            pic.Blend(x, y, shade(x + 0.5f, y + 0.5f), 1);
}

// A soft glow line (the accent under the title).
void GlowLine(Picture& pic, int x0, int x1, int y, Rgb c)
{
    for (int x = x0; x < x1; ++x) {
        // x1 - x0 cannot be zero here, since the loop does not run for an empty span.
        float t = float(x - x0) / float(x1 - x0);
        // Half a sine wave: nothing at the left end, full strength in the middle, nearly nothing
        // at the right end. From 40 to 760 the peak is at x = 400.
        float fade = std::sin(t * 3.14159f);
        pic.Blend(x, y, c, fade);
        pic.Blend(x, y - 1, c, fade * 0.35f);
        pic.Blend(x, y + 1, c, fade * 0.35f);
    }
}

// ---- Text on a 565 device context ------------------------------------------------------

struct TextItem {
    RECT rect;
    std::wstring text;
    // Goes into lfHeight as a positive number, which GDI takes as the height of the character
    // cell, not of the glyphs alone.
    int height;
    int weight;
    unsigned colour; // 0xRRGGBB
    UINT format;
    // Only the pointer is kept, so the name must outlive the item; kFace and kBodyFace do.
    const wchar_t* face;
};

const wchar_t kFace[] = L"NanumSquare"; // a clean face for the pictures' fixed labels
const wchar_t kBodyFace[] = L"Gulim";   // the programs' own face, for longer sentences

TextItem Text(int left, int top, int right, int bottom, const wchar_t* text, int height, unsigned colour,
              UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE, int weight = 700,
              const wchar_t* face = kFace)
{
    // DT_NOPREFIX is added to whatever format the caller gives, so that an ampersand is drawn as
    // itself and does not underline the next letter.
    return TextItem{RECT{left, top, right, bottom}, text, height, weight, colour, format | DT_NOPREFIX, face};
}

// 4x4 ordered dither offsets in units of one 565 step.
const float kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

uint16_t To565(Rgb c, int x, int y)
{
    // The offset runs from -0.469 to +0.469 of a step. It stays below half a step, so a colour
    // that falls exactly on a 565 level is not disturbed.
    float d = (kBayer[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f;
    auto q = [d](float v, int levels) {
        // Red 128 scales to 15.56 of 31. Over a 4x4 tile, 9 offsets round it to 16 and 7 to 15, so
        // the average stays near the wanted colour.
        float scaled = v / 255.0f * float(levels - 1) + d;
        return std::clamp(int(std::lround(scaled)), 0, levels - 1);
    };
    uint16_t p = uint16_t((q(c.r, 32) << 11) | (q(c.g, 64) << 5) | q(c.b, 32));
    // One step less in one channel avoids the key: red goes from 31 to 30 here, green from 63 to
    // 62 in the next line.
    if (p == 0xF81F) p = 0xF01F; // a drawn pixel never becomes a key colour
    if (p == 0x07E0) p = 0x07C0;
    return p;
}

COLORREF From565(uint16_t p)
{
    unsigned r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    // The top bits are repeated in the low ones so that full scale reaches 255: 31 becomes 255,
    // and 16 becomes 128 + 4 = 132. Shifting the result right again gives back the same 565 value,
    // which Render and WriteBmp8 rely on.
    return RGB((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

// The picture with its texts, as 565 pixels read back from the device context.
std::vector<uint16_t> Render(HDC screen, const Picture& pic, const std::vector<TextItem>& texts)
{
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's context, so it takes the screen's pixel format; a memory context
    // alone starts with a monochrome bitmap.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, pic.width, pic.height);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            uint8_t key = pic.keys[size_t(y) * pic.width + x];
            // A key mark wins over the colour stored for the pixel, and it goes round To565, which
            // would move a key colour away.
            COLORREF c = key == kMagenta ? RGB(255, 0, 255)
                         : key == kGreen ? RGB(0, 255, 0)
                                         : From565(To565(pic.pixels[size_t(y) * pic.width + x], x, y));
            SetPixel(dc, x, y, c);
        }
    // Without this, GDI would fill the cell behind each glyph with the background colour and cover
    // the picture.
    SetBkMode(dc, TRANSPARENT);
    for (const TextItem& item : texts) {
        LOGFONTW lf;
        std::memset(&lf, 0, sizeof(lf));
        lf.lfHeight = item.height;
        lf.lfWeight = item.weight;
        lf.lfCharSet = HANGEUL_CHARSET;
        // Copies at most LF_FACESIZE - 1 characters; the memset above supplies the terminating
        // zero for a longer name.
        std::wcsncpy(lf.lfFaceName, item.face, LF_FACESIZE - 1);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetTextColor(dc, RGB((item.colour >> 16) & 0xFF, (item.colour >> 8) & 0xFF, item.colour & 0xFF));
        // DrawTextW takes a rectangle that it may change, so it gets a copy of the const item's.
        RECT rect = item.rect;
        DrawTextW(dc, item.text.c_str(), int(item.text.size()), &rect, item.format);
        // The font has to leave the context before it is deleted.
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
    SelectObject(dc, oldBitmap);
    std::vector<uint8_t> rgb;
    HGDIOBJ again = SelectObject(dc, bitmap);
    zpic::ReadDcRgb(dc, pic.width, pic.height, rgb);
    SelectObject(dc, again);
    DeleteDC(dc);
    DeleteObject(bitmap);
    std::vector<uint16_t> out(size_t(pic.width) * pic.height);
    // Drops the bits that From565 added. Pure magenta comes back as 0xF81F and pure green as
    // 0x07E0.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint16_t(((rgb[i * 3] >> 3) << 11) | ((rgb[i * 3 + 1] >> 2) << 5) | (rgb[i * 3 + 2] >> 3));
    return out;
}

// ---- BMP files ---------------------------------------------------------------------------

void Put16(std::vector<uint8_t>& out, unsigned v)
{
    // Low byte first, as BMP stores its numbers; Put32 sends the low half first for the same
    // reason.
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, unsigned v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Builds the file header and the info header. extra is the number of bytes the caller will put
// between them and the pixels: 12 for the colour masks or 1024 for the palette. The caller must
// append exactly that many, or the pixel offset is wrong.
std::vector<uint8_t> Headers(int width, int height, int bits, unsigned compression, unsigned extra,
                             unsigned colours)
{
    // Rows are rounded up to a multiple of 4 bytes: 131 pixels of 8 bits take 132 bytes, and 153
    // pixels of 16 bits take 308.
    const unsigned stride = ((unsigned(width) * bits + 31) / 32) * 4;
    const unsigned image = stride * unsigned(height);
    // 14 bytes of file header and 40 of info header; with the three masks the pixels begin at 66.
    const unsigned offset = 14 + 40 + extra;
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, offset + image);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, unsigned(width));
    Put32(out, unsigned(height)); // bottom-up rows
    Put16(out, 1);
    Put16(out, unsigned(bits));
    Put32(out, compression);
    Put32(out, image);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, colours);
    Put32(out, 0);
    return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose is called before ok is looked at, so the file is closed after a short write too, and
    // an error while flushing counts as failure.
    return std::fclose(f) == 0 && ok;
}

bool WriteBmp565(const std::string& path, int width, int height, const std::vector<uint16_t>& pixels)
{
    std::vector<uint8_t> out = Headers(width, height, 16, BI_BITFIELDS, 12, 0);
    // The masks for red, green and blue, in this order; they are the 12 extra bytes announced to
    // Headers.
    Put32(out, 0xF800);
    Put32(out, 0x07E0);
    Put32(out, 0x001F);
    // Must agree with the stride in Headers: 153 pixels take 306 bytes and need 2 more.
    const int pad = ((width * 2 + 3) & ~3) - width * 2;
    // The height in the header is positive, so the last row of the picture is written first.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            Put16(out, pixels[size_t(y) * width + x]);
        for (int i = 0; i < pad; ++i)
            out.push_back(0);
    }
    return WriteFile(path, out);
}

// 256-colour palette by median cut over the picture's colours, then nearest-colour indexes;
// `pixels` becomes what the file holds.
bool WriteBmp8(const std::string& path, int width, int height, std::vector<uint16_t>& pixels)
{
    // Equal pixels fall together here. The median cut works on distinct colours and uses the
    // counts as weights.
    std::map<uint16_t, unsigned> counts;
    for (uint16_t p : pixels)
        ++counts[p];
    struct Colour {
        int c[3];
        unsigned n;
    };
    std::vector<Colour> colours;
    for (auto& e : counts) {
        COLORREF c = From565(e.first);
        colours.push_back(Colour{{GetRValue(c), GetGValue(c), GetBValue(c)}, e.second});
    }
    // Each box is a half-open range of indexes into colours. The boxes never overlap and together
    // cover the whole list, so sorting inside one leaves the others as they are.
    std::vector<std::pair<size_t, size_t>> boxes = {{0, colours.size()}};
    while (boxes.size() < 256) {
        // Split the box with the widest channel range (weighted by its pixel count).
        size_t best = boxes.size();
        double bestScore = 0;
        int bestChannel = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            auto [b, e] = boxes[i];
            // A box with a single colour cannot be split.
            if (e - b < 2) continue;
            int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
            unsigned n = 0;
            for (size_t k = b; k < e; ++k) {
                for (int ch = 0; ch < 3; ++ch) {
                    lo[ch] = std::min(lo[ch], colours[k].c[ch]);
                    hi[ch] = std::max(hi[ch], colours[k].c[ch]);
                }
                n += colours[k].n;
            }
            for (int ch = 0; ch < 3; ++ch) {
                // The square root softens the weight of the pixel count: a range of 100 over 400
                // pixels scores 2000 and beats a range of 200 over 64 pixels, which scores 1600.
                double score = double(hi[ch] - lo[ch]) * std::sqrt(double(n));
                if (score > bestScore) {
                    bestScore = score;
                    best = i;
                    bestChannel = ch;
                }
            }
        }
        // No box holds two colours any more. A picture with at most 256 distinct colours ends here
        // with one box for each, and so keeps them exactly.
        if (best == boxes.size()) break;
        auto [b, e] = boxes[best];
        std::sort(
            colours.begin() + long(b), colours.begin() + long(e),
            [bestChannel](const Colour& x, const Colour& y) { return x.c[bestChannel] < y.c[bestChannel]; });
        unsigned total = 0, half = 0;
        for (size_t k = b; k < e; ++k)
            total += colours[k].n;
        // The cut falls where half of the pixels, not half of the colours, are on the left. Counts
        // 5, 1, 1, 1 are cut after the first colour. The loop stops one short of the end, so
        // counts 1, 1, 6 are cut after the second and the right part is never empty.
        size_t cut = b + 1;
        for (size_t k = b; k < e - 1; ++k) {
            half += colours[k].n;
            cut = k + 1;
            if (half * 2 >= total) break;
        }
        boxes[best] = {b, cut};
        boxes.push_back({cut, e});
    }
    std::vector<std::array<int, 3>> palette;
    for (auto [b, e] : boxes) {
        double sum[3] = {0, 0, 0}, n = 0;
        for (size_t k = b; k < e; ++k) {
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] += double(colours[k].c[ch]) * colours[k].n;
            n += colours[k].n;
        }
        // The average weighted by pixel count, rounded to the nearest: red 0 on three pixels and 8
        // on one gives 2.
        palette.push_back({int(sum[0] / n + 0.5), int(sum[1] / n + 0.5), int(sum[2] / n + 0.5)});
    }
    // Headers is told of 256 colours and 1024 bytes of palette, so a shorter palette must be
    // filled up.
    while (palette.size() < 256)
        palette.push_back({0, 0, 0});
    std::vector<uint8_t> out = Headers(width, height, 8, BI_RGB, 1024, 256);
    for (auto& c : palette) {
        // A palette entry is stored as blue, green, red and a zero byte.
        out.push_back(uint8_t(c[2]));
        out.push_back(uint8_t(c[1]));
        out.push_back(uint8_t(c[0]));
        out.push_back(0);
    }
    // Remembers the index found for a colour, so the search through 256 entries runs once per
    // distinct value.
    std::map<uint16_t, uint8_t> nearest;
    auto indexOf = [&](uint16_t p) {
        auto found = nearest.find(p);
        if (found != nearest.end()) return found->second;
        COLORREF c = From565(p);
        int best = 0, bestD = 1 << 30;
        for (int i = 0; i < 256; ++i) {
            int dr = palette[i][0] - GetRValue(c), dg = palette[i][1] - GetGValue(c),
                db = palette[i][2] - GetBValue(c);
            // Squared distance with green weighted most and blue least. On a tie the lower index
            // stays, because the test below is strict.
            int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
            if (d < bestD) {
                bestD = d;
                best = i;
            }
        }
        return nearest[p] = uint8_t(best);
    };
    // One byte per pixel here: a width of 131 needs 1 byte of padding, 800 and 1024 need none.
    const int pad = ((width + 3) & ~3) - width;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            out.push_back(indexOf(pixels[size_t(y) * width + x]));
        for (int i = 0; i < pad; ++i)
            out.push_back(0);
    }
    // What the file holds, for the preview.
    for (uint16_t& p : pixels) {
        // The index is looked up with the original value before p is overwritten. The row loop
        // above has already put every value into the cache.
        const auto& c = palette[indexOf(p)];
        p = uint16_t(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3));
    }
    return WriteFile(path, out);
}

// ---- The look ----------------------------------------------------------------------------

const Rgb kBgTop = Hex(0x121d2b), kBgBottom = Hex(0x05080d);
const Rgb kPanelTop = Hex(0x17222f), kPanelBottom = Hex(0x101822);
const Rgb kPanelBorder = Hex(0x2c4058);
const Rgb kHeaderTop = Hex(0x1d2d40), kHeaderBottom = Hex(0x17253a);
const Rgb kField = Hex(0x0a1119), kFieldBorder = Hex(0x22344a);
const Rgb kAccent = Hex(0x22a8ff);
// Text colours stay packed as 0xRRGGBB, the form TextItem holds and Render takes apart, while the
// shapes use Rgb.
const unsigned kLabelText = 0xa9b9cc, kHeadText = 0x6cc6ff, kWhite = 0xffffff;

enum class ButtonLook { Normal, Highlighted };

// A button of w x h at (x, y) of the picture, label centred.
void DrawButton(Picture& pic, std::vector<TextItem>& texts, int x, int y, int w, int h, const wchar_t* label,
                ButtonLook look, bool primary)
{
    // Both button heights in use, 64 and 48, reach the limit of 12; only buttons lower than 42 get
    // a smaller radius. Button repeats this formula for its corners.
    const float r = std::min(12.0f, h / 3.5f);
    const float x0 = x + 1.0f, y0 = y + 1.0f, x1 = x + w - 1.0f, y1 = y + h - 1.0f;
    // primary changes the colours of the normal look only; a highlighted button is the same for
    // both.
    if (look == ButtonLook::Normal) {
        Rgb top = primary ? Hex(0x23527d) : Hex(0x2b3a4c), bottom = primary ? Hex(0x16344f) : Hex(0x19232f);
        FillRoundRect(pic, x0, y0, x1, y1, r, Vertical(top, bottom, y0, y1));
        StrokeRoundRect(pic, x0, y0, x1, y1, r, 1.5f, primary ? Hex(0x3f8fd0) : Hex(0x4a6078));
    } else {
        FillRoundRect(pic, x0, y0, x1, y1, r, Vertical(Hex(0x4cc3ff), Hex(0x1a7fd4), y0, y1));
        StrokeRoundRect(pic, x0, y0, x1, y1, r, 2.0f, Hex(0xaee4ff));
    }
    // A 64 pixel button gets size 22, a 48 pixel one 19.
    const int size = h >= 60 ? 22 : 19;
    // The label is only queued. Render draws it after all shapes, so it cannot be covered by one.
    texts.push_back(Text(x, y, x + w, y + h, label, size, kWhite));
}

// Background of the pictures the buttons and popups lie on, for their anti-aliased edges.
Rgb BackgroundAt(float y)
{
    // The same gradient that Background paints over its 480 rows, so a picture blended with it
    // matches the spot it lies on.
    return Mix(kBgTop, kBgBottom, std::clamp(y / 480.0f, 0.0f, 1.0f));
}

struct Drawn {
    Picture pic;
    // Kept apart from the picture because GDI draws them later, on the finished 565 pixels.
    std::vector<TextItem> texts;
};

// A box of three rows: header strip, label column, value fields where the lines are drawn.
void VersionBox(Picture& pic, std::vector<TextItem>& texts, int top, int firstRowTop, const wchar_t* heading)
{
    const int left = 24, right = 776, header = 30;
    // Three rows 40 apart, the last field ending 23 below its text top, and a margin of 10: a
    // first row at 99 puts the bottom at 212.
    const int bottom = firstRowTop + 2 * 40 + 23 + 10;
    FillRoundRect(pic, left, top, right, bottom, 10, Vertical(kPanelTop, kPanelBottom, top, bottom));
    // Drawn 10 pixels too tall on purpose: the rounded lower corners fall below the strip, and the
    // next fill covers them, which leaves a straight lower edge.
    FillRoundRect(pic, left, top, right, top + header + 10, 10,
                  Vertical(kHeaderTop, kHeaderBottom, top, top + header));
    FillRect(pic, left + 1, top + header, right - 1, top + header + 10, Solid(kPanelTop));
    FillRect(pic, left + 1, top + header, right - 1, top + header + 1, Solid(kPanelBorder));
    // The border follows the fills so that they do not paint over it.
    StrokeRoundRect(pic, left, top, right, bottom, 10, 1.2f, kPanelBorder);
    FillRoundRect(pic, left + 14, top + 9, left + 18, top + header - 8, 1.5f, Solid(kAccent));
    texts.push_back(Text(left + 26, top, 272, top + header, heading, 16, kHeadText,
                         DT_LEFT | DT_VCENTER | DT_SINGLELINE));
    const wchar_t* labels[3] = {L"차종", L"애플리케이션 버전", L"보드 펌웨어 버전"};
    for (int row = 0; row < 3; ++row) {
        const int textTop = firstRowTop + row * 40; // where the program draws the line (17 px high)
        // Six pixels above the 17 pixel text line and six below: for a line at 99 the field runs
        // from 93 to 122.
        const float f0 = textTop - 6.0f, f1 = textTop + 23.0f;
        FillRoundRect(pic, 208, f0, 708, f1, 6, Solid(kField));
        StrokeRoundRect(pic, 208, f0, 708, f1, 6, 1.0f, kFieldBorder);
        texts.push_back(Text(left + 20, int(f0), 200, int(f1), labels[row], 15, kLabelText,
                             DT_LEFT | DT_VCENTER | DT_SINGLELINE));
    }
}

Drawn Background()
{
    Drawn d{Picture(800, 480, kBgTop), {}};
    Picture& pic = d.pic;
    FillRect(pic, 0, 0, 800, 480, Vertical(kBgTop, kBgBottom, 0, 480));
    // Title bar with a glowing accent line.
    FillRect(pic, 0, 0, 800, 52, Vertical(Hex(0x1a2838), Hex(0x0f1823), 0, 52));
    FillRect(pic, 0, 52, 800, 53, Solid(Hex(0x0b121a)));
    // Touches rows 51 to 53, so it has to follow the fills of the title bar and its lower line.
    GlowLine(pic, 40, 760, 52, kAccent);
    d.texts.push_back(Text(0, 8, 800, 50, L"ZORV 소프트웨어 업그레이드", 26, kWhite));
    VersionBox(pic, d.texts, 58, 99, L"현재 설치된 버전");
    VersionBox(pic, d.texts, 234, 274, L"새로 설치할 버전");
    // Same size and normal look as the separate button pictures 1006 and 1008.
    DrawButton(pic, d.texts, 239, 401, 153, 64, L"업그레이드", ButtonLook::Normal, true);
    DrawButton(pic, d.texts, 431, 401, 153, 64, L"취소", ButtonLook::Normal, false);
    return d;
}

// A 400x130 popup frame; corners outside it are magenta.
Drawn PopupFrame()
{
    Drawn d{Picture(400, 130, kPanelTop), {}};
    Picture& pic = d.pic;
    FillRoundRect(pic, 0, 0, 400, 130, 12, Vertical(Hex(0x1f2e40), Hex(0x121b26), 0, 130));
    StrokeRoundRect(pic, 0, 0, 400, 130, 12, 2.0f, kAccent);
    StrokeRoundRect(pic, 2.5f, 2.5f, 397.5f, 127.5f, 10, 1.0f, Hex(0xffffff), 0.05f);
    // Comes after the frame is painted, since Blend would clear the marks. Row 240 is the middle
    // of the popup on the screen: 175 + 130 / 2.
    KeyOutside(pic, 0, 0, 400, 130, 12, kMagenta, BackgroundAt(240));
    return d;
}

// Popup buttons at the places of button rows 2 and 3, relative to the popup at (200, 175).
constexpr int kPopupX = 200, kPopupY = 175;

Drawn QuestionPopup(const wchar_t* question)
{
    Drawn d = PopupFrame();
    d.texts.push_back(
        Text(16, 14, 384, 64, question, 18, kWhite, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 700, kBodyFace));
    // Screen position less popup position: the button starts at (76, 71) and ends at (194, 119),
    // inside the 400x130 frame.
    DrawButton(d.pic, d.texts, 276 - kPopupX, 246 - kPopupY, 118, 48, L"확인", ButtonLook::Normal, true);
    DrawButton(d.pic, d.texts, 407 - kPopupX, 246 - kPopupY, 118, 48, L"취소", ButtonLook::Normal, false);
    return d;
}

// Progress track under the fill of 1005: 322 x 9 at (38, 93) of the popup.
constexpr int kTrackX = 38, kTrackY = 93, kTrackW = 322, kTrackH = 9;

Drawn UpgradingPopup()
{
    Drawn d = PopupFrame();
    d.texts.push_back(Text(16, 16, 384, 44, L"소프트웨어를 업그레이드하는 중입니다.", 18, kWhite,
                           DT_CENTER | DT_VCENTER | DT_SINGLELINE, 700, kBodyFace));
    d.texts.push_back(Text(16, 46, 384, 72, L"전원을 끄거나 SD 카드를 빼지 마십시오.", 15, 0xffc857,
                           DT_CENTER | DT_VCENTER | DT_SINGLELINE, 700, kBodyFace));
    // The groove is 2 pixels larger than the fill on each side, which leaves a dark rim. Its
    // height is 13, so a radius of 6.5 makes the ends fully round.
    FillRoundRect(d.pic, kTrackX - 2.0f, kTrackY - 2.0f, kTrackX + kTrackW + 2.0f, kTrackY + kTrackH + 2.0f,
                  6.5f, Solid(Hex(0x070c12)));
    StrokeRoundRect(d.pic, kTrackX - 2.0f, kTrackY - 2.0f, kTrackX + kTrackW + 2.0f, kTrackY + kTrackH + 2.0f,
                    6.5f, 1.0f, Hex(0x2c4058));
    return d;
}

Drawn CompletedPopup()
{
    Drawn d = PopupFrame();
    // A check mark in a circle, then the two lines.
    const float cx = 200, cy = 40, r = 17;
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 400; ++x) {
            // Distance to the rim of the circle, negative inside. Blend ignores zero opacity, so
            // scanning the whole popup changes the disc alone.
            float dist = std::hypot(x + 0.5f - cx, y + 0.5f - cy) - r;
            d.pic.Blend(x, y, Hex(0x1fbf6a), std::clamp(0.5f - dist, 0.0f, 1.0f));
        }
    auto segment = [&](float ax, float ay, float bx, float by) {
        for (int y = int(cy - r); y < int(cy + r); ++y)
            for (int x = int(cx - r); x < int(cx + r); ++x) {
                float px = x + 0.5f, py = y + 0.5f, vx = bx - ax, vy = by - ay;
                // The nearest point on the line, as a fraction from a to b. Clamping it to the
                // ends is what makes them round.
                float t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
                float dist = std::hypot(px - (ax + t * vx), py - (ay + t * vy)) - 2.0f;
                d.pic.Blend(x, y, Hex(0xffffff), std::clamp(0.5f - dist, 0.0f, 1.0f));
            }
    };
    segment(cx - 8, cy + 0.5f, cx - 2.5f, cy + 6.5f);
    // Starts where the first stroke ends, so the round ends merge into a smooth corner of the
    // check mark.
    segment(cx - 2.5f, cy + 6.5f, cx + 8.5f, cy - 6.5f);
    d.texts.push_back(Text(16, 64, 384, 92, L"업그레이드가 완료되었습니다.", 20, kWhite,
                           DT_CENTER | DT_VCENTER | DT_SINGLELINE, 700, kBodyFace));
    d.texts.push_back(Text(16, 94, 384, 116, L"잠시 후 ZORV가 다시 시작됩니다.", 15, kLabelText,
                           DT_CENTER | DT_VCENTER | DT_SINGLELINE, 700, kBodyFace));
    return d;
}

// The progress fill: rounded ends left green (the part draw's key) so the track shows there.
Drawn ProgressFill()
{
    Drawn d{Picture(kTrackW, kTrackH, kAccent), {}};
    FillRect(d.pic, 0, 0, kTrackW, kTrackH, Vertical(Hex(0x7fd6ff), Hex(0x1679cc), 0, kTrackH));
    FillRect(d.pic, 0, 1, kTrackW, 2, Solid(Hex(0xb5e8ff)));
    // Only the four corner pixels are marked, and after the fills, which would clear the marks.
    for (int y : {0, kTrackH - 1})
        for (int x : {0, kTrackW - 1})
            d.pic.SetKey(x, y, kGreen);
    return d;
}

Drawn Button(int w, int h, const wchar_t* label, ButtonLook look, bool primary, float popupY)
{
    Drawn d{Picture(w, h, kBgTop), {}};
    // The button's own corners: the colour under them is the background or the popup.
    Rgb under =
        popupY < 0 ? BackgroundAt(401 + h / 2.0f) : Mix(Hex(0x1f2e40), Hex(0x121b26), popupY / 130.0f);
    // Laid down first so that the soft edges of the button blend with the colour it will lie on.
    FillRect(d.pic, 0, 0, w, h, Solid(under));
    DrawButton(d.pic, d.texts, 0, 0, w, h, label, look, primary);
    // Uses the same one pixel inset and radius as DrawButton; other values would cut into the
    // border or leave a rim of the under colour.
    KeyOutside(d.pic, 1, 1, w - 1.0f, h - 1.0f, std::min(12.0f, h / 3.5f), kMagenta, under);
    return d;
}

// ---- Installer ---------------------------------------------------------------------------

Drawn InstallerScreen(int w, int h)
{
    Drawn d{Picture(w, h, kBgTop), {}};
    Picture& pic = d.pic;
    // Sizes scale with the width alone: 1.28 for 1024. Vertical positions also use h, since 600 is
    // not 480 * 1.28.
    const float s = float(w) / 800.0f;
    FillRect(pic, 0, 0, w, h, Vertical(Hex(0x14202f), Hex(0x05080d), 0, float(h)));
    // A soft light behind the mark.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The light is an ellipse: the value reaches 1, where the light ends, 260 * s to the
            // sides and 150 * s above and below. Its centre gets 45% of the colour.
            float dist = std::hypot((x - w / 2.0f) / (260 * s), (y - h * 0.40f) / (150 * s));
            pic.Blend(x, y, Hex(0x1a4d78), std::clamp(1.0f - dist, 0.0f, 1.0f) * 0.45f);
        }
    // Band for the status text (drawn by the program at the bottom, 410..480 of 800x480).
    const int band = int(h - 78 * s);
    // Starts at row 402 of 480, or 500 of 600. It is painted after the light so that none of it
    // shows in the band.
    FillRect(pic, 0, band, w, h, Vertical(Hex(0x0d151f), Hex(0x070b10), float(band), float(h)));
    GlowLine(pic, int(60 * s), int(w - 60 * s), band, kAccent);
    d.texts.push_back(Text(0, int(h * 0.40f - 60 * s), w, int(h * 0.40f + 30 * s), L"" ZORV_PRODUCT_NAME,
                           int(96 * s), kWhite, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 800));
    d.texts.push_back(Text(0, int(h * 0.40f + 36 * s), w, int(h * 0.40f + 76 * s), L"조르브 설치 프로그램",
                           int(26 * s), kHeadText));
    return d;
}

Drawn InstallerBadge()
{
    Drawn d{Picture(131, 44, kBgBottom), {}};
    // The badge has no key colour, so this plain fill is what shows at its rounded corners.
    FillRect(d.pic, 0, 0, 131, 44, Solid(Hex(0x0b121a)));
    FillRoundRect(d.pic, 1, 1, 130, 43, 10, Vertical(Hex(0x23527d), Hex(0x16344f), 1, 43));
    StrokeRoundRect(d.pic, 1, 1, 130, 43, 10, 1.5f, Hex(0x3f8fd0));
    d.texts.push_back(
        Text(0, 0, 131, 44, L"" ZORV_PRODUCT_NAME, 24, kWhite, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 800));
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    static const char kHelp[] =
        "usage: draw_pictures RESOURCES_DIR [PREVIEW_DIR]\n"
        "       draw_pictures --help | --version\n\n"
        "Draws the programs' bitmaps (upgrader 1001..1015, installer 147..149) and writes them as\n"
        "BMP files into RESOURCES_DIR/upgrader and RESOURCES_DIR/installer; with PREVIEW_DIR, a PNG\n"
        "of each as well. A missing RESOURCES_DIR or PREVIEW_DIR is made, its parent never.\n"
        "Example: draw_pictures resources build/pictures\n"
        "Exit status: 0 all written, 1 a picture not written (the reason on stderr), 2 usage error\n"
        "or a folder that cannot be used.\n";
    std::vector<std::string> arguments;
    // Any status other than kGoOn ends the program with that status as its exit code.
    if (int status = cli::TakeArguments("draw_pictures", kHelp, argc, argv, 1, 2, &arguments);
        status != cli::kGoOn)
        return status;
    const std::string out = arguments[0];
    const std::string preview = arguments.size() > 1 ? arguments[1] : "";
    const std::string up = out + "/upgrader/", in = out + "/installer/";
    // The order matters: out has to exist before its two subfolders, because a missing parent is
    // not created. preview is empty when it was not given, and is then skipped.
    for (const std::string& folder : {out, up, in, preview}) {
        std::string why;
        if (!folder.empty() && !cli::MakeOutputFolder(std::filesystem::u8path(folder), &why))
            return cli::UsageError("draw_pictures", "cannot use " + folder + ": " + why);
    }
    // The context of the whole screen. Render uses it as the model for its bitmaps, so it is
    // released only after the last picture.
    HDC screen = GetDC(nullptr);

    struct Job {
        int id;
        std::string file;
        Drawn drawn;
        // Chooses the writer: 16 for WriteBmp565, anything else for WriteBmp8.
        int bits;
    };
    std::vector<Job> jobs;
    jobs.push_back({1001, up + "1001_background.bmp", Background(), 16});
    jobs.push_back({1002, up + "1002_popup_upgrade_question.bmp",
                    QuestionPopup(L"소프트웨어를 업그레이드하시겠습니까?"), 16});
    jobs.push_back({1003, up + "1003_popup_upgrading.bmp", UpgradingPopup(), 16});
    jobs.push_back({1004, up + "1004_popup_completed.bmp", CompletedPopup(), 16});
    jobs.push_back({1005, up + "1005_progress_fill.bmp", ProgressFill(), 16});
    jobs.push_back({1006, up + "1006_upgrade_normal.bmp",
                    Button(153, 64, L"업그레이드", ButtonLook::Normal, true, -1), 16});
    jobs.push_back({1007, up + "1007_upgrade_highlighted.bmp",
                    Button(153, 64, L"업그레이드", ButtonLook::Highlighted, true, -1), 16});
    jobs.push_back(
        {1008, up + "1008_cancel_normal.bmp", Button(153, 64, L"취소", ButtonLook::Normal, false, -1), 16});
    jobs.push_back({1009, up + "1009_cancel_highlighted.bmp",
                    Button(153, 64, L"취소", ButtonLook::Highlighted, false, -1), 16});
    // 95 is the middle of the button within the popup: its top at 246 - 175 = 71 plus half of 48.
    jobs.push_back({1010, up + "1010_popup_cancel_normal.bmp",
                    Button(118, 48, L"취소", ButtonLook::Normal, false, 95), 16});
    jobs.push_back({1011, up + "1011_popup_cancel_highlighted.bmp",
                    Button(118, 48, L"취소", ButtonLook::Highlighted, false, 95), 16});
    jobs.push_back(
        {1012, up + "1012_popup_ok_normal.bmp", Button(118, 48, L"확인", ButtonLook::Normal, true, 95), 16});
    jobs.push_back({1013, up + "1013_popup_ok_highlighted.bmp",
                    Button(118, 48, L"확인", ButtonLook::Highlighted, true, 95), 16});
    jobs.push_back({1014, up + "1014_popup_blank.bmp", PopupFrame(), 16});
    jobs.push_back({1015, up + "1015_popup_delete_question.bmp",
                    QuestionPopup(L"업그레이드 파일을 삭제하시겠습니까?"), 16});
    jobs.push_back({147, in + "147_background.bmp", InstallerScreen(800, 480), 8});
    jobs.push_back({148, in + "148_background_large.bmp", InstallerScreen(1024, 600), 8});
    jobs.push_back({149, in + "149_badge.bmp", InstallerBadge(), 8});

    // A failed picture does not stop the others; it only makes the exit status 1.
    int failures = 0;
    for (Job& job : jobs) {
        const Picture& pic = job.drawn.pic;
        std::vector<uint16_t> pixels = Render(screen, pic, job.drawn.texts);
        // Names the file being tried, so that the message below points to the PNG when the BMP was
        // written and the preview failed.
        std::string written = job.file;
        // Cleared for each picture so that an old error is not reported as the reason for this
        // one; if it is still 0, the message says "write error".
        errno = 0;
        bool ok = job.bits == 16 ? WriteBmp565(job.file, pic.width, pic.height, pixels)
                                 : WriteBmp8(job.file, pic.width, pic.height, pixels);
        // Runs after the BMP writer because WriteBmp8 has by then put its palette colours into
        // pixels.
        if (ok && !preview.empty()) {
            written = preview + "/" + std::to_string(job.id) + ".png";
            std::vector<uint8_t> rgb(pixels.size() * 3);
            for (size_t i = 0; i < pixels.size(); ++i) {
                COLORREF c = From565(pixels[i]);
                rgb[i * 3] = GetRValue(c);
                rgb[i * 3 + 1] = GetGValue(c);
                rgb[i * 3 + 2] = GetBValue(c);
            }
            ok = zpng::WriteRgb(written, pic.width, pic.height, rgb);
        }
        if (ok) {
            std::printf("wrote %d %dx%d %d bpp\n", job.id, pic.width, pic.height, job.bits);
        } else {
            std::fprintf(stderr, "draw_pictures: cannot write %s: %s\n", written.c_str(),
                         errno ? std::strerror(errno) : "write error");
            ++failures;
        }
    }
    ReleaseDC(nullptr, screen);
    return failures == 0 ? 0 : 1;
}
