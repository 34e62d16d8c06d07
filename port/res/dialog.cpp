// The dialog template parser.
#include "port/res/dialog.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <set>

namespace port {
namespace res {
namespace {

using win::DWORD;

// One word of a style list and the bits it sets. A table of these ends with a null word, which is
// where words_to_bits stops.
struct style_word {
    const char* word;
    DWORD bits;
};

// The styles shared by dialogs and controls. They sit in the upper 16 bits, while the dialog and
// class tables below stay in the lower 16, so the two groups cannot collide. "caption" is "border"
// and "dlgframe" together. "group" and "minimizebox" are the same bit, as are "tabstop" and
// "maximizebox": which one is meant depends on whether the window is a control or a frame.
const style_word k_window_styles[] = {
    {"popup", 0x80000000u},      {"child", 0x40000000u},       {"visible", 0x10000000u},
    {"disabled", 0x08000000u},   {"clipsiblings", 0x04000000u}, {"clipchildren", 0x02000000u},
    {"caption", 0x00C00000u},    {"border", 0x00800000u},      {"dlgframe", 0x00400000u},
    {"vscroll", 0x00200000u},    {"hscroll", 0x00100000u},     {"sysmenu", 0x00080000u},
    {"thickframe", 0x00040000u}, {"group", 0x00020000u},       {"tabstop", 0x00010000u},
    {"minimizebox", 0x00020000u}, {"maximizebox", 0x00010000u}, {nullptr, 0}};

// Words for the dialog line only; parse_dialog_line tries them before the window styles.
const style_word k_dialog_styles[] = {
    {"absalign", 0x1},   {"sysmodal", 0x2},     {"3dlook", 0x4},        {"fixedsys", 0x8},
    {"nofailcreate", 0x10}, {"setfont", 0x40},  {"modalframe", 0x80},   {"setforeground", 0x200},
    {"control", 0x400},  {"center", 0x800},     {"centermouse", 0x1000}, {"contexthelp", 0x2000},
    {nullptr, 0}};

// The words from "left" to "etchedframe" are values of one type field, not separate flags, so a
// list should name one of them: "center,right" gives 0x1 | 0x2 = 0x3, which is "icon". From
// "noprefix" on they are flags and combine freely.
const style_word k_static_styles[] = {
    {"left", 0x0},        {"center", 0x1},     {"right", 0x2},        {"icon", 0x3},
    {"blackrect", 0x4},   {"grayrect", 0x5},   {"whiterect", 0x6},    {"blackframe", 0x7},
    {"grayframe", 0x8},   {"whiteframe", 0x9}, {"simple", 0xB},       {"leftnowordwrap", 0xC},
    {"ownerdraw", 0xD},   {"bitmap", 0xE},     {"etchedhorz", 0x10},  {"etchedvert", 0x11},
    {"etchedframe", 0x12}, {"noprefix", 0x80}, {"notify", 0x100},     {"centerimage", 0x200},
    {"sunken", 0x1000},   {nullptr, 0}};

// The kinds up to "ownerdraw" are values of one field and the rest are flags. "center" is "left"
// and "right" together (0x300), and "vcenter" is "top" and "bottom" (0xC00). "right" is 0x200 here
// but 0x2 for a static or an edit, which is why each class has a table of its own.
const style_word k_button_styles[] = {
    {"pushbutton", 0x0},  {"defpushbutton", 0x1}, {"checkbox", 0x2},  {"autocheckbox", 0x3},
    {"radiobutton", 0x4}, {"3state", 0x5},        {"auto3state", 0x6}, {"groupbox", 0x7},
    {"autoradiobutton", 0x9}, {"ownerdraw", 0xB}, {"lefttext", 0x20}, {"icon", 0x40},
    {"bitmap", 0x80},     {"left", 0x100},        {"right", 0x200},   {"center", 0x300},
    {"top", 0x400},       {"bottom", 0x800},      {"vcenter", 0xC00}, {"pushlike", 0x1000},
    {"multiline", 0x2000}, {"notify", 0x4000},    {"flat", 0x8000},   {nullptr, 0}};

// "left" adds no bits; it lets a template state the default alignment.
const style_word k_edit_styles[] = {
    {"left", 0x0},          {"center", 0x1},      {"right", 0x2},       {"multiline", 0x4},
    {"uppercase", 0x8},     {"lowercase", 0x10},  {"password", 0x20},   {"autovscroll", 0x40},
    {"autohscroll", 0x80},  {"nohidesel", 0x100}, {"readonly", 0x800},  {"wantreturn", 0x1000},
    {"number", 0x2000},     {nullptr, 0}};

// Each word is a single bit, so any of them can be listed together.
const style_word k_listbox_styles[] = {
    {"notify", 0x1},           {"sort", 0x2},               {"noredraw", 0x4},
    {"multiplesel", 0x8},      {"ownerdrawfixed", 0x10},    {"ownerdrawvariable", 0x20},
    {"hasstrings", 0x40},      {"usetabstops", 0x80},       {"nointegralheight", 0x100},
    {"multicolumn", 0x200},    {"wantkeyboardinput", 0x400}, {"extendedsel", 0x800},
    {"disablenoscroll", 0x1000}, {"nodata", 0x2000},        {"nosel", 0x4000},
    {nullptr, 0}};

// The first three words are values of one field: "dropdownlist" (0x3) has the bits of "simple" and
// "dropdown" combined.
const style_word k_combobox_styles[] = {
    {"simple", 0x1},          {"dropdown", 0x2},          {"dropdownlist", 0x3},
    {"ownerdrawfixed", 0x10}, {"ownerdrawvariable", 0x20}, {"autohscroll", 0x40},
    {"oemconvert", 0x80},     {"sort", 0x100},            {"hasstrings", 0x200},
    {"nointegralheight", 0x400}, {"disablenoscroll", 0x800}, {"uppercase", 0x2000},
    {"lowercase", 0x4000},    {nullptr, 0}};

const style_word k_scrollbar_styles[] = {{"horz", 0x0}, {"vert", 0x1}, {nullptr, 0}};

// "icon", "report", "smallicon" and "list" are the four values 0 to 3 of the view field; the words
// after them are flags.
const style_word k_listview_styles[] = {
    {"icon", 0x0},            {"report", 0x1},          {"smallicon", 0x2},     {"list", 0x3},
    {"singlesel", 0x4},       {"showselalways", 0x8},   {"sortascending", 0x10}, {"sortdescending", 0x20},
    {"sharedimagelists", 0x40}, {"nolabelwrap", 0x80},  {"autoarrange", 0x100}, {"editlabels", 0x200},
    {"ownerdata", 0x1000},    {"noscroll", 0x2000},     {"nocolumnheader", 0x4000}, {"nosortheader", 0x8000},
    {nullptr, 0}};

// Several words share bits because the side of the ticks depends on the direction: "top" and
// "left" are both 0x4, and "bottom" and "right" are both the default 0.
const style_word k_trackbar_styles[] = {
    {"autoticks", 0x1}, {"vert", 0x2},  {"horz", 0x0},   {"top", 0x4},   {"bottom", 0x0},
    {"left", 0x4},      {"right", 0x0}, {"both", 0x8},   {"noticks", 0x10}, {"enableselrange", 0x20},
    {"fixedlength", 0x40}, {"nothumb", 0x80}, {"tooltips", 0x100}, {nullptr, 0}};

const style_word k_progress_styles[] = {{"smooth", 0x1}, {"vertical", 0x4}, {nullptr, 0}};

const style_word k_updown_styles[] = {
    {"wrap", 0x1},      {"setbuddyint", 0x2}, {"alignright", 0x4}, {"alignleft", 0x8},
    {"autobuddy", 0x10}, {"arrowkeys", 0x20}, {"horz", 0x40},      {"nothousands", 0x80},
    {nullptr, 0}};

const style_word k_treeview_styles[] = {
    {"hasbuttons", 0x1},  {"haslines", 0x2},    {"linesatroot", 0x4}, {"editlabels", 0x8},
    {"disabledragdrop", 0x10}, {"showselalways", 0x20}, {"checkboxes", 0x100}, {"trackselect", 0x200},
    {"fullrowselect", 0x1000}, {nullptr, 0}};

// For a class without a table, such as "activex": the end mark comes first, so only window styles
// and numbers are accepted for it.
const style_word k_no_styles[] = {{nullptr, 0}};

// These bits go into exstyle, a DWORD of its own, so they may overlap the values in the style
// tables. Dialogs and controls use the same table.
const style_word k_ex_styles[] = {
    {"dlgmodalframe", 0x1},   {"noparentnotify", 0x4}, {"topmost", 0x8},       {"acceptfiles", 0x10},
    {"transparent", 0x20},    {"toolwindow", 0x80},    {"windowedge", 0x100},  {"clientedge", 0x200},
    {"contexthelp", 0x400},   {"right", 0x1000},       {"rtlreading", 0x2000}, {"leftscrollbar", 0x4000},
    {"controlparent", 0x10000}, {"staticedge", 0x20000}, {"appwindow", 0x40000}, {nullptr, 0}};

// Ties a window class to its own style words. The table ends with a null name.
struct class_styles {
    const char* name;
    const style_word* words;
};

const class_styles k_classes[] = {
    {"static", k_static_styles},          {"button", k_button_styles},
    {"edit", k_edit_styles},              {"listbox", k_listbox_styles},
    {"combobox", k_combobox_styles},      {"scrollbar", k_scrollbar_styles},
    {"SysListView32", k_listview_styles}, {"msctls_trackbar32", k_trackbar_styles},
    {"msctls_progress32", k_progress_styles}, {"msctls_updown32", k_updown_styles},
    {"SysTreeView32", k_treeview_styles}, {nullptr, nullptr}};

// Compares without regard to case, as window class names are on the platform. An unknown class is
// no error here: it gets the empty table, so the result is never null.
const style_word* styles_of_class(const std::string& name) {
    for (const class_styles* c = k_classes; c->name; ++c)
        if (strcasecmp(c->name, name.c_str()) == 0) return c->words;
    return k_no_styles;
}

// Reads a whole text as one number within low..high and leaves *out alone on failure. Base 0 takes
// decimal, 0x hexadecimal and a leading 0 as octal: "0x10" is 16 and "010" is 8.
bool parse_number(std::string_view s, long long low, long long high, long long* out) {
    if (s.empty() || s.size() > 20) return false;
    std::string text(s);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    // strtoll reports overflow through errno, hence its reset above. The end test refuses trailing
    // text such as "12px".
    if (errno != 0 || end != text.c_str() + text.size() || v < low || v > high) return false;
    // strtoll itself would skip leading spaces and take a plus sign; the first character must be a
    // minus or a digit.
    if (!(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
    *out = v;
    return true;
}

// Turns a comma-separated list into one DWORD by OR-ing the bits of each word. For a button,
// "autocheckbox,tabstop" is 0x3 from own and 0x10000 from common, together 0x10003. *out is
// written only when the whole list is good. common may be null.
bool words_to_bits(std::string_view value, const style_word* own, const style_word* common, DWORD* out,
                   std::string* why) {
    DWORD bits = 0;
    size_t start = 0;
    // <= rather than <, so that an empty list, or the empty word after a trailing comma, is still
    // looked at and refused as unknown. After the last word start is size + 1, which ends the
    // loop.
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        std::string word(value.substr(start, comma - start));
        long long number = 0;
        bool found = false;
        const style_word* tables[] = {own, common};
        // own comes first and a hit stops the search in both tables, so a class word would win
        // over a window style of the same name.
        for (const style_word* table : tables) {
            for (const style_word* t = table; t && t->word && !found; ++t) {
                if (strcasecmp(t->word, word.c_str()) == 0) {
                    bits |= t->bits;
                    found = true;
                }
            }
        }
        // Numbers are tried after the words, so "3state" and "3dlook" are found as words although
        // they begin with a digit. The upper bound keeps the cast to DWORD exact, and a negative
        // number is refused.
        if (!found && parse_number(word, 0, 0xFFFFFFFFll, &number)) {
            bits |= static_cast<DWORD>(number);
            found = true;
        }
        if (!found) {
            *why = "unknown style \"" + word + "\"";
            return false;
        }
        start = comma + 1;
    }
    *out = bits;
    return true;
}

// The tokens of one line: plain words, quoted texts (unescaped), {clsid}s,
// and key=value pairs whose value may hold quoted parts.
struct token {
    enum kind_t { word, quoted, braced, pair } kind = word;
    std::string text;   // word, quoted text, braced text, the key of a pair
    std::string value;  // a pair's raw value (quotes kept)
};

// Reads a quoted text starting at s[i] == '"'; i ends after the closing quote.
bool read_quoted(std::string_view s, size_t* i, std::string* out, std::string* why) {
    // *i moves only on success; on failure it still points at the opening quote.
    size_t at = *i + 1;
    out->clear();
    while (at < s.size()) {
        char c = s[at];
        if (c == '"') {
            *i = at + 1;
            return true;
        }
        if (c == '\\') {
            // Refusing other escapes means that a lone backslash, as in a path, must be written
            // twice.
            if (at + 1 >= s.size() || (s[at + 1] != '"' && s[at + 1] != '\\')) {
                *why = "only \\\" and \\\\ are escapes";
                return false;
            }
            out->push_back(s[at + 1]);
            at += 2;
            continue;
        }
        out->push_back(c);
        ++at;
    }
    *why = "a quoted text does not end";
    return false;
}

// Splits one line into tokens and appends them to *out. Spaces, tabs and carriage returns separate
// tokens, so lines ending in CR LF work, and a blank line gives no tokens. There is no comment
// syntax.
bool tokenize(std::string_view s, std::vector<token>* out, std::string* why) {
    size_t i = 0;
    while (true) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
        if (i >= s.size()) return true;
        token t;
        if (s[i] == '"') {
            t.kind = token::quoted;
            if (!read_quoted(s, &i, &t.text, why)) return false;
        } else if (s[i] == '{') {
            size_t close = s.find('}', i);
            if (close == std::string_view::npos) {
                *why = "a {clsid} does not end";
                return false;
            }
            t.kind = token::braced;
            // The braces stay in the text, which is the form dialog_control::clsid holds.
            t.text = std::string(s.substr(i, close + 1 - i));
            i = close + 1;
        } else {
            size_t start = i;
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '=' && s[i] != '"') ++i;
            t.text = std::string(s.substr(start, i - start));
            if (i < s.size() && s[i] == '=') {
                t.kind = token::pair;
                ++i;
                size_t vstart = i;
                // The quoted part is read only to find where it ends, since it may contain spaces:
                // font="MS Sans Serif",8 stays one pair. The raw value keeps its quotes and
                // escapes, and quoted_value unescapes it later.
                std::string ignored;
                while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') {
                    if (s[i] == '"') {
                        if (!read_quoted(s, &i, &ignored, why)) return false;
                    } else {
                        ++i;
                    }
                }
                t.value = std::string(s.substr(vstart, i - vstart));
            } else if (i < s.size() && s[i] == '"') {
                *why = "a quote inside a word";
                return false;
            }
        }
        // Catches tokens run together, such as "OK"10 or {...}5, which would otherwise split
        // without a sign of it.
        if (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') {
            *why = "no space after a token";
            return false;
        }
        out->push_back(std::move(t));
    }
}

// Splits a pair's raw value into its unescaped leading text and whatever follows the closing
// quote. "Tahoma",8 gives Tahoma and the rest ,8; the caller decides whether a rest is allowed.
bool quoted_value(std::string_view v, std::string* out, std::string* rest, std::string* why) {
    if (v.empty() || v[0] != '"') {
        *why = "a quoted text is expected";
        return false;
    }
    size_t i = 0;
    if (!read_quoted(v, &i, out, why)) return false;
    *rest = std::string(v.substr(i));
    return true;
}

// Reads the token at i as a number. A line that is too short fails with the same message as a bad
// number, so callers need no length check of their own. A quoted "12" is refused. low and high
// must fit an int for the cast below to keep the value.
bool int_token(const std::vector<token>& t, size_t i, long long low, long long high, int* out, const char* what,
               std::string* why) {
    long long v = 0;
    if (i >= t.size() || t[i].kind != token::word || !parse_number(t[i].text, low, high, &v)) {
        *why = std::string(what) + " is not a number within " + std::to_string(low) + ".." + std::to_string(high);
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

// t[0] is already known to be "dialog". The three numbers have fixed places, and the settings
// after them come in any order. Fields of *d may be set before a later failure; dialog_parse then
// drops the whole form.
bool parse_dialog_line(const std::vector<token>& t, dialog_form* d, std::string* why) {
    if (!int_token(t, 1, 0, 65535, &d->id, "the dialog id", why) ||
        !int_token(t, 2, 1, 32767, &d->w, "the width", why) || !int_token(t, 3, 1, 32767, &d->h, "the height", why))
        return false;
    std::set<std::string> seen;
    for (size_t i = 4; i < t.size(); ++i) {
        // The insert runs only for a pair, so a stray word is reported as unexpected. A repeated
        // setting is refused instead of the last one winning.
        if (t[i].kind != token::pair || !seen.insert(t[i].text).second) {
            *why = t[i].kind == token::pair ? "\"" + t[i].text + "\" given twice" : "unexpected \"" + t[i].text + "\"";
            return false;
        }
        const std::string& key = t[i].text;
        const std::string& value = t[i].value;
        std::string rest;
        if (key == "style") {
            if (!words_to_bits(value, k_dialog_styles, k_window_styles, &d->style, why)) return false;
        } else if (key == "exstyle") {
            if (!words_to_bits(value, k_ex_styles, nullptr, &d->exstyle, why)) return false;
        } else if (key == "font") {
            long long size = 0;
            if (!quoted_value(value, &d->font_face, &rest, why)) return false;
            // rest holds the comma and the size, so two characters are the least: for ,9 the
            // number is read from "9".
            if (rest.size() < 2 || rest[0] != ',' || !parse_number(std::string_view(rest).substr(1), 1, 144, &size)) {
                *why = "font=\"<face>\",<size 1..144> is expected";
                return false;
            }
            d->font_size = static_cast<int>(size);
        } else if (key == "caption") {
            if (!quoted_value(value, &d->caption, &rest, why)) return false;
            if (!rest.empty()) {
                *why = "text after the caption";
                return false;
            }
        } else {
            *why = "unknown setting \"" + key + "\"";
            return false;
        }
    }
    return true;
}

// Layout by position: id, class, text or clsid, x, y, w, h, then the settings from token 8 on. As
// with the dialog line, a failure may leave *c half filled, and the caller discards it.
bool parse_control_line(const std::vector<token>& t, dialog_control* c, std::string* why) {
    // -1 is IDC_STATIC, the one negative id allowed.
    if (!int_token(t, 1, -1, 65535, &c->id, "the control id", why)) return false;
    if (t.size() < 3 || t[2].kind != token::word || t[2].text.empty()) {
        *why = "the control's class is missing";
        return false;
    }
    c->class_name = t[2].text;
    if (t.size() < 4 || (t[3].kind != token::quoted && t[3].kind != token::braced)) {
        *why = "a quoted text or a {clsid} is expected after the class";
        return false;
    }
    // The kind of the token decides, not the class name: a text that merely looks like a clsid
    // stays a text when it is quoted.
    if (t[3].kind == token::quoted)
        c->text = t[3].text;
    else
        c->clsid = t[3].text;
    // Positions may be negative and sizes may be 0, unlike the dialog's own size, which starts at
    // 1.
    if (!int_token(t, 4, -32768, 32767, &c->x, "x", why) || !int_token(t, 5, -32768, 32767, &c->y, "y", why) ||
        !int_token(t, 6, 0, 32767, &c->w, "the width", why) || !int_token(t, 7, 0, 32767, &c->h, "the height", why))
        return false;
    // The class must be known before the style words are read, since the same word has different
    // bits in different classes.
    const style_word* own = styles_of_class(c->class_name);
    std::set<std::string> seen;
    for (size_t i = 8; i < t.size(); ++i) {
        if (t[i].kind != token::pair || !seen.insert(t[i].text).second) {
            *why = t[i].kind == token::pair ? "\"" + t[i].text + "\" given twice" : "unexpected \"" + t[i].text + "\"";
            return false;
        }
        if (t[i].text == "style") {
            if (!words_to_bits(t[i].value, own, k_window_styles, &c->style, why)) return false;
        } else if (t[i].text == "exstyle") {
            if (!words_to_bits(t[i].value, k_ex_styles, nullptr, &c->exstyle, why)) return false;
        } else {
            *why = "unknown setting \"" + t[i].text + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace

// Goes line by line: tokenize splits a line, its first word picks parse_dialog_line or
// parse_control_line, and the results gather in a local form. *out is replaced only after the last
// line has passed, so a failure leaves it untouched. The first error stops the parse, with *line
// already set to that line.
bool dialog_parse(std::string_view text, dialog_form* out, int* line, std::string* why) {
    dialog_form d;
    std::set<int> ids;
    bool have_dialog = false;
    int number = 0;
    size_t start = 0;
    // A last line without a newline is still read, and a final newline does not start another
    // line.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view s = text.substr(start, end - start);
        start = end + 1;
        ++number;
        *line = number;
        std::vector<token> t;
        if (!tokenize(s, &t, why)) return false;
        // Blank lines are skipped but counted, so the reported line matches the text.
        if (t.empty()) continue;
        if (t[0].kind == token::word && t[0].text == "dialog") {
            if (have_dialog) {
                *why = "a second dialog line";
                return false;
            }
            if (!parse_dialog_line(t, &d, why)) return false;
            have_dialog = true;
        } else if (t[0].kind == token::word && t[0].text == "control") {
            if (!have_dialog) {
                *why = "a control before the dialog line";
                return false;
            }
            dialog_control c;
            if (!parse_control_line(t, &c, why)) return false;
            // IDC_STATIC is tested first, so it never enters the set and can repeat.
            if (c.id != IDC_STATIC && !ids.insert(c.id).second) {
                *why = "control id " + std::to_string(c.id) + " is used twice";
                return false;
            }
            d.controls.push_back(std::move(c));
        } else {
            *why = "a line starts with \"dialog\" or \"control\"";
            return false;
        }
    }
    if (!have_dialog) {
        *line = number;
        *why = "no dialog line";
        return false;
    }
    *out = std::move(d);
    return true;
}

}  // namespace res
}  // namespace port
