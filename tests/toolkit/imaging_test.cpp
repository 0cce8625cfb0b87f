// The PNG kind of image: decoded by the platform's imaging component (libpng on the host, the
// Windows Imaging Component under Windows), drawn with magenta transparent; and its log lines.
#include "toolkit_support.h"

#include "test_device.h"
#include "toolkit/ImageRes.h"
#include "common/png_writer.h"

#include <string>
#include <thread>

namespace {

class ImagingTest : public CanvasTest {
  protected:
    TestDevice device_;
};

TEST_F(ImagingTest, PngDecodesThroughTheImagingComponent)
{
    CImageRes images;
    ASSERT_NE(CIImage::Factory(), nullptr);
    FillPixels(dc_, 0, 0, 20, 20, kSentinel);
    EXPECT_EQ(1, images.DrawResImage(4, 5, 9100, dc_, CImageRes::kKindPng));
    Snapshot s = Canvas();
    const uint32_t expected[2][3] = {{0xFF0000, kSentinel, 0x0000FF}, {0xFFFFFF, 0x00FF00, 0x000000}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(expected[y][x], s.At(4 + x, 5 + y))
                << std::hex << x << "," << y << " got " << s.At(4 + x, 5 + y);
    EXPECT_EQ(kSentinel, s.At(7, 5));
    EXPECT_EQ(kSentinel, s.At(4, 7));
    EXPECT_EQ(std::string::npos, device_.DebugLog().find("error")) << device_.DebugLog();

    // The part form: its own width, height and source point, still with key magenta.
    FillPixels(dc_, 0, 0, 20, 20, kSentinel);
    EXPECT_EQ(1, images.DrawResImagePart(10, 10, 1, 0, 2, 2, 9100, dc_, CImageRes::kKindPng));
    s = Canvas();
    EXPECT_EQ(kSentinel, s.At(10, 10));
    EXPECT_EQ(0x0000FFu, s.At(11, 10));
    EXPECT_EQ(0x00FF00u, s.At(10, 11));
    EXPECT_EQ(0x000000u, s.At(11, 11));
    EXPECT_EQ(kSentinel, s.At(12, 10));
}

TEST_F(ImagingTest, PngProblemsAreLoggedAndStillReturnOne)
{
    struct Case {
        WORD id;
        const char* log;
    };
    const Case cases[] = {{9101, "ExtractResourceImages error.\r\n"}, {9999, "SizeofResource error.\r\n"}};
    for (const Case& c : cases) {
        device_.ClearDebugLog();
        CImageRes images;
        FillPixels(dc_, 0, 0, 20, 20, kSentinel);
        Snapshot before = Canvas();
        EXPECT_EQ(1, images.DrawResImage(0, 0, c.id, dc_, CImageRes::kKindPng)) << c.id;
        EXPECT_TRUE(Changed(before, Canvas()).Empty()) << c.id;
        EXPECT_NE(std::string::npos, device_.DebugLog().find(c.log)) << c.id << ": " << device_.DebugLog();
    }
    device_.ClearDebugLog();
    CIImage image;
    EXPECT_EQ(0, image.LoadFromMemory(nullptr, "not a png", 9));
    EXPECT_NE(std::string::npos, device_.DebugLog().find("CIImage::LoadImage()  ERROR"))
        << device_.DebugLog();
    EXPECT_EQ(0, image.LoadFromMemory(L"\\image.png", "x", 1));
    EXPECT_NE(std::string::npos, device_.DebugLog().find("CIImage::LoadImage()  AlpszPath = NULL\n"));
    EXPECT_EQ(0, image.Draw(dc_, 0, 0)) << "nothing loaded";

    // A blit that the platform refuses: its error code in eight hex digits.
    device_.ClearDebugLog();
    CImageRes images;
    EXPECT_EQ(1, images.DrawResImagePart(0, 0, 0, 0, -1, 2, 9100, dc_, CImageRes::kKindPng));
    const std::string log = device_.DebugLog();
    const std::string prefix = "## TransparentBlt Error : 0x";
    ASSERT_EQ(0u, log.find(prefix)) << log;
    ASSERT_EQ(prefix.size() + 8 + 2, log.size()) << log;
    EXPECT_EQ(std::string::npos, log.substr(prefix.size(), 8).find_first_not_of("0123456789abcdef")) << log;
    EXPECT_EQ(" \n", log.substr(prefix.size() + 8)) << log;
}

// What the PNG writer writes, the imaging component reads back pixel for pixel (as the 16-bit
// canvas holds them): tiny pictures, noise that no repeat shortens, and a screen of flat areas,
// gradients and repeats further apart than a row, which must shrink well.
TEST_F(ImagingTest, PngWrittenByThePngWriterReadsBackTheSame)
{
    uint32_t seed = 12345;
    auto random = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    struct Case {
        const char* what;
        int width, height;
        bool noise;
    };
    const Case cases[] = {{"one pixel", 1, 1, false},
                          {"three by two", 3, 2, false},
                          {"noise", 300, 200, true},
                          {"a screen", kCanvasWidth, kCanvasHeight, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> rgb;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                uint8_t r, g, b;
                if (c.noise) {
                    r = random(), g = random(), b = random();
                } else if (y < c.height / 3) { // flat, with a framed box
                    bool frame = x % 97 < 2 || y % 41 < 2;
                    r = frame ? 0xE0 : 0x10, g = frame ? 0xC0 : 0x30, b = 0x50;
                } else if (y < 2 * c.height / 3) { // gradients
                    r = static_cast<uint8_t>(x * 255 / c.width), g = static_cast<uint8_t>(y), b = 0x80;
                } else { // a row pattern that comes back three rows later
                    r = static_cast<uint8_t>((x * 7 + (y % 3) * 50) & 0xFF), g = 0x20,
                    b = static_cast<uint8_t>(x);
                }
                if (r >> 3 == 31 && g >> 2 == 0 && b >> 3 == 31) g = 0x40; // not the magenta key
                rgb.insert(rgb.end(), {r, g, b});
            }
        }
        const std::vector<uint8_t> png = zpng::EncodeRgb(c.width, c.height, rgb);
        ASSERT_FALSE(png.empty());
        if (!c.noise && c.width == kCanvasWidth) {
            EXPECT_LT(png.size(), rgb.size() / 10) << "a screen of flat areas and gradients";
        }
        FillPixels(dc_, 0, 0, kCanvasWidth, kCanvasHeight, kSentinel);
        CIImage image;
        ASSERT_EQ(1, image.LoadFromMemory(nullptr, png.data(), static_cast<DWORD>(png.size())));
        ASSERT_EQ(1, image.Draw(dc_, 0, 0));
        Snapshot s = Canvas();
        int wrong = 0;
        for (int y = 0; y < c.height && wrong < 5; ++y) {
            for (int x = 0; x < c.width && wrong < 5; ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * c.width + x) * 3];
                uint32_t got = s.At(x, y);
                // The canvas keeps 5, 6 and 5 bits of red, green and blue.
                bool same = (got >> 19 & 0x1F) == p[0] >> 3u && (got >> 10 & 0x3F) == p[1] >> 2u &&
                            (got >> 3 & 0x1F) == p[2] >> 3u;
                if (!same) {
                    ++wrong;
                    ADD_FAILURE() << "pixel " << x << "," << y << ": wrote " << std::hex << int(p[0]) << ","
                                  << int(p[1]) << "," << int(p[2]) << ", read " << got;
                }
            }
        }
    }
}

// COM initialised in another apartment model on the thread: the holder logs it and goes on;
// the bitmap kind does not need COM.
TEST_F(ImagingTest, CoInitializeFailureIsLogged)
{
    device_.ClearDebugLog();
    {
        CImageRes images;
    }
    EXPECT_EQ(std::string::npos, device_.DebugLog().find("VRIN")) << device_.DebugLog();
    int drawn = 0;
    std::thread other([&] {
        EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        {
            CImageRes images;
            drawn = images.DrawResImage(0, 0, 9001, dc_, CImageRes::kKindBitmap);
        }
        CoUninitialize();
    });
    other.join();
    EXPECT_EQ("VRIN = > CoInitialize Failed!\r\n", device_.DebugLog());
    EXPECT_EQ(1, drawn);
}

} // namespace
