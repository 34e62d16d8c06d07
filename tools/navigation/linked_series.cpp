// Linked series: one tracking item per linked series cell, the pending
// offsets that hold a series back at its ends or after a move alone, and
// the alignment by location in patient space.
#include <algorithm>
#include <cmath>
#include <utility>

#include "base/norva_log.h"
#include "display/canvas/image_canvas.h"
#include "markup/geometry/image_plane.h"
#include "shell/seam/display_station.h"
#include "tools/navigation/navigate_dialog.h"
#include "tools/navigation/navigate_span.h"

namespace {

// The link marker stands on a linked series; the other joins it while the series has a pending
// offset.
enum { LINK_MARKER = 1, OUT_OF_STEP_MARKER = 7 };
// The starting best of the nearest image search. An image at this distance or beyond is never
// chosen.
const double k_no_distance = 9999999.0;

// The first cell of the series cell's grid (row by row) whose area is
// open, so that it shows the series' first image there; value 0 when none.
int find_area_at_point(widget_series_class& series, int32_t& value) {
    // Set before the search, so a caller that ignores the -1, as update_link_icon does, falls back
    // to the first cell.
    value = 0;
    const int32_t count = series.get_image_rows() * series.get_image_columns();
    for (int32_t v = 0; v < count; ++v) {
        widget_image_ref cell;
        if (series.get_image_widget_by_val(cell, v) == 0 && cell && cell->get_image_shown() == 1) {
            value = v;
            return 0;
        }
    }
    return -1;
}

}  // namespace

// Stores where the series sits rather than a pointer to it; get_widget_series walks back from
// these positions. A null series, or one without a study, leaves the remaining fields at their
// defaults.
linked_series_tracking_item::linked_series_tracking_item(const widget_series_ref& series) {
    static const char name[] = "linked_series_tracking_item::linked_series_tracking_item";
    if (!series) return;
    const series_span span = span_of(*series);
    // A series spread over several screens is keyed by the first of them, so it has one item
    // whichever screen it is met on. get_matching_series_tracking_item must derive the screen in
    // the same way, or it would not find the item.
    screen = span.spans ? span.first : span.screen;
    widget_study_ref study;
    if (series->get_widget_study_parent(study) != 0 || !study) {
        norva_log_error() << name << ": could not get widget study" << norva_log_eol;
        return;
    }
    study_position = study->get_val();
    series_position = series->get_val();
    if (series->get_screen_layout()) screen_format = series->get_screen_layout()->format_index;
}

// Resolves the stored positions afresh at each call: screen (by number and format), then study
// cell, then series cell. It gives -1 when a level no longer exists, which the two handlers at the
// end use to drop stale items, so a failure here is an ordinary answer and only logged as debug.
int navigate_dialog_class::get_widget_series(const tracking_item_ref& item, widget_series_ref& out) {
    static const char name[] = "navigate_dialog_class::get_widget_series";
    image_controller_class* controller = navigate_controller_of(name);
    if (!controller || !item) return -1;
    const widget_topnode_ref& top = controller->get_widget_hierarchy();
    widget_screen_ref screen;
    if (!top || top->get_screen_widget_by_val(screen, item->screen, item->screen_format) != 0) {
        norva_log_debug() << name << ": could not get screen widget by val" << norva_log_eol;
        return -1;
    }
    widget_study_ref study;
    if (screen->get_study_widget_by_val(study, item->study_position) != 0 || !study) {
        norva_log_debug() << name << ": could not get study widget by val" << norva_log_eol;
        return -1;
    }
    if (study->get_series_widget_by_val(out, item->series_position) != 0 || !out) {
        norva_log_debug() << name << ": could not get series widget by val" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The image is the first one shown on the item's own screen, which for a spanning series is the
// first screen of the span. A position without an image gives -1.
int navigate_dialog_class::get_first_displayed_image_tree(const tracking_item_ref& item, image_tree_ref& out) {
    static const char name[] = "navigate_dialog_class::get_first_displayed_image_tree";
    widget_series_ref series;
    if (get_widget_series(item, series) != 0) {
        norva_log_error() << name << ": couldn't get_widget_series" << norva_log_eol;
        return -1;
    }
    out = image_at(*series, first_shown_on(*series, item->screen));
    return out ? 0 : -1;
}

int navigate_dialog_class::get_matching_series_tracking_item(const widget_series_ref& series,
                                                             tracking_item_ref& out) {
    if (!series || tracking_items.empty()) return -1;
    // The item's key without making one: screen, study cell, series cell.
    const series_span span = span_of(*series);
    const int32_t screen = span.spans ? span.first : span.screen;
    const widget_base_class* study = series->get_parent();
    if (!study) return -1;
    for (const tracking_item_ref& item : tracking_items)
        if (item->screen == screen && item->study_position == study->get_val() &&
            item->series_position == series->get_val()) {
            out = item;
            return 0;
        }
    return -1;
}

// An untracked series answers 0, so is_in_step also reports it as in step. The offset is the
// position the series should have minus the one it shows: positive when it is held back behind its
// target, negative when it stands ahead of it.
int32_t navigate_dialog_class::get_pending_offset(const widget_series_ref& series) {
    tracking_item_ref item;
    return get_matching_series_tracking_item(series, item) == 0 ? item->pending_offset : 0;
}

int navigate_dialog_class::set_pending_offset(const widget_series_ref& series, int32_t offset) {
    tracking_item_ref item;
    if (get_matching_series_tracking_item(series, item) != 0) return -1;
    item->pending_offset = offset;
    return 0;
}

int navigate_dialog_class::is_in_step(const widget_series_ref& series) {
    return get_pending_offset(series) == 0 ? 1 : 0;
}

// Shifts all offsets by the one nearest zero, so that at least one series is in step while the
// differences between them stay. Offsets 3, 5 and -2 have the nearest values 3 and -2; the shift
// is -2 and they become 5, 7 and 0. A tie takes the positive one. Returns 1 when it shifted, 0
// when the list is empty or some series is already in step.
int navigate_dialog_class::normalise_pending_offsets() {
    // Start values beyond the offsets expected, so that a sign that does not occur loses the
    // comparison below: with 2 and 5 alone, negative stays -32763 and the shift is 2.
    int32_t positive = 32762, negative = -32763;
    bool any = false;
    for (const tracking_item_ref& item : tracking_items) {
        const int32_t f = item->pending_offset;
        if (f == 0) return 0;
        any = true;
        if (f > 0) positive = std::min(positive, f);
        if (f < 0) negative = std::max(negative, f);
    }
    if (!any) return 0;
    const int32_t shift = -negative < positive ? negative : positive;
    for (const tracking_item_ref& item : tracking_items) item->pending_offset -= shift;
    return 1;
}

// How far the series must move when the paged one moves by delta. This also uses up the pending
// offset, so call it once per series and step. An untracked series gets 0 and stays put.
int32_t navigate_dialog_class::get_linked_position_change(const widget_series_ref& series, int32_t delta) {
    if (delta == 0) return 0;
    tracking_item_ref item;
    if (get_matching_series_tracking_item(series, item) != 0) return 0;
    // Linked by location: delta only tells that something moved. The change comes from the
    // reference that page_linked_series has set beforehand.
    if (item->link_kind == 1) {
        int32_t change = 0;
        // A distance that cannot be had moves nothing.
        return calculate_position_change_for_linking_by_attribute(item, change) == 0 ? change : 0;
    }
    const int32_t f = item->pending_offset;
    if (f == 0) return delta;
    // The step is first set against the offset, and the series waits until the sum reaches or
    // crosses zero. With f 3, a delta of -1 leaves 2 and no move; a delta of -4 gives -1, so the
    // offset is cleared and the series moves back by one. A sum of exactly 0 clears the offset
    // without a move.
    const int32_t a = delta + f;
    if ((f > 0 && a >= 1) || (f < 0 && a < 0)) {
        item->pending_offset = a;
        return 0;
    }
    item->pending_offset = 0;
    return a;
}

// Reduces an image to one point in patient space: its position moved by the full extent along the
// row and the column direction. An extent is pixels times spacing, so 512 pixels at 0.5 add 256.
// Images are compared by this point, and out is untouched on failure.
int navigate_dialog_class::get_attribute_value(const image_tree_ref& image, triplet_class& out) {
    static const char name[] = "navigate_dialog_class::get_attribute_value";
    norva_ref_ptr<image_plane_class> plane;
    if (!image || image->get_image_plane_class(plane) != 0 || !plane || !plane->is_initialized()) {
        norva_log_debug() << name << ": couldn't get_image_plane_class" << norva_log_eol;
        return -1;
    }
    triplet_class position, row, column;
    int m1 = 0, m2 = 0;
    double s1 = 0, s2 = 0;
    plane->get_geometry(position);
    plane->get_row_vector(row);
    plane->get_column_vector(column);
    plane->get_width_height(m1, m2);
    plane->get_pixel_spacings(s1, s2);
    // The directions are divided by their lengths to make them unit vectors, so one of zero length
    // has to be refused first.
    const double lr = row.length(), lc = column.length();
    if (lr <= 0 || lc <= 0) {
        norva_log_debug() << name << ": couldn't get_image_plane_class" << norva_log_eol;
        return -1;
    }
    out = position + row * (m1 * s1 / lr) + column * (m2 * s2 / lc);
    return 0;
}

// Takes the two images now shown as the same location and finds the offset that makes them agree,
// so that value minus offset is equal for both. If the existing series shows 100 with offset 0 and
// the added one 130, the offset is 30, and the added series' 140 later pairs with the other's 110.
int navigate_dialog_class::calculate_attribute_value_offset(const tracking_item_ref& existing,
                                                            const tracking_item_ref& added, triplet_class& out) {
    static const char name[] = "navigate_dialog_class::calculate_attribute_value_offset";
    image_tree_ref a, b;
    if (get_first_displayed_image_tree(existing, a) != 0 || get_first_displayed_image_tree(added, b) != 0) {
        norva_log_error() << name << ": couldn't get_first_displayed_image_tree" << norva_log_eol;
        return -1;
    }
    triplet_class va, vb;
    if (get_attribute_value(a, va) != 0 || get_attribute_value(b, vb) != 0) {
        norva_log_error() << name << ": couldn't get_attribute_value" << norva_log_eol;
        return -1;
    }
    out = (vb - va) + existing->attribute_offset;
    return 0;
}

int navigate_dialog_class::calculate_distance_between_images(const image_tree_ref& image,
                                                             const triplet_class& item_offset, double& distance) {
    static const char name[] = "navigate_dialog_class::calculate_distance_between_images";
    triplet_class value;
    if (get_attribute_value(image, value) != 0) {
        norva_log_error() << name << ": couldn't get_attribute_value" << norva_log_eol;
        return -1;
    }
    // Both points have their own series' offset taken off before they are compared.
    // reference_value and reference_offset must therefore come from the same series and be set
    // before the call.
    distance = ((value - item_offset) - (reference_value - reference_offset)).length();
    return 0;
}

// Searches the whole series for the image nearest to the reference and gives the move to it,
// relative to the first image shown: nearest at 7 with 4 shown gives 3. One image without a usable
// plane fails the whole search, and change may then hold a partial result, so callers use it only
// when 0 is returned.
int navigate_dialog_class::calculate_position_change_for_linking_by_attribute(const tracking_item_ref& item,
                                                                              int32_t& change) {
    static const char name[] = "navigate_dialog_class::calculate_position_change_for_linking_by_attribute";
    widget_series_ref series;
    if (get_widget_series(item, series) != 0) {
        norva_log_error() << name << ": couldn't get_widget_series" << norva_log_eol;
        return -1;
    }
    // The images in the order the positions count them.
    const series_view_ref& view = series->get_series_view();
    if (!view) {
        norva_log_error() << name << ": couldn't gather series images" << norva_log_eol;
        return -1;
    }
    change = 0;
    double best = k_no_distance;
    const int32_t first = first_shown_on(*series, item->screen);
    int32_t k = 0;
    for (const view_controller_ref& image_view : view->get_image_views()) {
        // An image view's model is its image (or nothing).
        image_tree_ref image(image_view ? static_cast<image_tree_class*>(image_view->get_model().get()) : nullptr);
        double distance = 0;
        if (calculate_distance_between_images(image, item->attribute_offset, distance) != 0) {
            norva_log_error() << name << ": calculate_distance_between_images" << norva_log_eol;
            return -1;
        }
        // Strictly less, so of several equally near images the earliest wins.
        if (distance < best) {
            best = distance;
            change = k - first;
        }
        ++k;
    }
    return 0;
}

// Brings both markers of the series' first open cell in line with its state. A cell without a
// canvas has nothing to paint and counts as success. The out of step marker needs the link as
// well, so unlinking takes both away.
int navigate_dialog_class::update_link_icon(const widget_series_ref& series, int32_t out_of_step) {
    static const char name[] = "navigate_dialog_class::update_link_icon";
    if (!series) return -1;
    int32_t value = 0;
    find_area_at_point(*series, value);
    widget_image_ref cell;
    if (series->get_image_widget_by_val(cell, value) != 0 || !cell) {
        norva_log_error() << name << ": could not get image widget by val" << norva_log_eol;
        return -1;
    }
    NTnorvaImageCanvas* canvas = cell->canvas_of();
    if (!canvas) return 0;
    const int32_t linked = series->is_linked() == 1 ? 1 : 0;
    const int32_t link_shown = linked, step_shown = linked && out_of_step ? 1 : 0;
    // A wheel step pages every linked series: only a change is painted.
    if (canvas->canvas_is_marker_shown(LINK_MARKER) == link_shown &&
        canvas->canvas_is_marker_shown(OUT_OF_STEP_MARKER) == step_shown)
        return 0;
    for (const auto& marker : {std::make_pair(LINK_MARKER, link_shown), std::make_pair(OUT_OF_STEP_MARKER, step_shown)})
        if (marker.second)
            canvas->canvas_show_marker(marker.first);
        else
            canvas->canvas_hide_marker(marker.first);
    canvas->canvas_invalidate();
    return 0;
}

// Tracks a newly linked series. For kind 1 it also works out the offset of the series and moves it
// to the image nearest to what the first tracked series shows. A failure before the item is stored
// leaves the list as it was; a failure while reading the reference comes later and leaves the item
// in it.
int navigate_dialog_class::add_linked_series_tracking_item(const widget_series_ref& series, int32_t kind) {
    static const char name[] = "navigate_dialog_class::add_linked_series_tracking_item";
    series_tree_ref tree;
    if (!series || series->get_associated_series(tree) != 0 || !tree) {
        norva_log_debug() << name << ": could not get_associated_series" << norva_log_eol;
        return -1;
    }
    tracking_item_ref item(new linked_series_tracking_item(series));
    item->link_kind = kind;
    if (kind == 1) {
        // Series with the same frame of reference share one coordinate system, so the offset of
        // one holds for the other. Otherwise it is measured from the images shown now, against the
        // first item. The very first item keeps its initial offset and becomes the base for later
        // ones.
        item->key_text = tree->get_frame_of_reference_uid();
        if (!tracking_items.empty()) {
            bool copied = false;
            for (const tracking_item_ref& other : tracking_items)
                if (other->key_text == item->key_text) {
                    item->attribute_offset = other->attribute_offset;
                    copied = true;
                    break;
                }
            if (!copied &&
                calculate_attribute_value_offset(tracking_items.front(), item, item->attribute_offset) != 0) {
                norva_log_error() << name << ": calculate_attribute_value_offset" << norva_log_eol;
                return -1;
            }
        }
    }
    // A series linked again keeps its existing item, along with its offsets.
    for (const tracking_item_ref& other : tracking_items)
        if (other->matches(*item)) return 0;
    tracking_items.push_back(item);
    // Only a series linked by location is moved on joining, and only when there is another one to
    // align with.
    if (kind != 1 || tracking_items.size() < 2) return 0;
    const tracking_item_ref& first = tracking_items.front();
    image_tree_ref shown;
    if (get_first_displayed_image_tree(first, shown) != 0) {
        norva_log_error() << name << ": couldn't get_first_displayed_image_tree" << norva_log_eol;
        return -1;
    }
    if (get_attribute_value(shown, reference_value) != 0) {
        norva_log_error() << name << ": couldn't get_attribute_value" << norva_log_eol;
        return -1;
    }
    reference_offset = first->attribute_offset;
    int32_t c = first_shown_on(*series, item->screen), b = 0;
    // With no distance to be had, or the nearest image already first, the series stays where it is
    // and the link still counts as made.
    if (calculate_position_change_for_linking_by_attribute(item, b) != 0 || b == 0) return 0;
    c += b;
    widget_list cells;
    series->go_to_position(std::max(0, std::min(c, image_count_of(*series) - 1)), cells, 0);
    const int32_t now = first_shown_on(*series, item->screen);
    // The series may be unable to put the wanted image first, for example near its end. The
    // shortfall is kept as the pending offset, wanted minus shown; for kind 1
    // get_linked_position_change does not read it, but the out of step marker does.
    if (now != c) item->pending_offset = c - now;
    if (get_navigate_display_hooks().redisplay_entire_series_for_screen(series) != 0)
        norva_log_error() << name << ": could not display widget series" << norva_log_eol;
    return 0;
}

int navigate_dialog_class::remove_linked_series_tracking_item(const widget_series_ref& series) {
    tracking_item_ref item;
    if (get_matching_series_tracking_item(series, item) != 0) return 0;
    tracking_items.erase(std::find(tracking_items.begin(), tracking_items.end(), item));
    // The removed series may have been the only one with offset 0, so the rest are shifted until
    // one is in step again.
    normalise_pending_offsets();
    return 1;
}

// Works from the offsets as they stand, so they must be normalised before the call. Entries that
// are not series are skipped, the markers are set before the series is drawn, and the first failed
// redisplay ends the loop with -1.
int navigate_dialog_class::redisplay_linked(const widget_list& gathered, int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_linked_series";
    for (const widget_base_ref& w : gathered) {
        widget_series_ref series(dynamic_cast<widget_series_class*>(w.get()));
        if (!series) continue;
        update_link_icon(series, get_pending_offset(series) != 0 ? 1 : 0);
        if ((flags & navigate_flag::redisplay_series) &&
            get_navigate_display_hooks().redisplay_entire_series_for_screen(series) != 0) {
            norva_log_error() << name << ": could not display widget series" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// Moves the series to position and takes the other linked series along. With move_alone just this
// series moves and the difference is booked as its pending offset. Otherwise it must be linked and
// tracked, or the result is -1; being there already is a success that changes nothing.
int navigate_dialog_class::page_linked_series(const widget_series_ref& series, int32_t position,
                                              widget_list& cells, int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_linked_series";
    if (!series) return -1;
    if ((flags & navigate_flag::skip_if_displayed) && series->is_image_position_shown(position)) return 0;
    image_controller_class* controller = navigate_controller_of(name);
    if (!controller) return -1;
    widget_list gathered;
    if (flags & navigate_flag::move_alone) {
        const int32_t own = span_of(*series).screen;
        const int32_t before = first_shown_on(*series, own);
        // The redisplay flag is withheld here because redisplay_linked draws the series
        // afterwards, when the offsets and with them the markers are final.
        page_non_linked_series(series, position, cells, flags & ~navigate_flag::redisplay_series);
        const int32_t after = first_shown_on(*series, own);
        // Moving alone from 5 to 8 adds -3: the series is now ahead and will sit out the next
        // three steps forward. If the only other linked series then also moves alone by 3, both
        // stand at -3 and normalising returns both to 0.
        set_pending_offset(series, get_pending_offset(series) + before - after);
        normalise_pending_offsets();
        if (controller->gather_widget_series_for_all_studies(gathered, 0, 0) != 0) {
            norva_log_error() << name << ": could not gather selected widget series" << norva_log_eol;
            return -1;
        }
        redisplay_linked(gathered, flags);
        return 0;
    }
    if (series->is_linked() != 1) return -1;
    // The step is measured once, from the first image of the whole span, before anything moves.
    // The other series are then given this same step.
    const int32_t delta = position - first_shown_of_span(*series);
    if (delta == 0) return 0;
    const int32_t count = image_count_of(*series);
    // Only series linked by attribute read the reference.
    if (std::any_of(tracking_items.begin(), tracking_items.end(),
                    [](const tracking_item_ref& i) { return i->link_kind == 1; }))
        get_attribute_value(image_at(*series, std::max(0, std::min(position, count - 1))), reference_value);
    tracking_item_ref item;
    if (get_matching_series_tracking_item(series, item) != 0) {
        norva_log_error() << name << ": could not get_matching_series_tracking_item" << norva_log_eol;
        return -1;
    }
    // Pairs with the reference value above: both belong to the paged series, as
    // calculate_distance_between_images requires.
    reference_offset = item->attribute_offset;
    if (controller->gather_widget_series_for_all_studies(gathered, 0, 0) != 0) {
        norva_log_error() << name << ": could not gather selected widget series" << norva_log_eol;
        return -1;
    }
    // The paged series gets no special treatment: it moves through this loop too when it is among
    // those gathered. Series without a tracking item get a change of 0 and are passed over.
    for (const widget_base_ref& w : gathered) {
        widget_series_ref other(dynamic_cast<widget_series_class*>(w.get()));
        if (!other) continue;
        const int32_t own = span_of(*other).screen;
        const int32_t s = first_shown_on(*other, own);
        const int32_t r = get_linked_position_change(other, delta);
        if (r == 0) continue;
        // The target may lie outside the series and is kept unclamped for the offset. With 10
        // images shown singly, 8 first and a step of 3, t is 11, the series stops at 9 and 2 stays
        // pending. Three steps back then give -3 + 2 = -1, which returns it to 8.
        const int32_t t = s + r, n = image_count_of(*other);
        other->go_to_position(t < 0 ? 0 : t >= n ? n - 1 : t, cells, 0);
        const int32_t now = first_shown_on(*other, own);
        if (now != t) set_pending_offset(other, t - now);
    }
    // Only after the loop, when every series has its new offset, and before the markers are drawn
    // from them.
    normalise_pending_offsets();
    return redisplay_linked(gathered, flags);
}

// ---- the messages

int navigate_dialog_class::OnLinkSeries(int32_t uid, int32_t kind) {
    static const char name[] = "navigate_dialog_class::OnLinkSeries";
    widget_image_ref cell;
    int32_t screen = -1;
    if (find_cell(name, uid, 0, cell, screen) != 0) return 1;
    widget_series_ref series;
    if (cell->get_widget_series_parent(series) != 0 || !series) {
        norva_log_error() << name << ": could not get series widget parent" << norva_log_eol;
        return 1;
    }
    if (series->is_linked() == 1)
        add_linked_series_tracking_item(series, kind);
    else
        remove_linked_series_tracking_item(series);
    return 1;
}

// A study shown in a cell may have replaced the series tracked there. Items of other cells stay
// untouched; those of this cell stay only if their position still leads to a linked series. The
// survivors are gathered in a second list, so nothing is erased while iterating.
int navigate_dialog_class::OnStudyDisplayedForScreen(int32_t screen, int32_t study_position) {
    std::vector<tracking_item_ref> kept;
    for (const tracking_item_ref& item : tracking_items) {
        if (item->screen != screen || item->study_position != study_position) {
            kept.push_back(item);
            continue;
        }
        widget_series_ref series;
        if (get_widget_series(item, series) == 0 && series->is_linked() == 1) kept.push_back(item);
    }
    tracking_items.swap(kept);
    return 1;
}

// Items whose screen still has the format they were made under are kept without a further check.
// After a format change an item survives only if its stored screen and format still resolve to a
// linked series.
int navigate_dialog_class::OnViewFormatChanged() {
    image_controller_class* controller = the_image_controller();
    std::vector<tracking_item_ref> kept;
    for (const tracking_item_ref& item : tracking_items) {
        int32_t format = -1;
        if (controller) controller->get_current_screen_format(item->screen, format);
        widget_series_ref series;
        if (format == item->screen_format || (get_widget_series(item, series) == 0 && series->is_linked() == 1))
            kept.push_back(item);
    }
    tracking_items.swap(kept);
    return 1;
}
