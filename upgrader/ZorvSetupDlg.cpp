// The dialog's life: construction and destruction. Its operations live with their subsystems.
#include "ZorvSetupDlg.h"

CZorvSetupDlg::CZorvSetupDlg(CWnd* pParent)
    : CDialog(IDD_ZORVSETUP_DIALOG, pParent), m_pImageGroups{}, m_pScreen(nullptr), m_pButtons(nullptr),
      m_hCanvasDC(nullptr), m_hCanvasBitmap(nullptr), m_hCanvasOldBitmap(nullptr),
      m_hDlgWnd(nullptr), m_rcCanvas{0, 0, 0, 0}, m_nPressedButton(255), m_nScreen(0), m_bUnsupported(0),
      m_nPendingCode(0), m_szNewVehicle{}, m_szNewAppVer{}, m_szNewFwVer{}, m_szCurVehicle{}, m_szCurAppVer{},
      m_szCurFwVer{}, m_Update_Zorv(0), m_bPackageFound(0), m_TestCard(0)
{
}

// The font set goes first, then the image holder, then the dialog base (reverse member order).
CZorvSetupDlg::~CZorvSetupDlg() = default;
