// The PNG kind of image: decoded by the platform's imaging component (libpng on the host, the
// Windows Imaging Component under Windows), drawn with magenta transparent; and its log lines.
#include "toolkit_support.h"

#include "test_device.h"
#include "toolkit/ImageRes.h"

#include <string>
#include <thread>

namespace {

constexpr uint32_t kSentinel = 0x29497b;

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
