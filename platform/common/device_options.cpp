// The device options on the command line (device_options.h).
#include "device_options.h"

#include "text_encoding.h"

// Walks argv once, storing the device options and moving the other arguments down over the gaps,
// so that the program's own parsing sees only what is left. Later uses of an option override
// earlier ones, except that mounts add up. On failure argc keeps its old value, though argv and
// the options may already be partly changed.
bool TakeDeviceOptions(int& argc, char** argv, DeviceOptions* options, std::string* error)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        if (arg == "--echo-debug") {
            options->echoDebug = true;
            continue;
        }
        // The prefix includes '=', so "--devices" is not mistaken for this option and stays in
        // argv.
        bool isDevice = arg == "--device" || arg.rfind("--device=", 0) == 0;
        bool isMount = arg == "--mount" || arg.rfind("--mount=", 0) == 0;
        bool isScreen = arg == "--screen" || arg.rfind("--screen=", 0) == 0;
        bool isDisplay = arg == "--display" || arg.rfind("--display=", 0) == 0;
        if (!isDevice && !isMount && !isScreen && !isDisplay) {
            argv[kept++] = argv[i];
            continue;
        }
        size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            // The next argument is the value whatever it looks like, even with leading dashes.
            value = argv[++i];
        } else {
            if (error) *error = arg + " needs a value";
            return false;
        }
        if (isDevice) {
            options->root = value;
        } else if (isScreen) {
            options->screen = value;
        } else if (isDisplay) {
            if (value != "sdl" && value != "headless") {
                if (error) *error = "--display takes sdl or headless, got \"" + value + "\"";
                return false;
            }
            options->display = value;
        } else {
            // "Storage Card=/tmp/a=b" splits at index 12, so the folder may contain '=' but the
            // volume may not.
            size_t split = value.find('=');
            if (split == std::string::npos || split == 0 || split + 1 == value.size()) {
                if (error) *error = "--mount takes VOLUME=FOLDER, got \"" + value + "\"";
                return false;
            }
            options->mounts.push_back({Utf8ToWide(value.substr(0, split)), value.substr(split + 1)});
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}
