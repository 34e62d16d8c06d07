// The user-interface texts of the station, by number, in the user's
// language: from the library qm58_<language> (lower case) beside the
// program, else from qm58_english, else from the texts the site keeps in
// its database. Each library is opened once, by name and only from the
// program's folder, and asked through its one export, LRLoadString.
//
// Texts may hold placeholders, numbered ("<%1>") and named ("<%arg1>"),
// which replace_text fills.
#pragma once
#include <cstdint>
#include <string>

#include "base/norva_string.h"
#include "port/sys/modules.h"

// The export of the language libraries: 1 with at most max bytes and a
// terminator written (max + 1 bytes), 0 when the id has no text.
using lr_load_string_function = int (*)(int id, char* buffer, int max);

enum {
    STRING_TEXT_MAX = 510,   // the longest text of a language library
    LANGUAGE_NAME_MAX = 25,  // the longest language name
};

class string_table_class {
public:
    string_table_class();
    ~string_table_class();
    string_table_class(const string_table_class&) = delete;
    string_table_class& operator=(const string_table_class&) = delete;

    // The user's language: 0; -1 (logged, the language unchanged) for a name
    // that is not 1 to 25 letters.
    int set_language(const char* language);
    const norva_string_class& language() const { return language_; }

    // 0 with the text; non-zero with out unchanged when no library or the
    // site has it.
    int load_string(uint32_t id, norva_string_class& out);

    // Replaces every occurrence of the placeholder in text with the value,
    // scanning on after each value: true when one was replaced.
    static bool replace_text(norva_string_class& text, const char* placeholder, const char* value);
    // "<%n>".
    static bool replace_text(norva_string_class& text, int number, const char* value);

private:
    struct library {
        norva_string_class name;
        port::win::HMODULE module;
        lr_load_string_function load = nullptr;
        bool tried = false;
    };
    // 0 with the text, else non-zero.
    int from_library(library& lib, uint32_t id, norva_string_class& out);
    void close(library& lib);

    norva_string_class language_;
    library chosen_;
    library english_;
};

// The program's string table.
string_table_class& get_string_table();

// A DICOM date ("YYYYMMDD") in the user's short date format, or a DICOM
// time ("HHMMSS", fractions ignored) as "HH:mm:ss": 0, or -1 (logged) with
// an empty buffer for a text that is no date or time or a buffer too small.
int convert_to_current_local_date_format(const char* dicom_date, char* buffer, int32_t size);
int convert_to_current_local_time_format(const char* dicom_time, char* buffer, int32_t size);

// Where the short date pattern comes from ("dd/MM/yyyy": d, dd, M, MM, yy,
// yyyy and other characters as they stand): the platform's locale unless a
// source is set (null puts it back).
using date_pattern_source = std::string (*)();
void set_date_pattern_source(date_pattern_source source);
