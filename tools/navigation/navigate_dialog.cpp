/*
 * Moves an image series shown on one or more screens to another image, page, tab stop or
 * percentage. A request by uid is first resolved to an image cell and its parent series, and then
 * bracketed by start and end messages. Linked series go to page_linked_series with an absolute
 * position, while others end in go_to_position on the series itself. The free functions at the top
 * read the series layout and view to answer how far it spans, how large a page is and what is
 * shown first. Redisplay of a whole series goes through replaceable hooks, which by default
 * forward to the screen format engine.
 */
#include "tools/navigation/navigate_dialog.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/norva_log.h"
#include "display/engine/screen_format_engine.h"
#include "port/afx/app.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "tools/navigation/navigate_span.h"
#include "tools/navigation/navigate_wizard_steps.h"
#include "tools/wizards/wizard_master_base.h"

// ---- what the files share

series_span span_of(const widget_series_class& series) {
    series_span out;
    const screen_layout_ref& layout = series.get_screen_layout();
    // Without a layout the default span is returned, which is why callers test the screen against
    // VIEW_SCREENS before using it as an index.
    if (!layout) return out;
    out.screen = layout->screen;
    out.first = layout->base_screen();
    // Mode 1 covers the base screen and the next one, so base 2 ends at 3. Mode 2 runs to the last
    // screen of the station, and other modes stay on the series' own screen.
    switch (layout->study_mode) {
        case 1: out.last = out.first + 1; break;
        case 2: out.last = get_display_station().screen_count() - 1; break;
        default: out.last = out.screen; break;
    }
    // The last screen is never before the series' own screen and never past the end of the
    // per-screen arrays in the view, because loops up to it index cells_used.
    out.last = std::min<int32_t>(std::max(out.last, out.screen), VIEW_SCREENS - 1);
    if (layout->study_mode == 0) return out;
    // An overflow series away from the base screen is by itself proof of a span, so the cell
    // counts in the view need not be consulted.
    if (layout->overflow == 1 && out.screen != out.first) {
        out.spans = true;
        return out;
    }
    // The base screen spans when the view was laid out on a later screen.
    const series_view_ref& view = series.get_series_view();
    // A single other screen with cells in use is enough. The base can be negative, so t is tested
    // before it indexes the array.
    if (view)
        for (int32_t t = out.first; t <= out.last; ++t)
            if (t != out.screen && t >= 0 && view->cells_used[t] > 0) out.spans = true;
    return out;
}

int32_t page_size_of(const widget_series_class& series) {
    const series_view_ref& view = series.get_series_view();
    const screen_layout_ref& layout = series.get_screen_layout();
    const series_span span = span_of(series);
    int32_t size = 0;
    if (view && span.screen >= 0 && span.screen < VIEW_SCREENS) {
        // A page of a spanning series is the sum over its screens: 4 cells on screen 0 and 4 on
        // screen 1 give a page of 8, so one page step moves past all that is visible.
        if (span.spans) {
            for (int32_t t = std::max(span.first, 0); t <= span.last; ++t) size += view->cells_used[t];
        } else {
            size = view->cells_used[span.screen];
        }
    }
    // Before any cells are counted in the view, the slot count of the layout stands in. The result
    // is at least 1, so a page step always moves.
    if (size <= 0 && layout) size = layout->image_slots;
    return std::max(size, 1);
}

int32_t image_count_of(const widget_series_class& series) {
    const series_view_ref& view = series.get_series_view();
    return view ? static_cast<int32_t>(view->get_image_views().size()) : 0;
}

int32_t first_shown_on(const widget_series_class& series, int32_t screen) {
    const series_view_ref& view = series.get_series_view();
    // A missing view and a screen out of range both answer -1, which callers treat as no known
    // position.
    if (!view || screen < 0 || screen >= VIEW_SCREENS) return -1;
    return view->first_image_position[screen];
}

int32_t first_shown_of_span(const widget_series_class& series) {
    // The visible page of a spanning series begins on its first screen, so that screen is asked
    // even when the widget given sits on a later one.
    const series_span span = span_of(series);
    return first_shown_on(series, span.spans ? span.first : span.screen);
}

image_tree_ref image_at(const widget_series_class& series, int32_t position) {
    const series_view_ref& view = series.get_series_view();
    // Position counts the image views of the series view from 0. An empty reference comes back for
    // no view, a position out of range, an empty slot or a model that is not an image tree.
    if (!view || position < 0 || static_cast<size_t>(position) >= view->get_image_views().size()) return {};
    const view_controller_ref& image_view = view->get_image_views()[static_cast<size_t>(position)];
    if (!image_view) return {};
    return image_tree_ref(dynamic_cast<image_tree_class*>(image_view->get_model().get()));
}

image_controller_class* navigate_controller_of(const char* name) {
    image_controller_class* controller = the_image_controller();
    if (!controller) norva_log_error() << name << ": no image controller" << norva_log_eol;
    return controller;
}

// ---- the engine and the main window

namespace {

// Gives null when the companion is absent or of another type, so each hook below tests the result
// before calling it.
screen_format_engine_controller_class* program_engine() {
    return dynamic_cast<screen_format_engine_controller_class*>(
        get_controller_companions().screen_format_engine.get());
}

// Each lambda looks the engine up when it is called and keeps no pointer, so the hooks can be
// built before the engine exists and follow a later change of engine.
navigate_display_hooks default_hooks() {
    navigate_display_hooks h;
    h.redisplay_entire_series_for_screen = [](const widget_series_ref& series) {
        screen_format_engine_controller_class* engine = program_engine();
        return engine ? engine->redisplay_entire_series_for_screen(series) : -1;
    };
    h.redisplay_widget_study = [](const widget_study_ref& study) {
        screen_format_engine_controller_class* engine = program_engine();
        return engine ? engine->redisplay_widget_study(study, 0) : -1;
    };
    h.initialize_series_position_information_for_specific_study_view = [](int32_t screen, int32_t row,
                                                                           int32_t column,
                                                                           study_view_base_class& view) {
        screen_format_engine_controller_class* engine = program_engine();
        // The hook takes the base view type but the engine needs the controller type. A view of
        // another kind is refused with -1, the same answer as for no engine.
        auto* study_view = dynamic_cast<study_view_controller_class*>(&view);
        if (!engine || !study_view) return -1;
        return engine->initialize_series_position_information_for_specific_study_view(screen, row, column,
                                                                                      *study_view);
    };
    h.is_multiple_study_format_on_any_screen = [] {
        screen_format_engine_controller_class* engine = program_engine();
        // This one answers 0 without an engine, because its result is read as yes or no and -1
        // would count as yes.
        return engine ? engine->is_multiple_study_format_on_any_screen() : 0;
    };
    h.advance_study_positions_to_given_position = [](int32_t position) {
        screen_format_engine_controller_class* engine = program_engine();
        return engine ? engine->advance_study_positions_to_given_position(position) : -1;
    };
    // An empty body rather than an unset hook, so it can be called without a test.
    h.clear_status_panes = [] {};
    return h;
}

// 1159 after 1142 on every road out of a move that started from an image.
class navigation_bracket {
public:
    // The start message goes out on construction, so the object has to be created before the move
    // and live until it is over.
    navigation_bracket(int32_t x, int32_t y, int32_t uid) : x_(x), y_(y), uid_(uid) {
        send_message_words(navigation_start_message, {x_, y_, uid_});
    }
    ~navigation_bracket() { send_message_words(navigation_end_message, {x_, y_, uid_}); }
    // A copy would send a second end message for a single start, hence no copying.
    navigation_bracket(const navigation_bracket&) = delete;
    navigation_bracket& operator=(const navigation_bracket&) = delete;

private:
    int32_t x_, y_, uid_;
};

int32_t words_at(shell_word* words, int count, int index) {
    // A message with too few words reads as 0 for the missing ones. Only the upper bound is
    // tested, so index must not be negative.
    return words && index < count ? static_cast<int32_t>(words[index]) : 0;
}

}  // namespace

navigate_display_hooks& get_navigate_display_hooks() {
    // Built on first use and never deleted, so the hooks remain usable while other static objects
    // are destroyed at exit. The reference is writable, and a hook replaced through it changes for
    // all callers.
    static navigate_display_hooks* hooks = new navigate_display_hooks(default_hooks());
    return *hooks;
}

// Assigns into the existing object, so references obtained earlier stay valid and see the defaults
// again.
void reset_navigate_display_hooks() { get_navigate_display_hooks() = default_hooks(); }

navigate_direction parse_navigate_direction(const char* text) {
    navigate_direction out;
    // Null or empty text leaves the direction as it was default-constructed.
    if (!text || !*text) return out;
    std::string lower(text);
    // The cast to unsigned char is required, since std::tolower is undefined for negative char
    // values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "next") {
        out.kind = navigate_direction::NEXT;
        return out;
    }
    if (lower == "prev") {
        out.kind = navigate_direction::PREV;
        return out;
    }
    // Any other text counts as a number: an optional sign, then digits up to the first non-digit.
    // "-12x" gives -12, and text with no leading digits gives 0.
    out.kind = navigate_direction::NUMBER;
    size_t i = 0;
    bool negative = false;
    if (lower[0] == '+' || lower[0] == '-') {
        negative = lower[0] == '-';
        i = 1;
    }
    // The value is capped after each digit, so the 64-bit product cannot overflow however long the
    // text is. The result stays within plus or minus INT32_MAX.
    int64_t value = 0;
    for (; i < lower.size() && std::isdigit(static_cast<unsigned char>(lower[i])); ++i)
        value = std::min<int64_t>(value * 10 + (lower[i] - '0'), INT32_MAX);
    out.number = static_cast<int32_t>(negative ? -value : value);
    return out;
}

// ---- the tool

navigate_dialog_class::navigate_dialog_class() {
    set_dialog_name("navigate_dialog_class");
    // The handlers only unpack message words and forward them. The study message below uses words
    // 0 and 2 and passes over word 1.
    add_message_handler(series_link_changed_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        return OnLinkSeries(words_at(w, n, 0), words_at(w, n, 1));
    });
    add_message_handler(display_study_for_screen_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        return OnStudyDisplayedForScreen(words_at(w, n, 0), words_at(w, n, 2));
    });
    add_message_handler(format_change_end_message,
                        [this](shell_word*, int) -> port::win::LRESULT { return OnViewFormatChanged(); });
    add_message_handler(series_mode_changed_message,
                        [this](shell_word*, int) -> port::win::LRESULT { return OnSeriesModeChanged(); });
    // Publishes this dialog as the navigate controller. Constructing another one replaces it in
    // the same slot.
    the_navigate_controller() = navigate_controller_ref(this);
}

navigate_dialog_class::~navigate_dialog_class() = default;

// Shared first step of the calls that take a uid. On 0, cell is set and screen holds what the
// controller reported for it; a nonzero verify also has the controller check the cell against that
// screen. Failures are logged here, so callers just return -1.
int navigate_dialog_class::find_cell(const char* name, int32_t uid, int32_t verify, widget_image_ref& cell,
                                     int32_t& screen) {
    image_controller_class* controller = navigate_controller_of(name);
    if (!controller) return -1;
    int32_t index = -1;
    screen = -1;
    if (controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    if (verify && controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Both conditions must hold: the series itself is linked, and the global link state has its paging
// bit on. If the state cannot be read, the series is paged as unlinked.
int navigate_dialog_class::is_linked_paging(const widget_series_ref& series) {
    static const char name[] = "navigate_dialog_class::page_series";
    if (!series || series->is_linked() != 1) return 0;
    image_controller_class* controller = the_image_controller();
    int32_t state = 0;
    if (!controller || controller->get_state(STATE_LINK_SERIES_MASK, &state) != 0) {
        norva_log_error() << name << ": could not get link series state" << norva_log_eol;
        return 0;
    }
    return (state & LINK_SERIES_PAGING_BIT) ? 1 : 0;
}

// Goes to an absolute position counted from 0. The cell list is local and dropped; callers that
// need the cells use page_series_and_gather_image_list. The answer is 0 whichever path ran, so it
// does not tell whether the view moved.
int navigate_dialog_class::page_series(const widget_series_ref& series, int32_t position, int32_t flags) {
    widget_list cells;
    if (is_linked_paging(series))
        page_linked_series(series, position, cells, flags);
    else
        page_non_linked_series(series, position, cells, flags);
    return 0;
}

int navigate_dialog_class::page_series(const widget_image_ref& cell, int32_t position, int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_series";
    widget_series_ref series;
    if (!cell || cell->get_widget_series_parent(series) != 0 || !series) {
        norva_log_error() << name << ": could not get series widget parent" << norva_log_eol;
        return -1;
    }
    return page_series(series, position, flags);
}

int navigate_dialog_class::page_non_linked_series(const widget_series_ref& given, int32_t position,
                                                  widget_list& cells, int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_non_linked_series";
    image_controller_class* controller = navigate_controller_of(name);
    // A copy is needed because the controller call below may put a different series into the
    // reference it is given, and the caller's reference is const.
    widget_series_ref series = given;
    if (!controller || controller->gather_non_overflow_widget_series(series) != 0 || !series) {
        norva_log_error() << name << ": could not gather the series widgets" << norva_log_eol;
        return -1;
    }
    // Leaves before cells is touched, so an empty list after this call can simply mean that the
    // image was already on view.
    if ((flags & navigate_flag::skip_if_displayed) && series->is_image_position_shown(position)) return 0;
    series->go_to_position(position, cells, (flags & navigate_flag::clamp_to_last_page) ? 1 : 0);
    if (flags & navigate_flag::redisplay_series)
        get_navigate_display_hooks().redisplay_entire_series_for_screen(series);
    return 0;
}

int navigate_dialog_class::page_series(const widget_series_ref& series, int32_t backward, int32_t by_page,
                                       int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_series";
    if (!series) {
        norva_log_error() << name << ": widget series was NULL" << norva_log_eol;
        return -1;
    }
    // Takes the first screen of the span for the mode lookup and redisplay, whereas page_step
    // passes the screen of the cell it was called for.
    return page_series_step(series, span_of(*series).first, backward, by_page, flags);
}

int navigate_dialog_class::page_series_step(const widget_series_ref& series, int32_t screen, int32_t backward,
                                            int32_t by_page, int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_series";
    if (is_linked_paging(series)) {
        // Linked paging needs an absolute target, so the step is applied to the first image on
        // view. With a page of 4 and image 2 first, forward gives 6 and backward gives -2, which
        // becomes 0.
        const int32_t step = by_page ? page_size_of(*series) : 1;
        const int32_t t = std::max(0, first_shown_of_span(*series) + (backward ? -step : step));
        widget_list cells;
        page_linked_series(series, t, cells, flags);
        return 0;
    }
    image_controller_class* controller = navigate_controller_of(name);
    if (!controller) return -1;
    widget_list cells;
    const int32_t mode = controller->get_series_mode_of_screen(screen);
    // In mode 0 only the given series is stepped. In mode 1 the study may be spread over screens,
    // and the matching series widget on each of them has to step too.
    if (mode == 0) {
        if (single_series_step(series, cells, backward, by_page, flags) == -1) return -1;
    } else if (mode == 1) {
        const int32_t spread = controller->get_study_mode();
        if (spread == STUDY_MODE_ONE_SCREEN) {
            if (single_series_step(series, cells, backward, by_page, flags) == -1) return -1;
        } else {
            // Two-screen studies sit on pairs that start at an even screen: screen 3 gives 3 - 1 =
            // 2, so screens 2 and 3 are stepped.
            const int32_t first = spread == STUDY_MODE_TWO_SCREENS ? screen - screen % 2 : 0;
            const int32_t last = spread == STUDY_MODE_TWO_SCREENS
                                     ? first + 1
                                     : get_display_station().screen_count() - 1;
            const widget_topnode_ref& top = controller->get_widget_hierarchy();
            // Screens go in ascending order because single_series_step continues a later screen
            // from the last image of an earlier one. Reversed, it would read positions from before
            // the move.
            for (int32_t i = first; i <= last && top; ++i) {
                int32_t format = 0;
                widget_series_ref on_screen;
                // A screen with no readable format or without this series is passed over, not
                // treated as a failure.
                if (controller->get_current_screen_format(i, format) != 0 ||
                    top->get_series_widget(i, format, series->get_val(), on_screen) != 0 || !on_screen)
                    continue;
                if (single_series_step(on_screen, cells, backward, by_page, flags) == -1) return -1;
            }
        }
    } else {
        norva_log_error() << name << ": invalid series view mode" << norva_log_eol;
        return -1;
    }
    // The steps above add to one list, so the affected cells are redisplayed in a single call
    // after all screens have their new positions.
    if ((flags & navigate_flag::redisplay_series) && controller->redisplay_screen_image_list(screen, cells) != 0) {
        norva_log_error() << name << ": could not display image widgets" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Works out where one series widget goes next. The first screen of a span, or a series that does
// not span, moves by the step; a later screen follows on from the screens before it. Returns 0
// when there is nothing to do, otherwise what go_to_position answers.
int navigate_dialog_class::single_series_step(const widget_series_ref& series, widget_list& cells,
                                              int32_t backward, int32_t by_page, int32_t flags) {
    const series_view_ref view = series->get_series_view();
    if (!view) return 0;
    const series_span span = span_of(*series);
    if (span.screen < 0 || span.screen >= VIEW_SCREENS) return 0;
    const int32_t page = page_size_of(*series);
    const int32_t step = by_page ? page : 1;
    int32_t t = 0;
    if (!span.spans || span.screen == span.first) {
        const int32_t d = view->first_image_position[span.screen];
        // With image 8 first and a page of 4, forward gives 12 and backward 4. Going back by page
        // stops at 0, while going back by single image can reach -1. If this screen shows nothing
        // yet, the current position is used without a step.
        if (d >= 0)
            t = backward ? std::max(by_page ? 0 : -1, d - step) : d + step;
        else
            t = view->current_image_position;
    } else {
        bool found = false;
        // The nearest earlier screen that shows images decides the start: if it ends at image 11,
        // this one begins at 12. Direction and step are not applied here, because the earlier
        // screen's position already reflects them.
        for (int32_t k = span.screen - 1; k >= span.first && k >= 0; --k)
            if (view->positions_shown[k] > 0 && view->last_image_position[k] >= 0) {
                t = view->last_image_position[k] + 1;
                found = true;
                break;
            }
        if (!found) {
            // No earlier screen shows anything, so this one steps by itself. When clamping, 10
            // images and a page of 4 stop at 6, the last full page; a series shorter than a page
            // stays at 0.
            t = view->current_image_position + (backward ? -step : step);
            if (flags & navigate_flag::clamp_to_last_page)
                t = std::max(0, std::min(t, image_count_of(*series) - page));
            // Must come before the assignment below, which would make the first comparison true
            // every time.
            if (t == view->current_image_position || t == view->first_image_position[span.screen]) return 0;
            view->current_image_position = t;
        }
    }
    if ((flags & navigate_flag::skip_if_displayed) && series->is_image_position_shown(t)) return 0;
    return series->go_to_position(t, cells, (flags & navigate_flag::clamp_to_last_page) ? 1 : 0);
}

int navigate_dialog_class::page_series_by_percentage(const widget_series_ref& series, int32_t percent,
                                                     int32_t flags) {
    if (!series) return -1;
    // 0 means the first image and 100 the last, since the scale runs over n - 1. With 11 images,
    // 50 gives position 5; fractions are cut off, so 10 images give 4. The product is 64-bit to
    // avoid overflow on long series.
    percent = std::max(0, std::min(percent, 100));
    const int32_t n = image_count_of(*series);
    return page_series(series, static_cast<int32_t>((static_cast<int64_t>(n - 1) * percent) / 100), flags);
}

int navigate_dialog_class::page_series_by_percentage(const widget_image_ref& cell, int32_t percent, int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_series_by_percentage";
    widget_series_ref series;
    if (!cell || cell->get_widget_series_parent(series) != 0 || !series) {
        norva_log_error() << name << ": could not get series widget parent" << norva_log_eol;
        return -1;
    }
    return page_series_by_percentage(series, percent, flags);
}

int navigate_dialog_class::page_tabstop(const widget_image_ref& cell, int32_t backward, int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_tabstop";
    widget_series_ref series;
    if (!cell || cell->get_widget_series_parent(series) != 0 || !series) {
        norva_log_error() << name << ": could not get series widget parent" << norva_log_eol;
        return -1;
    }
    series_tree_ref tree;
    if (series->get_associated_series(tree) != 0 || !tree) {
        norva_log_error() << name << ": could not get assocated series" << norva_log_eol;
        return -1;
    }
    const series_view_ref& view = series->get_series_view();
    const series_span span = span_of(*series);
    // A spanning series starts from the first image on its first screen, otherwise from the
    // current position of the view.
    int32_t from = span.spans ? first_shown_on(*series, span.first)
                              : (view ? view->current_image_position : 0);
    // The tab stops count the series' own images: the reference is the
    // image the series cell starts from.
    const image_tree_ref reference = image_at(*series, from);
    // Replaces the position in the view by the position among the children of the series tree. If
    // no image is found there, the view position is used as it is.
    if (reference) tree->get_child_position(base_tree_ref(reference.get()), from);
    int32_t stop = -1;
    if (!backward) {
        // The second call runs only if the first finds no further stop, which makes the search
        // wrap around: with stops at 0, 20 and 40, forward from 40 goes to 0. Backward wraps to
        // the last stop in the same way.
        if (tree->get_next_tabstop_position(from, stop) != 0 && tree->get_first_tabstop_position(stop) != 0) {
            norva_log_error() << name << ": could not get first tabstop" << norva_log_eol;
            return -1;
        }
    } else if (tree->get_prev_tabstop_position(from, stop) != 0 && tree->get_last_tabstop_position(stop) != 0) {
        norva_log_error() << name << ": could not get last tabstop" << norva_log_eol;
        return -1;
    }
    return page_series(cell, stop, flags);
}

int navigate_dialog_class::page_step(const char* name, int32_t x, int32_t y, int32_t uid, int32_t mode,
                                     int32_t flags, int32_t backward) {
    widget_image_ref cell;
    int32_t screen = -1;
    // The lookup comes before the bracket, so a uid that cannot be resolved sends neither message.
    // From here on, each return sends the end message through the destructor.
    if (find_cell(name, uid, 1, cell, screen) != 0) return -1;
    navigation_bracket bracket(x, y, uid);
    port::afx::CWaitCursor wait;
    // Toggle means whatever mode is currently stored in the controller. It overwrites the local
    // mode, so the code below handles it like a mode passed in directly.
    if (mode == NAVIGATE_MODE_TOGGLE) {
        image_controller_class* controller = the_image_controller();
        if (!controller || controller->get_state(STATE_NAVIGATE_TOGGLE, &mode) != 0) {
            norva_log_error() << name << ": could not get navigate toggle state" << norva_log_eol;
            return -1;
        }
    }
    widget_series_ref series;
    // Only image and page steps need the series here. Tab stops look it up themselves, and series
    // mode works from the cell.
    if (mode == NAVIGATE_MODE_IMAGE || mode == NAVIGATE_MODE_PAGE) {
        if (cell->get_widget_series_parent(series) != 0 || !series) {
            norva_log_error() << name << ": could not get widget series parent" << norva_log_eol;
            return -1;
        }
    }
    switch (mode) {
        case NAVIGATE_MODE_IMAGE:
            if (page_series_step(series, screen, backward, 0, flags) != 0) {
                norva_log_error() << name << (backward ? ": could not page previous by image"
                                                       : ": could not page next by image")
                                  << norva_log_eol;
                return -1;
            }
            break;
        case NAVIGATE_MODE_PAGE:
            // page_series_step answers only 0 or -1, so this test and the one for the image step
            // accept the same results.
            if (page_series_step(series, screen, backward, 1, flags) == -1) {
                norva_log_error() << name << (backward ? ": could not page previous on mouse click"
                                                       : ": could not page next series")
                                  << norva_log_eol;
                return -1;
            }
            break;
        case NAVIGATE_MODE_TABSTOP:
            if (page_tabstop(cell, backward, flags) != 0) {
                norva_log_error() << name << ": could not toggle tabstop for image" << norva_log_eol;
                return -1;
            }
            break;
        // Moves on to another series with the fixed keys flags, not those passed in, and its
        // result does not affect the return value.
        case NAVIGATE_MODE_SERIES: page_study(screen, cell, backward, 1, navigate_flag::keys); break;
        default: break;
    }
    return 0;
}

int navigate_dialog_class::page_forward(int32_t x, int32_t y, int32_t uid, int32_t mode, int32_t flags) {
    return page_step("navigate_dialog_class::page_forward", x, y, uid, mode, flags, 0);
}

int navigate_dialog_class::page_backward(int32_t x, int32_t y, int32_t uid, int32_t mode, int32_t flags) {
    return page_step("navigate_dialog_class::page_backward", x, y, uid, mode, flags, 1);
}

// The fraction runs from 0 for the first image to 1 for the last and is not clamped here. The cell
// is looked up without the extra verification.
int navigate_dialog_class::page_by_percentage(int32_t uid, float fraction, int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_by_percentage";
    widget_image_ref cell;
    int32_t screen = -1;
    if (find_cell(name, uid, 0, cell, screen) != 0) return -1;
    widget_series_ref series;
    if (cell->get_widget_series_parent(series) != 0 || !series) {
        norva_log_error() << name << ": could not get series widget parent" << norva_log_eol;
        return -1;
    }
    const int32_t n = image_count_of(*series);
    navigation_bracket bracket(0, 0, uid);
    port::afx::CWaitCursor wait;
    // With 10 images, 0.5 gives 4.5, which is cut to position 4.
    page_series(cell, static_cast<int32_t>(std::trunc(static_cast<float>(n - 1) * fraction)), flags);
    wizard_master_base_class* master = the_wizard_master();
    // A running recording stores the fraction as a whole percentage, 0.5 as 50, so replay adapts
    // to a series of another length.
    if (master && master->recording_flag == 1)
        master->record_action(new page_by_percent_wizard_class(static_cast<int32_t>(fraction * 100.0f)), 0);
    return 0;
}

// Goes through the percentage call, so a running recording stores it as 100 percent. The start
// call below is stored as 0.
int navigate_dialog_class::page_to_end(int32_t uid, int32_t flags) { return page_by_percentage(uid, 1.0f, flags); }

int navigate_dialog_class::page_to_start(int32_t uid, int32_t flags) {
    return page_by_percentage(uid, 0.0f, flags);
}

// Despite the name, position is an image position counted from 0 and is passed on unscaled.
int navigate_dialog_class::page_to_percentage(int32_t uid, int32_t position, int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_to_percentage";
    widget_image_ref cell;
    int32_t screen = -1;
    if (find_cell(name, uid, 0, cell, screen) != 0) return -1;
    navigation_bracket bracket(0, 0, uid);
    port::afx::CWaitCursor wait;
    page_series(cell, position, flags);
    wizard_master_base_class* master = the_wizard_master();
    if (master && master->recording_flag == 1)
        master->record_action(new page_by_image_wizard_class(position + 1), 0);
    return 0;
}

// Pages the series and hands the affected cells to the caller, who does the drawing. The list
// should be empty on entry, because any content makes the fallback below be skipped.
int navigate_dialog_class::page_series_and_gather_image_list(int32_t screen, const widget_series_ref& series,
                                                             int32_t position, widget_list& cells,
                                                             int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_series_and_gather_image_list";
    if (!series) return -1;
    if (is_linked_paging(series))
        page_linked_series(series, position, cells, flags);
    else
        page_non_linked_series(series, position, cells, flags);
    // Paging that touched no cells, for example because the image was already shown, still has to
    // yield a list. It is then built from the cells of this series and those of its overflow on
    // other screens.
    if (!cells.empty()) return 0;
    if (series->gather_widget_images(cells, 1) != 0) {
        norva_log_error() << name << ": could not gather images" << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = navigate_controller_of(name);
    widget_list overflow;
    if (!controller || controller->gather_overflow_widget_images(screen, series, overflow) != 0) {
        norva_log_error() << name << " : could not get number of overflow screens" << norva_log_eol;
        return -1;
    }
    // The overflow list can hold whole series widgets, and each of these is replaced by its image
    // cells so that the caller receives cells.
    for (const widget_base_ref& w : overflow) {
        auto* other = dynamic_cast<widget_series_class*>(w.get());
        if (!other) {
            // A gather that answers cells hands them on as they are.
            cells.push_back(w);
            continue;
        }
        if (other->gather_widget_images(cells, 1) != 0) {
            norva_log_error() << name << ": could not gather images" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int navigate_dialog_class::register_wizard_actions() { return register_navigation_wizard_actions(); }
