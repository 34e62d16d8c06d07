// The gathers: what a tool acts on, from one clicked cell, one screen or one
// study, as cells, series widgets, study widgets or the images, series and
// studies behind them, by the study mode, the global scope, the selection,
// the links and the overflow screens of a study that continues over
// several screens. Each appends to the caller's list.
#include "shell/seam/display_station.h"
#include "display/controller/image_controller.h"

#include <strings.h>

#include <algorithm>

#include "base/norva_log.h"

namespace {

// The station's screens the controller keeps formats for.
int32_t station_screens() { return std::min<int32_t>(get_display_station().screen_count(), CONTROLLER_SCREENS); }

// Tests against the size of the controller's per-screen arrays, not against the number of screens
// the station has. The gathers run it before they index m_current_screen_format or m_series_mode
// with a screen number from a caller, and short-circuit evaluation keeps the index from being read
// when it fails.
bool controller_screen(int32_t screen) { return screen >= 0 && screen < CONTROLLER_SCREENS; }

// A screen whose layout continues a study of an earlier screen.
bool overflow_screen(const screen_layout_ref& layout, int32_t screen) {
    // Both conditions are needed, because the base screen of a continued study may carry the
    // overflow flag itself. With base screen 0 and overflow 1, screen 1 counts as an overflow
    // screen and screen 0 does not. The layout is dereferenced, so it must be non-null.
    return layout->base_screen() != screen && layout->overflow == 1;
}

// The cells that show an image of each series widget of the list.
void append_shown_cells(const widget_list& series_widgets, widget_list& out) {
    // The list holds base widgets, so a widget that is not a series widget gives a null cast and
    // is passed over without a line in the log.
    for (const widget_base_ref& w : series_widgets)
        if (widget_series_class* series = dynamic_cast<widget_series_class*>(w.get())) series->gather_widget_images(out, 0);
}

}  // namespace

// Turns a screen into the half-open range [base, end) of screens that its study covers under the
// current study mode. The group walks rest on a result of 0 meaning 0 <= base < end <=
// station_screens(), which also keeps their index into m_current_screen_format in bounds. On -1
// the two outputs may already have been written and should not be used.
int image_controller_class::screen_group(const char* name, int32_t screen, int32_t& base, int32_t& end) const {
    const int32_t screens = station_screens();
    int32_t offset = 0;
    // Base starts as the screen itself because the result of the lookup is not tested; the range
    // check that follows judges whatever value is there afterwards.
    base = screen;
    get_base_screen_for_screen(screen, base, offset);
    if (base < 0 || base >= screens) {
        norva_log_error() << name << ": invalid calculated base screen number" << norva_log_eol;
        return -1;
    }
    // The mode sets how far the group reaches from its base. With base 2, one-screen mode gives
    // end 3 and two-screen mode gives end 4, while all-screens mode runs to the last station
    // screen whatever the base.
    switch (m_study_mode) {
        case STUDY_MODE_ONE_SCREEN: end = base + 1; break;
        case STUDY_MODE_TWO_SCREENS: end = base + 2; break;
        case STUDY_MODE_ALL_SCREENS: end = screens; break;
        default:
            norva_log_error() << name << ": invalid study view mode" << norva_log_eol;
            return -1;
    }
    // Cuts a group that would run past the station's last screen: base 2 in two-screen mode on a
    // three-screen station gives end 4, cut to 3, so screen 2 is visited alone.
    end = std::min(end, screens);
    if (end <= base) {
        norva_log_error() << name << ": max screen number < base screen number" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Walks the group in ascending screen order and hands each screen to visit with its current
// format. Any nonzero result from visit ends the walk with -1, so a visitor has no way to stop
// early and still report success. Entries that earlier visits appended to the caller's list stay
// there after a failure.
template <class Visit>
int image_controller_class::each_group_screen(const char* name, int32_t screen, Visit visit) {
    int32_t base = 0, end = 0;
    if (screen_group(name, screen, base, end) != 0) return -1;
    norva_log_debug() << name << ": base " << base << " max " << end << norva_log_eol;
    for (int32_t s = base; s < end; ++s) {
        norva_log_debug() << name << ": screen number " << s << norva_log_eol;
        if (visit(s, m_current_screen_format[s]) != 0) return -1;
    }
    return 0;
}

// Builds on each_group_screen by looking up the study widget at position 0 of each screen, so
// further studies on the same screen are not visited. A screen whose study widget cannot be had
// fails the whole gather, it is not skipped.
template <class Visit>
int image_controller_class::each_group_study(const char* name, int32_t screen, Visit visit) {
    return each_group_screen(name, screen, [&](int32_t s, int32_t format) {
        widget_study_ref study_widget;
        if (m_widget_hierarchy->get_widget_study(s, format, 0, study_widget) != 0) {
            norva_log_error() << name << ": could not get the current widget study" << norva_log_eol;
            return -1;
        }
        return visit(study_widget);
    });
}

// Hands the selection test and the spread over screens to the widget hierarchy, which receives the
// study mode. The null test and the screen check come first in the condition because the call
// dereferences the hierarchy and indexes the format array.
int image_controller_class::gather_all_selected_widget_images(int32_t screen, widget_list& out) {
    if (!m_widget_hierarchy || !controller_screen(screen) ||
        m_widget_hierarchy->gather_all_selected_widget_images(screen, m_current_screen_format[screen], m_study_mode,
                                                              out) != 0) {
        norva_log_error() << "image_controller_class::gather_all_selected_widget_images"
                          << ": could not gather all selected widget images" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Works like the selected form but without a selection filter. With include_empty the caller
// decides whether cells without an image may be in the list, and must then be ready for
// get_associated_image to yield nothing, as gather_widget_image_by_image_tree is.
int image_controller_class::gather_all_widget_images(int32_t screen, widget_list& out, int32_t include_empty) {
    if (!m_widget_hierarchy || !controller_screen(screen) ||
        m_widget_hierarchy->gather_all_widget_images(screen, m_current_screen_format[screen], m_study_mode, out,
                                                     include_empty) != 0) {
        norva_log_error() << "image_controller_class::gather_all_widget_images: could not gather the cells of scr "
                          << screen << norva_log_eol;
        return -1;
    }
    return 0;
}

// Asks the study tree, not the cells on the screen, so the result is a list of images and no
// widget is consulted after the study has been found. A null study counts as a failure even when
// the lookup reports success.
int image_controller_class::gather_all_selected_images(int32_t screen, series_image_list& out) {
    static const char name[] = "image_controller_class::gather_all_selected_images";
    study_tree_ref study;
    if (get_selected_study_tree_for_screen(screen, study) != 0 || !study) {
        norva_log_error() << name << ": could not get currently selected study" << norva_log_eol;
        return -1;
    }
    if (study->gather_all_selected_images(out) != 0) {
        norva_log_error() << name << ": could not gather all selected images" << norva_log_eol;
        return -1;
    }
    return 0;
}

namespace {

// Both overloads and their helpers log under this one name, so a line in the log does not tell
// whether cells or images were being gathered.
const char k_given_image[] = "gather_screen_images_given_image";

// The start both forms share: the scope, the checked cell's series widget
// and, under image scope, its image; -1 after the gather's line.
int given_image_start(image_controller_class& c, int32_t screen, const widget_image_ref& cell, int32_t& scope,
                      widget_series_ref& series_widget, image_tree_ref& image) {
    // The result of get_global_scope is not tested, so scope is given a value first and the
    // comparisons that follow never read an uninitialised variable.
    scope = -1;
    c.get_global_scope(&scope);
    // The null test must precede verify_widget_image, which checks the cell against the screen.
    // The line is logged at debug level because a click on an empty part of the screen ends up
    // here in ordinary use.
    if (!cell || c.verify_widget_image(screen, cell) != 0) {
        norva_log_debug() << k_given_image
                          << ": invalid screen widget (empty portion of screen?), can't gather related images"
                          << norva_log_eol;
        return -1;
    }
    if (get_widget_series_parent(cell, series_widget) != 0) {
        norva_log_error() << k_given_image << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    // The image is fetched under image scope alone. Under the other scopes it stays null and a
    // cell without an image does not stop the gather, so callers may dereference image only inside
    // their image-scope branch.
    if (scope == GLOBAL_SCOPE_IMAGE && (cell->get_associated_image(image) != 0 || !image)) {
        norva_log_debug() << k_given_image << ": can't gather this screen image (no qdz image)" << norva_log_eol;
        return -1;
    }
    return 0;
}

// A selected series follows the links when the link state shares a bit
// with the caller's mask.
bool follows_links(image_controller_class& c, const widget_series_ref& series_widget, int32_t link_mask) {
    // Links apply only when the clicked series is itself selected; an unselected one is acted on
    // alone. The masks are compared bit by bit: link state 6 with mask 2 gives 2, so links are
    // followed, while mask 1 gives 0. A mask of 0 can share no bit and therefore means no links
    // here, unlike in gather_selected_widget_series, where 0 skips the link test.
    if (series_widget->get_selected() != 1) return false;
    int32_t links = 0;
    if (c.get_state(STATE_LINK_SERIES_MASK, &links) != 0) {
        // A link state that cannot be read is logged and treated as no links, so the gather goes
        // on with the clicked cell's own series instead of failing.
        norva_log_error() << k_given_image << ": could not get link series state" << norva_log_eol;
        links = 0;
    }
    return (links & link_mask) != 0;
}

}  // namespace

// Yields cells. Image scope is settled directly from the selection; series and study scope first
// collect series widgets in a local list and then expand them into their cells at the end. The
// list is appended to, so a caller that wants only this result must pass an empty one.
int image_controller_class::gather_screen_images_given_image(int32_t screen, widget_image_ref cell,
                                                             widget_list& out, int32_t link_mask) {
    int32_t scope = -1;
    widget_series_ref series_widget;
    image_tree_ref image;
    if (given_image_start(*this, screen, cell, scope, series_widget, image) != 0) return -1;
    widget_study_ref study_widget;
    if (get_widget_study_parent(series_widget, study_widget) != 0) {
        norva_log_error() << k_given_image << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    if (scope == GLOBAL_SCOPE_IMAGE) {
        // A click on an unselected image acts on that cell alone and leaves the selection out of
        // it. A click on a selected image acts on all selected cells, the clicked one being
        // covered by that gather and so not pushed separately.
        if (!image->get_selected()) {
            out.push_back(cell);
            return 0;
        }
        if (gather_all_selected_widget_images(screen, out) != 0) {
            norva_log_error() << k_given_image << ": could not gather all selected widget images" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    widget_list series_widgets;
    if (scope == GLOBAL_SCOPE_SERIES) {
        // The link mask has been tested by follows_links already, so 0 is passed to keep the
        // callee from testing it again. That argument also picks the overload that works from the
        // selected study; without it the two-argument form, with a different rule for choosing
        // series, would be called.
        const int gathered = follows_links(*this, series_widget, link_mask) ? gather_selected_widget_series(screen, series_widgets, 0)
                                          : gather_widget_series(screen, cell, series_widgets);
        if (gathered != 0) {
            norva_log_error() << k_given_image << ":couldn't grab any series associated with this image"
                              << norva_log_eol;
            return -1;
        }
    } else if (scope == GLOBAL_SCOPE_STUDY) {
        // The arguments 0 and 1 ask for every series, selected or not, and include the overflow
        // screens, so a study that continues over several screens is covered whole.
        if (gather_widget_series_in_study(cell, series_widgets, 0, 1) != 0) return -1;
    }
    // A scope other than image, series or study reaches this point with an empty list, so nothing
    // is appended and the result is still 0.
    append_shown_cells(series_widgets, out);
    return 0;
}

// Follows the same scopes as the cell form but yields images from the study and series trees.
// Series and study scope therefore ask the trees for their images and do not go through the cells
// that show them.
int image_controller_class::gather_screen_images_given_image(int32_t screen, widget_image_ref cell,
                                                             series_image_list& out, int32_t link_mask) {
    int32_t scope = -1;
    widget_series_ref series_widget;
    image_tree_ref image;
    if (given_image_start(*this, screen, cell, scope, series_widget, image) != 0) return -1;
    if (scope == GLOBAL_SCOPE_IMAGE) {
        // The same rule as in the cell form: an unselected image stands alone, a selected one
        // brings in the selected images of its whole study. Here the study tree supplies them,
        // which is why the code climbs from the series widget to the study widget and on to its
        // tree.
        if (!image->get_selected()) {
            out.push_back(image);
            return 0;
        }
        widget_study_ref study_widget;
        study_tree_ref study;
        if (get_widget_study_parent(series_widget, study_widget) != 0 ||
            study_widget->get_associated_study(study) != 0 || !study) {
            norva_log_error() << k_given_image
                              << ":wacky. Screen study (navigate) doesn't know about its qdz counterpart"
                              << norva_log_eol;
            return -1;
        }
        return study->gather_all_selected_images(out);
    }
    if (scope == GLOBAL_SCOPE_SERIES) {
        std::vector<series_tree_ref> selected;
        const bool follow_links = follows_links(*this, series_widget, link_mask);
        // The selected series are gathered whenever the clicked series is selected, even if the
        // links will not be followed. A failure here therefore ends the gather in both cases.
        if (series_widget->get_selected() == 1) {
            if (gather_selected_series(screen, selected) != 0) {
                norva_log_error() << k_given_image << ":couldn't selected dicom series " << norva_log_eol;
                return -1;
            }
        }
        // Without links, or with an empty selection, control falls through to the clicked cell's
        // own series, so series scope does not come back empty merely because no selected series
        // was found.
        if (follow_links && !selected.empty()) {
            for (const series_tree_ref& s : selected) s->gather_all_images(out);
            return 0;
        }
        series_tree_ref own;
        if (series_widget->get_associated_series(own) != 0 || !own) {
            norva_log_error() << k_given_image << "couldn't get the qdz series from the navigate series"
                              << norva_log_eol;
            return -1;
        }
        own->gather_all_images(out);
        return 0;
    }
    // The scope test comes first in the condition, so under an unknown scope nothing is gathered
    // and 0 is returned.
    if (scope == GLOBAL_SCOPE_STUDY && gather_all_images_in_study(cell, out) != 0) {
        norva_log_error() << k_given_image << ": could not gather all image in study " << norva_log_eol;
        return -1;
    }
    return 0;
}

namespace {

// The study tree shown above a cell; -1 after the line of the gather.
int cell_study(const char* name, const widget_image_ref& cell, study_tree_ref& out) {
    // Climbs from the cell to its study widget and from there to the study tree behind it. On 0
    // the output is non-null, which lets both callers dereference it or pass it on without a
    // further test. The name argument is the caller's, so the log shows which gather failed.
    widget_study_ref study_widget;
    if (!cell || get_widget_study_grandparent(cell, study_widget) != 0) {
        norva_log_error() << name << ": couldnt get the nav study for this image! " << norva_log_eol;
        return -1;
    }
    if (study_widget->get_associated_study(out) != 0 || !out) {
        norva_log_error() << name << ": couldnt get the qdz study for this image! " << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

// Reaches every image the study tree reports, whether or not a cell shows it;
// gather_all_screen_images_in_study is the counterpart that yields cells.
int image_controller_class::gather_all_images_in_study(widget_image_ref cell, series_image_list& out) {
    study_tree_ref study;
    if (cell_study("image_controller_class::gather_all_images_in_study", cell, study) != 0) return -1;
    return study->gather_all_images(out);
}

// Resolves the cell to its study tree and leaves the search to the overload below. The cell's own
// screen plays no part after that, so the result is the same for any cell of the study.
int image_controller_class::gather_all_screen_images_in_study(widget_image_ref cell, widget_list& out) {
    study_tree_ref study;
    if (cell_study("image_controller_class::gather_all_screen_images_in_study", cell, study) != 0) return -1;
    return gather_all_screen_images_in_study(study, out);
}

int image_controller_class::gather_all_screen_images_in_study(study_tree_ref study, widget_list& out) {
    static const char name[] = "image_controller_class::gather_all_screen_images_in_study";
    if (!study || !m_widget_hierarchy) return -1;
    // Studies are matched by this reference number, not by pointer, so a screen that holds a
    // different tree object for the same study still counts.
    const long ref = study->get_study_ref();
    // Goes over all station screens and all study positions on each, whatever the study mode, so a
    // study shown in several places contributes the cells of each place.
    for (int32_t s = 0; s < station_screens(); ++s) {
        int32_t studies = 0, format = 0;
        if (get_number_of_studies_per_screen(s, studies) != 0) {
            norva_log_error() << name << ": could not determine number of studies per screen" << norva_log_eol;
            return -1;
        }
        if (get_current_screen_format(s, format) != 0) {
            norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
            return -1;
        }
        for (int32_t n = 0; n < studies; ++n) {
            widget_study_ref study_widget;
            study_tree_ref shown;
            // The tests build on one another: the study widget is needed to ask for its tree, and
            // the tree to read its number. A position that is empty or shows another study is an
            // ordinary case and is passed over without a log line.
            if (m_widget_hierarchy->get_widget_study(s, format, n, study_widget) != 0 ||
                study_widget->get_associated_study(shown) != 0 || !shown || shown->get_study_ref() != ref)
                continue;
            study_widget->gather_widget_images(out, 0);
        }
    }
    return 0;
}

// Searches the first study of each screen in the group and keeps the series widgets whose series
// carries the summary description. Finding none is no failure: the list is left as it was and the
// result is 0.
int image_controller_class::gather_summary_widget_series(int32_t screen, widget_list& out) {
    static const char name[] = "image_controller_class::gather_summary_widget_series";
    if (!m_widget_hierarchy) return -1;
    return each_group_study(name, screen, [&](const widget_study_ref& study_widget) {
        for (int32_t v = 0; v < study_widget->get_child_count(); ++v) {
            widget_series_ref series_widget;
            series_tree_ref series;
            if (study_widget->get_series_widget_by_val(series_widget, v) != 0) {
                norva_log_error() << name << ": could not get series widget by val" << norva_log_eol;
                return -1;
            }
            // A series widget may have no series behind it. It is skipped at debug level, whereas
            // a widget that cannot be fetched at all ends the gather with -1.
            if (series_widget->get_associated_series(series) != 0 || !series) {
                norva_log_debug() << name << ": could not get associated series" << norva_log_eol;
                continue;
            }
            // The whole description must match, without regard to case: "SUMMARY SERIES" is taken,
            // "Summary Series 2" is not.
            if (strcasecmp(series->get_series_description(), "Summary Series") == 0) out.push_back(series_widget);
        }
        return 0;
    });
}

// Adds at most one series widget, the first match in order of screen and then position within the
// study. It does not consult get_selected or the link state, which sets it apart from the overload
// with a link mask. The result is 0 even when nothing matched, so callers must look at the list.
int image_controller_class::gather_selected_widget_series(int32_t screen, widget_list& out) {
    static const char name[] = "image_controller_class::gather_selected_widget_series";
    if (!m_widget_hierarchy) return -1;
    bool found = false;
    return each_group_screen(name, screen, [&](int32_t s, int32_t format) {
        widget_study_ref study_widget;
        // A nonzero result would make each_group_screen report failure, so once a widget is found
        // the remaining screens are let through with 0 and no lookup.
        if (found) return 0;
        if (m_widget_hierarchy->get_widget_study(s, format, 0, study_widget) != 0) {
            norva_log_error() << name << ": could not get the current widget study" << norva_log_eol;
            return -1;
        }
        for (int32_t v = 0; v < study_widget->get_child_count() && !found; ++v) {
            widget_series_ref series_widget;
            widget_image_ref first;
            if (study_widget->get_series_widget_by_val(series_widget, v) != 0) {
                norva_log_error() << name << ": could not get series widget by val" << norva_log_eol;
                return -1;
            }
            // The test looks at the first cell of the series widget and takes the series when
            // get_image_shown() gives 0. A series widget without a first cell is passed over, not
            // treated as an error.
            if (series_widget->get_image_widget_by_val(first, 0) == 0 && first->get_image_shown() == 0) {
                out.push_back(series_widget);
                found = true;
            }
        }
        return 0;
    });
}

// Gathers the selected series widgets of the screen's currently selected study, overflow screens
// included. A link mask of 0 gathers regardless of the link state; any other mask makes the gather
// depend on it.
int image_controller_class::gather_selected_widget_series(int32_t screen, widget_list& out, int32_t link_mask) {
    static const char name[] = "image_controller_class::gather_selected_widget_series";
    if (link_mask != 0) {
        int32_t links = 0;
        // If the state cannot be read or shares no bit with the mask, the list stays as it was and
        // the result is 0, so the caller sees an empty gather and not a failure.
        if (get_state(STATE_LINK_SERIES_MASK, &links) != 0 || (links & link_mask) == 0) return 0;
    }
    widget_study_ref study_widget;
    if (get_currently_selected_study(screen, study_widget) != 0 || !study_widget) {
        norva_log_error() << name << ": could not get the currently selected study" << norva_log_eol;
        return -1;
    }
    return gather_widget_series_in_study(study_widget, out, 1, 1);
}

// First means lowest screen and then lowest position in the study, the order in which
// gather_widget_series_in_study appends. Both a failed gather and an empty selection give -1, and
// out is left untouched in either case.
int image_controller_class::get_first_selected_series(int32_t screen, widget_series_ref& out) {
    widget_list selected;
    if (gather_selected_widget_series(screen, selected, 0) != 0 || selected.empty()) {
        norva_log_debug() << "image_controller_class::get_first_selected_series: no selected series on screen "
                          << screen << norva_log_eol;
        return -1;
    }
    out = dynamic_cast<widget_series_class*>(selected.front().get());
    return 0;
}

// Works in two steps: the series widgets of the whole screen group are collected first, then the
// topnode class turns that list into the series behind them. The local list keeps the widgets out
// of the caller's result.
int image_controller_class::gather_all_series(int32_t screen, std::vector<series_tree_ref>& out) {
    static const char name[] = "image_controller_class::gather_all_series";
    widget_list series_widgets;
    if (gather_all_widget_series(screen, series_widgets) != 0) {
        norva_log_error() << name << ": Problems gathering all widget series" << norva_log_eol;
        return -1;
    }
    if (widget_topnode_class::gather_series(series_widgets, out) != 0) {
        norva_log_error() << name << ": could not gather selected series" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Passes 0 as the link mask, so the selected series are gathered whatever the link state. Callers
// that care about links test them beforehand, as the image form of
// gather_screen_images_given_image does.
int image_controller_class::gather_selected_series(int32_t screen, std::vector<series_tree_ref>& out) {
    static const char name[] = "image_controller_class::gather_selected_series";
    widget_list series_widgets;
    if (gather_selected_widget_series(screen, series_widgets, 0) != 0) {
        norva_log_error() << name << ": Problems getting selected widget series" << norva_log_eol;
        return -1;
    }
    if (widget_topnode_class::gather_series(series_widgets, out) != 0) {
        norva_log_error() << name << ": could not gather series" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Lets the cell find the series widgets that belong with it, and supplies what the cell needs: the
// base screen, the format, the study mode and the series mode of the group.
int image_controller_class::gather_widget_series(int32_t screen, widget_image_ref cell, widget_list& out) {
    static const char name[] = "image_controller_class::gather_widget_series";
    if (!cell) {
        norva_log_error() << name << ": widget image was null" << norva_log_eol;
        return -1;
    }
    if (!controller_screen(screen)) {
        norva_log_error() << name << ": invalid screen number " << screen << norva_log_eol;
        return -1;
    }
    // The screen's current format is the default. A cell in an extended format has its format read
    // from the cell itself, which overwrites this value; for other cells short-circuit evaluation
    // skips that call.
    int32_t format = m_current_screen_format[screen];
    if (cell->is_extended_format() && cell->get_image_widget_screen_format(format) != 0) {
        norva_log_error() << name << ": could not get image display widget screen format" << norva_log_eol;
        return -1;
    }
    int32_t base = screen, offset = 0;
    get_base_screen_for_screen(screen, base, offset);
    // The series mode is read at the base screen, so all screens of one group act by the same
    // setting. A base outside the array gives 0 instead of an out-of-range read.
    const int32_t linked = controller_screen(base) ? m_series_mode[base] : 0;
    if (cell->gather_widget_series(base, format, m_study_mode, linked, out) != 0) {
        norva_log_error() << name << ": could not gather widget series using the widget image" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Takes every series widget of the first study on each screen of the group, selected or not. One
// study that fails to deliver its series ends the gather, and widgets from earlier screens stay in
// the list.
int image_controller_class::gather_all_widget_series(int32_t screen, widget_list& out) {
    static const char name[] = "image_controller_class::gather_all_widget_series";
    if (!m_widget_hierarchy) return -1;
    return each_group_study(name, screen, [&](const widget_study_ref& study_widget) {
        if (study_widget->gather_widget_series(out) != 0) {
            norva_log_error() << name << ": could not gather widget series" << norva_log_eol;
            return -1;
        }
        return 0;
    });
}

// Covers just the given screen, without regard to the study mode, but all study positions on it.
// Null study widgets are left out, so callers can dereference each entry added here.
int image_controller_class::gather_widget_studies_for_screen(int32_t screen, widget_list& out) {
    static const char name[] = "image_controller_class::gather_widget_studies_for_screen";
    if (!m_widget_hierarchy) {
        norva_log_error() << name << " : topnode is null, cannot gather widget studies for screen " << norva_log_eol;
        return -1;
    }
    widget_screen_ref on;
    if (!controller_screen(screen) ||
        m_widget_hierarchy->get_screen_widget_by_val(on, screen, m_current_screen_format[screen]) != 0) {
        norva_log_error() << name << ": could not get screen widget by val" << norva_log_eol;
        return -1;
    }
    for (int32_t v = 0; v < on->get_child_count(); ++v) {
        widget_study_ref study_widget;
        if (on->get_study_widget_by_val(study_widget, v) != 0) {
            norva_log_error() << name << ": could not get study widget by val" << norva_log_eol;
            return -1;
        }
        if (study_widget) out.push_back(study_widget);
    }
    return 0;
}

namespace {

// The screen widget of each station screen in its current format, in
// screen order, into visit(screen widget, its layout); a screen without
// one ends the walk (0, line under name at the level given), one without
// a layout or an overflow screen (unless included) is passed over.
template <class Visit>
int each_station_screen(const char* name, widget_topnode_class& top, const int32_t* formats,
                        int32_t include_overflow, bool missing_is_error, Visit visit) {
    for (int32_t s = 0; s < station_screens(); ++s) {
        widget_screen_ref on;
        if (top.get_screen_widget_by_val(on, s, formats[s]) != 0) {
            (missing_is_error ? norva_log_error() : norva_log_debug())
                << name << ": could not get screen widget by val" << norva_log_eol;
            return 0;
        }
        screen_layout_ref layout;
        // The layout must be fetched before overflow_screen runs, since that helper dereferences
        // it. Leaving out overflow screens keeps a study that continues over several screens from
        // being visited once for each of them.
        if (on->get_screen_layout(layout) != 0 || (include_overflow != 1 && overflow_screen(layout, s))) continue;
        if (visit(*on) != 0) return -1;
    }
    return 0;
}

// The series widgets of a study widget (only the selected ones with
// selected_only 1), logged under name; one that cannot be had is passed
// over.
void append_series_widgets(const char* name, widget_study_class& study, int32_t selected_only, int32_t screen,
                           widget_list& out) {
    for (int32_t v = 0; v < study.get_child_count(); ++v) {
        widget_series_ref series_widget;
        if (study.get_series_widget_by_val(series_widget, v) != 0) {
            norva_log_error() << name << ": could not get series widget by val" << norva_log_eol;
            continue;
        }
        // Any value other than 1 takes every series widget. The screen argument serves the log
        // line alone and does not affect which widgets are chosen.
        if (selected_only == 1) {
            if (series_widget->get_selected() != 1) continue;
            norva_log_debug() << name << ": series " << v << " screen " << screen << " selected" << norva_log_eol;
        }
        out.push_back(series_widget);
    }
}

}  // namespace

// Walks all station screens independently of the study mode. A study widget that cannot be fetched
// ends this gather with -1, while gather_widget_series_for_all_studies skips such a widget and
// goes on.
int image_controller_class::gather_all_widget_studies(widget_list& out, int32_t any_study, int32_t include_overflow) {
    static const char name[] = "image_controller_class::gather_all_widget_studies";
    if (!m_widget_hierarchy) return -1;
    return each_station_screen(name, *m_widget_hierarchy, m_current_screen_format, include_overflow, false,
                               [&](widget_screen_class& on) {
                                   for (int32_t v = 0; v < on.get_child_count(); ++v) {
                                       widget_study_ref study_widget;
                                       if (on.get_study_widget_by_val(study_widget, v) != 0) {
                                           norva_log_error() << name << ": could not get study widget by val"
                                                             << norva_log_eol;
                                           return -1;
                                       }
                                       // With any_study 1, widgets without a study behind them are
                                       // taken too; otherwise has_associated_study filters them
                                       // out, so that callers can count on a study being there.
                                       if (any_study == 1 || study_widget->has_associated_study())
                                           out.push_back(study_widget);
                                   }
                                   return 0;
                               });
}

// Shares the screen walk with gather_all_widget_studies but goes one level deeper, to the series
// widgets. A missing screen widget is logged as an error here, though the walk still ends with 0
// and keeps what was gathered before it.
int image_controller_class::gather_widget_series_for_all_studies(widget_list& out, int32_t selected_only,
                                                                 int32_t include_overflow) {
    static const char name[] = "image_controller_class::gather_widget_series_for_all_studies";
    if (!m_widget_hierarchy) return -1;
    return each_station_screen(name, *m_widget_hierarchy, m_current_screen_format, include_overflow, true,
                               [&](widget_screen_class& on) {
                                   for (int32_t v = 0; v < on.get_child_count(); ++v) {
                                       widget_study_ref study_widget;
                                       if (on.get_study_widget_by_val(study_widget, v) != 0) {
                                           norva_log_error() << name << ": SERIOUS could not get the widget study"
                                                             << norva_log_eol;
                                           continue;
                                       }
                                       append_series_widgets(name, *study_widget, selected_only,
                                                             on.get_screen_number(), out);
                                   }
                                   return 0;
                               });
}

// Finds the counterparts of a series widget on the other screens its study continues over. They
// are recognised by position: the same study value and the same series value on each screen. The
// entries added are series widgets, and the given one is not among them.
int image_controller_class::gather_overflow_widget_images(int32_t screen, widget_series_ref series,
                                                          widget_list& out) {
    static const char name[] = "image_controller_class::gather_overflow_widget_images";
    // A null series, one without a layout or one whose layout does not overflow has no
    // counterparts, which counts as success with nothing added.
    if (!series || !series->get_screen_layout() || series->get_screen_layout()->overflow == 0) return 0;
    const screen_layout_ref& layout = series->get_screen_layout();
    widget_study_ref parent;
    if (get_widget_study_parent(series, parent) != 0) {
        norva_log_error() << name << ": could not get series widget parent series" << norva_log_eol;
        return -1;
    }
    const int32_t count = get_number_of_overflow_screens();
    if (count < 0) {
        norva_log_error() << name << ": could not get number of overflow screens" << norva_log_eol;
        return -1;
    }
    int32_t base = screen, offset = 0;
    get_base_screen_for_screen(screen, base, offset);
    // The range starts at the base screen, not at the given one, so counterparts on earlier
    // screens are found too. With base 0, a count of 3 and the series on screen 1, screens 0 to 2
    // are visited and the widgets of 0 and 2 are added.
    for (int32_t s = base; s < base + count; ++s) {
        widget_study_ref study_widget;
        widget_series_ref same;
        // The format comes from the series' own layout and is used on every screen of the range,
        // not the current format of each screen.
        if (!m_widget_hierarchy ||
            m_widget_hierarchy->get_widget_study(s, layout->format_index, parent->get_val(), study_widget) != 0) {
            norva_log_error() << name << ": could not get_widget_study" << norva_log_eol;
            return -1;
        }
        if (study_widget->get_series_widget_by_val(same, series->get_val()) != 0) {
            norva_log_error() << name << ": could not get_widget_series_by_val" << norva_log_eol;
            return -1;
        }
        // The walk also passes the screen of the given series; comparing the widget pointers
        // leaves that one out.
        if (same.get() != series.get()) out.push_back(same);
    }
    return 0;
}

// Fills holder with the cell's own series widget and then lets the overload below replace it with
// the one on the base screen. If the second step fails, holder still refers to the cell's own
// series widget.
int image_controller_class::gather_non_overflow_widget_series(widget_image_ref cell, widget_series_ref& holder) {
    if (!cell || get_widget_series_parent(cell, holder) != 0) {
        norva_log_error() << "image_controller_class::gather_non_overflow_widget_series"
                          << ": could not get series widget parent" << norva_log_eol;
        return -1;
    }
    return gather_non_overflow_widget_series(holder);
}

// Here holder is both input and output: it comes in as a series widget on any screen and, when
// that screen continues a study, goes out as the widget at the same position on the base screen.
// Nothing is appended to a list.
int image_controller_class::gather_non_overflow_widget_series(widget_series_ref& holder) {
    static const char name[] = "image_controller_class::gather_non_overflow_widget_series";
    if (!holder || !holder->get_screen_layout()) {
        norva_log_error() << name << ": series widget without a screen layout" << norva_log_eol;
        return -1;
    }
    const screen_layout_ref& layout = holder->get_screen_layout();
    const int32_t s = layout->screen;
    const int32_t base = layout->base_screen();
    // A series already on its base screen, or one whose layout does not overflow, is the answer
    // itself, so holder is left alone.
    if (base == s || layout->overflow == 0) return 0;
    widget_study_ref study_widget;
    widget_screen_ref screen_widget;
    widget_topnode_ref top;
    // Climbs from series to study to screen to topnode through the parents, so the search for the
    // base screen stays in the tree the widget belongs to and does not depend on
    // m_widget_hierarchy.
    if (get_widget_study_parent(holder, study_widget) != 0) {
        norva_log_error() << name << ": could not get the parent widget study" << norva_log_eol;
        return -1;
    }
    if (get_widget_screen_parent(study_widget, screen_widget) != 0) {
        norva_log_error() << name << ": could not get widget screen parent" << norva_log_eol;
        return -1;
    }
    if (get_widget_topnode_parent(screen_widget, top) != 0) {
        norva_log_error() << name << ": could not get widget topnode parent" << norva_log_eol;
        return -1;
    }
    widget_screen_ref on_base;
    // The base screen is looked up in its own current format, which need not be that of the
    // overflow screen. When it cannot be had, the error is logged, holder stays as it was and the
    // result is 0.
    if (!controller_screen(base) || top->get_screen_widget_by_val(on_base, base, m_current_screen_format[base]) != 0) {
        norva_log_error() << name << ": could not get screen widget by val" << norva_log_eol;
        return 0;
    }
    widget_study_ref base_study;
    // Position values carry over between screens: study 0, series 2 on overflow screen 1 leads to
    // study 0, series 2 on base screen 0.
    if (on_base->get_study_widget_by_val(base_study, study_widget->get_val()) != 0) {
        norva_log_error() << name << ": could not get the widget study" << norva_log_eol;
        return -1;
    }
    widget_series_ref base_series;
    if (base_study->get_series_widget_by_val(base_series, holder->get_val()) != 0) {
        norva_log_error() << name << ": could not get widget series by val" << norva_log_eol;
        return -1;
    }
    // Assigned only after every lookup has succeeded, so holder does not end up half resolved on
    // any of the failure returns.
    holder = base_series;
    return 0;
}

// Resolves the cell to its study widget and passes the two filter arguments through unchanged to
// the form that takes a study.
int image_controller_class::gather_widget_series_in_study(widget_image_ref cell, widget_list& out,
                                                          int32_t selected_only, int32_t include_overflow) {
    widget_study_ref study_widget;
    if (!cell || get_widget_study_grandparent(cell, study_widget) != 0) {
        norva_log_error() << "image_controller_class::gather_widget_series_in_study: problematic study parent !"
                          << norva_log_eol;
        return -1;
    }
    return gather_widget_series_in_study(study_widget, out, selected_only, include_overflow);
}

int image_controller_class::gather_widget_series_in_study(widget_study_ref study, widget_list& out,
                                                          int32_t selected_only, int32_t include_overflow) {
    static const char name[] = "image_controller_class::gather_widget_series_in_study";
    // The walk over the screens needs the study's screen and study mode.
    if (!study || !study->get_screen_layout()) {
        norva_log_error() << name << ": study widget without a screen layout" << norva_log_eol;
        return -1;
    }
    const screen_layout_ref& layout = study->get_screen_layout();
    // A study in an extended layout is treated as complete in itself: its own series widgets are
    // taken and no other screen is searched.
    if (layout->extended == 1) {
        append_series_widgets(name, *study, selected_only, layout->screen, out);
        return 0;
    }
    const int32_t s = layout->screen;
    int32_t first = s, last = s;
    // The mode comes from the study's layout, not from m_study_mode. Two-screen mode pairs an even
    // screen with the next odd one: for s = 3, 3 - 3 % 2 gives first 2 and last 3, and s = 2 gives
    // the same pair. Any other mode leaves the study's own screen as the whole range.
    switch (layout->study_mode) {
        case STUDY_MODE_TWO_SCREENS: first = s - s % 2, last = first + 1; break;
        case STUDY_MODE_ALL_SCREENS: first = 0, last = station_screens() - 1; break;
        default: break;
    }
    // An even last screen has no partner, so the pair is cut to the station: on a three-screen
    // station, s = 2 gives last 3, cut to 2.
    last = std::min(last, station_screens() - 1);
    for (int32_t t = std::max(first, 0); t <= last; ++t) {
        widget_screen_ref on;
        // A screen without a screen widget ends the walk, but the result is 0 and the series
        // gathered so far stay in the list.
        if (!m_widget_hierarchy || m_widget_hierarchy->get_screen_widget_by_val(on, t, m_current_screen_format[t]) != 0) {
            norva_log_error() << name << ": could not get screen widget by val" << norva_log_eol;
            return 0;
        }
        screen_layout_ref on_layout;
        if (on->get_screen_layout(on_layout) != 0 || (include_overflow != 1 && overflow_screen(on_layout, t))) continue;
        widget_study_ref same;
        // The study is found on each screen by its position value, the same one throughout the
        // range. A screen without a study at that position is logged and skipped, so the others
        // still contribute.
        if (on->get_study_widget_by_val(same, study->get_val()) != 0) {
            norva_log_error() << name << ": SERIOUS could not get the widget study" << norva_log_eol;
            continue;
        }
        append_series_widgets(name, *same, selected_only, t, out);
    }
    return 0;
}

// Collects the whole line above a cell, on the widget side and on the tree side, as all or
// nothing: on 0 every step has succeeded, and after a broken chain all five outputs are released.
// A null cell returns before the outputs are touched, so they keep what they held.
int image_controller_class::gather_ancestors(widget_image_ref cell, widget_series_ref& series_widget,
                                             widget_study_ref& study_widget, image_tree_ref& image,
                                             series_tree_ref& series, study_tree_ref& study) {
    static const char name[] = "image_controller_class::gather_ancestors";
    if (!cell) {
        norva_log_error() << name << ": couldn't gather relations cause I am (widget_image) is null "
                          << norva_log_eol;
        return -1;
    }
    // The order matters, since each step uses the output of an earlier one: the series widget
    // leads to the study widget, and the image leads to the series and then to the study.
    if (get_widget_series_parent(cell, series_widget) == 0 && get_widget_study_parent(series_widget, study_widget) == 0 &&
        cell->get_associated_image(image) == 0 && image && get_series_parent(image, series) == 0 &&
        get_study_parent(series, study) == 0)
        return 0;
    // Some of the steps may have succeeded before one failed. Releasing everything keeps the
    // caller from working with ancestors that were only partly found.
    series_widget.release();
    study_widget.release();
    image.release();
    series.release();
    study.release();
    norva_log_error() << name << ": something is wrong with geneology " << norva_log_eol;
    return -1;
}

// Finds every cell that shows a given image, on one screen or, with screen -1, on all station
// screens. Unlike most gathers it replaces the contents of the list instead of appending to them.
int image_controller_class::gather_widget_image_by_image_tree(image_tree_ref image, widget_list& out,
                                                              int32_t screen) {
    static const char name[] = "image_controller_class::gather_widget_image_by_image_tree";
    const int32_t screens = station_screens();
    if (screen >= screens || screen < -1) {
        norva_log_error() << name << ": specified screen number does not exist." << norva_log_eol;
        return -1;
    }
    // Cleared after the range check, so a call with a screen that does not exist leaves the
    // caller's list as it was.
    out.clear();
    // One loop serves both cases: on a three-screen station, -1 gives screens 0 to 2, while screen
    // 1 gives the range 1 to 1.
    const int32_t first = screen == -1 ? 0 : screen, last = screen == -1 ? screens - 1 : screen;
    for (int32_t s = first; s <= last; ++s) {
        widget_list cells;
        // A screen that cannot be gathered is logged and skipped, so the result can be 0 although
        // not every screen was searched.
        if (gather_all_widget_images(s, cells, 1) != 0) {
            norva_log_error() << name << ": could not gather the widget images" << norva_log_eol;
            continue;
        }
        for (const widget_base_ref& w : cells) {
            // The cast is unchecked and relies on gather_all_widget_images putting nothing but
            // image widgets into the list.
            widget_image_class* cell = static_cast<widget_image_class*>(w.get());
            image_tree_ref shown;
            // Empty cells are many and expected.
            if (cell->get_associated_image(shown) != 0 || !shown) {
                norva_log_debug() << name << ": could not get the associated_image." << norva_log_eol;
                continue;
            }
            // Images are compared by pointer, so the caller must pass the very tree object the
            // cells refer to; an equal image held in another object is not found.
            if (shown.get() == image.get()) out.push_back(w);
        }
    }
    return 0;
}

// Yields the study widgets that make up one study view across its screens, the given study's own
// screen included. In one-screen mode that is the study itself, and a null study then gives an
// empty result with 0, while in the other modes it is an error.
int image_controller_class::gather_all_related_widget_studies(widget_study_ref study, widget_list& out) {
    static const char name[] = "image_controller_class::gather_all_related_widget_studies";
    if (m_study_mode == STUDY_MODE_ONE_SCREEN) {
        if (study) out.push_back(study);
        return 0;
    }
    if (!study || !study->get_screen_layout() || !m_widget_hierarchy) {
        norva_log_error() << name << ": study widget without a screen layout" << norva_log_eol;
        return -1;
    }
    // The starting values 0 and -1 describe an empty range, so if the lookup writes nothing the
    // loop does not run. The bounds are then cut to the station's screens before they index the
    // format array.
    int32_t first = 0, last = -1;
    get_screen_range_for_screen(study->get_screen_layout()->screen, first, last);
    last = std::min(last, station_screens() - 1);
    for (int32_t s = std::max(first, 0); s <= last; ++s) {
        widget_study_ref related;
        // Takes the first study position on each screen. Here a missing study widget ends the
        // gather with -1, and those appended before it remain in the list.
        if (m_widget_hierarchy->get_widget_study(s, m_current_screen_format[s], 0, related) != 0) {
            norva_log_error() << name << ": could not get the current widget study" << norva_log_eol;
            return -1;
        }
        out.push_back(related);
    }
    return 0;
}
