// The top node's walks over the screens: the cells, series and studies the
// image controller's gathers and the tools collect.
#include <algorithm>

#include "base/norva_log.h"
#include "display/widgets/widget_screen.h"
#include "shell/seam/display_station.h"

namespace {

// Walks the widget tree below the top node and appends what it finds to the caller's list. Three
// walks take a list of series cells, narrowed by a cast that gives null for a null entry or
// another kind of widget; the others look up a screen widget by screen and format and let it
// gather its cells, or step through its studies. Results are added to what the list already holds,
// so a walk that returns -1 part way can leave earlier finds in it.
widget_series_class* series_of(const widget_base_ref& w) { return dynamic_cast<widget_series_class*>(w.get()); }

}  // namespace

// Strict about its input: one entry that is not a series cell fails the whole gather, as does a
// series whose own gather fails.
int widget_topnode_class::gather_images(const widget_list& series_widgets, series_image_list& out) {
    for (const widget_base_ref& w : series_widgets) {
        widget_series_class* series = series_of(w);
        if (!series || series->gather_images(out) != 0) {
            norva_log_error() << "widget_topnode_class::gather_images: could not gather images" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// Returns 0 on every path, so the result does not tell a caller whether the walk reached the end
// of the list; only the debug line does.
int widget_topnode_class::gather_series(const widget_list& series_widgets, std::vector<series_tree_ref>& out) {
    for (const widget_base_ref& w : series_widgets) {
        widget_series_class* series = series_of(w);
        series_tree_ref node;
        // The first entry without an associated series ends the walk, and series found before it
        // stay in the list. With the second of three cells empty, the third is not looked at.
        if (!series || series->get_associated_series(node) != 0 || !node) {
            norva_log_debug() << "widget_topnode_class::gather_series: Could not get associated series"
                              << norva_log_eol;
            return 0;
        }
        // Compares node pointers, so a series shown in two cells is listed once, at its first
        // place. Nodes the caller had already put in the list count as well.
        if (std::none_of(out.begin(), out.end(), [&](const series_tree_ref& s) { return s.get() == node.get(); }))
            out.push_back(node);
    }
    return 0;
}

int widget_topnode_class::gather_widget_images(const widget_list& series_widgets, widget_list& out) {
    for (const widget_base_ref& w : series_widgets) {
        widget_series_class* series = series_of(w);
        // An entry that is not a series cell fails the loop condition at once and is passed over,
        // where gather_images would return -1. Cells are fetched by value, so a series with four
        // children must answer to values 0 to 3.
        for (int32_t v = 0; series && v < series->get_child_count(); ++v) {
            widget_image_ref cell;
            if (series->get_image_widget_by_val(cell, v) != 0) {
                norva_log_error() << "widget_topnode_class::gather_widget_images: could not get image widget by value"
                                  << norva_log_eol;
                return -1;
            }
            if (cell->get_image_shown() != 0) out.push_back(cell);
        }
    }
    return 0;
}

// Sets the result only on success; on -1 the caller's reference is left as it was.
int widget_topnode_class::get_first_widget_image(int32_t screen, int32_t format, widget_image_ref& out) {
    static const char name[] = "widget_topnode_class::get_first_widget_image";
    widget_screen_ref on;
    if (get_screen_widget_by_val(on, screen, format) != 0) {
        norva_log_error() << name << ": could not get screen widget for scr " << screen << norva_log_eol;
        return -1;
    }
    widget_list cells;
    if (on->gather_widget_images(cells, 0) != 0) {
        norva_log_error() << name << ": could not get widget image list for scr " << screen << " format " << format
                          << norva_log_eol;
        return -1;
    }
    if (cells.empty()) {
        norva_log_error() << name << ": no images in list" << norva_log_eol;
        return -1;
    }
    widget_image_class* first = dynamic_cast<widget_image_class*>(cells.front().get());
    if (!first) {
        norva_log_error() << name << ": first image NULL" << norva_log_eol;
        return -1;
    }
    // The front cell must itself show an image. A blank one gives -1 and the cells behind it are
    // not tried.
    if (first->get_image_shown() == 0) {
        norva_log_error() << name << ": no image set" << norva_log_eol;
        return -1;
    }
    out = first;
    return 0;
}

int widget_topnode_class::gather_all_widget_images(int32_t screen, int32_t format, int32_t, widget_list& out,
                                                   int32_t include_empty) {
    static const char name[] = "widget_topnode_class::gather_all_widget_images";
    widget_screen_ref on;
    if (get_screen_widget_by_val(on, screen, format) != 0) {
        norva_log_error() << name << ": could not get screen widget for scr " << screen << norva_log_eol;
        return -1;
    }
    // Only exactly 1 asks for empty cells; any other value is passed on as 0.
    if (on->gather_widget_images(out, include_empty == 1 ? 1 : 0) != 0) {
        norva_log_error() << name << ": could not gather widget image list for scr " << screen << " format "
                          << format << norva_log_eol;
        return -1;
    }
    return 0;
}

int widget_topnode_class::gather_all_extended_widget_images(widget_list& out) {
    static const char name[] = "widget_topnode_class::gather_all_extended_widget_images";
    // Both bounds are inclusive, and screens form the outer loop, so the cells come out grouped by
    // screen and, within one, by rising format.
    for (int32_t s = 0; s <= highest_screen; ++s)
        for (int32_t f = WIDGET_EXTENDED_FORMAT_FIRST; f <= get_highest_extended_format(); ++f) {
            widget_screen_ref on;
            if (get_screen_widget_by_val(on, s, f) != 0) {
                norva_log_debug() << name << ": could not get extended screen widget for scr " << s
                                  << " and  go to find next ... " << norva_log_eol;
                // A screen need not have a widget for each extended format, so a missing one is
                // skipped and not treated as a failure.
                continue;
            }
            widget_list cells;
            if (on->gather_widget_images(cells, 0) != 0) {
                norva_log_error() << name << ": could not gather widget image list for scr " << s << " format " << f
                                  << norva_log_eol;
                return -1;
            }
            // Splicing moves the nodes without copying and leaves the local list empty. Gathering
            // into that list first keeps a failed screen's partial cells out of the caller's.
            out.splice(out.end(), cells);
        }
    return 0;
}

int widget_topnode_class::gather_all_extended_widget_studies(widget_list& out) {
    static const char name[] = "widget_topnode_class::gather_all_extended_widget_studies";
    for (int32_t s = 0; s <= highest_screen; ++s)
        for (int32_t f = WIDGET_EXTENDED_FORMAT_FIRST; f <= get_highest_extended_format(); ++f) {
            widget_screen_ref on;
            if (get_screen_widget_by_val(on, s, f) != 0) {
                norva_log_debug() << name << ": could not get extended screen widget for screen: " << s
                                  << norva_log_eol;
                continue;
            }
            // Studies are looked up by value from 0 to the child count less one; a value that no
            // study answers to is logged and skipped, so this walk returns 0 even when it finds
            // nothing.
            for (int32_t v = 0; v < on->get_child_count(); ++v) {
                widget_study_ref study;
                if (on->get_study_widget_by_val(study, v) != 0) {
                    norva_log_debug() << name << ": could not get extended study widget" << norva_log_eol;
                    continue;
                }
                out.push_back(study);
            }
        }
    return 0;
}

// The study mode widens the one screen to a range: 0 keeps it, 1 takes its group, 2 takes every
// screen of the station.
int widget_topnode_class::gather_all_selected_widget_images(int32_t screen, int32_t format, int32_t study_mode,
                                                            widget_list& out) {
    static const char name[] = "widget_topnode_class::gather_all_selected_widget_images";
    const int32_t screens = get_display_station().screen_count();
    int32_t first = screen, last = screen;
    switch (study_mode) {
        case 0: break;
        case 1:
            if (screen <= 1) {
                first = 0;
                // Held to the last screen, so a station with one screen gets the range 0 to 0 and
                // not a lookup of screen 1.
                last = std::min<int32_t>(1, screens - 1);
            } else {
                // Screens from 2 up form the second group: with four screens, screen 3 gives the
                // range 2 to 3.
                first = 2;
                last = screens - 1;
            }
            break;
        case 2:
            first = 0;
            last = screens - 1;
            break;
        default:
            norva_log_error() << name << ": invalid study mode value" << norva_log_eol;
            return -1;
    }
    for (int32_t s = first; s <= last; ++s) {
        widget_screen_ref on;
        // Every screen in the range must have a widget for this format, unlike in the extended
        // walks; a missing one ends the gather with -1.
        if (get_screen_widget_by_val(on, s, format) != 0) {
            norva_log_error() << name << ": could not get screen widget for scr " << s << norva_log_eol;
            return -1;
        }
        if (on->gather_selected_widget_images(out) != 0) {
            norva_log_error() << name << ": could not gather widget image list for scr " << s << " format "
                              << format << norva_log_eol;
            return -1;
        }
    }
    return 0;
}
