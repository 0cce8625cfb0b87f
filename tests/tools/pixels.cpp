// pixels: pixel checks of screenshots for the end-to-end scripts (host build). Compiled rather than
// a script: an upgrade's recording holds a dozen full screens, each decoded and compared.
//
//   pixels bitmap SHOT.png BITMAP.bmp X Y [WIDTH] [KEY]
//       prints how many pixels of the 16-bit (565) bitmap, its key colour (RRGGBB hex, default
//       ff00ff) left out, differ from the screenshot at X, Y; WIDTH takes only the bitmap's left part.
//   pixels colour SHOT.png X0 Y0 X1 Y1 RRGGBB
//       prints how many pixels of the rectangle (right and bottom excluded) have that colour.
//   pixels size SHOT.png
//       prints the screenshot's width and height.
//   pixels upgrade FRAMES_DIR BITMAPS_DIR
//       over the upgrader's screenshots: prints four 0/1 flags, whether a frame shows the upgrading
//       popup, one of those the first 64 pixels of progress fill, a frame the completed popup, and
//       a frame red text over the popup area.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Rgb = uint32_t; // 0xRRGGBB

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels; // top row first

    Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "pixels: %s\n", message.c_str());
    std::exit(2);
}

Picture ReadPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) Fail(path + ": " + image.message);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) Fail(path + ": " + image.message);
    Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    picture.pixels.reserve(rgb.size() / 3);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        picture.pixels.push_back(static_cast<Rgb>(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return picture;
}

// A 16-bit bitmap with 5-6-5 masks, as the programs' resources are; each channel widened by
// repeating its top bits, as the screen shows it.
Picture ReadBmp565(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        if (at + 4 > data.size()) Fail(path + ": not a bitmap");
        return static_cast<uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24);
    };
    uint32_t offset = u32(10);
    int32_t width = static_cast<int32_t>(u32(18)), height = static_cast<int32_t>(u32(22));
    if (width <= 0 || width > 8192 || height == 0 || height < -8192 || height > 8192)
        Fail(path + ": bad size");
    int rows = std::abs(height);
    size_t stride = (static_cast<size_t>(width) * 2 + 3) & ~size_t{3};
    if (offset + stride * rows > data.size()) Fail(path + ": shorter than its pixels");
    Picture picture{width, rows, {}};
    for (int y = 0; y < rows; ++y) {
        size_t line = offset + static_cast<size_t>(height > 0 ? rows - 1 - y : y) * stride;
        for (int x = 0; x < width; ++x) {
            unsigned p = data[line + 2 * x] | data[line + 2 * x + 1] << 8;
            unsigned r = p >> 11 & 31, g = p >> 5 & 63, b = p & 31;
            picture.pixels.push_back((r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2));
        }
    }
    return picture;
}

// Pixels of the bitmap's left `width` columns, the key colour left out, that differ from the shot
// at x0, y0 (outside the shot counts as differing).
long Mismatches(const Picture& shot, const Picture& bitmap, int x0, int y0, int width, Rgb key)
{
    long count = 0;
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < std::min(width, bitmap.width); ++x) {
            Rgb p = bitmap.At(x, y);
            if (p == key) continue;
            int sx = x0 + x, sy = y0 + y;
            if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height || shot.At(sx, sy) != p) ++count;
        }
    return count;
}

long Count(const Picture& shot, int x0, int y0, int x1, int y1, Rgb colour)
{
    long count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, shot.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, shot.width); ++x)
            count += shot.At(x, y) == colour;
    return count;
}

int Number(const char* text)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < -100000 || value > 100000)
        Fail(std::string("not a number: ") + text);
    return static_cast<int>(value);
}

Rgb Colour(const char* text)
{
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 16);
    if (*text == '\0' || *end != '\0' || value > 0xFFFFFF) Fail(std::string("not an RRGGBB colour: ") + text);
    return static_cast<Rgb>(value);
}

Picture Resource(const std::filesystem::path& folder, int id)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(std::to_string(id) + "_", 0) == 0 && entry.path().extension() == ".bmp")
            return ReadBmp565(entry.path().string());
    }
    Fail("no bitmap " + std::to_string(id) + " in " + folder.string());
}

void UpgradeFrames(const std::filesystem::path& frames, const std::filesystem::path& bitmaps)
{
    const Picture upgrading = Resource(bitmaps, 1003), fill = Resource(bitmaps, 1005),
                  completed = Resource(bitmaps, 1004);
    std::vector<std::filesystem::path> shots;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(frames, error))
        if (entry.path().extension() == ".png") shots.push_back(entry.path());
    if (error) Fail(frames.string() + ": " + error.message());
    std::sort(shots.begin(), shots.end());
    int flags[4] = {};
    for (const auto& path : shots) {
        Picture shot = ReadPng(path.string());
        if (Mismatches(shot, upgrading, 200, 175, 38, 0xFF00FF) == 0) {
            flags[0] = 1;
            if (Mismatches(shot, fill, 238, 268, 64, 0x00FF00) == 0) flags[1] = 1;
        }
        if (Mismatches(shot, completed, 200, 175, completed.width, 0xFF00FF) == 0) flags[2] = 1;
        if (Count(shot, 200, 175, 600, 305, 0xFF0000) > 20) flags[3] = 1;
    }
    std::printf("%d %d %d %d\n", flags[0], flags[1], flags[2], flags[3]);
}

int Usage()
{
    std::fputs("usage: pixels bitmap SHOT.png BITMAP.bmp X Y [WIDTH] [KEY]\n"
               "       pixels colour SHOT.png X0 Y0 X1 Y1 RRGGBB\n"
               "       pixels size SHOT.png\n"
               "       pixels upgrade FRAMES_DIR BITMAPS_DIR\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "bitmap" && argc >= 6 && argc <= 8) {
        Picture shot = ReadPng(argv[2]), bitmap = ReadBmp565(argv[3]);
        int width = argc > 6 ? Number(argv[6]) : bitmap.width;
        Rgb key = argc > 7 ? Colour(argv[7]) : 0xFF00FF;
        std::printf("%ld\n", Mismatches(shot, bitmap, Number(argv[4]), Number(argv[5]), width, key));
    } else if (command == "colour" && argc == 8) {
        Picture shot = ReadPng(argv[2]);
        std::printf("%ld\n", Count(shot, Number(argv[3]), Number(argv[4]), Number(argv[5]), Number(argv[6]),
                                   Colour(argv[7])));
    } else if (command == "size" && argc == 3) {
        Picture shot = ReadPng(argv[2]);
        std::printf("%d %d\n", shot.width, shot.height);
    } else if (command == "upgrade" && argc == 4) {
        UpgradeFrames(argv[2], argv[3]);
    } else {
        return Usage();
    }
    return 0;
}
