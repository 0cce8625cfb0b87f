// The dialog's canvas and what is drawn on it: the images, over the toolkit with the upgrader's
// image group table, the version lines, and the copy to the screen.
#include "upgrader/ZorvSetupDlg.h"

#include "toolkit/Canvas.h"

// Works before m_pScreen is set by falling back to the global record. m_rcCanvas is filled even
// when CreateCanvas fails, and that call's result is passed on.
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

// Has to run before DrawImage or DrawImagePart, because the constructor leaves the group pointers
// null.
void CZorvSetupDlg::BuildImageGroups()
{
    BuildImageGroupRows(g_ZorvImageGroups, m_pImageGroups);
}

// MAKELONG(276, 246) unpacks to x 276, y 246. The halves are unsigned, so -1 would arrive as
// 65535.
void CZorvSetupDlg::DrawImage(HDC hdc, DWORD point, BYTE group, int index)
{
    DrawGroupImage(m_ImageRes, hdc, LOWORD(point), HIWORD(point), g_ZorvImageGroups, m_pImageGroups, group,
                   index);
}

// sourcePoint is packed the same way and picks the corner inside the image where the part begins.
void CZorvSetupDlg::DrawImagePart(HDC hdc, DWORD point, DWORD sourcePoint, int width, int height, BYTE group,
                                  int index)
{
    DrawGroupImagePart(m_ImageRes, hdc, LOWORD(point), HIWORD(point), LOWORD(sourcePoint),
                       HIWORD(sourcePoint), width, height, g_ZorvImageGroups, m_pImageGroups, group, index);
}

void CZorvSetupDlg::DrawVersionLines(HDC hdc)
{
    struct Line {
        const WCHAR* text;
        int left, top, right, bottom;
    };
    // Installed lines start at 99, 139 and 179, offered ones 175 pixels lower. Rectangles are 50
    // high at a step of 40, so neighbours overlap by 10.
    const Line lines[] = {
        {m_szNewVehicle, 208, 274, 708, 324}, {m_szNewAppVer, 208, 314, 708, 364},
        {m_szNewFwVer, 208, 354, 708, 404},   {m_szCurVehicle, 208, 99, 708, 149},
        {m_szCurAppVer, 208, 139, 708, 189},  {m_szCurFwVer, 208, 179, 708, 229},
    };
    for (const Line& line : lines)
        m_FontSet.DrawTextInRect(hdc, line.left, line.top, line.right, line.bottom, 0xFFFFFF, 4, line.text,
                                 DT_CENTER);
}

void CZorvSetupDlg::CopyScreen(HDC hdc)
{
    // The size is fixed here, unlike the copies in WindowProc that use m_rcCanvas; a different
    // screen record needs this line changed too.
    BitBlt(hdc, 0, 0, 800, 480, m_hCanvasDC, 0, 0, SRCCOPY);
}
