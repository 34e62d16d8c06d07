/*
 * Puts the picture of a clicked image cell on the Windows clipboard as a device-independent
 * bitmap, and keeps a selection box on the cell under the mouse. Both mouse handlers turn the uid
 * they are given into a verified cell first. Moves then maintain marked_cell, the one piece of
 * state shared with reset_mode, which takes the box off again. A click does not depend on the
 * marked cell: it fetches the canvas of the clicked cell, builds a self-contained memory block
 * from its bitmap and hands that block to an OLE data source.
 */
#include "reports/export/copy_to_clipboard_dialog.h"

#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/canvas_bitmap.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_image.h"
#include "port/afx/app.h"
#include "port/afx/ole.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"
#include "reports/export/scope_picker.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

using namespace port::win;

namespace {


// The cell of the uid, checked; null (logged under name) when none.
widget_image_ref find_cell(const char* name, int32_t uid) {
    // The lookup fills in screen as well as the cell, and verification needs that screen, so the
    // two calls must stay in this order.
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref found;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, found) != 0) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return widget_image_ref();
    }
    if (!found || controller->verify_widget_image(screen, found) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return widget_image_ref();
    }
    return found;
}

// True only when the cell is non-null, the query succeeds and the image it returns is non-null;
// the && order keeps a null cell from being dereferenced.
bool shows_image(const widget_image_ref& cell) {
    image_tree_ref image;
    return cell && cell->get_associated_image(image) == 0 && image;
}

}  // namespace

// Moves the box in two steps: off the old cell, then on the new one. marked_cell changes only
// after the matching select_box call succeeds, so it names the cell whose box was last switched
// on. Every path returns 1.
int copy_to_clipboard_dialog_class::image_mouse_move(int32_t, int32_t, int32_t uid) {
    static const char name[] = "copy_to_clipboard_dialog_class::image_mouse_move";
    widget_image_ref cell = find_cell(name, uid);
    if (!cell) return 1;
    if (!marked_cell) {
        if (cell->select_box(box_on, 1) != 0)
            norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
        else
            marked(name, cell, uid);
        return 1;
    }
    // Moves within the marked cell stop here, so the box is not switched off and on again for each
    // mouse message.
    if (marked_cell.get() == cell.get()) return 1;
    // If the old box cannot be removed, marked_cell is kept and no second box is drawn; the next
    // move onto another cell tries again.
    if (marked_cell->select_box(box_off, 1) != 0) {
        norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
        return 1;
    }
    marked_cell = widget_image_ref();
    if (!shows_image(cell)) {
        norva_log_debug() << name << ": no image to copy" << norva_log_eol;
        return 1;
    }
    if (cell->select_box(box_on, 1) != 0)
        norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
    else
        marked(name, cell, uid);
    return 1;
}

// Called only after select_box has switched the box on; it stores the reference that later moves
// and reset_mode use to switch it off.
void copy_to_clipboard_dialog_class::marked(const char* name, const widget_image_ref& cell, int32_t uid) {
    marked_cell = cell;
    norva_log_debug() << name << ": box on cell " << uid << norva_log_eol;
}

// Returns a movable global block laid out as CF_DIB expects: a 40-byte header, then masks or
// palette, then the pixel rows. On success the caller owns the block; every failure is logged and
// gives a null handle with nothing left allocated.
HGLOBAL copy_to_clipboard_dialog_class::copy_canvas_picture(NTnorvaImageCanvas* canvas) {
    static const char name[] = "copy_to_clipboard_dialog_class::image_left_up";
    if (!canvas) {
        norva_log_error() << name << ": could not get image_canvas" << norva_log_eol;
        return HGLOBAL();
    }
    norva_ref_ptr<image_canvas_bitmap_class> picture;
    BITMAPINFOHEADER* header = nullptr;
    if (canvas->canvas_get_image_canvas_bitmap(picture) != 0 || !picture || picture->get_header(header) != 0 ||
        !header) {
        norva_log_error() << name << ": could not get bmp_info_ptr" << norva_log_eol;
        return HGLOBAL();
    }
    uint8_t* bits = nullptr;
    int32_t rows = 0, width = 0, stride = 0, bytes_per_pixel = 0;
    if (picture->get_bitmap_info(bits, rows, width, stride, bytes_per_pixel) != 0) {
        norva_log_error() << name << ": could not get pDIB_buffer" << norva_log_eol;
        return HGLOBAL();
    }
    if (!bits) {
        norva_log_error() << name << ": DIB buffer is NULL" << norva_log_eol;
        return HGLOBAL();
    }
    BITMAPINFO* block = nullptr;
    if (picture->get_bitmap_block(block) != 0 || !block) {
        norva_log_error() << name << ": could not get bitmap_object" << norva_log_eol;
        return HGLOBAL();
    }
    // The row count may come back negative; it must be positive before it is used as a size and a
    // loop bound.
    if (rows < 0) rows = -rows;
    // A 16-bit canvas's masks go with it, or the copy would not say its
    // colours; the rows as many as the bitmap holds, whatever the header says.
    const size_t table = header->biCompression == BI_BITFIELDS ? 12 : size_t{header->biClrUsed} * 4;
    // For 512 rows with a stride of 512 bytes and 256 palette entries, table is 1024 and image
    // 262144, so 40 + 1024 + 262144 = 263208 bytes are allocated.
    const size_t image = static_cast<size_t>(stride) * static_cast<size_t>(rows);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 40 + table + image);
    if (!memory) {
        norva_log_error() << name << ": Unable to create Global memory object - big problem!!!" << norva_log_eol;
        return HGLOBAL();
    }
    auto* out = static_cast<uint8_t*>(GlobalLock(memory));
    if (!out) {
        norva_log_error() << name << ": Unable to Lock global memory object - big problem!!!" << norva_log_eol;
        GlobalFree(memory);
        return HGLOBAL();
    }
    // The copy's header is upright; the canvas's own is never touched.
    BITMAPINFOHEADER copy = *header;
    // A negative biHeight means the top row is stored first. The sign is remembered before it is
    // flipped, because it decides below whether the rows must be reversed.
    const bool top_down = copy.biHeight < 0;
    if (top_down) copy.biHeight = -copy.biHeight;
    copy.biSizeImage = static_cast<DWORD>(image);
    std::memcpy(out, &copy, 40);
    // The masks or palette directly follow the 40-byte header in the source block; when table is 0
    // this copies nothing and the pixels start at offset 40.
    std::memcpy(out + 40, reinterpret_cast<const uint8_t*>(block) + 40, table);
    uint8_t* rows_out = out + 40 + table;
    // An upright bitmap stores its bottom row first, so the rows are written in reverse: with 3
    // rows, output row 0 takes source row 2, row 1 takes row 1 and row 2 takes row 0. Whole
    // strides are copied, padding included.
    if (top_down) {
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(rows_out + static_cast<size_t>(r) * stride, bits + static_cast<size_t>(rows - 1 - r) * stride,
                        static_cast<size_t>(stride));
    } else {
        std::memcpy(rows_out, bits, image);
    }
    GlobalUnlock(memory);
    return memory;
}

// Copies the cell as its canvas currently holds it. A cell without an image is only a debug
// message, and every outcome returns 1.
int copy_to_clipboard_dialog_class::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "copy_to_clipboard_dialog_class::image_left_up";
    port::afx::CWaitCursor wait;
    widget_image_ref cell = find_cell(name, uid);
    if (!cell) return 1;
    if (!shows_image(cell)) {
        norva_log_debug() << name << ": no image to copy" << norva_log_eol;
        return 1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": could not get image_canvas" << norva_log_eol;
        return 1;
    }
    HGLOBAL memory = copy_canvas_picture(canvas.get());
    // The reason is already logged, and the clipboard has not been touched yet, so its earlier
    // contents stay.
    if (!memory) return 1;
    // The data source owns the block, and the clipboard the source.
    auto* source = new port::afx::COleDataSource;
    source->CacheGlobalData(CF_DIB, memory);
    source->SetClipboard();
    // Where the copied picture lies on the screen, for those who check it.
    RECT r{};
    if (port::win::GetWindowRect(canvas->GetSafeHwnd(), &r))
        norva_log_debug() << name << ": copied cell " << uid << " at " << r.left << ", " << r.top << " ("
                          << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
    return 1;
}

// Returns 0 when no box is left, also when there was none to begin with. On failure it returns 1
// and keeps marked_cell, so a later call can try again.
int copy_to_clipboard_dialog_class::reset_mode() {
    static const char name[] = "copy_to_clipboard_dialog_class::reset_mode";
    if (!marked_cell) return 0;
    if (marked_cell->select_box(box_off, 1) != 0) {
        norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
        return 1;
    }
    marked_cell = widget_image_ref();
    return 0;
}

namespace {
class station_copy_to_clipboard_dialog final : public copy_to_clipboard_dialog_class {
protected:
    // The object is created with new and deletes itself once its window is destroyed, so nothing
    // may use it after that.
    void PostNcDestroy() override { delete this; }
};
}  // namespace

int make_copy_to_clipboard_dialog(port::afx::CWnd* parent) {
    return make_tool_dialog("make_copy_to_clipboard_dialog", "could not create the clipboard copy tool",
                            new station_copy_to_clipboard_dialog, "copy_to_clipboard_dialog_class",
                            MODE_DIALOG_TEMPLATE, parent);
}
