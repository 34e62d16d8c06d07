// Image lists: pictures of one size kept in a list with their masks, drawn
// by index, and the drag image that follows the pointer.
//
// An HIMAGELIST is a handle of port/'s table: a stale one fails the call
// with 6 and a log line. Added pictures are copied; a bitmap n times the
// width adds n images. With ILC_MASK a mask colour makes exactly the
// pixels of that colour transparent (no tolerance), a mask bitmap those
// that are white in it; without ILC_MASK every pixel is opaque.
// ILC_COLOR16 keeps 5 bits a channel, as a 5-5-5 surface does.
//
// The drag image: BeginDrag takes a copy of one image and its hot spot,
// DragEnter shows it over a window (null: the desktop) at a point of that
// window's rectangle, DragMove moves it, DragShowNolock hides and shows it
// (a target hides it while it repaints), DragLeave hides it, EndDrag ends
// it. It is a topmost pop-up that never takes the focus, the capture or
// the pointer's input (the pointer passes through it). Its top-left corner
// is the pointer minus the hot spot.
#pragma once
#include "port/controls/bar_controls.h"

namespace port {
namespace win {

struct image_list_handle_tag;
using HIMAGELIST = win_handle<image_list_handle_tag>;

enum : UINT {
    ILC_MASK = 0x0001,
    ILC_COLOR = 0x0000,
    ILC_COLOR16 = 0x0010,
    ILC_COLOR24 = 0x0018,
    ILC_COLOR32 = 0x0020,
};
// Draw's styles: the overlay (1-3) in bits 8-11.
enum : UINT {
    ILD_NORMAL = 0x0000,
    ILD_TRANSPARENT = 0x0001,
    ILD_MASK = 0x0010,
    ILD_OVERLAYMASK = 0x0F00,
};
constexpr UINT INDEXTOOVERLAYMASK(UINT i) { return i << 8; }
constexpr COLORREF CLR_NONE = 0xFFFFFFFF;

// Null (logged) for a size below 1 or above 4096.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// The first new image's index, or -1. mask may be null.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask_colour);
// Puts one image in place of image i (the first cx columns of the bitmap).
BOOL ImageList_Replace(HIMAGELIST list, int i, HBITMAP image, HBITMAP mask);
// i -1 removes every image.
BOOL ImageList_Remove(HIMAGELIST list, int i);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Overlay 1-3 draws image i over the images drawn with INDEXTOOVERLAYMASK(overlay).
BOOL ImageList_SetOverlayImage(HIMAGELIST list, int image, int overlay);
// The colour masked pixels take with ILD_NORMAL; CLR_NONE (the default)
// leaves them as they were. The colour before.
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
// ILD_TRANSPARENT leaves the masked pixels unpainted, ILD_NORMAL paints them
// with the background colour unless it is CLR_NONE, ILD_MASK draws the mask
// (black where the image is). An overlay in the style is drawn after.
BOOL ImageList_Draw(HIMAGELIST list, int i, HDC dc, int x, int y, UINT style);

BOOL ImageList_BeginDrag(HIMAGELIST list, int i, int hot_x, int hot_y);
BOOL ImageList_DragEnter(HWND lock, int x, int y);
BOOL ImageList_DragMove(int x, int y);
BOOL ImageList_DragShowNolock(BOOL show);
BOOL ImageList_DragLeave(HWND lock);
void ImageList_EndDrag();
// The drag image's window while a drag runs (tests look at it); null otherwise.
HWND ImageList_DragWindow();

}  // namespace win
}  // namespace port
