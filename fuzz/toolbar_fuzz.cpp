// Toolbars under random input, headless. Mode 0: payload bytes dragged
// over and dropped on a toolbar (its own dragged button or another, at any
// point). Mode 1: label texts into a text face and a button's labels.
// Mode 2: stored rows (cells off the grid, repeated and unknown ids, odd
// types) through set_button_list, then gaps closed, buttons moved and
// inserted at random cells.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/layout/user_modality.h"
#include "fuzz/fuzz_take.h"
#include "tools/toolbars/bitmap_colour.h"
#include "tools/toolbars/toolbar_dialog.h"

using namespace port::win;

namespace {

// One parent, list of descriptions (ids 1 to 40, groups by id) and
// toolbar for the whole run.
struct scene {
    port::afx::CWnd parent;
    norva_ref_ptr<button_details_list> descriptions;
    norva_ref_ptr<toolbar_dialog_class> toolbar;
    HBITMAP face;

    scene() {
        // Runs before the first window call, and the final 1 replaces a value already in the
        // environment.
        setenv("PORT_DISPLAY", "headless", 1);
        port::register_control_classes();
        parent.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 800, port::win::HWND(), HMENU());
        face = screen_compatible_bitmap(8, 8);
        descriptions = new button_details_list;
        for (int32_t id = 1; id <= 40; ++id) {
            button_details* d = new button_details;
            d->button_id = id;
            // The test for 7 comes first: 7, 14, 21, 28 and 35 join the wizards group, 11, 22 and
            // 33 get -1, and the rest get id % 4, so 5 lands in group 1 and 8 in group 0.
            d->group_mask = id % 7 == 0 ? BUTTON_GROUP_WIZARDS : id % 11 == 0 ? -1 : id % 4;
            // Between 1 and 4 states, while only state 0 is given a face here, so higher states
            // are met without one.
            d->number_of_states = 1 + id % 4;
            d->state_faces[0] = face.id();
            descriptions->append(d);
        }
        toolbar = new toolbar_dialog_class;
        // The list, the parent and the cell size are all in place before the toolbar is created
        // from them.
        toolbar->set_attached_object(descriptions.get());
        toolbar->parent_window = &parent;
        toolbar->caption = 0;
        toolbar->set_base_offset(0);
        toolbar->cell_size = 12;
        toolbar->create_toolbar_from_button_list();
        toolbar->show();
        toolbar->register_drop_target();
    }
};

// Built on the first call and never deleted, so no destructor runs at exit. What one input changes
// is still there for the next, which is why the entry function resets the toolbar at its end.
scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

// Copies at most the given number of bytes and does not move the caller's position. A zero byte
// stays in the string, but a callee given c_str() sees only what stands before it.
std::string text_of(const uint8_t* p, size_t left, size_t most) {
    return std::string(reinterpret_cast<const char*>(p), left < most ? left : most);
}

void payloads(toolbar_dialog_class& t, const uint8_t* p, size_t left) {
    const size_t bytes = rq_fuzz_take<uint8_t>(p, left) % 32;
    // The remainder keeps the sign, so ids run from -47 to 47: -50 gives -2. Negative ids, 0 and
    // 41 to 47 match no description.
    t.dragged_button = rq_fuzz_take<int8_t>(p, left) % 48;
    t.drop_handled = rq_fuzz_take<uint8_t>(p, left) & 1;
    t.maximum_buttons = rq_fuzz_take<uint8_t>(p, left) % 48;
    t.allowed_groups = rq_fuzz_take<int32_t>(p, left);
    // Each coordinate lies between -399 and 399, so a drop can also fall left of or above the
    // toolbar's origin.
    const port::afx::CPoint at(rq_fuzz_take<int16_t>(p, left) % 400, rq_fuzz_take<int16_t>(p, left) % 400);
    // Windows treats a moveable block of zero bytes as discarded, so an empty payload still gets
    // one byte.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes ? bytes : 1);
    if (!block) return;
    if (auto* b = static_cast<uint8_t*>(GlobalLock(block))) {
        for (size_t i = 0; i < bytes && left; ++i, --left) b[i] = *p++;
        GlobalUnlock(block);
    }
    port::drag_formats formats{{CF_TEXT, block}};
    {
        // The inner scope ends the data object and its wrapper before the block they refer to is
        // freed below.
        port::drag_data data(formats);
        port::afx::COleDataObject object(&data);
        t.drop_target.OnDragEnter(&t, &object, 0, at);
        // The answer for this point decides how the drag ends: a drop only if some effect is
        // offered, otherwise a leave. Each enter is thus closed by exactly one of the two.
        if (t.drop_target.OnDragOver(&t, &object, 0, at) != DROPEFFECT_NONE)
            t.drop_target.OnDrop(&t, &object, DROPEFFECT_COPY, at);
        else
            t.drop_target.OnDragLeave(&t);
    }
    GlobalFree(block);
    // The toolbar outlives this input, so the drag must not seem to be still under way in the next
    // one.
    t.dragged_button = 0;
}

void labels(scene& s, const uint8_t* p, size_t left) {
    const int32_t w = rq_fuzz_take<uint8_t>(p, left) % 48, h = rq_fuzz_take<uint8_t>(p, left) % 48;
    const std::string text = text_of(p, left, 80);
    button_face_text face(w, h, RGB(255, 255, 255), RGB(0, 0, 0), "Arial");
    face.set_text(text.c_str());
    // The bitmap is the caller's to delete, and a face without one is accepted.
    if (HBITMAP b = face.get_bitmap()) DeleteObject(b);
    CMultibutton* button = new CMultibutton;
    if (!button->create(RECT{0, 0, 20, 20}, &s.parent, 900, 0)) {
        delete button;
        return;
    }
    // Runs one step past both ends of the valid states, -1 and MULTIBUTTON_MAX_STATES, to reach
    // the index checks.
    for (int32_t i = -1; i <= MULTIBUTTON_MAX_STATES; ++i) button->set_state_label(text.c_str(), i);
    button->set_current_state(static_cast<int32_t>(text.size()) % MULTIBUTTON_MAX_STATES);
    button->DestroyWindow();
}

void rows(toolbar_dialog_class& t, const uint8_t* p, size_t left) {
    norva_list_class records;
    const int32_t count = rq_fuzz_take<uint8_t>(p, left) % 24;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = rq_fuzz_take<int8_t>(p, left) % 48;
        // Taken without a remainder, so cells range from -128 to 127.
        const int32_t x = rq_fuzz_take<int8_t>(p, left), y = rq_fuzz_take<int8_t>(p, left);
        norva_ref_list_push_back(records, new toolbar_button_record(rq_fuzz_take<int16_t>(p, left), id, x, y));
        // The type texts a stored row may carry.
        modality_toolbar_type_code(text_of(p, left, rq_fuzz_take<uint8_t>(p, left) % 8).c_str());
    }
    // Limits from -23 to 23 are set before the rows are placed, so placing also meets zero and
    // negative limits.
    t.column_limit = rq_fuzz_take<int8_t>(p, left) % 24;
    t.row_limit = rq_fuzz_take<int8_t>(p, left) % 24;
    t.set_button_list(records, rq_fuzz_take<uint8_t>(p, left) & 1);
    // The list gives up its references before the edits below, which therefore work on what the
    // toolbar itself keeps.
    norva_ref_list_clear<toolbar_button_record>(records);
    t.insert_orientation = rq_fuzz_take<uint8_t>(p, left) % 4;
    for (int32_t k = rq_fuzz_take<uint8_t>(p, left) % 8; k > 0; --k) {
        // Both signs occur here too: a byte of 0xE7 is -25 and gives -1.
        const int32_t a = rq_fuzz_take<int8_t>(p, left) % 24, b = rq_fuzz_take<int8_t>(p, left) % 24;
        switch (rq_fuzz_take<uint8_t>(p, left) % 3) {
        case 0:
            t.delete_space(a, b);
            break;
        case 1:
            t.move_button(a, b, rq_fuzz_take<int8_t>(p, left) % 24, rq_fuzz_take<int8_t>(p, left) % 24);
            break;
        default:
            t.insert_button(rq_fuzz_take<int8_t>(p, left) % 48, a, b);
        }
    }
    t.fit_to_buttons();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    // The mode byte must exist before data[0] is read.
    if (size < 1 || size > 2048) return 0;
    scene& s = the_scene();
    toolbar_dialog_class& t = *s.toolbar;
    switch (data[0] % 3) {
    case 0:
        payloads(t, data + 1, size - 1);
        break;
    case 1:
        labels(s, data + 1, size - 1);
        break;
    default:
        rows(t, data + 1, size - 1);
    }
    // Every input starts from an empty toolbar of the same size limits.
    norva_list_class none;
    t.set_button_list(none, 0);
    t.column_limit = t.row_limit = TOOLBAR_GRID;
    // Asks for the first child again each time, because DestroyWindow takes the window out of the
    // chain and a remembered sibling could be gone as well.
    for (port::win::HWND c = GetWindow(t.m_hWnd, GW_CHILD); c; c = GetWindow(t.m_hWnd, GW_CHILD)) DestroyWindow(c);
    return 0;
}
