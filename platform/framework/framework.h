// Our own stand-ins for the dialog-application framework the programs are written on:
// the string class, the application object and the dialog base.
//
// Provides: CString (wide, with printf-style Format in the platform's conventions), CWinApp
// (one application object, InitInstance, the entry helper AfxWinMain), CWnd/CDialog (template
// id, owner, window handle, OnInitDialog, WindowProc, OnOK/OnCancel, EndDialog, DoModal).
// Leaves out: message maps, data exchange beyond UpdateData, document/view, controls.
// Windows come with the window layer: until then a dialog lives through its initialisation
// only, and WindowProc's default processing does nothing.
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
    void AppendFormat(const wchar_t* format, ...);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const wchar_t* GetString() const { return m_text.c_str(); }
    operator const wchar_t*() const { return m_text.c_str(); }
    wchar_t GetAt(int index) const { return m_text.at(static_cast<size_t>(index)); }
    CString Left(int count) const;
    int Compare(const wchar_t* other) const;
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

// ---- Windows and dialogs ----------------------------------------------------------------
class CWnd {
  public:
    CWnd() = default;
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL DestroyWindow();

    HWND m_hWnd = nullptr;

  protected:
    // What the platform does with a message nobody handled; nothing without a window.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
};

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override = default;

    // Runs the dialog: OnInitDialog, then the modal loop until EndDialog. Returns the value
    // given to EndDialog, or -1 when the dialog could not run.
    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    UINT GetTemplateID() const { return m_nIDTemplate; }
    CWnd* GetOwner() const { return m_pParentWnd; }
    bool IsModalEnded() const { return m_bModalEnded; }

  protected:
    virtual void DoDataExchange(BOOL bSaveAndValidate);
    // The message loop of a modal run; returns when EndDialog was called. Without a window
    // layer there are no messages: a dialog not ended by its initialisation ends as cancelled.
    virtual void RunModalLoop();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1;
    bool m_bModalEnded = false;
};

// ---- The application object -------------------------------------------------------------
class CWinApp {
  public:
    explicit CWinApp(const wchar_t* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop; only entered when InitInstance returns TRUE.
    virtual int Run();
    void SetRegistryKey(const wchar_t* company);

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    const wchar_t* m_pszAppName;
    CString m_strRegistryKey;
};

// The one application object of the program (nullptr before it is constructed).
CWinApp* AfxGetApp();
// The program's entry: InitInstance, then Run when it returned TRUE; the result is the exit code.
int AfxWinMain(HINSTANCE instance);
