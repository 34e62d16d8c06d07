// The common dialogs in port's own layout, modal dialogs of the dialog
// manager built in code: the file dialog (a path edit, the folder's
// entries, a filter combo box, OK and Cancel; paths are the station's,
// mapped under the root folder to be read) and the font chooser (the face
// map's faces and the point sizes). Test responders find them by their
// template numbers.
#pragma once
#include <string>

#include "port/controls/controls.h"
#include "port/gdi/gdi.h"

namespace port {
namespace win {

enum : int {
    FILE_DIALOG_TEMPLATE = 1536,
    FONT_DIALOG_TEMPLATE = 1543,
    // The file dialog's controls.
    FILE_DIALOG_FOLDER = 1091,  // the folder shown (static)
    FILE_DIALOG_ENTRIES = 1120, // the folder's entries (list box): folders end in "\"
    FILE_DIALOG_TYPES = 1136,   // the filters (drop list)
    FILE_DIALOG_NAME = 1152,    // the path (edit)
    // The font chooser's.
    FONT_DIALOG_FACES = 1120,
    FONT_DIALOG_SIZES = 1122,
};

enum : DWORD {
    OFN_READONLY = 0x00000001,
    OFN_OVERWRITEPROMPT = 0x00000002,
    OFN_HIDEREADONLY = 0x00000004,
    OFN_NOCHANGEDIR = 0x00000008,
    OFN_PATHMUSTEXIST = 0x00000800,
    OFN_FILEMUSTEXIST = 0x00001000,
    OFN_EXPLORER = 0x00080000,
};

struct OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner;
    HINSTANCE hInstance;
    // Pairs of description and patterns ("*.bmp;*.dib"), each ended by a
    // zero byte, the list by a second one.
    const char* lpstrFilter = nullptr;
    char* lpstrCustomFilter = nullptr;
    DWORD nMaxCustFilter = 0;
    DWORD nFilterIndex = 0;  // 1-based; 0 takes the first
    char* lpstrFile = nullptr;  // in: the initial name or path; out: the path chosen
    DWORD nMaxFile = 0;
    char* lpstrFileTitle = nullptr;  // out: the name alone
    DWORD nMaxFileTitle = 0;
    const char* lpstrInitialDir = nullptr;
    const char* lpstrTitle = nullptr;
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    const char* lpstrDefExt = nullptr;  // added to a name without an extension
    LPARAM lCustData = 0;
};

// Open asks for an existing folder with OFN_PATHMUSTEXIST and an existing
// file with OFN_FILEMUSTEXIST; save asks before replacing an existing file
// with OFN_OVERWRITEPROMPT. FALSE for Cancel (CommDlgExtendedError 0) or a
// failure (its code).
BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);

enum : DWORD {
    CF_SCREENFONTS = 0x00000001,
    CF_INITTOLOGFONTSTRUCT = 0x00000040,
    CF_EFFECTS = 0x00000100,
    CF_TTONLY = 0x00040000,
};

struct CHOOSEFONT {
    DWORD lStructSize = sizeof(CHOOSEFONT);
    HWND hwndOwner;
    HDC hDC;
    LOGFONT* lpLogFont = nullptr;  // in with CF_INITTOLOGFONTSTRUCT; out: the face and height
    int iPointSize = 0;            // out: tenths of a point
    DWORD Flags = 0;
    COLORREF rgbColors = 0;
    LPARAM lCustData = 0;
};

// A face of the face map and a point size. FALSE for Cancel or a failure.
BOOL ChooseFont(CHOOSEFONT* cf);

enum : DWORD { CDERR_STRUCTSIZE = 0x0001, CDERR_INITIALIZATION = 0x0002, FNERR_BUFFERTOOSMALL = 0x3003 };
DWORD CommDlgExtendedError();

}  // namespace win
}  // namespace port
