// The clipboard: one store for the whole process, thread-safe. One thread
// at a time opens it; the calls that read or change it fail with 1418 on
// any other thread or while it is closed (IsClipboardFormatAvailable needs
// no open). The store takes the blocks given to it and frees them when it
// is emptied, when a format is set again, or at exit. Closing it after a
// change offers what it holds to the presentation backend, so a display
// shared with other programs can pass it on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "port/ole/global.h"
#include "port/ui/ui.h"

namespace port {
namespace win {

enum : UINT { CF_TEXT = 1, CF_DIB = 8 };

// FALSE with last error 5 while it is open (by anyone, this thread too).
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Frees every block held and lets go of the object adopted with them.
BOOL EmptyClipboard();
// The store takes block (handle back) and frees the one it held under the
// format. Null with 87 for format 0, a null block or a CF_DIB block whose
// header does not fit it; null with 6 for a stale block, 5 for one another
// holder has; the clipboard is then unchanged.
HGLOBAL SetClipboardData(UINT format, HGLOBAL block);
// The block held under the format (the store keeps it); null when none.
HGLOBAL GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

}  // namespace win

// Whether bytes hold a bottom-up or top-down device-independent bitmap that
// fits them: header size, width, height, planes, bit count, compression,
// colours used, masks, colour table and rows. why names the first fault.
bool dib_block_fits(const uint8_t* bytes, size_t size, const char** why);

// Moves a block that a data source holds into the open clipboard (this
// thread's), as SetClipboardData would take it.
win::HGLOBAL clipboard_take_from_source(win::UINT format, win::HGLOBAL block);
// Gives the open clipboard an object that goes with its contents: release
// runs once, when the clipboard is next emptied or at exit. FALSE (1418)
// when this thread has not opened it.
win::BOOL clipboard_adopt(std::function<void()> release);

}  // namespace port
