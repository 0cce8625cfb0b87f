// The presenter: the device's composed screen in an SDL window, about 30 times a second, and
// the mouse as the finger.
#include "zorvctl.h"

#include "host/host_colour.h"
#include "host/host_device.h"

#define SDL_MAIN_HANDLED // our own main, no SDL_main
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zorvctl {

using zsession::TouchKind;

namespace {

// A presenter runs until the window closes or the device's last process ends; one that never
// saw a process gives up after this long.
constexpr auto kNoProcessGrace = std::chrono::seconds(10);

// SDL falls back to a driver without a window when there is no display: a presenter would
// then run unseen. Only a driver asked for by name (SDL_VIDEODRIVER=dummy in tests) may be one.
bool DisplayReachable(std::string* why)
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        *why = "DISPLAY and WAYLAND_DISPLAY are not set";
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *why = SDL_GetError();
        return false;
    }
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    SDL_Quit();
    bool windowless = driver == "offscreen" || driver == "dummy" || driver == "evdev";
    if (windowless && !(asked && driver == asked)) {
        *why = "none could be opened, SDL chose its \"" + driver + "\" driver";
        return false;
    }
    return true;
}

} // namespace

int Display(const Arguments& args)
{
    std::string why;
    if (!DisplayReachable(&why)) return Failed("no display to show the screen on: " + why);

    std::string lockPath = zhost::StateFilePath("display.lock");
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return Failed("cannot open " + lockPath + ": " + SystemError());
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "zorvctl: a presenter already shows this device\n");
        return kExitOk;
    }
    if (args.Has(kDetach)) {
        // The starter waits for this first process: when it has gone, the lock is held.
        pid_t child = fork();
        if (child < 0) return Failed("cannot detach: " + SystemError());
        if (child > 0) _exit(0);
        setsid();
        int log = open(zhost::StateFilePath("display.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                       0644);
        int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0) dup2(null, 0);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
    }

    int width = 0, height = 0;
    std::vector<uint16_t> pixels;
    if (!TakeScreenshot(&width, &height, &pixels)) return SessionLost();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Failed(std::string("cannot open a window: ") + SDL_GetError());
    std::string title = "Zorv device " + zhost::DeviceRoot();
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          width, height, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        std::string error = SDL_GetError();
        SDL_Quit();
        return Failed("cannot open a window: " + error);
    }
    // Mouse positions arrive in screen pixels however the window is sized.
    SDL_RenderSetLogicalSize(renderer, width, height);
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    std::vector<uint32_t> argb;

    auto started = std::chrono::steady_clock::now();
    bool sawProcess = false;
    bool fingerDown = false;
    int result = kExitOk;
    auto touch = [](TouchKind kind, int x, int y) {
        uint32_t window = 0;
        Touch(kind, x, y, &window);
    };
    for (bool running = true; running;) {
        SDL_Event event;
        while (running && SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                running = false;
            } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
                fingerDown = true;
                touch(TouchKind::Down, event.button.x, event.button.y);
            } else if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT &&
                       fingerDown) {
                fingerDown = false;
                touch(TouchKind::Up, event.button.x, event.button.y);
            } else if (event.type == SDL_MOUSEMOTION && fingerDown) {
                touch(TouchKind::Move, event.motion.x, event.motion.y);
            }
        }
        if (!running) break;

        std::vector<zhost::SessionProcess> processes;
        if (!zhost::ListSessionProcesses(&processes) || !TakeScreenshot(&width, &height, &pixels)) {
            result = SessionLost();
            break;
        }
        if (!processes.empty()) sawProcess = true;
        if (processes.empty() && (sawProcess || std::chrono::steady_clock::now() - started > kNoProcessGrace))
            break;

        if (!texture || width != textureWidth || height != textureHeight) {
            if (texture) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        width, height);
            if (!texture) {
                result = Failed(std::string("cannot draw: ") + SDL_GetError());
                break;
            }
            textureWidth = width;
            textureHeight = height;
            SDL_RenderSetLogicalSize(renderer, width, height);
            SDL_SetWindowSize(window, width, height);
        }
        argb.resize(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            COLORREF colour = zhost::ColourFrom565(pixels[i]);
            argb[i] = 0xFF000000u | (static_cast<uint32_t>(GetRValue(colour)) << 16) |
                      (static_cast<uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
        }
        SDL_UpdateTexture(texture, nullptr, argb.data(), width * 4);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        SDL_WaitEventTimeout(nullptr, 33); // about 30 frames a second, sooner on input
    }
    if (texture) SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return result;
}

} // namespace zorvctl
