// The study mode (how many screens a study spans), each screen's series
// mode, the two toolbar buttons that show them, their wizard commands, the
// states set on every screen at once, and the change of a screen's format.
// Each change is announced before and after, also when it fails.
#include "shell/seam/display_station.h"
#include "shell/seam/shell_messages.h"
#include "display/controller/image_controller.h"

#include <algorithm>

#include "base/norva_log.h"

// The one hooks object is built on the first call and handed out by reference, so a hook set
// through it is seen by all later callers. set_study_mode reads trigger_study_viewed_automation
// from here and copes with it being empty.
controller_hooks& get_controller_hooks() {
    static controller_hooks hooks;
    return hooks;
}

namespace {

const char k_set_study_mode[] = "image_controller_class::set_study_mode";
const char k_set_series_mode[] = "image_controller_class::set_series_mode";

// The study mode the station can show: two screens at least for mode 1,
// three for mode 2.
int32_t lowered_study_mode(int32_t mode, int32_t screens) {
    // Mode 2 on two screens becomes 1, and on one screen ends at 0; on three or more it stays 2. A
    // mode is only ever lowered, so callers settle the 0 to 2 range themselves.
    if (screens < 3 && mode > 1) mode = 1;
    if (screens < 2 && mode > 0) mode = 0;
    return mode;
}

}  // namespace

// Gives each screen the format of the base screen of its group, so m_study_mode must already hold
// the new mode. If screens 0 and 1 share base 0, formats 3 and 5 become 3 and 3. A failed group
// lookup stops the loop, and screens handled before it keep their copied format.
int image_controller_class::adjust_screen_formats_for_study_mode() {
    const int32_t screens = std::min<int32_t>(get_display_station().screen_count(), CONTROLLER_SCREENS);
    for (int32_t s = 0; s < screens; ++s) {
        int32_t base = -1, end = 0;
        if (screen_group("image_controller_class::adjust_screen_formats_for_study_mode", s, base, end) != 0)
            return -1;
        m_current_screen_format[s] = m_current_screen_format[base];
    }
    return 0;
}

// Applies the mode in a fixed order: lowered mode, series modes, formats, engine, buttons. Both
// messages carry the mode as asked for, not the lowered one: asking for 2 on two screens announces
// 2 while m_study_mode becomes 1.
int image_controller_class::set_study_mode(int32_t mode) {
    // Sent before the range check, so a listener gets a start and an end message for a refused
    // mode too.
    send_words(study_mode_change_message, {mode});
    int result = 0;
    if (mode < 0 || mode > 2) {
        norva_log_error() << k_set_study_mode << ": mode number " << mode << " was out of range" << norva_log_eol;
        result = -1;
    } else {
        const int32_t screens = get_display_station().screen_count();
        // What the change touches, put back when the engine cannot show it.
        const int32_t old_mode = m_study_mode;
        int32_t old_series_modes[CONTROLLER_SCREENS], old_formats[CONTROLLER_SCREENS];
        std::copy(m_series_mode, m_series_mode + CONTROLLER_SCREENS, old_series_modes);
        std::copy(m_current_screen_format, m_current_screen_format + CONTROLLER_SCREENS, old_formats);
        m_study_mode = lowered_study_mode(mode, screens);
        // Screens that now share a study must agree on the series mode, so the others take that of
        // screen 0. The second bound keeps the index inside the arrays when the station has more
        // screens than the controller keeps.
        for (int32_t s = 1; s < screens && s < CONTROLLER_SCREENS; ++s) m_series_mode[s] = m_series_mode[0];
        if (adjust_screen_formats_for_study_mode() != 0) {
            norva_log_error() << k_set_study_mode << ": could not adjust screen formats after mode change"
                              << norva_log_eol;
            result = -1;
        } else {
            // Without a patient there is nothing to hang again; the mode
            // holds for the next one.
            screen_format_engine_base_class* e = get_number_of_patients() > 0 ? engine(k_set_study_mode) : nullptr;
            // The engine is told only after mode, series modes and formats are in place, so what
            // it asks of the controller already reflects the new mode. When it refuses, all three
            // are put back together.
            if (e && e->study_mode_changed() != 0) {
                norva_log_error() << k_set_study_mode << ": study mode could not be set" << norva_log_eol;
                m_study_mode = old_mode;
                std::copy(old_series_modes, old_series_modes + CONTROLLER_SCREENS, m_series_mode);
                std::copy(old_formats, old_formats + CONTROLLER_SCREENS, m_current_screen_format);
                result = -1;
            }
            // Takes m_study_mode rather than the argument: after a rollback the buttons return to
            // the old mode, and after lowering they show the mode in force.
            if (set_study_mode_widget(m_study_mode) != 0) {
                norva_log_error() << k_set_study_mode << ": could not set study mode state" << norva_log_eol;
                result = -1;
            }
        }
    }
    send_words(study_mode_change_end_message, {mode});
    // Runs after the end message and also when the change failed. The test for an empty function
    // comes first because calling an empty std::function throws. A failing trigger turns the
    // result into -1 even if the mode was set.
    const std::function<int()>& trigger = get_controller_hooks().trigger_study_viewed_automation;
    if (trigger && trigger() != 0) {
        norva_log_error() << k_set_study_mode << ":trigger study viewed automation failed." << norva_log_eol;
        return -1;
    }
    return result;
}

// The quiet counterpart of set_study_mode: it sends no messages, does not call the engine or the
// automation trigger, and leaves the series modes alone. A caller that needs the screens hung
// again must see to that itself.
int image_controller_class::automate_study_mode(int32_t mode) {
    static const char name[] = "image_controller_class::automate_study_mode";
    if (mode < 0 || mode > 2) {
        norva_log_error() << name << ": mode number " << mode << " was out of range" << norva_log_eol;
        // An out of range mode is replaced, not refused. It then passes through the lowering
        // below, so 7 ends as 2 on three screens, 1 on two and 0 on one.
        mode = 2;
    }
    m_study_mode = lowered_study_mode(mode, get_display_station().screen_count());
    if (adjust_screen_formats_for_study_mode() != 0) {
        norva_log_error() << name << ": could not adjust screen formats after mode change" << norva_log_eol;
        return -1;
    }
    if (set_study_mode_widget(m_study_mode) != 0) {
        norva_log_error() << name << ": could not set study mode state" << norva_log_eol;
        return -1;
    }
    return 0;
}

int image_controller_class::set_study_mode_widget(int32_t mode) {
    static const char name[] = "image_controller_class::set_study_mode_widget";
    const int32_t screens = get_display_station().screen_count();
    for (int32_t s = 0; s < screens; ++s) {
        if (mode < 0 || mode > 2) {
            norva_log_error() << name << ": invalid study mode" << norva_log_eol;
            return -1;
        }
        set_button_state(STATE_STUDY_MODE_BUTTON, s, mode);
        // A study can span screens only if there are two, so with a single screen the study mode
        // button is shown but disabled.
        if (screens >= 2) {
            set_button_enabled_state(STATE_STUDY_MODE_BUTTON, s, 1);
        } else {
            set_button_enabled_state(STATE_STUDY_MODE_BUTTON, s, 0);
            set_button_enabled_state(STATE_SERIES_MODE_BUTTON, s, 0);
        }
        // The series mode button is usable in study modes 1 and 2, the same modes in which
        // set_series_mode moves it.
        set_button_enabled_state(STATE_SERIES_MODE_BUTTON, s, mode != 0 ? 1 : 0);
    }
    return 0;
}

// Only the mode is checked here; the screen goes to the button state as given, so callers check
// its range first.
int image_controller_class::set_series_mode_widget(int32_t screen, int32_t mode) {
    if (mode != 0 && mode != 1) {
        norva_log_error() << "image_controller_class::set_series_mode_widget: invalid series view mode"
                          << norva_log_eol;
        return -1;
    }
    set_button_state(STATE_SERIES_MODE_BUTTON, screen, mode);
    return 0;
}

namespace {

// The screens whose series mode a change on the screen sets, by study mode:
// the screen alone (mode 0, its button left to the caller), its pair, or
// every screen. False for another study mode.
bool series_mode_screens(int32_t study_mode, int32_t screen, int32_t screens, int32_t& first, int32_t& last) {
    switch (study_mode) {
        case STUDY_MODE_ONE_SCREEN: first = last = screen; return true;
        case STUDY_MODE_TWO_SCREENS:
            // On four screens, screen 1 gives 0 to 1 and screen 3 gives 2 to 3. For screens 0 and
            // 1 the last is 1 whatever the screen count, so callers must also stop at the count.
            first = screen <= 1 ? 0 : 2;
            last = screen <= 1 ? 1 : screens - 1;
            return true;
        case STUDY_MODE_ALL_SCREENS:
            first = 0;
            last = screens - 1;
            return true;
        default: return false;
    }
}

}  // namespace

// Checks the screen, the mode and the study mode in turn, then writes the mode to the whole group
// before the engine hears of it. The closing message is sent on failure as well, with the values
// as asked for.
int image_controller_class::set_series_mode(int32_t screen, int32_t mode) {
    send_words(series_mode_change_start_message, {screen, mode});
    // Capped at CONTROLLER_SCREENS because the count also bounds the index into m_series_mode.
    const int32_t screens = std::min<int32_t>(get_display_station().screen_count(), CONTROLLER_SCREENS);
    int result = 0;
    int32_t first = 0, last = -1;
    if (screen < 0 || screen >= screens) {
        norva_log_error() << k_set_series_mode << ": screen number was out of range" << norva_log_eol;
        result = -1;
    } else if (mode < 0 || mode > 1) {
        norva_log_error() << k_set_series_mode << ": mode number " << mode << " was out of range" << norva_log_eol;
        result = -1;
    } else if (!series_mode_screens(m_study_mode, screen, screens, first, last)) {
        norva_log_error() << k_set_series_mode << ": invalid study mode value" << norva_log_eol;
        result = -1;
    } else {
        // Stops at the first button that fails; screens already passed keep the new series mode,
        // and the engine is then not called.
        for (int32_t s = first; s <= last && s < screens && result == 0; ++s) {
            m_series_mode[s] = mode;
            if (m_study_mode != STUDY_MODE_ONE_SCREEN && set_series_mode_widget(s, mode) != 0) {
                norva_log_error() << k_set_series_mode << ": could not set series mode state" << norva_log_eol;
                result = -1;
            }
        }
        screen_format_engine_base_class* e = result == 0 ? engine(k_set_series_mode) : nullptr;
        // Unlike in set_study_mode, a missing engine counts as a failure. The engine gets the
        // screen that was asked for, not the first of the group.
        if (result == 0 && (!e || e->series_mode_changed(screen) != 0)) {
            norva_log_error() << k_set_series_mode << ": series mode could not be set " << norva_log_eol;
            result = -1;
        }
    }
    send_words(series_mode_changed_message, {screen, mode});
    return result;
}

// Corrects bad input where set_series_mode refuses it, and returns 0 on every path, so problems
// show only in the log. It sends no messages and does not call the engine.
int image_controller_class::automate_series_mode(int32_t screen, int32_t mode) {
    static const char name[] = "image_controller_class::automate_series_mode";
    const int32_t screens = std::min<int32_t>(get_display_station().screen_count(), CONTROLLER_SCREENS);
    if (screen < 0 || screen >= screens) {
        norva_log_error() << name << ": screen number was out of range" << norva_log_eol;
        screen = 0;
    }
    if (mode < 0 || mode > 1) {
        norva_log_error() << name << ": mode number " << mode << " was out of range" << norva_log_eol;
        // Only values other than 0 and 1 get here, so -1 and 5 both become 1.
        mode = mode != 0 ? 1 : 0;
    }
    int32_t first = 0, last = -1;
    if (!series_mode_screens(m_study_mode, screen, screens, first, last)) {
        norva_log_error() << name << ": invalid study mode value" << norva_log_eol;
        return 0;
    }
    for (int32_t s = first; s <= last && s < screens; ++s) {
        m_series_mode[s] = mode;
        if (m_study_mode != STUDY_MODE_ONE_SCREEN && set_series_mode_widget(s, mode) != 0)
            norva_log_error() << name << ": could not set series mode state" << norva_log_eol;
    }
    return 0;
}

int image_controller_class::automate_set_scope(int32_t scope) {
    if (set_global_scope(scope) != 0) {
        norva_log_error() << "image_controller_class::automate_set_scope: could not set global scope"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Three keys hold a value per screen and are written screen by screen; any other key has one value
// for the station. Going through set_screen_state means each screen also sends its virtual screen
// message.
int image_controller_class::set_state_for_all_screens(int32_t key, int32_t value) {
    if (key == STATE_VIRTUAL_SCREEN || key == STATE_MARKUP_SHOWN || key == STATE_DEMOGRAPHICS_SHOWN) {
        for (int32_t s = 0; s < get_display_station().screen_count(); ++s) set_screen_state(key, value, s);
    } else {
        set_state(key, value);
    }
    return 0;
}

int image_controller_class::set_screen_state(int32_t key, int32_t value, int32_t screen) {
    // The order of arguments differs: value then screen in this method, screen then value in
    // set_state. All are int32_t, so a swap would compile without complaint.
    set_state(key, screen, value);
    if (key == STATE_VIRTUAL_SCREEN) send_words(virtual_screen_toggle_message, {screen, value});
    return 0;
}

// Records the format for the whole group of the screen and, only when redisplay is 1, has the
// engine show it between a start and an end message. With any other redisplay value the caller
// must see to the display.
int image_controller_class::change_view_format(int32_t format, int32_t screen, int32_t redisplay, int32_t automatic) {
    static const char name[] = "image_controller_class::change_view_format";
    norva_string_class format_name;
    screen_format_class* table = station_screen_formats();
    // The name is fetched only to prove that the format exists; an unknown format is refused
    // before anything is changed or announced.
    if (!table || table->get_format_name(format, format_name) != 0) {
        norva_log_error() << name << ": unknown screen format " << format << norva_log_eol;
        return -1;
    }
    int32_t base = 0, end = 0;
    if (screen_group(name, screen, base, end) != 0) return -1;
    // The range excludes end. Every screen of the group is written before the engine call, so the
    // group cannot be shown with mixed formats.
    for (int32_t s = base; s < end; ++s) m_current_screen_format[s] = format;
    if (redisplay != 1) return 0;
    send_words(format_change_start_message, {screen, automatic});
    screen_format_engine_base_class* e = engine(name);
    const int result = e && e->screen_format_changed(screen) == 0 ? 0 : -1;
    if (result != 0) norva_log_error() << name << ": could not show screen format " << format << norva_log_eol;
    // Sent whatever the engine answered, so a listener that began something at the start message
    // can finish it. A format the engine could not show stays recorded.
    send_words(format_change_end_message, {screen});
    return result;
}
