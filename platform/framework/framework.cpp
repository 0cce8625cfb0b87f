#include "framework.h"

#include "common/wide_format.h"

// ---- CString ----------------------------------------------------------------------------
CString::CString(const wchar_t* text, int length)
{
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
    m_text = FormatWideV(format, args);
}

void CString::AppendFormat(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    m_text += FormatWideV(format, args);
    va_end(args);
}

CString CString::Left(int count) const
{
    if (count <= 0) return CString();
    return CString(m_text.substr(0, static_cast<size_t>(count)));
}

int CString::Compare(const wchar_t* other) const
{
    return std::wcscmp(m_text.c_str(), other ? other : L"");
}

// ---- CWnd, CDialog ----------------------------------------------------------------------
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

BOOL CWnd::DestroyWindow()
{
    m_hWnd = nullptr;
    return TRUE;
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

INT_PTR CDialog::DoModal()
{
    m_nModalResult = -1;
    m_bModalEnded = false;
    OnInitDialog();
    if (!m_bModalEnded) RunModalLoop();
    return m_nModalResult;
}

void CDialog::RunModalLoop()
{
    if (!m_bModalEnded) EndDialog(IDCANCEL);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bModalEnded = true;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    DoDataExchange(bSaveAndValidate);
    return TRUE;
}

void CDialog::DoDataExchange(BOOL) {}

// ---- CWinApp ----------------------------------------------------------------------------
namespace {
CWinApp* g_app = nullptr;
}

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

int AfxWinMain(HINSTANCE instance)
{
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    app->m_hInstance = instance;
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}
