// The PNG kind of image: decoded by the platform's imaging component (libpng on the host, the
// Windows Imaging Component under Windows), drawn with magenta transparent; and its log lines.
#include "toolkit_support.h"

#include "test_device.h"
#include "toolkit/ImageRes.h"

#include <string>

namespace {

constexpr uint32_t kSentinel = 0x29497b;

class ImagingTest : public CanvasTest {
  protected:
    TestDevice device_;
};

TEST_F(ImagingTest, PngDecodesThroughTheImagingComponent) {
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

TEST_F(ImagingTest, PngProblemsAreLoggedAndStillReturnOne) {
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
}

} // namespace
