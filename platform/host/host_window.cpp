// Host build: windows, window procedures and the message queue (see host_window.h).
//
// Window handles are the device session's ids, the same number in every process. This
// process keeps its own windows here (procedure, class, extra bytes, update state and the
// surface it shares with the session) and one queue; messages to other processes' windows
// and broadcasts go through the session, which pushes them into the owner's queue.
#include "host_api.h"
#include "host_errors.h"
#include "host_gdi_internal.h"
#include "host_session.h"
#include "host_window_internal.h"

#include "common/wide_format.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zsession;

// A registered class. Entries are appended and never removed, and CreateWindowExW copies the name,
// the procedure and the size of the extra bytes into the new window, so a window does not refer
// back to its class.
struct WindowClass {
    std::wstring name;
    WNDPROC procedure;
    int extraBytes;
    HINSTANCE instance;
};

// One window of this process, kept by value in the map of WindowState. Map nodes do not move, so a
// pointer to one stays good while other windows come and go, but not after its own DestroyWindow;
// code that has called a window procedure must look the window up again.
struct LocalWindow {
    uint32_t id = 0;
    WNDPROC procedure = nullptr;
    std::wstring className;
    std::wstring title;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{}; // left, top, right, bottom on the screen (children: in the parent)
    // The parent's id, 0 for a top-level window. Only windows with 0 here own a surface and have
    // their changes sent to the session.
    uint32_t parent = 0;
    LONG_PTR controlId = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    // Sized once at creation from the class's cbWndExtra and zero-filled. Offsets into it need not
    // be aligned, so values go in and out with memcpy.
    std::vector<unsigned char> extra;
    // The update region, as disjoint rectangles in client coordinates: what WM_PAINT is for.
    std::vector<RECT> update;
    // Set when an invalidation asks for erasing, and cleared once the whole region is validated or
    // a paint begins.
    bool needsErase = false;
    // Guards DestroyWindow against re-entry: a procedure that destroys its window again while
    // handling WM_DESTROY gets TRUE at once.
    bool destroying = false;
    // Null for children, and for a top-level window whose mapping failed. The struct has no
    // destructor, so ReleaseSurface must run before an entry is erased or the mapping leaks.
    uint16_t* shared = nullptr; // the surface the session composes from
    size_t sharedBytes = 0;
    int surfaceWidth = 0;
    int surfaceHeight = 0;
};

struct WindowState {
    std::vector<WindowClass> classes;
    std::map<uint32_t, LocalWindow> windows;
    std::deque<MSG> queue;
    // A flag, not a queue entry, so the quit comes out after the posted messages whatever the
    // order of the calls. A second PostQuitMessage before delivery only replaces the code.
    bool quitPosted = false;
    int quitCode = 0;
};

WindowState& State()
{
    static WindowState* state = new WindowState; // windows may be touched until the process ends
    return *state;
}

// Keeps the low 32 bits of the handle. With HandleOf it converts both ways without loss for
// session ids, and a null handle pairs with id 0.
uint32_t IdOf(HWND window)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

HWND HandleOf(uint32_t id)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
}

// Finds one of our own windows; null for a null handle, a destroyed window or a window of another
// process. Callers use that null to choose between working here and asking the session.
LocalWindow* Local(HWND window)
{
    auto& windows = State().windows;
    auto it = windows.find(IdOf(window));
    return it == windows.end() ? nullptr : &it->second;
}

// ---- Update regions ----------------------------------------------------------------------

bool IsEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

RECT Intersection(const RECT& a, const RECT& b)
{
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

RECT Offset(const RECT& r, LONG dx, LONG dy)
{
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// A rectangle's corners may come in either order.
RECT Ordered(const RECT& r)
{
    return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

// Takes `cut` out of the region: each piece it touches leaves up to four around it.
void Subtract(std::vector<RECT>& region, const RECT& cut)
{
    std::vector<RECT> kept;
    for (const RECT& piece : region) {
        RECT common = Intersection(piece, cut);
        if (IsEmpty(common)) {
            kept.push_back(piece);
            continue;
        }
        // Full-width strips above and below the cut, then the left and right remains between them,
        // so the parts never overlap. Piece {0,0,100,100} cut by {20,30,60,70} leaves
        // {0,0,100,30}, {0,70,100,100}, {0,30,20,70} and {60,30,100,70}. Where the cut reaches an
        // edge, that strip comes out empty and is not kept.
        const RECT around[] = {{piece.left, piece.top, piece.right, common.top},
                               {piece.left, common.bottom, piece.right, piece.bottom},
                               {piece.left, common.top, common.left, common.bottom},
                               {common.right, common.top, piece.right, common.bottom}};
        for (const RECT& part : around)
            if (!IsEmpty(part)) kept.push_back(part);
    }
    region.swap(kept);
}

// The smallest rectangle around all the pieces. An empty region gives an empty rectangle at the
// origin, so the first piece, not zero, must seed the loop: otherwise the bounds would always
// stretch to 0,0.
RECT Bounds(const std::vector<RECT>& region)
{
    if (region.empty()) return RECT{0, 0, 0, 0};
    RECT bounds = region.front();
    for (const RECT& r : region) {
        bounds.left = std::min(bounds.left, r.left);
        bounds.top = std::min(bounds.top, r.top);
        bounds.right = std::max(bounds.right, r.right);
        bounds.bottom = std::max(bounds.bottom, r.bottom);
    }
    return bounds;
}

// Beyond this many pieces a region becomes its bounds: a window invalidated all over in small
// parts is painted a little more, never less, and its region stays small.
constexpr size_t kMaxUpdatePieces = 64;

// The window's rectangle moved to the origin. Windows have no frame or caption here, so the client
// area is the whole window.
RECT ClientArea(const LocalWindow& window)
{
    return RECT{0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
}

// Shown, and every window it lies in shown: only such a window has anything to paint.
bool Drawable(const LocalWindow& window)
{
    for (const LocalWindow* w = &window; w; w = w->parent ? Local(HandleOf(w->parent)) : nullptr)
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

// Direct children only, in id order, as pointers into the map. They hold only until a window
// procedure runs, which is why UpdateWindow turns them into ids before it sends anything.
std::vector<LocalWindow*> ChildrenOf(const LocalWindow& window)
{
    std::vector<LocalWindow*> children;
    for (auto& entry : State().windows)
        if (entry.second.parent == window.id) children.push_back(&entry.second);
    return children;
}

enum class Redraw { Invalidate, Validate };

// Adds an area (client coordinates; null: the whole client area) to the update region or takes
// it out, and so for the children that show in it (no window clips its children here). A
// window that is not drawable takes no part, nor does anything outside its client area.
void ChangeUpdate(LocalWindow& window, const RECT* area, Redraw change, bool erase)
{
    if (!Drawable(window)) return;
    RECT clipped = area ? Intersection(*area, ClientArea(window)) : ClientArea(window);
    if (IsEmpty(clipped)) return;
    // The area is taken out for an invalidation too, so that adding it back keeps the pieces
    // disjoint. With {0,0,50,50} pending, invalidating {25,0,100,50} first leaves {0,0,25,50},
    // then adds the new rectangle whole.
    Subtract(window.update, clipped);
    if (change == Redraw::Invalidate) {
        window.update.push_back(clipped);
        // The 65th piece triggers this: the region collapses to one rectangle, which is trivially
        // disjoint and covers at least what was there.
        if (window.update.size() > kMaxUpdatePieces) window.update = {Bounds(window.update)};
        if (erase) window.needsErase = true;
    } else if (window.update.empty()) {
        // Validating only a part keeps the erase request, since the pieces that remain still need
        // their background.
        window.needsErase = false;
    }
    for (LocalWindow* child : ChildrenOf(window)) {
        // From this window's client coordinates to the child's: with the child at 10,20, the area
        // {0,0,30,30} becomes {-10,-20,20,10}. The recursive call cuts it to the child's own area
        // and skips a hidden child.
        RECT inChild = Offset(clipped, -child->rect.left, -child->rect.top);
        ChangeUpdate(*child, &inChild, change, erase);
    }
}

// A window that has just been shown (or grown, or created visible) is invalid all over.
void Expose(LocalWindow& window, const RECT* area = nullptr)
{
    ChangeUpdate(window, area, Redraw::Invalidate, true);
}

bool SameClassName(const std::wstring& a, LPCWSTR b)
{
    return lstrcmpiW(a.c_str(), b) == 0;
}

// Ignores case, as class names do on the platform. The pointer goes into the vector of classes, so
// it must not be held across a registration, which may move the entries.
const WindowClass* FindClass(LPCWSTR name)
{
    if (!name) return nullptr;
    for (const WindowClass& windowClass : State().classes)
        if (SameClassName(windowClass.name, name)) return &windowClass;
    return nullptr;
}

// Controls the dialog manager creates from templates; they draw nothing here.
LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// Runs before any class is looked up or added, so "Static" is always taken, and a program that
// registers "STATIC" itself gets ERROR_CLASS_ALREADY_EXISTS.
void RegisterBuiltInClasses()
{
    static bool done = false;
    if (done) return;
    done = true;
    State().classes.push_back({L"Static", StaticProc, 0, nullptr});
}

// Everything the session knows of one of our windows, sent after a change.
bool SendChange(const LocalWindow& window, uint32_t mask, ZOrder order = ZOrder::Keep)
{
    // Every field is filled in whatever has changed; the mask names the ones that have. Callers
    // skip child windows, so the position sent is one on the screen.
    ChangeWindowRequest change;
    change.window = window.id;
    change.mask = mask;
    change.title = WideToUtf8(window.title);
    change.style = window.style;
    change.exStyle = window.exStyle;
    change.x = window.rect.left;
    change.y = window.rect.top;
    change.width = window.rect.right - window.rect.left;
    change.height = window.rect.bottom - window.rect.top;
    change.visible = (window.style & WS_VISIBLE) ? 1 : 0;
    change.order = order;
    return zhost::Call(change);
}

// Another process's top-level window, as the session shows it.
bool RemoteInfo(HWND window, WindowInfo* info)
{
    // Fetches the whole list for each call, so callers try Local first. The result is also false
    // when the session cannot be reached, which looks the same as an unknown window.
    std::vector<WindowInfo> list;
    if (!zhost::ListSessionWindows(&list)) return false;
    for (const WindowInfo& entry : list) {
        if (entry.id == IdOf(window)) {
            *info = entry;
            return true;
        }
    }
    return false;
}

// Copies text into a caller's buffer of `capacity` characters, cut to fit; the characters copied.
int CopyText(const std::wstring& text, LPWSTR buffer, size_t capacity)
{
    // The capacity counts the terminator and must be at least 1, because 0 would wrap around in
    // the subtraction; callers check this first. Five characters into a capacity of 4 copy three
    // and the terminator, and return 3.
    size_t count = std::min(text.size(), capacity - 1);
    std::wmemcpy(buffer, text.c_str(), count);
    buffer[count] = L'\0';
    return static_cast<int>(count);
}

bool Matches(const MSG& message, HWND window, UINT low, UINT high)
{
    if (window && message.hwnd != window) return false;
    // Both limits 0 mean no filter on the message number. A null window accepts everything,
    // including thread messages, which have no window; a given window accepts only its own
    // messages, not those of its children.
    if (low == 0 && high == 0) return true;
    return message.message >= low && message.message <= high;
}

// Moves what the session has pushed to us into the queue.
void CollectPosted()
{
    // Keeps the order of arrival. The time stamped on a message is when it was collected here, not
    // when the other process posted it.
    zhost::PostedEvent event;
    while (zhost::TakeSessionEvent(&event)) {
        // Messages for windows that are gone are dropped, as the platform does.
        if (!Local(HandleOf(event.window))) continue;
        MSG message{};
        message.hwnd = HandleOf(event.window);
        message.message = event.message;
        message.wParam = static_cast<WPARAM>(event.wParam);
        message.lParam = static_cast<LPARAM>(event.lParam);
        message.time = GetTickCount();
        State().queue.push_back(message);
    }
}

// The platform's order: posted messages first, then the quit, then paints.
bool NextMessage(MSG* out, HWND window, UINT low, UINT high, bool remove)
{
    // Collecting first puts messages from other processes in the queue before the search, so they
    // also go ahead of a pending quit or paint.
    CollectPosted();
    WindowState& state = State();
    // Takes the first message that passes the filter and leaves the ones before it in place, so a
    // filtered read does not lose or reorder the rest.
    for (auto it = state.queue.begin(); it != state.queue.end(); ++it) {
        if (!Matches(*it, window, low, high)) continue;
        *out = *it;
        if (remove) state.queue.erase(it);
        return true;
    }
    // The range of message numbers does not hold the quit back, but a window filter does. A peek
    // without removal leaves the flag set, so the quit is seen again.
    if (state.quitPosted && !window) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(state.quitCode);
        if (remove) state.quitPosted = false;
        return true;
    }
    // Parents come before their children: they were made first.
    for (auto& entry : state.windows) {
        LocalWindow& local = entry.second;
        if (local.update.empty() || !Drawable(local)) continue;
        MSG paint{};
        paint.hwnd = HandleOf(local.id);
        paint.message = WM_PAINT;
        if (!Matches(paint, window, low, high)) continue;
        *out = paint;
        // A paint is made up from the update region and is never in the queue, so `remove` has no
        // effect on it. The same WM_PAINT comes back on each call until the region is emptied by a
        // paint or a validation.
        return true;
    }
    return false;
}

void DropQueued(uint32_t id)
{
    auto& queue = State().queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(), [&](const MSG& m) { return IdOf(m.hwnd) == id; }),
                queue.end());
}

// Drops only this process's mapping. Clearing the pointer makes a second call harmless and tells
// the surface functions that there is nothing left to draw on.
void ReleaseSurface(LocalWindow& window)
{
    if (window.shared) munmap(window.shared, window.sharedBytes);
    window.shared = nullptr;
}

} // namespace

// ---- Classes and windows ----------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* windowClass)
{
    RegisterBuiltInClasses();
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc ||
        windowClass->cbWndExtra < 0) {
        return zhost::Fail(ERROR_INVALID_PARAMETER, 0);
    }
    // Compared without case, so a name that differs from a registered one only in case is refused
    // too.
    if (FindClass(windowClass->lpszClassName)) return zhost::Fail(ERROR_CLASS_ALREADY_EXISTS, 0);
    auto& classes = State().classes;
    classes.push_back({windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->cbWndExtra,
                       windowClass->hInstance});
    // The atom follows from the number of classes after the insertion: "Static" stands first, so a
    // program's first class gets 0xC002.
    return static_cast<ATOM>(0xC000 + classes.size());
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    RegisterBuiltInClasses();
    const WindowClass* windowClass = FindClass(className);
    if (!windowClass) return zhost::Fail(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
    const bool child = (style & WS_CHILD) != 0;
    if (child && !Local(parent)) return zhost::Fail(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    // A default x takes y with it, and a default width takes the height. CW_USEDEFAULT is itself
    // negative, so this must come before negative sizes are raised to 0.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    width = std::max(width, 0);
    height = std::max(height, 0);

    LocalWindow window;
    window.procedure = windowClass->procedure;
    window.className = windowClass->name;
    window.title = windowName ? windowName : L"";
    window.style = style;
    window.exStyle = exStyle;
    window.rect = RECT{x, y, x + width, y + height};
    // Without WS_CHILD the window is top-level even when a parent is given, and that parent is not
    // recorded. The menu argument is a control id only for a child.
    window.parent = child ? IdOf(parent) : 0;
    window.controlId = child ? static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu)) : 0;
    window.instance = instance;
    window.extra.assign(static_cast<size_t>(windowClass->extraBytes), 0);

    // A top-level window draws on a surface of the screen's size that the session can read.
    int surfaceFd = -1;
    if (!child) {
        window.surfaceWidth = zhost::SessionScreenWidth();
        window.surfaceHeight = zhost::SessionScreenHeight();
        // Two bytes for each 16-bit pixel: a screen of 240 by 320 needs 153600 bytes.
        window.sharedBytes = static_cast<size_t>(window.surfaceWidth) * window.surfaceHeight * 2;
        // Sealed at its size: the session maps it and must never see it shrink under a read.
        surfaceFd = memfd_create("zorv-window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        // The order matters: the file starts empty and has to get its size before F_SEAL_GROW and
        // F_SEAL_SHRINK fix it. F_SEAL_SEAL then stops further seals from being added.
        if (surfaceFd < 0 || window.sharedBytes == 0 ||
            ftruncate(surfaceFd, static_cast<off_t>(window.sharedBytes)) != 0 ||
            fcntl(surfaceFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
            if (surfaceFd >= 0) close(surfaceFd);
            return zhost::Fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
        }
        void* map = mmap(nullptr, window.sharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, surfaceFd, 0);
        // A failed mapping does not fail the creation: the window exists and gets messages, but
        // WindowSurfaceSize refuses it and drawing leaves no trace.
        window.shared = map == MAP_FAILED ? nullptr : static_cast<uint16_t*>(map);
    }
    CreateWindowRequest request{window.parent, style, exStyle, x, y, width, height, WideToUtf8(window.title)};
    request.surfaceWidth = static_cast<uint32_t>(window.surfaceWidth);
    request.surfaceHeight = static_cast<uint32_t>(window.surfaceHeight);
    CreateWindowRequest::Reply reply;
    bool created = zhost::Call(request, &reply, surfaceFd);
    // The descriptor is needed only to map the memory and to travel with the request. The mapping
    // keeps the memory alive, so closing it here loses nothing.
    if (surfaceFd >= 0) close(surfaceFd);
    uint32_t id = created ? reply.window : 0;
    if (!created || id == 0) {
        // The window is not in the map yet, so nothing else would unmap its surface. An id of 0 in
        // a good reply means that the session did not make the window.
        ReleaseSurface(window);
        // An unreachable session has set ERROR_NOT_READY already.
        if (created) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    window.id = id;
    // Stored before WM_CREATE is sent: the procedure may already use its handle, and SendMessageW
    // finds only windows in the map. The surface pointer is in both copies after the move, but
    // only the stored one is ever released.
    LocalWindow& stored = State().windows[id] = std::move(window);
    Expose(stored);

    HWND handle = HandleOf(id);
    // Positional, in the order of CREATESTRUCTW: height before width and y before x.
    CREATESTRUCTW create{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                         windowName, className, exStyle};
    // A procedure refuses its creation by returning -1. The window is complete by then, so it is
    // taken down the normal way and also receives WM_DESTROY.
    if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return zhost::Fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    return handle;
}

// Children go first, each through its own full destruction, then this window gets WM_DESTROY and
// WM_NCDESTROY while its handle still works. Only after that does the session hear of it and the
// entry disappear.
BOOL DestroyWindow(HWND handle)
{
    LocalWindow* window = Local(handle);
    if (!window) return zhost::Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (window->destroying) return TRUE;
    window->destroying = true;
    uint32_t id = window->id;
    // Ids are gathered first because each nested call erases an entry from the map, which would
    // break a loop running over it.
    std::vector<uint32_t> children;
    for (auto& entry : State().windows)
        if (entry.second.parent == id) children.push_back(entry.first);
    for (uint32_t child : children)
        DestroyWindow(HandleOf(child));
    SendMessageW(handle, WM_DESTROY, 0, 0);
    SendMessageW(handle, WM_NCDESTROY, 0, 0);
    zhost::Call(DestroyWindowRequest{id});
    // Looked up again because window procedures have run since the first lookup and may have
    // changed the map.
    if (LocalWindow* still = Local(handle)) ReleaseSurface(*still);
    State().windows.erase(id);
    // Messages still queued for the id would otherwise be handed out for a window that no longer
    // exists.
    DropQueued(id);
    return TRUE;
}

LRESULT DefWindowProcW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    LocalWindow* window = Local(handle);
    switch (message) {
    case WM_SETTEXT:
        if (!window) return FALSE;
        window->title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        // The title is stored here for every window, but the session is told only of top-level
        // ones.
        if (!window->parent) SendChange(*window, kChangeTitle);
        return TRUE;
    case WM_GETTEXT: {
        if (!window || wParam == 0) return 0;
        return CopyText(window->title, reinterpret_cast<LPWSTR>(lParam), static_cast<size_t>(wParam));
    }
    case WM_GETTEXTLENGTH:
        return window ? static_cast<LRESULT>(window->title.size()) : 0;
    // An empty begin and end of painting, which validates the window. If WM_PAINT were simply
    // ignored, the update region would stay and NextMessage would return the same paint without
    // end.
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(handle, &paint);
        EndPaint(handle, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // no class brush: there is nothing to erase with
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    default:
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!procedure) return 0;
    return procedure(window, message, wParam, lParam);
}

// ---- Window queries and changes ---------------------------------------------------------

BOOL IsWindow(HWND handle)
{
    // Our own windows are answered without a request. For others the session's list decides, and
    // it holds top-level windows only.
    if (Local(handle)) return TRUE;
    if (!handle || handle == HWND_BROADCAST) return FALSE;
    WindowInfo info;
    return RemoteInfo(handle, &info) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND handle)
{
    if (LocalWindow* window = Local(handle)) {
        // A visible window inside a hidden one is not visible, so every ancestor must have
        // WS_VISIBLE as well. For another process's window the session's flag is taken as it is.
        for (LocalWindow* w = window; w; w = w->parent ? Local(HandleOf(w->parent)) : nullptr)
            if (!(w->style & WS_VISIBLE)) return FALSE;
        return TRUE;
    }
    WindowInfo info;
    return RemoteInfo(handle, &info) && info.visible ? TRUE : FALSE;
}

HWND GetParent(HWND handle)
{
    LocalWindow* window = Local(handle);
    return window && window->parent ? HandleOf(window->parent) : nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    if (!windowName) {
        // The programs always look windows up by title; a class alone names no window here.
        return zhost::Fail(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
    }
    FindWindowRequest::Reply reply;
    if (!zhost::Call(FindWindowRequest{WideToUtf8(windowName)}, &reply)) return nullptr;
    uint32_t id = reply.window;
    if (id == 0) return nullptr;
    // The class is checked against the one window that the session found by title; the search does
    // not go on to another window with the same title.
    if (className) {
        // A class name given: only our own windows' classes are known, so only they can match.
        LocalWindow* window = Local(HandleOf(id));
        if (!window || lstrcmpiW(window->className.c_str(), className) != 0) return nullptr;
    }
    return HandleOf(id);
}

BOOL SetWindowTextW(HWND handle, LPCWSTR text)
{
    // Tells a window of another process, which exists but cannot be changed from here, from a
    // handle that names nothing. Finding out may take a request to the session.
    if (!Local(handle))
        return zhost::Fail(IsWindow(handle) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    // Sent as a message so that the window's own procedure sees it first; the title changes when
    // the message reaches DefWindowProcW.
    return SendMessageW(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND handle, LPWSTR text, int capacity)
{
    if (!text || capacity <= 0) return 0;
    if (Local(handle))
        return static_cast<int>(
            SendMessageW(handle, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(text)));
    WindowInfo info;
    // Cleared before the lookup, so the caller has an empty string even when the window is not
    // found.
    text[0] = L'\0';
    if (!RemoteInfo(handle, &info)) return zhost::Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    return CopyText(Utf8ToWide(info.title), text, static_cast<size_t>(capacity));
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    LocalWindow* window = Local(handle);
    if (!window) return zhost::Fail(ERROR_INVALID_WINDOW_HANDLE);
    uint32_t mask = 0;
    RECT old = window->rect;
    // The move carries the old size along, and the resize below starts from the new corner.
    // {10,10,110,60} moved to 50,20 becomes {50,20,150,70}, and with a size of 200 by 80 then
    // {50,20,250,100}.
    if (!(flags & SWP_NOMOVE)) {
        window->rect.right = x + (old.right - old.left);
        window->rect.bottom = y + (old.bottom - old.top);
        window->rect.left = x;
        window->rect.top = y;
        mask |= kChangePosition;
    }
    if (!(flags & SWP_NOSIZE)) {
        window->rect.right = window->rect.left + std::max(width, 0);
        window->rect.bottom = window->rect.top + std::max(height, 0);
        mask |= kChangePosition;
    }
    ZOrder order = ZOrder::Keep;
    if (!(flags & SWP_NOZORDER)) {
        mask |= kChangeZOrder;
        if (insertAfter == HWND_TOPMOST) {
            order = ZOrder::Topmost;
            window->exStyle |= WS_EX_TOPMOST;
        } else if (insertAfter == HWND_NOTOPMOST) {
            order = ZOrder::NoTopmost;
            window->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
        } else if (insertAfter == HWND_BOTTOM) {
            order = ZOrder::Bottom;
        } else {
            order = ZOrder::Top;
        }
    }
    // Taken before the style changes, since it has to tell a window that was hidden until now from
    // one that was visible already.
    const bool shown = (flags & SWP_SHOWWINDOW) && !(window->style & WS_VISIBLE);
    if (flags & SWP_SHOWWINDOW) window->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    if (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) mask |= kChangeVisible;
    // What is no longer in the window is no longer to be painted.
    for (RECT& piece : window->update)
        piece = Intersection(piece, ClientArea(*window));
    window->update.erase(std::remove_if(window->update.begin(), window->update.end(), IsEmpty),
                         window->update.end());
    if (!(flags & SWP_NOREDRAW)) {
        if (shown) {
            Expose(*window);
        } else {
            // Grown: the new strips at the right and the bottom are exposed.
            const RECT client = ClientArea(*window);
            // Measured from the old size: growing from 100 by 50 to 200 by 80 exposes
            // {100,0,200,80} and {0,50,200,80}. Their common corner is counted once because
            // ChangeUpdate subtracts before it adds. A side that did not grow gives an empty
            // strip, which is ignored.
            const RECT right{old.right - old.left, 0, client.right, client.bottom};
            const RECT below{0, old.bottom - old.top, client.right, client.bottom};
            Expose(*window, &right);
            Expose(*window, &below);
        }
    }
    if (!window->parent && mask) SendChange(*window, mask, order);
    return TRUE;
}

BOOL ShowWindow(HWND handle, int command)
{
    LocalWindow* window = Local(handle);
    if (!window) return zhost::Fail(ERROR_INVALID_WINDOW_HANDLE);
    BOOL wasVisible = (window->style & WS_VISIBLE) ? TRUE : FALSE;
    bool show = command != SW_HIDE;
    // The result is the earlier visibility, not success. Repeating the current state changes
    // nothing, exposes nothing and sends no request.
    if (show == static_cast<bool>(wasVisible)) return wasVisible;
    if (show) {
        // The style bit has to be set before Expose, which ignores a window that is not drawable.
        window->style |= WS_VISIBLE;
        Expose(*window);
    } else {
        // The update region is kept while hidden; NextMessage passes over the window until it is
        // shown again.
        window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    if (!window->parent) SendChange(*window, kChangeVisible);
    return wasVisible;
}

BOOL GetWindowRect(HWND handle, LPRECT rect)
{
    if (!rect) return FALSE;
    if (LocalWindow* window = Local(handle)) {
        *rect = window->rect;
        // A child's rectangle is relative to its parent, so the corner of each ancestor is added
        // on the way up. A child {10,20,40,60} in a window at 100,50 comes out as
        // {110,70,140,110}.
        for (LocalWindow* up = window->parent ? Local(HandleOf(window->parent)) : nullptr; up;
             up = up->parent ? Local(HandleOf(up->parent)) : nullptr) {
            rect->left += up->rect.left;
            rect->right += up->rect.left;
            rect->top += up->rect.top;
            rect->bottom += up->rect.top;
        }
        return TRUE;
    }
    WindowInfo info;
    if (!RemoteInfo(handle, &info)) return zhost::Fail(ERROR_INVALID_WINDOW_HANDLE);
    *rect = RECT{info.x, info.y, info.x + info.width, info.y + info.height};
    return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND handle, int index)
{
    LocalWindow* window = Local(handle);
    if (!window) return zhost::Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_ID:
        return window->controlId;
    case GWL_STYLE:
        return static_cast<LONG>(window->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(window->exStyle);
    case GWLP_USERDATA:
        return window->userData;
    default:
        break;
    }
    // An index from 0 up is a byte offset into the extra bytes, and the whole value must fit. With
    // 16 extra bytes and an 8-byte LONG_PTR the last good index is 8.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > window->extra.size())
        return zhost::Fail(ERROR_INVALID_INDEX, 0);
    LONG_PTR value;
    std::memcpy(&value, window->extra.data() + index, sizeof(value));
    return value;
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value)
{
    LocalWindow* window = Local(handle);
    if (!window) return zhost::Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    // Read before anything is written, because each case below returns the old value.
    LONG_PTR previous = GetWindowLongPtrW(handle, index);
    switch (index) {
    case GWLP_WNDPROC:
        // Takes effect with the next message, since the procedure is looked up at each send or
        // dispatch. A caller that subclasses the window keeps the returned one to pass messages on
        // with CallWindowProcW.
        window->procedure = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWLP_HINSTANCE:
        window->instance = reinterpret_cast<HINSTANCE>(value);
        return previous;
    case GWLP_ID:
        window->controlId = value;
        return previous;
    case GWL_STYLE:
        window->style = static_cast<DWORD>(value);
        // Visibility is a bit of the style, so a new style may change it as well and both are
        // marked as changed.
        if (!window->parent) SendChange(*window, kChangeStyle | kChangeVisible);
        return previous;
    case GWL_EXSTYLE:
        window->exStyle = static_cast<DWORD>(value);
        if (!window->parent) SendChange(*window, kChangeExStyle);
        return previous;
    case GWLP_USERDATA:
        window->userData = value;
        return previous;
    default:
        break;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > window->extra.size())
        return zhost::Fail(ERROR_INVALID_INDEX, 0);
    std::memcpy(window->extra.data() + index, &value, sizeof(value));
    return previous;
}

LONG GetWindowLongW(HWND handle, int index)
{
    // A LONG slot needs fewer bytes than a LONG_PTR: with 4 extra bytes, index 0 fits here but
    // would fail in GetWindowLongPtrW. Negative and out-of-range indexes go on to that function,
    // which also sets the error.
    if (index >= 0) {
        LocalWindow* window = Local(handle);
        if (window && static_cast<size_t>(index) + sizeof(LONG) <= window->extra.size()) {
            LONG value;
            std::memcpy(&value, window->extra.data() + index, sizeof(value));
            return value;
        }
    }
    return static_cast<LONG>(GetWindowLongPtrW(handle, index));
}

LONG SetWindowLongW(HWND handle, int index, LONG value)
{
    // The same narrower bound as in GetWindowLongW, and only the bytes of a LONG are written, so a
    // neighbouring slot keeps its value.
    if (index >= 0) {
        LocalWindow* window = Local(handle);
        if (window && static_cast<size_t>(index) + sizeof(LONG) <= window->extra.size()) {
            LONG previous;
            std::memcpy(&previous, window->extra.data() + index, sizeof(previous));
            std::memcpy(window->extra.data() + index, &value, sizeof(value));
            return previous;
        }
    }
    return static_cast<LONG>(SetWindowLongPtrW(handle, index, value));
}

BOOL InvalidateRect(HWND handle, const RECT* rect, BOOL erase)
{
    LocalWindow* window = Local(handle);
    if (!window) return zhost::Fail(ERROR_INVALID_WINDOW_HANDLE);
    // Put in order first, because swapped corners such as {50,50,10,10} would count as empty and
    // be ignored.
    RECT area = rect ? Ordered(*rect) : RECT{};
    ChangeUpdate(*window, rect ? &area : nullptr, Redraw::Invalidate, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND handle, const RECT* rect)
{
    LocalWindow* window = Local(handle);
    if (!window) return FALSE;
    RECT area = rect ? Ordered(*rect) : RECT{};
    ChangeUpdate(*window, rect ? &area : nullptr, Redraw::Validate, false);
    return TRUE;
}

// WM_PAINT straight to the procedure when the window has something to paint, then the same
// for its children.
BOOL UpdateWindow(HWND handle)
{
    LocalWindow* window = Local(handle);
    if (!window) return zhost::Fail(ERROR_INVALID_WINDOW_HANDLE);
    // Sent directly, so it overtakes everything in the queue. A window with nothing to paint gets
    // no message, but its children are still visited.
    if (!window->update.empty() && Drawable(*window)) SendMessageW(handle, WM_PAINT, 0, 0);
    // The painting may have destroyed windows: the children are looked up afresh.
    std::vector<uint32_t> children;
    if (LocalWindow* still = Local(handle))
        for (LocalWindow* child : ChildrenOf(*still))
            children.push_back(child->id);
    for (uint32_t child : children)
        if (Local(HandleOf(child))) UpdateWindow(HandleOf(child));
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    // Only direct children are searched. If several share the control id, the one with the lowest
    // window id is returned.
    for (auto& entry : State().windows)
        if (entry.second.parent == IdOf(dialog) && entry.second.controlId == id) return HandleOf(entry.first);
    return zhost::Fail(Local(dialog) ? ERROR_CONTROL_ID_NOT_FOUND : ERROR_INVALID_WINDOW_HANDLE, nullptr);
}

int GetDlgCtrlID(HWND window)
{
    LocalWindow* local = Local(window);
    return local && local->parent ? static_cast<int>(local->controlId) : 0;
}

// ---- Messages ---------------------------------------------------------------------------

BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax)
{
    if (!message) return -1;
    for (;;) {
        if (NextMessage(message, window, filterMin, filterMax, true))
            return message->message == WM_QUIT ? FALSE : TRUE;
        // Waking up does not promise a message for the caller: the event may be for a window that
        // is gone or may not pass the filter. Hence the loop searches again after each wait.
        zhost::WaitForSessionEvent(-1);
    }
}

BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!message) return FALSE;
    return NextMessage(message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*)
{
    return FALSE; // no keyboard: nothing to translate
}

LRESULT DispatchMessageW(const MSG* message)
{
    if (!message) return 0;
    LocalWindow* window = Local(message->hwnd);
    // Thread messages, which have no window, and messages for a window destroyed since they were
    // read end here with 0.
    if (!window) return 0;
    return CallWindowProcW(window->procedure, message->hwnd, message->message, message->wParam,
                           message->lParam);
}

BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!handle || Local(handle)) {
        // Our own window, or no window (a message to the thread): straight into our queue.
        MSG posted{handle, message, wParam, lParam, GetTickCount(), {0, 0}};
        State().queue.push_back(posted);
        return TRUE;
    }
    // Only the numbers travel to the other process, so a pointer in wParam or lParam has no
    // meaning there. An error that the session reports becomes the last error.
    PostRequest post{handle == HWND_BROADCAST ? kBroadcast : IdOf(handle), message,
                     static_cast<uint64_t>(wParam), static_cast<uint64_t>(lParam)};
    PostRequest::Reply reply;
    if (!zhost::Call(post, &reply)) return FALSE;
    if (reply.error != 0) return zhost::Fail(reply.error);
    return TRUE;
}

LRESULT SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Calls the procedure directly, on the caller's stack, and passes by the queue. The window may
    // be gone when this returns, so callers must not go on using a pointer they got before.
    LocalWindow* window = Local(handle);
    if (!window) return zhost::Fail(IsWindow(handle) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE, 0);
    return CallWindowProcW(window->procedure, handle, message, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    State().quitPosted = true;
    State().quitCode = exitCode;
}

UINT RegisterWindowMessageW(LPCWSTR name)
{
    if (!name || !*name) return zhost::Fail(ERROR_INVALID_PARAMETER, 0);
    RegisterMessageRequest::Reply reply;
    // The number is asked of the session, not made up here, so that processes registering the same
    // name can agree on it.
    if (!zhost::Call(RegisterMessageRequest{WideToUtf8(name)}, &reply)) return 0;
    return reply.message;
}

int GetClipboardFormatNameW(UINT format, LPWSTR name, int capacity)
{
    if (!name || capacity <= 0) return 0;
    name[0] = L'\0';
    MessageNameRequest::Reply reply;
    if (!zhost::Call(MessageNameRequest{format}, &reply)) return 0;
    std::wstring text = Utf8ToWide(reply.name);
    // An empty name in the reply means that the number was never registered.
    if (text.empty()) return zhost::Fail(ERROR_INVALID_PARAMETER, 0);
    return CopyText(text, name, static_cast<size_t>(capacity));
}

BOOL KillTimer(HWND, UINT_PTR)
{
    SetLastError(ERROR_INVALID_PARAMETER); // no timer of that id runs
    return FALSE;
}

// ---- What the graphics layer needs ------------------------------------------------------
namespace zhost {

// Forgets the windows without sending WM_DESTROY or telling the session of each one. Surfaces are
// unmapped before the map is cleared, while their addresses are still known. Registered classes
// stay, so a later session can use them.
void CloseDeviceSession()
{
    WindowState& state = State();
    for (auto& entry : state.windows)
        ReleaseSurface(entry.second);
    state.windows.clear();
    state.queue.clear();
    state.quitPosted = false;
    CloseSession();
}

bool WindowSurfaceSize(HWND handle, int* width, int* height)
{
    LocalWindow* window = Local(handle);
    // Children have no surface of their own and give false too; the outputs are then left
    // untouched.
    if (!window || !window->shared) return false;
    *width = window->surfaceWidth;
    *height = window->surfaceHeight;
    return true;
}

void WindowSurfaceDrawn(HWND handle, const uint16_t* pixels, int width, int height)
{
    LocalWindow* window = Local(handle);
    // The copy below takes its length from the window's surface, so the caller's picture must have
    // exactly that size; a smaller one would be read past its end.
    if (!window || !window->shared || width != window->surfaceWidth || height != window->surfaceHeight)
        return;
    std::memcpy(window->shared, pixels, window->sharedBytes);
    // Answered once the session has taken the whole operation: the next one cannot mix in.
    zhost::Call(SurfaceDrawnRequest{window->id});
}

bool WindowBeginPaint(HWND handle, RECT* area)
{
    *area = RECT{0, 0, 0, 0};
    LocalWindow* window = Local(handle);
    if (!window) return false;
    // An erase request counts only when there is something to paint.
    bool erase = window->needsErase && !window->update.empty();
    *area = Bounds(window->update);
    // Emptied before WM_ERASEBKGND is sent, so an area that the procedure invalidates while
    // erasing stays pending for the next paint.
    window->update.clear();
    window->needsErase = false;
    if (erase) {
        HDC dc = GetDC(handle);
        // A procedure returns 0 when it has not erased the background. The result then stays true,
        // which tells the caller that erasing is still to be done.
        erase = SendMessageW(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
        ReleaseDC(handle, dc);
    }
    return erase;
}

} // namespace zhost
