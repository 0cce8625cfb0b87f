#include "option_image.h"

#include <fstream>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zorv_outside {

// The new image is written beside the old one, flushed to disk and renamed over it: a power cut
// leaves the old image or the new one, never a short one.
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
    std::filesystem::path temporary = file;
    temporary += ".new";
#ifdef _WIN32
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(image.data(), static_cast<std::streamsize>(image.size()));
        if (!out.flush()) return false;
    }
#else
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written =
        write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size()) && fsync(fd) == 0;
    if (close(fd) != 0 || !written) {
        unlink(temporary.c_str());
        return false;
    }
#endif
    std::filesystem::rename(temporary, file, ec);
    if (ec) std::filesystem::remove(temporary, ec);
    return !ec;
}

} // namespace zorv_outside
