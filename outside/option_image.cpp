#include "option_image.h"

#include <fstream>
#include <string>
#include <system_error>

namespace zorv_outside {

bool WriteOptionImageByte(const std::filesystem::path& file, unsigned address, unsigned char value)
{
    if (address >= kOptionStoreSize) return false;
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::string image(kOptionStoreSize, '\xFF');
    {
        std::ifstream in(file, std::ios::binary);
        if (in) in.read(&image[0], static_cast<std::streamsize>(image.size()));
    }
    image[address] = static_cast<char>(value);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out.flush());
}

} // namespace zorv_outside
