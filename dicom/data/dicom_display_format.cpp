/*
 * Turns DICOM person names, dates and times into text for display. Names are rewritten in the
 * caller's buffer, with carets becoming commas or a space, and then copied out; dates and times
 * are parsed digit by digit into a zeroed tm record, which strftime prints with the caller's
 * pattern. The date and time paths clear the output first and share two helpers, one reading a
 * digit pair and one running strftime. Each conversion returns 0 on success and -1 after logging a
 * refusal.
 */
#include "dicom/data/dicom_display_format.h"

#include <cctype>
#include <cstring>
#include <ctime>

#include "base/norva_log.h"

namespace {

// The second character is looked at only when the first is a digit, so a text ending at s[0] is
// not read past its NUL. The value is set only on success: "07" gives 7, "7" fails on the NUL.
bool two_digits(const char* s, int* value) {
    if (!std::isdigit(static_cast<unsigned char>(s[0])) || !std::isdigit(static_cast<unsigned char>(s[1]))) return false;
    *value = (s[0] - '0') * 10 + (s[1] - '0');
    return true;
}

// strftime returns 0 when the text with its NUL does not fit the 64 bytes, and also when the
// pattern yields nothing, so a null, empty or overlong pattern ends as -1 with out untouched.
int format_record(const struct tm& t, const char* pattern, norva_string_class& out) {
    char buf[64];
    size_t n = pattern ? std::strftime(buf, sizeof buf, pattern, &t) : 0;
    if (n == 0) return -1;
    out = buf;
    return 0;
}

}  // namespace

int convert_dicom_name_to_format(char* name, norva_string_class& out, int type, int upper, int normalise) {
    if (!name) {
        norva_log_error() << "convert_dicom_name_to_format: " << "NULL name passed." << norva_log_eol;
        return -1;
    }
    if (type != 1 && type != 2) {
        norva_log_error() << "convert_dicom_name_to_format: " << "Unknown format type. " << norva_log_eol;
        return -1;
    }
    int carets = 0;
    char* w = name;
    // Reader and writer share one buffer: each caret read yields at most one written character, so
    // w cannot overtake r.
    for (const char* r = name; *r;) {
        if (*r != '^') {
            *w++ = *r++;
            continue;
        }
        ++carets;
        *w++ = (carets == 2 && type == 2) ? ' ' : ',';
        for (++r; *r == '^'; ++r) {
            // Further carets of a run write nothing, except the name's third, which adds a comma:
            // "Doe^^M" gives "Doe,M" and "Doe^^^Dr" gives "Doe,,Dr".
            if (++carets == 3) *w++ = ',';
        }
    }
    *w = 0;
    if (normalise && upper)
        norva_str_normalize_upper(name);
    else if (normalise)
        norva_str_normalize(name);
    else if (upper)
        norva_str_upper(name);
    out = name;
    return 0;
}

int convert_dicom_name_to_format(char* name, norva_string_class& out, int type, int upper) {
    return convert_dicom_name_to_format(name, out, type, upper, 1);
}

int convert_dicom_date_to_format(const char* date, norva_string_class& out, const char* pattern) {
    out = "";
    if (!date) {
        norva_log_error() << "convert_dicom_date_to_format: " << "NULL date passed." << norva_log_eol;
        return -1;
    }
    if (std::strlen(date) < 8) {
        norva_log_debug() << "convert_dicom_date_to_format: " << "Incomplete date passed." << norva_log_eol;
        return -1;
    }
    struct tm t;
    std::memset(&t, 0, sizeof t);
    int year = 0;
    for (int i = 0; i < 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(date[i]))) {
            year = -1;
            break;
        }
        year = year * 10 + (date[i] - '0');
    }
    // tm_year counts from 1900, so earlier years are refused here, together with the -1 that marks
    // a non-digit.
    if (year < 1900) {
        norva_log_debug() << "convert_dicom_date_to_format: " << "Incorrect year specified in DICOM date."
                          << norva_log_eol;
        return -1;
    }
    t.tm_year = year - 1900;
    int month = 0, day = 0;
    if (!two_digits(date + 4, &month) || month < 1 || month > 12) {
        norva_log_error() << "convert_dicom_date_to_format: " << "Incorrect month specified in DICOM date."
                          << norva_log_eol;
        return -1;
    }
    t.tm_mon = month - 1;
    if (!two_digits(date + 6, &day) || day < 1 || day > 31) {
        norva_log_error() << "convert_dicom_date_to_format: " << "Incorrect day specified in DICOM date."
                          << norva_log_eol;
        return -1;
    }
    t.tm_mday = day;
    if (format_record(t, pattern, out) != 0) {
        norva_log_error() << "convert_dicom_date_to_format: " << "Error calculating date." << norva_log_eol;
        return -1;
    }
    return 0;
}

int convert_dicom_time_to_format(const char* time, norva_string_class& out, const char* pattern) {
    out = "";
    if (!time) {
        norva_log_error() << "convert_dicom_time_to_format: " << "NULL time passed." << norva_log_eol;
        return -1;
    }
    size_t len = std::strlen(time);
    if (len < 2) {
        norva_log_debug() << "convert_dicom_time_to_format: " << "Incomplete time passed." << norva_log_eol;
        return -1;
    }
    struct tm t;
    std::memset(&t, 0, sizeof t);
    int v = 0;
    if (!two_digits(time, &v) || v > 23) {
        norva_log_error() << "convert_dicom_time_to_format: " << "Incorrect hour specified in DICOM time."
                          << norva_log_eol;
        return -1;
    }
    t.tm_hour = v;
    if (len > 2) {
        // A missing fourth character is the terminating NUL, which is no digit.
        if (!two_digits(time + 2, &v) || v > 59) {
            norva_log_error() << "convert_dicom_time_to_format: " << "Incorrect minute specified in DICOM time."
                              << norva_log_eol;
            return -1;
        }
        t.tm_min = v;
    }
    // Characters after the sixth are not read, so a fraction is dropped: "101530.25" is shown as
    // 10:15:30.
    if (len > 4) {
        if (!two_digits(time + 4, &v) || v > 59) {
            norva_log_error() << "convert_dicom_time_to_format: " << "Incorrect seconds specified in DICOM time."
                              << norva_log_eol;
            return -1;
        }
        t.tm_sec = v;
    }
    if (format_record(t, pattern, out) != 0) {
        norva_log_error() << "convert_dicom_time_to_format: " << "Error calculating time." << norva_log_eol;
        return -1;
    }
    return 0;
}
