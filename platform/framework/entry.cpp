// The program entry of the dialog applications: the platform's entry point hands over to
// AfxWinMain. Kept out of zframework so that test executables can bring their own main.
#include "framework.h"

#ifdef _WIN32

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    return AfxWinMain(instance);
}

#else

#include "host/host_device.h"

#include <cstdio>
#include <string>

// The host program stands for the device's executable: the command line only says which
// device folder it runs on (and which volumes come from elsewhere).
int main(int argc, char** argv)
{
    std::string error;
    if (!zhost::OpenDeviceFromArguments(argc, argv, &error)) {
        std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "program", error.c_str());
        return 2;
    }
    return AfxWinMain(GetModuleHandleW(nullptr));
}

#endif
