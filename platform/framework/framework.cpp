#include "framework.h"

#include "common/wide_format.h"

#include <map>
#include <memory>
#include <vector>

// ---- CString ----------------------------------------------------------------------------
CString::CString(const wchar_t* text, int length)
{
    // A null text or a length of 0 or less leaves the string empty. Otherwise `length` characters
    // must be readable; embedded nulls are copied too.
    if (!text || length <= 0) return;
    m_text.assign(text, static_cast<size_t>(length));
}

void CString::Format(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const wchar_t* format, va_list args)
{
    // The new text is complete before it replaces the old, so the string's own characters may be
    // among the arguments.
    m_text = FormatWideV(format, args);
}

CString CString::Left(int count) const
{
    if (count <= 0) return CString();
    // substr stops at the end of the text, so a count beyond the length gives the whole string.
    return CString(m_text.substr(0, static_cast<size_t>(count)));
}

// ---- Message maps -----------------------------------------------------------------------
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, AfxSig_end, nullptr, nullptr}};
    // The null base link ends the walk in FindMessageEntry: this is the root of the chain of maps.
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

// Searches the object's own map first and then its bases, so a derived class's entry hides a
// base's for the same message. Tables must end with an AfxSig_end entry, as nothing else stops the
// inner loop.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->nSig != AfxSig_end; ++entry)
            if (entry->nMessage == message) return entry;
    return nullptr;
}

// ---- CWnd -------------------------------------------------------------------------------
namespace {

// One user-interface thread: plain maps are enough.
std::map<HWND, CWnd*>& PermanentMap()
{
    static std::map<HWND, CWnd*> map;
    return map;
}

std::map<HWND, std::unique_ptr<CWnd>>& TemporaryMap()
{
    static std::map<HWND, std::unique_ptr<CWnd>> map;
    return map;
}

// The message a handler is running for, for Default().
struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
thread_local CurrentMessage t_current = {0, 0, 0};

// The dialog that DoModal is creating; attached on the first message its window gets.
thread_local CWnd* t_pWndInit = nullptr;

} // namespace

// These wrap the special insert-after values, so that SetWindowPos can take them through the same
// CWnd pointer as a real window.
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

const AFX_MSGMAP* CWnd::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, AfxSig_end, nullptr, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const
{
    return GetThisMessageMap();
}

CWnd::~CWnd()
{
    // A window outliving its object must not call back into it.
    if (m_hWnd && m_pfnSuper && FromHandlePermanent(m_hWnd) == this) UnsubclassWindow();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    auto found = PermanentMap().find(hWnd);
    return found == PermanentMap().end() ? nullptr : found->second;
}

// An attached object is preferred; otherwise a temporary one is made or reused. A temporary
// pointer is good until the next DeleteTempMap, which the modal loop calls between messages, so it
// must not be kept from one message to another.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd) return nullptr;
    if (CWnd* wnd = FromHandlePermanent(hWnd)) return wnd;
    std::unique_ptr<CWnd>& temporary = TemporaryMap()[hWnd];
    if (!temporary) {
        temporary.reset(new CWnd);
        temporary->m_hWnd = hWnd;
    }
    return temporary.get();
}

void CWnd::DeleteTempMap()
{
    // Handles are cleared first so that the destructors find no window to act on.
    for (auto& entry : TemporaryMap())
        entry.second->m_hWnd = nullptr;
    TemporaryMap().clear();
}

// Keeps one object to one window: a null handle, an object already attached and a window that
// already has an object are refused.
BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!hWnd || m_hWnd || FromHandlePermanent(hWnd)) return FALSE;
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AttachedWndProc)));
    // A window has some procedure, so 0 here means the exchange failed; the object is left
    // unattached.
    if (!previous) return FALSE;
    m_hWnd = hWnd;
    m_pfnSuper = previous;
    PermanentMap()[hWnd] = this;
    // A temporary object for the same window would now be stale.
    auto temporary = TemporaryMap().find(hWnd);
    if (temporary != TemporaryMap().end()) temporary->second->m_hWnd = nullptr;
    return TRUE;
}

HWND CWnd::UnsubclassWindow()
{
    HWND hWnd = m_hWnd;
    if (!hWnd) return nullptr;
    // Has to precede Detach, which clears m_pfnSuper.
    if (m_pfnSuper) SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    Detach();
    return hWnd;
}

// Forgets the window without touching it. The map entry is erased only if it is this object's, so
// another object attached to the same handle keeps its place.
void CWnd::Detach()
{
    auto found = PermanentMap().find(m_hWnd);
    if (found != PermanentMap().end() && found->second == this) PermanentMap().erase(found);
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
}

LRESULT CALLBACK CWnd::AttachedWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = FromHandlePermanent(hWnd);
    if (!wnd) return ::DefWindowProcW(hWnd, message, wParam, lParam);
    LRESULT result = wnd->WindowProc(message, wParam, lParam);
    // WM_NCDESTROY is the last message a window gets, so the handle is dropped here before it can
    // be reused. The object must outlive WindowProc, because it is read here; after PostNcDestroy
    // it is not used again. The handle comparison skips an object that a handler has already
    // detached.
    if (message == WM_NCDESTROY && wnd->m_hWnd == hWnd) {
        wnd->Detach();
        wnd->PostNcDestroy();
    }
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

// TRUE means handled, with a result of 0; FALSE sends the message on to DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message);
    if (!entry) return FALSE;
    // Saved because a handler may cause further messages that come through here before it returns.
    // Restoring lets the outer handler's later Default() still see its own message.
    CurrentMessage saved = t_current;
    t_current = {message, wParam, lParam};
    switch (entry->nSig) {
    case AfxSig_vwp:
        (this->*entry->pfnMouse)(static_cast<UINT>(wParam), CPoint(lParam));
        break;
    case AfxSig_vUINTPTR:
        (this->*entry->pfnTimer)(static_cast<UINT_PTR>(wParam));
        break;
    default:
        // A signature with no case here calls nothing and counts as unhandled.
        t_current = saved;
        return FALSE;
    }
    t_current = saved;
    if (pResult) *pResult = 0;
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The earlier procedure must be called through CallWindowProcW: what SetWindowLongPtrW
    // returned may be a handle rather than a plain function address. For a dialog this leads to
    // the dialog manager and from there to DialogProc, which answers FALSE once the object is
    // attached.
    if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Repeats the message with its original parameters, whatever the handler did to its own copies.
LRESULT CWnd::Default()
{
    return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam);
}

void CWnd::OnLButtonDown(UINT, CPoint)
{
    Default();
}

void CWnd::OnLButtonUp(UINT, CPoint)
{
    Default();
}

void CWnd::OnTimer(UINT_PTR)
{
    Default();
}

BOOL CWnd::DestroyWindow()
{
    // Copied because WM_NCDESTROY normally clears m_hWnd during the call.
    HWND hWnd = m_hWnd;
    if (!hWnd) return FALSE;
    BOOL destroyed = ::DestroyWindow(hWnd);
    // Normally WM_NCDESTROY detached the object already.
    if (m_hWnd == hWnd && (destroyed || !IsWindow(hWnd))) Detach();
    return destroyed;
}

void CWnd::SetWindowText(LPCWSTR text)
{
    ::SetWindowTextW(m_hWnd, text);
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    return ::ShowWindow(m_hWnd, nCmdShow);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    // A null pWndInsertAfter amounts to HWND_TOP, whose value is 0.
    return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
}

DWORD CWnd::GetStyle() const
{
    return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const
{
    return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_EXSTYLE));
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    DWORD style = GetExStyle();
    // Bits are removed before others are added, so a bit in both masks ends up set: style 0x88
    // with 0x08 removed and 0x01 added becomes 0x81.
    DWORD changed = (style & ~dwRemove) | dwAdd;
    if (changed == style) return FALSE;
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(changed));
    // Windows caches frame data, so some style changes show only after SetWindowPos; the caller
    // asks for that with flags such as SWP_FRAMECHANGED. Position, size and order stay as they
    // are.
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

// ---- Data exchange ----------------------------------------------------------------------
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // UpdateData comes through here in both directions and many times over; the control is
    // attached the first time and later calls do nothing.
    if (rControl.m_hWnd) return;
    HWND control = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, nIDC);
    if (!control || !rControl.SubclassWindow(control)) {
        NKDbgPrintfW(L"DDX_Control: no control %d\r\n", nIDC);
        pDX->Fail();
    }
}

// ---- CDialog ----------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CDialog, CWnd)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

// Serves to attach the object to the new window. After that AttachedWndProc sees messages first,
// and FALSE from here leaves the ones it passes on to the dialog manager's default handling.
INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (FromHandlePermanent(hWnd) || !t_pWndInit) return FALSE;
    // The first message of the new dialog: attach the object, then let this message take the
    // same road as all later ones. Its default processing runs inside WindowProc, so the
    // dialog manager must not run it again.
    CWnd* wnd = t_pWndInit;
    // Cleared before the message is handled, so that a dialog created by the handler is not taken
    // for this one.
    t_pWndInit = nullptr;
    if (!wnd->SubclassWindow(hWnd)) return FALSE;
    LRESULT result = wnd->WindowProc(message, wParam, lParam);
    // The dialog manager reads the answer to WM_INITDIALOG (whether it should set the focus) from
    // the return value itself; for other messages the result travels in DWLP_MSGRESULT and TRUE
    // says it is there.
    if (message == WM_INITDIALOG) return result;
    SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, result);
    return TRUE;
}

// Gives the value passed to EndDialog, or -1 when the window could not be created or the program
// is quitting. The state is reset first, so the same object can be run again.
INT_PTR CDialog::DoModal()
{
    m_nModalResult = -1;
    m_bModalEnded = false;
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    // Without a parent the main window becomes the owner, unless this dialog is itself the main
    // window.
    if (!owner && AfxGetApp() && AfxGetApp()->m_pMainWnd != this && AfxGetApp()->m_pMainWnd)
        owner = AfxGetApp()->m_pMainWnd->m_hWnd;

    t_pWndInit = this;
    HWND hWnd = CreateDialogParamW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), owner,
                                   &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    t_pWndInit = nullptr;
    if (!hWnd) {
        // Creation can fail after the first message has attached the object; detaching leaves it
        // ready for another try.
        if (m_hWnd) Detach();
        return -1;
    }
    // OnInitDialog runs during creation and may already have called EndDialog; the dialog then
    // goes away without having been shown.
    if (!m_bModalEnded) RunModalLoop();
    // EndDialog only hides a dialog that CreateDialogParamW made.
    if (m_hWnd) DestroyWindow();
    DeleteTempMap();
    return m_nModalResult;
}

int CDialog::RunModalLoop()
{
    bool showOnIdle = m_hWnd && !IsWindowVisible(m_hWnd);
    MSG msg;
    while (!m_bModalEnded) {
        // A hidden dialog is shown once the queue is first empty, after the messages of its
        // creation. PM_NOREMOVE leaves a waiting message for GetMessageW, and `continue` tests the
        // end flag again, since showing may have ended the dialog.
        if (showOnIdle && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            showOnIdle = false;
            ShowWindow(SW_SHOWNORMAL);
            UpdateWindow(m_hWnd);
            continue;
        }
        // Also frees temporaries that a handler further out obtained before it opened this dialog,
        // so such a handler must fetch them again after DoModal.
        DeleteTempMap();
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The program is ending: the caller's loop must see the quit too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            m_nModalResult = -1;
            m_bModalEnded = true;
            break;
        }
        // GetMessageW failed and `msg` holds nothing to dispatch; the dialog ends with -1.
        if (got == -1) {
            m_nModalResult = -1;
            m_bModalEnded = true;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return m_nModalResult;
}

// Takes these messages before any message map does. They bypass t_current, so OnInitDialog, OnOK
// and OnCancel cannot rely on Default(). Unlike the base version, this one needs a non-null
// pResult.
BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    switch (message) {
    case WM_INITDIALOG:
        *pResult = OnInitDialog();
        return TRUE;
    case WM_COMMAND:
        // The buttons' notifications (HIWORD 0) of IDOK and IDCANCEL, and the dialog manager's
        // IDCANCEL on WM_CLOSE.
        if (HIWORD(wParam) == 0 && LOWORD(wParam) == IDOK) {
            OnOK();
            *pResult = 0;
            return TRUE;
        }
        if (HIWORD(wParam) == 0 && LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            *pResult = 0;
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}

BOOL CDialog::OnInitDialog()
{
    // This first exchange is what attaches controls named with DDX_Control, so an override has to
    // call the base before it uses them.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed exchange keeps the dialog open.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

// The flag ends the loop, not the window call, so this also works during creation, before the loop
// starts. DoModal destroys the window afterwards.
void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bModalEnded = true;
    if (m_hWnd) ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return dx.m_bFailed ? FALSE : TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

// ---- CWinApp ----------------------------------------------------------------------------
namespace {
// Set by the constructor, cleared by the destructor. With a constant initial value it is ready
// before constructors of global objects run; a later application object replaces an earlier one.
CWinApp* g_app = nullptr;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const wchar_t* appName) : m_pszAppName(appName)
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

int CWinApp::Run()
{
    // A dialog application has no loop of its own: its dialog ran modally in InitInstance.
    return ExitInstance();
}

void CWinApp::SetRegistryKey(const wchar_t* company)
{
    m_strRegistryKey = company;
}

CWinApp* AfxGetApp()
{
    return g_app;
}

HINSTANCE AfxGetInstanceHandle()
{
    // Before AfxWinMain has stored an instance, the executable's own module stands in.
    if (g_app && g_app->m_hInstance) return g_app->m_hInstance;
    return GetModuleHandleW(nullptr);
}

namespace {
// A local static is built on first use, so calls can be added from initializers of globals in
// whatever order those run.
std::vector<void (*)()>& StartupCalls()
{
    static std::vector<void (*)()> calls;
    return calls;
}
} // namespace

void AfxAddStartupCall(void (*call)())
{
    StartupCalls().push_back(call);
}

// Returns -1 without an application object. The instance is stored first so that startup calls can
// already use it; they run in the order they were added, ahead of InitInstance.
int AfxWinMain(HINSTANCE instance)
{
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    app->m_hInstance = instance;
    // A startup call must not add another: growing the vector would invalidate this loop's
    // iterators.
    for (void (*call)() : StartupCalls())
        call();
    // FALSE from InitInstance skips Run but still goes through ExitInstance, whose value is the
    // exit status.
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT)
{
    CWinApp* app = AfxGetApp();
    HWND owner = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
    // The application's name is the title. Without an application object both owner and title are
    // null, and Windows supplies its default title.
    return MessageBoxW(owner, lpszText, app ? app->m_pszAppName : nullptr, nType);
}
