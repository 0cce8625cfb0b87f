// The dialog's canvas and image draws, over the toolkit with the upgrader's image group table.
#include "upgrader/ZorvSetupDlg.h"

#include "toolkit/Canvas.h"

int CZorvSetupDlg::OnInitDC(HDC hWindowDC)
{
    const ZorvScreen& screen = m_pScreen != nullptr ? *m_pScreen : g_ZorvScreen;
    m_rcCanvas.x = screen.x;
    m_rcCanvas.y = screen.y;
    m_rcCanvas.width = screen.width;
    m_rcCanvas.height = screen.height;
    return CreateCanvas(hWindowDC, m_rcCanvas.width, m_rcCanvas.height, &m_hCanvasDC, &m_hCanvasBitmap,
                        &m_hCanvasOldBitmap);
}

void CZorvSetupDlg::BuildImageGroups()
{
    BuildImageGroupRows(g_ZorvImageGroups, m_pImageGroups);
}

void CZorvSetupDlg::DrawImage(HDC hdc, DWORD point, BYTE group, int index)
{
    DrawGroupImage(m_ImageRes, hdc, LOWORD(point), HIWORD(point), g_ZorvImageGroups, m_pImageGroups, group,
                   index);
}

void CZorvSetupDlg::DrawImagePart(HDC hdc, DWORD point, DWORD sourcePoint, int width, int height, BYTE group,
                                  int index)
{
    DrawGroupImagePart(m_ImageRes, hdc, LOWORD(point), HIWORD(point), LOWORD(sourcePoint),
                       HIWORD(sourcePoint), width, height, g_ZorvImageGroups, m_pImageGroups, group, index);
}
