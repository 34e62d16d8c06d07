/*
 * Turns SQL script text into single statements and runs them through ODBC, one file or a whole
 * folder at a time. The folder loader takes the sorted names and hands each path to the file
 * loader, which splits the text and executes the pieces in order. The first failure stops the run
 * and its code goes back to the caller.
 */
#include "base/norva_schema.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/norva_log.h"
#include "base/norva_status.h"
#include "base/odbc_stmt.h"

// A scan whose main state is the open quote character. The text a 'x;y'; b gives two statements, a
// 'x;y' and b, as the first semicolon lies inside quotes.
std::vector<std::string> norva_schema_split(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&]() {
        size_t b = current.find_first_not_of(" \t\r\n");
        if (b != std::string::npos) {
            size_t e = current.find_last_not_of(" \t\r\n");
            out.push_back(current.substr(b, e - b + 1));
        }
        current.clear();
    };
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            current += c;
            // A doubled quote inside a literal is the quote itself.
            if (c == quote) {
                // For 'it''s' both inner quotes are copied and the literal stays open until the
                // last one.
                if (i + 1 < text.size() && text[i + 1] == quote) {
                    current += text[++i];
                } else {
                    quote = 0;
                }
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            current += c;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            while (i < text.size() && text[i] != '\n') ++i;
            // The newline stands in for the comment, so that a--x followed by b on the next line
            // does not join into ab.
            current += '\n';
        } else if (c == ';') {
            flush();
        } else {
            current += c;
        }
    }
    // The last statement needs no closing semicolon.
    flush();
    return out;
}

int norva_schema_load_file(odbc_dbc_class* pool, const char* path) {
    static const char name[] = "norva_schema_load_file";
    // The stream constructor must not be given null, so a null path is replaced here and reported
    // below like an unreadable file.
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!path || !in) {
        norva_log_error() << name << ": unable to read " << '"' << (path ? path : "") << '"' << norva_log_eol;
        return -5;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::vector<std::string> statements = norva_schema_split(buffer.str());
    int n = 0;
    for (const std::string& sql : statements) {
        odbc_stmt_class stmt(pool);
        if (stmt.execute(sql.c_str()) != 0) {
            // n counts the finished statements, so the failing one is n + 1.
            norva_log_error() << name << ": statement " << n + 1 << " of " << '"' << path << '"' << " failed"
                              << ", odbc error is " << stmt.error_text() << norva_log_eol;
            return NORVA_DATABASE_FAILED;
        }
        ++n;
    }
    norva_log_debug() << name << ": ran " << n << " statements of " << '"' << path << '"' << norva_log_eol;
    return 0;
}

int norva_schema_files(const char* folder, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = folder ? opendir(folder) : nullptr;
    if (!dir) return -1;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // The length test keeps size() - 4 from wrapping around and leaves out a file named just
        // .sql.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sql") == 0) names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order. Names sort by character, so 10.sql comes before 2.sql.
    std::sort(names.begin(), names.end());
    return 0;
}

int norva_schema_load_folder(odbc_dbc_class* pool, const char* folder) {
    static const char name[] = "norva_schema_load_folder";
    std::vector<std::string> names;
    if (norva_schema_files(folder, names) != 0) {
        norva_log_error() << name << ": unable to list " << '"' << (folder ? folder : "") << '"' << norva_log_eol;
        return NORVA_FOLDER_UNREADABLE;
    }
    for (const std::string& file : names) {
        std::string path = std::string(folder) + "/" + file;
        int rc = norva_schema_load_file(pool, path.c_str());
        if (rc != 0) return rc;
    }
    return 0;
}
