// zorvsession's windows: top-level windows with their surfaces, their order and what a finger
// or a screenshot finds of them.
#include "server.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zserver {

// Holds the windows that clients create, in windows_ by identifier, and answers the requests about
// them. Pixels travel in two steps: SurfaceDrawn copies a client's shared memory into the
// surface's shown copy, and Compose paints the shown copies into a screenshot. TopLevelOrdered
// supplies the one stacking order that title lookup, listing, touch and painting all follow.
// Handlers that create, destroy or change a window call CheckWaiters afterwards, because a pending
// WaitWindow may depend on the result.
Surface::~Surface()
{
    // A null pointer means that nothing was mapped; otherwise bytes must still be the length given
    // to mmap.
    if (pixels) munmap(const_cast<uint16_t*>(pixels), bytes);
}

// Maps a window surface read-only, only when it is memory that can no longer shrink (a sealed
// memfd) and holds width x height pixels: a client can then never make a read of it fault.
std::unique_ptr<Surface> Server::MapSurface(int fd, uint32_t width, uint32_t height)
{
    // Two bytes per pixel, so 800 x 480 needs 768000. The cast comes first so that the product is
    // not worked out in 32 bits.
    size_t bytes = static_cast<size_t>(width) * height * 2;
    // This fails with -1 on a descriptor that does not support seals, which is how ordinary files
    // are turned away.
    int seals = fcntl(fd, F_GET_SEALS);
    struct stat info {};
    // The seal is tested before the size: once shrinking is sealed, the size fstat reports can
    // only stay or grow, so the check holds as long as the mapping does.
    if (bytes == 0 || seals < 0 || !(seals & F_SEAL_SHRINK) || fstat(fd, &info) != 0 ||
        static_cast<uint64_t>(info.st_size) < bytes)
        return nullptr;
    // MAP_SHARED lets later drawing by the client show through this mapping. The mapping does not
    // depend on fd staying open.
    void* map = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return nullptr;
    auto surface = std::make_unique<Surface>();
    surface->pixels = static_cast<const uint16_t*>(map);
    surface->bytes = bytes;
    surface->width = static_cast<int>(width);
    surface->height = static_cast<int>(height);
    // Zero pixels until the first SurfaceDrawn. The element count matches bytes / 2, which the
    // copy there relies on.
    surface->shown.assign(static_cast<size_t>(width) * height, 0);
    return surface;
}

// The pointer is borrowed from windows_ and dies when the entry is erased.
Window* Server::FindWindowById(uint32_t id)
{
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

// Child windows are left out. Topmost windows come first, and within each band the higher order
// wins: a topmost window of order 2 precedes ordinary ones of orders 9 and 5.
std::vector<Window*> Server::TopLevelOrdered()
{
    std::vector<Window*> list;
    for (auto& entry : windows_)
        if (entry.second->parent == 0) list.push_back(entry.second.get());
    std::sort(list.begin(), list.end(), [](const Window* a, const Window* b) {
        if (a->topmost != b->topmost) return a->topmost;
        return a->order > b->order;
    });
    return list;
}

// Both titles go through FoldName before they are compared. If several windows match, the one
// nearest the top is returned, visible or not.
Window* Server::FindTopLevel(const std::string& title)
{
    std::string key = FoldName(title);
    for (Window* window : TopLevelOrdered())
        if (FoldName(window->info.title) == key) return window;
    return nullptr;
}

// A client's windows go with it, and with its process.
void Server::DropWindowsOf(const Client* client)
{
    // erase returns the next entry, so the loop never steps from an erased one. Erasing a window
    // also unmaps its surface.
    for (auto it = windows_.begin(); it != windows_.end();)
        it = it->second->owner == client ? windows_.erase(it) : std::next(it);
}

// Returns the screen as rows of 16-bit pixels without padding; places no window covers stay zero.
std::string Server::Compose()
{
    std::string frame(static_cast<size_t>(screenWidth_) * screenHeight_ * 2, '\0');
    auto* screen = reinterpret_cast<uint16_t*>(&frame[0]);
    std::vector<Window*> list = TopLevelOrdered();
    // Walks from the bottom window to the top one, so that nearer windows overwrite those behind
    // them.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        Window& window = **it;
        if (!window.info.visible || !window.surface) continue;
        const Surface& surface = *window.surface;
        // ChangeWindow can resize a window without touching its surface, so the smaller size
        // counts: a window 300 wide over a surface 200 wide paints 200 columns and never reads
        // past shown.
        int width = std::min(window.info.width, surface.width);
        int height = std::min(window.info.height, surface.height);
        for (int y = 0; y < height; ++y) {
            int sy = window.info.y + y;
            if (sy < 0 || sy >= screenHeight_) continue;
            for (int x = 0; x < width; ++x) {
                // Clips to the screen. With the window at x = -10, columns 0 to 9 are skipped and
                // column 10 lands at screen column 0.
                int sx = window.info.x + x;
                if (sx < 0 || sx >= screenWidth_) continue;
                // The source row length is the surface's full width, not the clipped one.
                screen[static_cast<size_t>(sy) * screenWidth_ + sx] =
                    surface.shown[static_cast<size_t>(y) * surface.width + x];
            }
        }
    }
    return frame;
}

// The window enters windows_ only once it is complete; a refused surface answers identifier 0 and
// stores nothing.
void Server::CreateWindow(Call& call, const CreateWindowRequest& create)
{
    Client& client = call.client;
    auto window = std::make_unique<Window>();
    window->parent = create.parent;
    window->info.style = create.style;
    window->info.exStyle = create.exStyle;
    window->info.x = create.x;
    window->info.y = create.y;
    window->info.width = create.width;
    window->info.height = create.height;
    window->info.title = create.title;
    // The style decides visibility only here. Later style changes leave it alone, and
    // kChangeVisible sets it.
    window->info.visible = (create.style & 0x10000000u) ? 1 : 0;
    window->info.pid = client.pid;
    window->owner = &client;
    window->topmost = (create.exStyle & 0x8u) != 0;
    window->order = nextOrder_++;
    // A window may come without a surface: Compose skips it, but it can still be found, listed and
    // touched.
    if (call.descriptor >= 0) {
        window->surface = MapSurface(call.descriptor, create.surfaceWidth, create.surfaceHeight);
        if (!window->surface) {
            Log("pid %u handed over a window surface that is not sealed memory of its size; window refused",
                client.pid);
            Answer<CreateWindowRequest>(call, {0});
            return;
        }
    }
    uint32_t id = nextWindowId_;
    nextWindowId_ += 2;
    if (nextWindowId_ >= 0x7FFFFFF0u) nextWindowId_ = kFirstWindowId;
    window->info.id = id;
    windows_[id] = std::move(window);
    Answer<CreateWindowRequest>(call, {id});
    CheckWaiters(false);
}

// Only the owner's request erases the window. The reply is the same empty one in either case.
void Server::DestroyWindow(Call& call, const DestroyWindowRequest& request)
{
    Window* window = FindWindowById(request.window);
    if (window && window->owner == &call.client) windows_.erase(request.window);
    Answer<DestroyWindowRequest>(call, {});
    CheckWaiters(false);
}

void Server::SurfaceDrawn(Call& call, const SurfaceDrawnRequest& request)
{
    Window* window = FindWindowById(request.window);
    if (window && window->owner == &call.client && window->surface) {
        Surface& surface = *window->surface;
        // The sizes agree because MapSurface derived both from the same width and height.
        std::memcpy(surface.shown.data(), surface.pixels, surface.bytes);
    }
    Answer<SurfaceDrawnRequest>(call, {});
}

// Applies only the fields named in the mask, and only for the window's owner. The extended style
// comes before the z-order, so when both are sent the z-order has the last word on topmost.
void Server::ChangeWindow(Call& call, const ChangeWindowRequest& change)
{
    Window* window = FindWindowById(change.window);
    if (window && window->owner == &call.client) {
        if (change.mask & kChangeTitle) window->info.title = change.title;
        if (change.mask & kChangeStyle) window->info.style = change.style;
        if (change.mask & kChangeExStyle) {
            window->info.exStyle = change.exStyle;
            window->topmost = (change.exStyle & 0x8u) != 0;
        }
        if (change.mask & kChangePosition) {
            window->info.x = change.x;
            window->info.y = change.y;
            window->info.width = change.width;
            window->info.height = change.height;
        }
        if (change.mask & kChangeVisible) window->info.visible = change.visible;
        if (change.mask & kChangeZOrder) {
            if (change.order == ZOrder::Topmost) window->topmost = true;
            if (change.order == ZOrder::NoTopmost) window->topmost = false;
            // Order 0 lies below every number nextOrder_ gives out, as that starts at 1. Bottom
            // keeps the window in its band; any other value but Keep raises it to the front of its
            // band.
            if (change.order == ZOrder::Bottom)
                window->order = 0;
            else if (change.order != ZOrder::Keep)
                window->order = nextOrder_++;
            // Writes the band back into the style bit, so that exStyle and topmost keep agreeing.
            window->info.exStyle =
                window->topmost ? (window->info.exStyle | 0x8u) : (window->info.exStyle & ~0x8u);
        }
    }
    Answer<ChangeWindowRequest>(call, {window ? 1u : 0u});
    CheckWaiters(false);
}

void Server::FindWindow(Call& call, const FindWindowRequest& request)
{
    Window* window = FindTopLevel(request.title);
    Answer<FindWindowRequest>(call, {window ? window->info.id : 0});
}

void Server::ListWindows(Call& call, const ListWindowsRequest&)
{
    ListWindowsRequest::Reply reply;
    for (Window* window : TopLevelOrdered())
        reply.windows.push_back(window->info);
    Answer<ListWindowsRequest>(call, reply);
}

// Queues the request with its sequence number and leaves the answer to CheckWaiters. A timeout of
// 0 passes timeUp as true, so the request is a check made at once.
void Server::WaitWindow(Call& call, const WaitWindowRequest& wait)
{
    windowWaiters_.push_back({&call.client, call.sequence, wait.title, wait.gone,
                              Clock::now() + std::chrono::milliseconds(wait.timeoutMs)});
    CheckWaiters(wait.timeoutMs == 0);
}

// Offers the touch to the first visible window, from the top down, that contains the point. The
// search ends there even if delivery fails, and target then stays 0.
void Server::Touch(Call& call, const TouchRequest& touch)
{
    uint32_t target = 0;
    for (Window* window : TopLevelOrdered()) {
        const WindowInfo& info = window->info;
        // The sums are 64-bit so that a large position plus size cannot overflow. The far edges
        // are excluded: x = 10 with width 100 covers 10 to 109.
        if (!info.visible || touch.x < info.x || touch.y < info.y ||
            static_cast<int64_t>(touch.x) >= static_cast<int64_t>(info.x) + info.width ||
            static_cast<int64_t>(touch.y) >= static_cast<int64_t>(info.y) + info.height)
            continue;
        uint32_t message = touch.kind == TouchKind::Down ? 0x0201u
                           : touch.kind == TouchKind::Up ? 0x0202u
                                                         : 0x0200u;
        uint64_t keys = touch.kind == TouchKind::Up ? 0 : 1; // MK_LBUTTON while the finger is down
        // Window-relative position, y in the high 16 bits and x in the low: a touch at (130, 70)
        // on a window at (100, 50) gives (20 << 16) | 30 = 0x0014001E.
        uint32_t point = (static_cast<uint32_t>(touch.y - info.y) << 16) |
                         (static_cast<uint32_t>(touch.x - info.x) & 0xFFFF);
        if (Deliver(*window, message, keys, static_cast<int64_t>(point)) == 0) target = info.id;
        break;
    }
    Answer<TouchRequest>(call, {target});
}

void Server::Screenshot(Call& call, const ScreenshotRequest&)
{
    ScreenshotRequest::Reply reply;
    reply.width = static_cast<uint32_t>(screenWidth_);
    reply.height = static_cast<uint32_t>(screenHeight_);
    reply.pixels = Compose();
    Answer<ScreenshotRequest>(call, reply);
}

// Windows keep their positions and sizes; the next Compose clips them to the new screen.
void Server::SetScreen(Call& call, const SetScreenRequest& screen)
{
    screenWidth_ = screen.width;
    screenHeight_ = screen.height;
    Answer<SetScreenRequest>(call, {});
}

} // namespace zserver
