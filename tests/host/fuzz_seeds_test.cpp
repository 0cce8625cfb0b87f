// The seeds of the fuzz targets, replayed through the targets' own checks (fuzz/fuzz_target.h):
// a broken property fails the seed by its name. Where a seed's name says what it is ("valid-*",
// "bad-*"), the reader must say the same.
#include "card_keys.h"
#include "engine/Manifest.h"
#include "common/device_config.h"
#include "common/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

// Replays stored seed files through fuzz entry points as an ordinary test. A table pairs a corpus
// folder with its entry point and, for some, a reader that gives a yes or no. Each file is read
// whole and handed to the entry point, where a thrown exception is the failure signal; then the
// reader's answer is held against the file name's prefix.
int ManifestFuzzOne(const uint8_t* data, size_t size);
int DeviceConfigFuzzOne(const uint8_t* data, size_t size);
int TextFuzzOne(const uint8_t* data, size_t size);
int WideFormatFuzzOne(const uint8_t* data, size_t size);
int HostPathsFuzzOne(const uint8_t* data, size_t size);
int VersionLinesFuzzOne(const uint8_t* data, size_t size);
int PublicKeyFuzzOne(const uint8_t* data, size_t size);
int SignatureFuzzOne(const uint8_t* data, size_t size);

namespace {

struct Target {
    const char* corpus;
    int (*one)(const uint8_t*, size_t);
    // Whether the reader takes the seed as a good one (for "valid-*" and "bad-*" seeds).
    std::function<bool(const std::string&)> reads;
};

bool ManifestReads(const std::string& bytes)
{
    std::vector<ManifestEntry> entries;
    int badLine = 0;
    return ParseManifest(bytes, &entries, &badLine);
}

bool DeviceConfigReads(const std::string& bytes)
{
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string;
    // afterwards folder holds the real path.
    std::string folder = (std::filesystem::temp_directory_path() / "device-config-seed-XXXXXX").string();
    if (!mkdtemp(&folder[0])) return false;
    const std::string path = std::string(folder) + "/device.conf";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // ReadDeviceConfig opens the path.
    std::ofstream(path, std::ios::binary) << bytes;
    const bool usable = ReadDeviceConfig(path).errors.empty();
    std::filesystem::remove_all(folder);
    return usable;
}

bool PublicKeyReads(const std::string& bytes)
{
    PublicKey key;
    std::string error;
    // A seed may be in either form: DER is tried only once PEM has refused it, so a "bad-" seed
    // has to fail both.
    return ReadPublicKeyPem(bytes, &key, &error) || ReadPublicKeyDer(bytes, &key, &error);
}

bool TextReads(const std::string& bytes)
{
    std::wstring text;
    return Utf8ToWideStrict(bytes, &text);
}

TEST(FuzzSeeds, ReplayThroughTheTargetsChecks)
{
    const Target targets[] = {
        {"manifest-corpus", ManifestFuzzOne, ManifestReads},
        {"device-config-corpus", DeviceConfigFuzzOne, DeviceConfigReads},
        {"text-corpus", TextFuzzOne, TextReads},
        {"wide-format-corpus", WideFormatFuzzOne, nullptr},
        {"host-paths-corpus", HostPathsFuzzOne, nullptr},
        {"version-lines-corpus", VersionLinesFuzzOne, nullptr},
        // The signature target itself checks that its "valid-" pair verifies and nothing else does.
        {"public-key-corpus", PublicKeyFuzzOne, PublicKeyReads},
        {"signature-corpus", SignatureFuzzOne, nullptr},
    };
    for (const Target& target : targets) {
        int replayed = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(ZORV_FUZZ_FOLDER) + "/" + target.corpus)) {
            const std::string name = std::string(target.corpus) + "/" + entry.path().filename().string();
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            // An empty file sets only the stream's fail bit; str() still gives "", so the target
            // runs with size 0.
            bytes << in.rdbuf();
            const std::string seed = bytes.str();
            try {
                target.one(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
            } catch (const std::exception& broken) {
                // Records the failure without leaving the loop, so the remaining seeds are still
                // replayed.
                ADD_FAILURE() << name << ": " << broken.what();
            }
            const std::string file = entry.path().filename().string();
            // rfind from position 0 matches only a prefix: "valid-a" gives 0, "invalid-a" gives
            // npos. Seeds with neither prefix are only replayed.
            if (target.reads && file.rfind("valid-", 0) == 0) {
                EXPECT_TRUE(target.reads(seed)) << name;
            } else if (target.reads && file.rfind("bad-", 0) == 0) {
                EXPECT_FALSE(target.reads(seed)) << name;
            }
            ++replayed;
        }
        // Guards against a corpus that has emptied out, which would otherwise pass without
        // checking anything.
        EXPECT_GE(replayed, 8) << target.corpus;
    }
}

} // namespace
