// Our own stand-ins for the dialog-application framework the programs are written on:
// the string class, message maps, windows, dialogs and the application object.
//
// Provides: CString (wide, with printf-style Format in the platform's conventions); CCmdTarget
// with static message maps chained to the base class's map (DECLARE_MESSAGE_MAP,
// BEGIN_MESSAGE_MAP, ON_WM_LBUTTONDOWN/ON_WM_LBUTTONUP/ON_WM_TIMER, END_MESSAGE_MAP); CWnd
// (a window attached by subclassing: WindowProc walks the maps, DefWindowProc calls the
// window's original procedure); CDialog (DoModal over the program's dialog template with a
// real modal loop, OnInitDialog, OnOK/OnCancel, EndDialog, UpdateData and DoDataExchange);
// CDataExchange and DDX_Control; CStatic; CWinApp and AfxWinMain; AfxMessageBox.
// Leaves out: command routing, document/view, control notifications, keyboard dialog
// navigation, idle processing beyond showing a modal dialog.
//
// The program entry (wWinMain / main) lives in the separate library zframework_entry, so that
// test executables can take theirs from the test framework.
#pragma once

#include "zplatform.h"

#include <cstdarg>
#include <string>

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef IDABORT
#define IDABORT 3
#endif

// ---- CString ----------------------------------------------------------------------------
class CString {
  public:
    CString() = default;
    CString(const wchar_t* text) : m_text(text ? text : L"") {}
    CString(const wchar_t* text, int length);
    CString(const std::wstring& text) : m_text(text) {}

    // printf-style, "%s" is a wide string (as the platform formats).
    void Format(const wchar_t* format, ...);
    void FormatV(const wchar_t* format, va_list args);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const wchar_t* GetString() const { return m_text.c_str(); }
    operator const wchar_t*() const { return m_text.c_str(); }
    CString Left(int count) const;
    const std::wstring& Str() const { return m_text; }

    CString& operator=(const wchar_t* text)
    {
        m_text = text ? text : L"";
        return *this;
    }
    CString& operator+=(const wchar_t* text)
    {
        if (text) m_text += text;
        return *this;
    }
    CString& operator+=(const CString& text)
    {
        m_text += text.m_text;
        return *this;
    }
    CString& operator+=(wchar_t c)
    {
        m_text.push_back(c);
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
    friend CString operator+(const CString& a, const wchar_t* b) { return CString(a.m_text + (b ? b : L"")); }
    friend CString operator+(const wchar_t* a, const CString& b) { return CString((a ? a : L"") + b.m_text); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const CString& a, const CString& b) { return a.m_text != b.m_text; }

  private:
    std::wstring m_text;
};

// ---- Points -----------------------------------------------------------------------------
struct CPoint : public POINT {
    CPoint()
    {
        x = 0;
        y = 0;
    }
    CPoint(int initX, int initY)
    {
        x = initX;
        y = initY;
    }
    // From a mouse message's lParam: x in the low, y in the high 16 bits, both signed.
    explicit CPoint(LPARAM lParam)
    {
        x = static_cast<short>(LOWORD(lParam));
        y = static_cast<short>(HIWORD(lParam));
    }
    friend bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(const CPoint& a, const CPoint& b) { return !(a == b); }
};

// ---- Message maps -----------------------------------------------------------------------
class CCmdTarget;

enum AfxSig : UINT {
    AfxSig_end = 0,
    AfxSig_vwp,      // void (UINT nFlags, CPoint point): mouse messages
    AfxSig_vUINTPTR, // void (UINT_PTR nIDEvent): WM_TIMER
};

// One handler; the member that nSig names holds it, so every call keeps its real type.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nSig;
    void (CCmdTarget::*pfnMouse)(UINT, CPoint);
    void (CCmdTarget::*pfnTimer)(UINT_PTR);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                                \
  protected:                                                                                                 \
    static const AFX_MSGMAP* GetThisMessageMap();                                                            \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const                                                        \
    {                                                                                                        \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                          \
    {                                                                                                        \
        using ThisClass [[maybe_unused]] = theClass;                                                         \
        using TheBaseClass = baseClass;                                                                      \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {

// clang-format off
#define END_MESSAGE_MAP()                                                                                    \
        {0, AfxSig_end, nullptr, nullptr}};                                                                  \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &messageEntries[0]};         \
        return &messageMap;                                                                                  \
    }
// clang-format on

#define ON_WM_LBUTTONDOWN()                                                                                  \
    {WM_LBUTTONDOWN, AfxSig_vwp, static_cast<void (CCmdTarget::*)(UINT, CPoint)>(&ThisClass::OnLButtonDown), \
     nullptr},
#define ON_WM_LBUTTONUP()                                                                                    \
    {WM_LBUTTONUP, AfxSig_vwp, static_cast<void (CCmdTarget::*)(UINT, CPoint)>(&ThisClass::OnLButtonUp),     \
     nullptr},
#define ON_WM_TIMER()                                                                                        \
    {WM_TIMER, AfxSig_vUINTPTR, nullptr, static_cast<void (CCmdTarget::*)(UINT_PTR)>(&ThisClass::OnTimer)},

#define afx_msg

// The root of everything that has a message map.
class CCmdTarget {
  public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

  protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The first entry for message in this class's map or a base class's; nullptr when none.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;
};

// ---- Windows ----------------------------------------------------------------------------
class CWnd : public CCmdTarget {
  public:
    CWnd() = default;
    ~CWnd() override;

    HWND GetSafeHwnd() const { return m_hWnd; }
    // The object attached to a window; for a window nobody attached, a temporary object that
    // lives until the modal loop next waits for a message (nullptr for a NULL handle).
    static CWnd* FromHandle(HWND hWnd);
    // The object attached to a window, or nullptr.
    static CWnd* FromHandlePermanent(HWND hWnd);

    // Attaches this object to a window and routes the window's messages to WindowProc.
    BOOL SubclassWindow(HWND hWnd);
    HWND UnsubclassWindow();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Finds a handler in the message maps and calls it; FALSE when none handles message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL DestroyWindow();

    void SetWindowText(LPCWSTR text);
    BOOL ShowWindow(int nCmdShow);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    // Changes the extended style; with nFlags, also SetWindowPos(SWP_NOSIZE | SWP_NOMOVE |
    // SWP_NOZORDER | SWP_NOACTIVATE | nFlags). FALSE when the style did not change.
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    CWnd* GetDlgItem(int nID) const;

    // Places for SetWindowPos.
    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    HWND m_hWnd = nullptr;

    // Forgets the temporary objects that FromHandle made.
    static void DeleteTempMap();

  protected:
    // The window's original procedure (for a dialog: the dialog manager's).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Default processing of the message being handled.
    LRESULT Default();
    // After the window's last message (WM_NCDESTROY); the object is detached already.
    virtual void PostNcDestroy() {}

    // Handlers for the message-map entries; by default the message gets default processing.
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

  private:
    explicit CWnd(HWND place) : m_hWnd(place) {}
    void Detach();
    static LRESULT CALLBACK AttachedWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    friend class CDialog;

    WNDPROC m_pfnSuper = nullptr;
};

class CStatic : public CWnd {
  public:
    CStatic() = default;
};

// ---- Dialogs ----------------------------------------------------------------------------
class CDataExchange {
  public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
    {
    }
    // Marks the exchange as failed: UpdateData then returns FALSE.
    void Fail() { m_bFailed = true; }

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    bool m_bFailed = false;
};

// Attaches control nIDC of the dialog to rControl (once; later exchanges keep it).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override = default;

    // Creates the dialog from its template, runs OnInitDialog and the modal loop until
    // EndDialog, destroys the window. Returns the value given to EndDialog; -1 when the
    // dialog could not be created or a WM_QUIT ended the loop (the quit is posted again).
    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

  protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Runs until EndDialog or WM_QUIT; shows the window the first time the queue is empty if
    // it is not visible then. Returns the dialog's result.
    virtual int RunModalLoop();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1;
    bool m_bModalEnded = false;

    DECLARE_MESSAGE_MAP()

  private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// ---- The application object -------------------------------------------------------------
class CWinApp : public CCmdTarget {
  public:
    explicit CWinApp(const wchar_t* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop; only entered when InitInstance returns TRUE.
    virtual int Run();
    void SetRegistryKey(const wchar_t* company);

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    const wchar_t* m_pszAppName;
    CString m_strRegistryKey;

    DECLARE_MESSAGE_MAP()
};

// The one application object of the program (nullptr before it is constructed).
CWinApp* AfxGetApp();
// The program's module: the application's instance, or the executable's module before the
// entry has set it (tests).
HINSTANCE AfxGetInstanceHandle();
// The program's entry: the start-up calls, InitInstance, then Run when it returned TRUE; the
// result is the exit code.
int AfxWinMain(HINSTANCE instance);
// A call for AfxWinMain to make before InitInstance, in the order added. Work a program would
// do in its static initialisation goes here: on the host the device is opened in main, after
// static initialisation, so platform calls must wait for the entry.
void AfxAddStartupCall(void (*call)());
// What the program is, in a sentence or two, for its --help on the host build; each program
// defines it beside its application object.
extern const char* const kProgramSummary;
// MessageBoxW owned by the main window, titled with the application's name.
int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
