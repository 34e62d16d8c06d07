/*
 * Finds interface texts by number and writes DICOM dates and times for display. For texts,
 * set_language only records which library to use; load_string opens it at the first lookup, keeps
 * the handle, and falls back to English and then to the site's database. For dates and times, the
 * input is checked digit by digit before anything is formatted, and the caller's buffer is emptied
 * first so that a failure leaves an empty string. The table and the date pattern source are shared
 * by the whole program, and nothing here locks them.
 */
#include "shell/seam/string_table.h"

#include <cctype>
#include <cstring>

#include "base/norva_log.h"
#include "port/ui/screens.h"
#include "shell/seam/display_station.h"

using namespace port::win;

namespace {

// The name becomes part of a library name, so dots, slashes and hyphens must stay out: French
// passes, pt-BR does not. The cast is needed because isalpha is undefined for negative char
// values.
bool valid_language(const char* language) {
    if (!language) return false;
    const size_t n = std::strlen(language);
    if (n == 0 || n > LANGUAGE_NAME_MAX) return false;
    for (size_t i = 0; i < n; ++i)
        if (!std::isalpha(static_cast<unsigned char>(language[i]))) return false;
    return true;
}

}  // namespace

// chosen_ has no name yet, so load_string goes straight to English until set_language is called.
string_table_class::string_table_class() : language_("English") { english_.name = "qm58_english"; }

string_table_class::~string_table_class() {
    close(chosen_);
    close(english_);
}

// The function pointer leads into the unloaded module and has to be cleared with it. The name
// stays, and with tried reset the next lookup loads the library again.
void string_table_class::close(library& lib) {
    if (lib.module) FreeLibrary(lib.module);
    lib.module = HMODULE();
    lib.load = nullptr;
    lib.tried = false;
}

int string_table_class::set_language(const char* language) {
    static const char name[] = "string_table_class::set_language";
    if (!valid_language(language)) {
        norva_log_error() << name << ": refused language name \"" << (language ? language : "") << "\"" << norva_log_eol;
        return -1;
    }
    // Kept as the caller spelled it, for the database lookup; only the library name is lowered, so
    // German gives qm58_german.
    language_ = language;
    // Closed before the name changes, since the open handle belongs to the old language.
    close(chosen_);
    chosen_.name = "qm58_";
    for (const char* p = language; *p; ++p) chosen_.name += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return 0;
}

int string_table_class::from_library(library& lib, uint32_t id, norva_string_class& out) {
    static const char name[] = "string_table_class::load_string";
    if (!lib.tried) {
        // Set before the attempt, so a missing library is tried and logged once and not for each
        // text asked for.
        lib.tried = true;
        // A bare name: the module rule looks only in the program's folder.
        lib.module = LoadLibrary(lib.name.text());
        if (lib.module) lib.load = reinterpret_cast<lr_load_string_function>(GetProcAddress(lib.module, "LRLoadString"));
        if (!lib.load)
            norva_log_error() << name << ": could not load language library " << lib.name << norva_log_eol;
    }
    if (!lib.load) return -1;
    // 512 bytes: the export is told 511 and may write one more for the terminator, which just
    // fills the buffer.
    char buffer[STRING_TEXT_MAX + 2];
    // The export writes max + 1 bytes.
    if (lib.load(static_cast<int>(id), buffer, static_cast<int>(sizeof buffer) - 1) != 1) return -1;
    buffer[sizeof buffer - 1] = '\0';
    out = buffer;
    return 0;
}

int string_table_class::load_string(uint32_t id, norva_string_class& out) {
    static const char name[] = "string_table_class::load_string";
    // When the chosen language is English, both names are equal and this step is skipped, so the
    // same library is not opened and asked twice.
    if (chosen_.name.length() && chosen_.name != english_.name && from_library(chosen_, id, out) == 0) return 0;
    if (from_library(english_, id, out) == 0) return 0;
    char buffer[STRING_TEXT_MAX + 2] = "";
    if (get_shell_site_services().get_message_translation(get_display_station().database(), language_.text(),
                                                          static_cast<int32_t>(id), buffer,
                                                          static_cast<int32_t>(sizeof buffer)) == 0) {
        buffer[sizeof buffer - 1] = '\0';
        out = buffer;
        return 0;
    }
    norva_log_debug() << name << ": no text for string " << static_cast<int32_t>(id) << norva_log_eol;
    return -1;
}

bool string_table_class::replace_text(norva_string_class& text, const char* placeholder, const char* value) {
    // An empty placeholder would match at every position, and the loop below would not end.
    if (!placeholder || !*placeholder) return false;
    const std::string from = placeholder;
    const std::string to = value ? value : "";
    std::string s = text.text();
    bool replaced = false;
    // The search goes on behind the inserted value, so a value that contains the placeholder is
    // not expanded again: replacing <%1> with <%1>x stops after one round.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
        replaced = true;
    }
    if (replaced) text = s.c_str();
    return replaced;
}

bool string_table_class::replace_text(norva_string_class& text, int number, const char* value) {
    // The closing bracket is part of the match, so number 1 does not touch <%10>.
    const std::string placeholder = "<%" + std::to_string(number) + ">";
    return replace_text(text, placeholder.c_str(), value);
}

string_table_class& get_string_table() {
    // Never freed, so texts can still be loaded while other static objects are being destroyed.
    static string_table_class* table = new string_table_class;
    return *table;
}

// --- dates and times --------------------------------------------------------------------------

namespace {

std::string platform_date_pattern() {
    char pattern[64] = "";
    // A pattern too long for the buffer also makes the call fail and gives the fallback.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, pattern, sizeof pattern) <= 0) return "dd/MM/yyyy";
    return pattern;
}

date_pattern_source g_pattern = platform_date_pattern;

bool digits(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The text must have passed digits first; the callers here take at most four digits, so the sum
// cannot overflow.
int number(const char* text, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (text[i] - '0');
    return v;
}

int put(const char* name, const std::string& text, char* buffer, int32_t size) {
    // The terminator needs room too: 14:05:09 has 8 characters and takes a size of at least 9. A
    // text that does not fit is dropped whole, not cut.
    if (static_cast<int32_t>(text.size()) >= size) {
        norva_log_error() << name << ": buffer of " << size << " bytes too small" << norva_log_eol;
        buffer[0] = '\0';
        return -1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

}  // namespace

// Empties the caller's buffer: false (logged) when there is none.
static bool empty_buffer(const char* name, char* buffer, int32_t size) {
    if (!buffer || size <= 0) {
        norva_log_error() << name << ": no buffer" << norva_log_eol;
        return false;
    }
    buffer[0] = '\0';
    return true;
}

void set_date_pattern_source(date_pattern_source source) { g_pattern = source ? source : platform_date_pattern; }

int convert_to_current_local_date_format(const char* dicom_date, char* buffer, int32_t size) {
    static const char name[] = "convert_to_current_local_date_format";
    if (!empty_buffer(name, buffer, size)) return -1;
    // February has 29 here; the leap-year test below rejects the 29th in other years.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The length is tested before the digits, so no read goes past the end. A text that fails
    // leaves year, month and day at 0.
    const bool shaped = dicom_date && std::strlen(dicom_date) == 8 && digits(dicom_date, 8);
    const int y = shaped ? number(dicom_date, 4) : 0, m = shaped ? number(dicom_date + 4, 2) : 0,
              d = shaped ? number(dicom_date + 6, 2) : 0;
    // 20000229 passes because 2000 divides by 400; 19000229 is refused, as 1900 divides by 100 but
    // not by 400.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (!shaped || y == 0 || m < 1 || m > 12 || d < 1 || d > days[m - 1] || (m == 2 && d == 29 && !leap)) {
        norva_log_error() << name << ": not a date \"" << (dicom_date ? dicom_date : "") << "\"" << norva_log_eol;
        return -1;
    }
    const std::string pattern = g_pattern();
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        // Takes each run of one repeated character as a unit. For 20240305, dd/MM/yyyy gives
        // 05/03/2024 and d/M/yy gives 5/3/24. Three or more d or M still give two digits, not a
        // name.
        size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == pattern[i]) ++run;
        const char c = pattern[i];
        if (c == 'd')
            out += run >= 2 ? two(d) : std::to_string(d);
        else if (c == 'M')
            out += run >= 2 ? two(m) : std::to_string(m);
        else if (c == 'y')
            out += run >= 3 ? std::to_string(y) : two(y % 100);
        else
            out.append(run, c);
        i += run;
    }
    return put(name, out, buffer, size);
}

int convert_to_current_local_time_format(const char* dicom_time, char* buffer, int32_t size) {
    static const char name[] = "convert_to_current_local_time_format";
    if (!empty_buffer(name, buffer, size)) return -1;
    const size_t n = dicom_time ? std::strlen(dicom_time) : 0;
    // After six digits the text must end or go on with a point, and what follows the point is not
    // examined: 140509.123 gives 14:05:09, while 1405 is refused.
    const bool shaped = n >= 6 && digits(dicom_time, 6) && (n == 6 || dicom_time[6] == '.');
    const int h = shaped ? number(dicom_time, 2) : 0, m = shaped ? number(dicom_time + 2, 2) : 0,
              s = shaped ? number(dicom_time + 4, 2) : 0;
    // Second 60 is let through, as a leap second has that number.
    if (!shaped || h > 23 || m > 59 || s > 60) {
        norva_log_error() << name << ": not a time \"" << (dicom_time ? dicom_time : "") << "\"" << norva_log_eol;
        return -1;
    }
    return put(name, two(h) + ":" + two(m) + ":" + two(s), buffer, size);
}
