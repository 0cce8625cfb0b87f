// libFuzzer target for the card's manifest reader: any bytes, as a SHA256SUMS on a card could hold.
//
// Every entry read re-serialises to its own line: the line with its line end, one CR, a "./"
// before the name and the binary mark taken off and the hex in lower case is exactly the line
// ManifestLine writes, which reads back as the same entry. So the reader never takes a line
// for a name other than the one written in it. Lines that give no entry are comments; a
// refused manifest names a line it has.
#include "engine/Manifest.h"
#include "fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition, const char* what, int line)
{
    if (!condition) zfuzz::Broken(std::string(what) + " (line " + std::to_string(line) + ")");
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The line as ManifestLine would write it, without its line end.
std::string Canonical(std::string line)
{
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (size_t i = 0; i < 64 && i < line.size(); ++i)
        if (line[i] >= 'A' && line[i] <= 'F') line[i] = static_cast<char>(line[i] - 'A' + 'a');
    if (line.size() > 65 && line[65] == '*') line[65] = ' ';
    if (line.size() > 67 && line.compare(66, 2, "./") == 0) line.erase(66, 2);
    return line;
}

} // namespace

ZORV_FUZZ_TARGET(Manifest)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = Lines(text);
    std::vector<ManifestEntry> entries;
    int badLine = -1;
    const bool parsed = ParseManifest(text, &entries, &badLine);
    if (!parsed) {
        Check(badLine >= 1 && badLine <= static_cast<int>(lines.size() ? lines.size() : 1),
              "a refused manifest names one of its lines", badLine);
        return 0;
    }
    Check(badLine == 0 && !entries.empty(), "a read manifest has entries and no bad line", badLine);
    size_t next = 0; // the next entry, in line order
    for (size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        if (next < entries.size() && entries[next].line == number) {
            const ManifestEntry& entry = entries[next++];
            const std::string written = ManifestLine(entry.name, entry.digest);
            Check(Canonical(lines[i]) + "\n" == written, "an entry re-serialises to its line", number);
            std::vector<ManifestEntry> again;
            int againBad = -1;
            Check(ParseManifest(written, &again, &againBad) && again.size() == 1 &&
                      again[0].name == entry.name &&
                      std::memcmp(again[0].digest, entry.digest, kSha256Size) == 0,
                  "a written line reads back as its entry", number);
        } else {
            Check(!lines[i].empty() && lines[i][0] == '#', "a line without an entry is a comment", number);
        }
    }
    Check(next == entries.size(), "entries come in line order", 0);
    return 0;
}
