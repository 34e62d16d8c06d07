/*
 * Lets a series be dragged by one of its images onto a series cell of the same study and reorders
 * the study's view to match. image_left_down packs the source's screen, study cell and series cell
 * into a text and runs the drag; the router brings it back as messages, which the constructor's
 * handlers pass to OnImageDragOver and OnImageDrop. Drag-over works out the side of the cell and
 * leaves it in drop_position_, which the drop relies on. The highlighted cell references are
 * shared by hovering, dragging and dropping, and are given up before the screen format changes.
 */
#include "tools/dialogs/series_rearrange_dialog_nt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_screen.h"
#include "port/afx/ole.h"
#include "port/ole/global.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

namespace {

enum { HIGHLIGHT_COLOUR = 1, DROP_TEXT_LIMIT = 64 };
const char k_dialog_name[] = "series_rearrange_dialog_class_nt";

// The one data source the program's series drags go through.
port::afx::COleDataSource& drag_source() {
    static port::afx::COleDataSource source;
    return source;
}

// Last index of the screen range given to the drag acceptor calls: three screens give 2. A station
// with no screens gives 0, so the range does not end at -1.
int32_t last_screen() {
    const int32_t count = get_display_station().screen_count();
    return count > 0 ? count - 1 : 0;
}

// The cell of uid and its screen, its series cell and that cell's study
// cell: 0, or -1 after a line under name.
int cells_of(const char* name, int32_t uid, int32_t& screen, widget_image_ref& cell, widget_series_ref& series,
             widget_study_ref& study, const char* series_failed, const char* study_failed) {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, nullptr, cell) != 0 || !cell) {
        norva_log_debug() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    if (cell->get_widget_series_parent(series) != 0 || !series) {
        norva_log_error() << name << series_failed << norva_log_eol;
        return -1;
    }
    if (series->get_widget_study_parent(study) != 0 || !study) {
        norva_log_error() << name << study_failed << norva_log_eol;
        return -1;
    }
    return 0;
}

// The mark's edges taken off every cell of the series without a paint: 0,
// or -1.
int clear_unpainted(const widget_series_ref& series) {
    widget_list cells;
    if (series->gather_widget_images(cells, 1) != 0) return -1;
    for (const widget_base_ref& cell : cells)
        if (auto* image = dynamic_cast<widget_image_class*>(cell.get()))
            if (image->select_box(0, 0) != 0) return -1;
    return 0;
}

// Paints the series' cells, unless the study cell they lie in was shown
// again (which painted them) before it goes.
struct repaint_unless_shown {
    widget_series_ref series;
    bool shown = false;
    // Runs at whichever return OnImageDrop takes, so a drop refused halfway still gets the old
    // mark painted away. The series reference held here keeps its cells reachable until then.
    ~repaint_unless_shown() {
        widget_list cells;
        if (shown || !series || series->gather_widget_images(cells, 1) != 0) return;
        for (const widget_base_ref& cell : cells)
            if (auto* image = dynamic_cast<widget_image_class*>(cell.get()))
                if (image->canvas_of()) force_widget_redraw(image->canvas_of());
    }
};

}  // namespace

bool parse_series_drop_text(const char* text, const int32_t limits[3], int32_t fields[3]) {
    if (!text) return false;
    // strnlen bounds the read when no terminator comes within 64 bytes. The longest text accepted
    // is 29 characters, three fields of nine digits and two commas, so a text cut off at 64 cannot
    // pass.
    const std::string kept(text, strnlen(text, DROP_TEXT_LIMIT));
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        long value = 0;
        size_t digits = 0;
        // Nine digits keep value at 999999999 or below, which fits a 32-bit long. A tenth digit is
        // left standing where the comma or the end should be, which refuses the text.
        while (at < kept.size() && kept[at] >= '0' && kept[at] <= '9' && digits < 9) {
            value = value * 10 + (kept[at] - '0');
            ++at;
            ++digits;
        }
        // No digits covers an empty field, a sign and a space. With limits 2, 65536 and 65536,
        // "1,0,2" gives 1, 0 and 2, while "2,0,2" stops here at its first field. Fields read
        // before a refusal stay written, so they count only on true.
        if (digits == 0 || value >= limits[i]) return false;
        if (i < 2 && (at >= kept.size() || kept[at++] != ',')) return false;
        fields[i] = static_cast<int32_t>(value);
    }
    return at == kept.size();
}

series_rearrange_dialog_class_nt::series_rearrange_dialog_class_nt() {
    // The text pointer travels as the fourth word and is read only during the call. A message with
    // fewer than four words is answered with 1 and otherwise ignored.
    add_message_handler(image_drag_over_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        if (!w || n < 4) return 1;
        return OnImageDragOver(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]),
                               reinterpret_cast<const char*>(w[3]));
    });
    add_message_handler(image_drop_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        if (!w || n < 4) return 1;
        return OnImageDrop(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]),
                           reinterpret_cast<const char*>(w[3]));
    });
    add_message_handler(format_change_start_message, [this](shell_word*, int) { return OnChangeStudyStart(); });
    add_message_handler(format_change_end_message, [this](shell_word*, int) { return OnChangeFormatEnd(); });
}

// Takes the mark off but keeps the references; a caller that wants them gone must release them
// itself. With nothing highlighted it succeeds.
int series_rearrange_dialog_class_nt::clear_highlight(const char* name) {
    if (highlighted_series_ && highlighted_series_->select_box(0) != 0) {
        norva_log_error() << name << ": could select series widget" << norva_log_eol;
        return -1;
    }
    return 0;
}

int series_rearrange_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "series_rearrange_dialog_class_nt::start_mode";
    if (controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_dialog_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->start_all_images_to_accept_drag(0, last_screen()) != 0) {
        norva_log_error() << name << ": could not start all image widgets as drag acceptor" << norva_log_eol;
        return 1;
    }
    // stop_mode clears the mark but keeps the references, so they are dropped here.
    // SERIES_DROP_NONE makes a drop that comes before the first drag-over move nothing.
    highlighted_series_.release();
    highlighted_study_.release();
    highlighted_screen_ = -1;
    drop_position_ = SERIES_DROP_NONE;
    send_message_words(image_tracking_suspend_message, {0});
    return 0;
}

// Undoes start_mode: the cells stop accepting drags and the mark goes before image tracking
// resumes and the base class ends the mode. A step that fails returns at once, so the later ones
// do not run.
int series_rearrange_dialog_class_nt::stop_mode() {
    static const char name[] = "series_rearrange_dialog_class_nt::stop_mode";
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->end_all_images_to_accept_drag(0, last_screen()) != 0) {
        norva_log_error() << name << ": could not end all image widgets as drag acceptor" << norva_log_eol;
        return -1;
    }
    if (clear_highlight(name) != 0) return -1;
    send_message_words(image_tracking_resume_message, {0});
    return controller_mode_dialog_class::stop_mode();
}

// A failure to unmark is logged in clear_highlight and does not stop the reset: the references are
// dropped either way.
int series_rearrange_dialog_class_nt::reset_mode() {
    clear_highlight("series_rearrange_dialog_class_nt::reset");
    highlighted_series_.release();
    highlighted_study_.release();
    highlighted_screen_ = -1;
    drop_position_ = SERIES_DROP_NONE;
    return 0;
}

// The mark and references go before the format change, so none is held to a cell of the format
// being left. OnChangeFormatEnd makes the cells accept drags again, so the two messages belong
// together.
int series_rearrange_dialog_class_nt::OnChangeStudyStart() {
    static const char name[] = "series_rearrange_dialog_class_nt::OnChangeStudyStart";
    reset_mode();
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->end_all_images_to_accept_drag(0, last_screen()) != 0) {
        norva_log_error() << name << ": could not end all image widgets as drag acceptor" << norva_log_eol;
        return -1;
    }
    return 1;
}

int series_rearrange_dialog_class_nt::OnChangeFormatEnd() {
    static const char name[] = "series_rearrange_dialog_class_nt::OnChangeFormatEnd";
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->start_all_images_to_accept_drag(0, last_screen()) != 0) {
        norva_log_error() << name << ": could not start all image widgets as drag acceptor - exiting mode"
                          << norva_log_eol;
        stop_mode();
    }
    return 1;
}

int series_rearrange_dialog_class_nt::image_mouse_move(int32_t, int32_t, int32_t uid) {
    static const char name[] = "series_rearrange_dialog_class_nt::image_mouse_move";
    // While a drag runs the mark belongs to OnImageDragOver, which also shows the side; marking
    // here would overwrite it.
    if (dragging_) return 1;
    int32_t screen = -1;
    widget_image_ref cell;
    widget_series_ref series;
    widget_study_ref study;
    if (cells_of(name, uid, screen, cell, series, study, ": could not get image widget parent series",
                 ": could not get series widget parent series") != 0)
        return 1;
    // A series cell's number counts within its study cell, and that one's within its screen, so
    // all three are compared: screen 0 and screen 1 can both have a series cell 0 in study cell 0.
    // A match means the pointer is still in the marked cell and nothing is repainted.
    if (highlighted_series_ && highlighted_study_ && highlighted_series_->get_val() == series->get_val() &&
        highlighted_screen_ == screen && highlighted_study_->get_val() == study->get_val())
        return 1;
    if (series->select_box(HIGHLIGHT_COLOUR) != 0 || clear_highlight(name) != 0) {
        norva_log_error() << name << ": could select series widget" << norva_log_eol;
        return 1;
    }
    highlighted_series_ = series;
    highlighted_study_ = study;
    highlighted_screen_ = screen;
    int32_t base = 0, offset = 0;
    if (the_image_controller()->get_base_screen_for_screen(screen, base, offset) != 0)
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
    return 1;
}

int series_rearrange_dialog_class_nt::image_left_down(int32_t, int32_t, int32_t uid) {
    static const char name[] = "series_rearrange_dialog_class_nt::OnImageLeftDown";
    int32_t screen = -1;
    widget_image_ref cell;
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, nullptr, cell) != 0 || !cell) {
        norva_log_debug() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_debug() << name << ": no image in this widget returning " << uid << norva_log_eol;
        return 1;
    }
    widget_series_ref series;
    widget_study_ref study;
    if (cells_of(name, uid, screen, cell, series, study, ": could not get image widget parent series",
                 ": could not get series widget parent series") != 0)
        return 1;
    // Three 32-bit numbers of up to 11 characters, two commas and the terminator need at most 36
    // bytes. Screen 1, study cell 0 and series cell 2 give "1,0,2", the form
    // parse_series_drop_text reads back.
    char text[48];
    const int length = std::snprintf(text, sizeof text, "%d,%d,%d", screen, study->get_val(), series->get_val());
    // The block must be movable global memory to be passed by handle, and CF_TEXT ends in a zero
    // byte, hence length + 1: six bytes for "1,0,2".
    const port::win::HGLOBAL block =
        port::win::GlobalAlloc(port::win::GMEM_MOVEABLE, static_cast<port::win::SIZE_T>(length + 1));
    void* at = block ? port::win::GlobalLock(block) : nullptr;
    if (!at) {
        norva_log_error() << name << ": Unable to get global memory handle: " << length + 1 << norva_log_eol;
        return 1;
    }
    std::memcpy(at, text, static_cast<size_t>(length + 1));
    port::win::GlobalUnlock(block);
    norva_log_debug() << name << ": dragging series " << text << norva_log_eol;
    drag_source().CacheGlobalData(port::win::CF_TEXT, block);
    // DoDragDrop returns when the drag is over, and messages are handled meanwhile, so dragging_
    // is set before it and cleared after. Left set, it would keep image_mouse_move from
    // highlighting.
    dragging_ = 1;
    drag_source().DoDragDrop(port::win::DROPEFFECT_COPY);
    dragging_ = 0;
    drag_source().Empty();
    return 1;
}

int series_rearrange_dialog_class_nt::OnImageDragOver(int32_t x, int32_t y, int32_t uid, const char* text) {
    static const char name[] = "series_rearrange_dialog_class_nt::OnImageDragOver";
    int32_t screen = -1;
    widget_image_ref cell;
    widget_series_ref series;
    widget_study_ref study;
    if (cells_of(name, uid, screen, cell, series, study, ": could not get widget series",
                 ": could not get widget study") != 0)
        return 1;
    // With a single series column the cells lie one above the other, so the sides are top and
    // bottom; with more columns, or no layout, they are left and right.
    const screen_layout_ref& layout = study->get_screen_layout();
    const int32_t vertical = layout && layout->series_columns == 1 ? 1 : 0;
    int32_t side = 0;
    if (series->get_insert_position(cell->get_val(), x, y, side, vertical) != 0) {
        norva_log_error() << name << ": could not insert position" << norva_log_eol;
        return 1;
    }
    // Held to the three values OnImageDrop tests for: -3 would become -1, and 4 would become 1.
    side = side < -1 ? -1 : side > 1 ? 1 : side;
    // A quick count of commas, not a parse: "a,b,c" still gets a mark here, but
    // parse_series_drop_text refuses it at the drop.
    if (!text || std::count(text, text + strnlen(text, DROP_TEXT_LIMIT), ',') != 2) return 1;
    // Drag-over comes again and again as the pointer moves. Within the same part of the cell
    // nothing is redrawn; going from the left part to the middle changes side from -1 to 0 and
    // moves the mark.
    if (highlighted_series_ == series && highlighted_study_ == study && highlighted_screen_ == screen &&
        drop_position_ == side)
        return 1;
    // The old mark must go first, unlike in image_mouse_move: it may lie on this same series cell
    // with another side, and clearing it afterwards would wipe the new one.
    if (clear_highlight(name) != 0) return 1;
    int rc = 0;
    if (side < 0)
        rc = vertical ? series->insert_top(HIGHLIGHT_COLOUR) : series->insert_left(HIGHLIGHT_COLOUR);
    else if (side == 0)
        rc = series->select_box(HIGHLIGHT_COLOUR);
    else
        rc = vertical ? series->insert_bottom(HIGHLIGHT_COLOUR) : series->insert_right(HIGHLIGHT_COLOUR);
    if (rc != 0) norva_log_error() << name << ": could select series widget" << norva_log_eol;
    highlighted_series_ = series;
    highlighted_study_ = study;
    highlighted_screen_ = screen;
    drop_position_ = side;
    return 1;
}

int series_rearrange_dialog_class_nt::OnImageDrop(int32_t, int32_t, int32_t uid, const char* text) {
    static const char name[] = "series_rearrange_dialog_class_nt::OnImageDrop";
    // The mark goes without a paint of its own when the study cell it lies
    // in is shown again below.
    repaint_unless_shown marked;
    if (highlighted_series_) {
        if (clear_unpainted(highlighted_series_) != 0) {
            norva_log_error() << name << ": could select series widget" << norva_log_eol;
            return 1;
        }
        marked.series = highlighted_series_;
        highlighted_series_.release();
        highlighted_study_.release();
        highlighted_screen_ = -1;
    }
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, nullptr, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    widget_series_ref target;
    if (cell->get_widget_series_parent(target) != 0 || !target) {
        norva_log_error() << name << ": could not get widget series" << norva_log_eol;
        return 1;
    }
    // Any field out of the station's screens and cells is refused before
    // a cell is looked up by it.
    const int32_t limits[3] = {get_display_station().screen_count(), 1 << 16, 1 << 16};
    int32_t fields[3] = {};
    // The limit of 65536 only bounds the study and series numbers; whether such a cell exists is
    // settled by the lookups below.
    if (!parse_series_drop_text(text, limits, fields)) {
        norva_log_error() << name << ": refused the drop text" << norva_log_eol;
        return 1;
    }
    int32_t format = 0;
    widget_screen_ref source_screen;
    if (controller->get_current_screen_format(fields[0], format) != 0 ||
        controller->get_screen_widget_by_val(source_screen, fields[0], format) != 0 || !source_screen) {
        norva_log_error() << name << ": could not get screen widget, screen:" << fields[0] << ", format:" << format
                          << norva_log_eol;
        return 1;
    }
    widget_study_ref source_study;
    if (source_screen->get_study_widget_by_val(source_study, fields[1]) != 0 || !source_study) {
        norva_log_error() << name << ": could not get study widget" << norva_log_eol;
        return 1;
    }
    widget_study_ref target_study;
    if (target->get_widget_study_parent(target_study) != 0 || !target_study) {
        norva_log_error() << name << ": could not get series widget parent series" << norva_log_eol;
        return 1;
    }
    // Compared by study reference, not by cell, so a series may be dropped into another cell that
    // shows the same study. A cell without a study leaves a or b null and the drop is refused.
    study_tree_ref a, b;
    source_study->get_associated_study(a);
    target_study->get_associated_study(b);
    if (!a || !b || a->get_study_ref() != b->get_study_ref()) {
        norva_log_debug() << name << ": cannot rearrange series from different studies" << norva_log_eol;
        return 1;
    }
    widget_series_ref source;
    if (source_study->get_series_widget_by_val(source, fields[2]) != 0 || !source) {
        norva_log_error() << name << ": could not get series widget by val" << norva_log_eol;
        return -1;
    }
    const study_view_ref& view = target_study->get_study_view();
    series_tree_ref moved, onto;
    if (!view || source->get_associated_series(moved) != 0 || target->get_associated_series(onto) != 0) {
        norva_log_error() << name << ": could not get_associated_series" << norva_log_eol;
        return -1;
    }
    const int32_t target_screen = screen, target_index = target_study->get_val();
    send_message_words(series_rearrange_start_message, {target_screen, target_index});
    // A value other than -1, 0 and 1, such as SERIES_DROP_NONE, matches no branch: the order stays
    // and the cells are just shown again.
    if (drop_position_ == -1) {
        if (view->insert_series_element(moved.get(), onto.get()) != 0) {
            norva_log_error() << name << ": could not insert series element " << norva_log_eol;
            return 1;
        }
    } else if (drop_position_ == 0) {
        if (view->swap_series_elements(moved.get(), onto.get()) != 0) {
            norva_log_error() << name << ": could not swap series element " << norva_log_eol;
            return 1;
        }
    } else if (drop_position_ == 1) {
        // Going after the target means going in front of the series that follows it, or to the end
        // when the target holds the last position. With A B C D, A dropped on the right of C is
        // inserted in front of D, giving B C A D; dropped on the right of a last D it takes
        // move_series_element_to_end.
        int32_t last = -1;
        // A screen outside 0 to VIEW_SCREENS - 1 uses entry 0, so last_position is not read out of
        // bounds.
        const int32_t on = screen >= 0 && screen < VIEW_SCREENS ? screen : 0;
        int32_t target_position = -1;
        if (view->get_series_element_position_by_tree(onto.get(), target_position) == 1) last = view->last_position[on];
        if (target_position == last) {
            if (view->move_series_element_to_end(moved.get()) != 0) {
                norva_log_error() << name << ": could not move series to end" << norva_log_eol;
                return -1;
            }
        } else {
            widget_series_ref next;
            series_tree_ref next_series;
            // The following cell is found by number, so this relies on series cells being numbered
            // in order within their study cell: after 2 comes 3.
            if (target_study->get_series_widget_by_val(next, target->get_val() + 1) != 0 || !next) {
                norva_log_error() << name << ": could not get series widget by val" << norva_log_eol;
                return -1;
            }
            if (next->get_associated_series(next_series) != 0 || !next_series) {
                norva_log_error() << name << ": could not get_associated_series" << norva_log_eol;
                return -1;
            }
            // A series that already follows the target would be inserted in front of itself, so
            // the view is left alone: with A B C, B dropped on the right of A changes nothing.
            if (moved != next_series && view->insert_series_element(moved.get(), next_series.get()) != 0) {
                norva_log_error() << name << ": could not insert series element " << norva_log_eol;
                return 1;
            }
        }
    }
    norva_log_debug() << name << ": series " << fields[2] << " dropped by " << drop_position_ << " on "
                      << target->get_val() << norva_log_eol;
    screen_format_engine_base_class* engine = get_controller_companions().screen_format_engine.get();
    if (!engine || engine->redisplay_widget_study(target_study, 0) != 0 ||
        (source_study != target_study && engine->redisplay_widget_study(source_study, 0) != 0)) {
        norva_log_error() << name << ": could not display series for screen" << norva_log_eol;
        return 1;
    }
    // The mark may lie in a study cell other than the two just shown; shown then stays false and
    // the destructor paints its cells.
    widget_study_ref marked_study;
    if (marked.series && marked.series->get_widget_study_parent(marked_study) == 0 &&
        (marked_study == target_study || marked_study == source_study))
        marked.shown = true;
    send_message_words(series_rearrange_end_message, {target_screen, target_index});
    return 1;
}

int make_series_rearrange_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_series_rearrange_dialog";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    // The object goes with its window, so nobody else may delete it once it is created. The base
    // call comes first because no member may be touched after delete this.
    struct owned : series_rearrange_dialog_class_nt {
        void PostNcDestroy() override {
            series_rearrange_dialog_class_nt::PostNcDestroy();
            delete this;
        }
    };
    auto* dialog = new owned;
    dialog->set_dialog_name(k_dialog_name);
    if (dialog->create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the series rearrangement mode" << norva_log_eol;
        delete dialog;
        return -1;
    }
    // Creation registers the dialog with the router; taken off again, it stays out of the drag and
    // format messages until its mode starts.
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, k_dialog_name);
    return 0;
}
