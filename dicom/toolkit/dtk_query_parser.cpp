/*
 * Turns the text of a query into a dtk_select_stmt_class tree. The lexer is a small state machine
 * that hands out one token per call; the parser holds the next unconsumed token in current_ and
 * descends through the clauses, with accept moving on and check only looking. Table and column
 * names are resolved during parsing against two process-wide lists, so the vocabulary has to be
 * loaded before a statement that names anything can be parsed. A rule that fails passes false or
 * null up the chain, and parse_statement then gives back null instead of a partial tree.
 */
#include "dicom/toolkit/dtk_query_parser.h"

#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <ctime>

#include "base/norva_log.h"
#include "dicom/toolkit/dtk_status.h"
#include "base/odbc_stmt.h"
#include "port/core/clock.h"

namespace {

// Null means not loaded, and the searches below then find nothing. The loaders replace a list
// whole, so a pointer taken from dtk_default_tables or dtk_default_columns is dead after the next
// successful load or a call to dtk_forget_default_vocabulary. A parsed statement holds its own
// references to the elements and outlives that.
dtk_ref_list_class<dtk_table_class>* g_tables = nullptr;
dtk_ref_list_class<dtk_column_class>* g_columns = nullptr;

struct keyword {
    const char* text;
    int32_t code;
};

// The lexer tries these words, ignoring case, before it settles on an identifier, so none of them
// can name a column, a table or an into target. "matches" shares its code with "like", and the
// parser cannot tell the two apart.
const keyword k_keywords[] = {
    {"all", DTK_TOKEN_ALL},         {"and", DTK_TOKEN_AND},         {"asc", DTK_TOKEN_ASC},
    {"between", DTK_TOKEN_BETWEEN}, {"by", DTK_TOKEN_BY},           {"desc", DTK_TOKEN_DESC},
    {"distinct", DTK_TOKEN_DISTINCT}, {"from", DTK_TOKEN_FROM},     {"into", DTK_TOKEN_INTO},
    {"like", DTK_TOKEN_LIKE},       {"matches", DTK_TOKEN_LIKE},    {"order", DTK_TOKEN_ORDER},
    {"select", DTK_TOKEN_SELECT},   {"today", DTK_TOKEN_TODAY},     {"unique", DTK_TOKEN_UNIQUE},
    {"where", DTK_TOKEN_WHERE},     {"yesterday", DTK_TOKEN_YESTERDAY},
};

// isalpha is undefined for negative values other than EOF, so a char above 127 has to pass through
// unsigned char first.
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

dtk_ref_list_class<dtk_table_class>* dtk_default_tables() { return g_tables; }
dtk_ref_list_class<dtk_column_class>* dtk_default_columns() { return g_columns; }

// The names are fixed and the database argument is not used. The new list is complete before the
// old one is deleted.
int dtk_load_default_tables(norva_database_class*) {
    auto* list = new dtk_ref_list_class<dtk_table_class>;
    for (const char* table_name : {"patient", "study", "series", "image"})
        list->append(new dtk_table_class(table_name));
    delete g_tables;
    g_tables = list;
    return 0;
}

int dtk_load_default_columns(norva_database_class* database) {
    static const char name[] = "dtk_load_default_columns";
    auto* list = new dtk_ref_list_class<dtk_column_class>;
    norva_database_connection_guard hold(database);
    // Failure is the starting value and only the end of the data clears it, so a null database and
    // a failed execute, bind or fetch share one exit.
    int rc = DTK_DATABASE_FAILED;
    if (database) {
        // The statement lives in this inner block and is therefore destroyed before hold, which
        // lasts until the function returns.
        odbc_stmt_class stmt(database->get_dbc());
        // Each text buffer leaves one byte for the terminator: 32 characters of table name, 64 of
        // column name and the two letters of a VR.
        char table[33], column[65], vr[3];
        int32_t length = 0, tag = 0;
        if (stmt.execute("select database_table, database_column, dicom_vr, dicom_length, dicom_tag from dtk_dictionary") ==
                0 &&
            stmt.bind(1, table, sizeof table) == 0 && stmt.bind(2, column, sizeof column) == 0 &&
            stmt.bind(3, vr, sizeof vr) == 0 && stmt.bind(4, SQL_C_LONG, &length, 4, nullptr) == 0 &&
            stmt.bind(5, SQL_C_LONG, &tag, 4, nullptr) == 0) {
            for (;;) {
                // Cleared before each fetch, so that a field the fetch leaves unwritten reads as
                // empty or 0 and not as the value of the row before.
                table[0] = column[0] = vr[0] = 0;
                length = tag = 0;
                int f = stmt.fetch();
                if (f == SQL_NO_DATA_FOUND) {
                    rc = 0;
                    break;
                }
                // Another nonzero result ends the load with rc still at failure, so a table read
                // halfway is not installed.
                if (f != 0) break;
                norva_log_debug() << name << ": found column " << '"' << column << '"' << ", table " << '"' << table
                                  << '"' << ", vr " << '"' << vr << '"' << ", length " << length << ", tag " << tag
                                  << norva_log_eol;
                list->append(new dtk_column_class(column, table, vr, length, tag));
            }
        }
    }
    // A failed load leaves no vocabulary, so that the next query tries again
    // instead of refusing every column for the rest of the run.
    if (rc != 0) {
        // Only the partial list goes; g_columns keeps what it held before the call.
        delete list;
        return rc;
    }
    delete g_columns;
    g_columns = list;
    return 0;
}

// The pointers are nulled as well as freed, because the loaders delete whatever they hold and the
// searches read through them.
void dtk_forget_default_vocabulary() {
    delete g_tables;
    g_tables = nullptr;
    delete g_columns;
    g_columns = nullptr;
}

dtk_lexer_class::dtk_lexer_class(const char* text)
    : text_(text ? text : ""), position_(0), past_end_(0), unterminated_(0) {}

// Gives 0 at the end of the text and counts those reads in past_end_ instead of moving position_.
// For the text "a" the second read leaves position_ at 1 and past_end_ at 1, and unread takes back
// only the latter, so a word that ends the text is still cut at its true length.
char dtk_lexer_class::read() {
    if (position_ < text_.length()) return text_.buffer()[position_++];
    ++past_end_;
    return 0;
}

void dtk_lexer_class::unread() {
    if (past_end_ > 0) {
        --past_end_;
    } else if (position_ > 0) {
        --position_;
    }
}

// Runs until a token is complete. A token that ends at the first character not belonging to it
// puts that character back with unread. Single characters come out as their own code, below 256,
// where the named tokens begin; the 0 read at the end of the text is DTK_TOKEN_END.
norva_ref_ptr<dtk_token_class> dtk_lexer_class::next_token() {
    enum { START, BLANKS, IDENTIFIER, NUMBER, STRING, ESCAPE, LESS, GREATER } state = START;
    int32_t start = position_;
    auto token = [](int32_t code, const norva_string_class& text) {
        return norva_ref_ptr<dtk_token_class>(new dtk_token_class(code, text.c_str()));
    };
    // An empty range gives an empty string, as for two quotes with nothing between them, where
    // from and to are equal.
    auto cut = [this](int32_t from, int32_t to) {
        norva_string_class s;
        if (to > from) s.assign(text_.c_str() + from, to - from);
        return s;
    };
    const norva_string_class none;
    for (;;) {
        char c = read();
        switch (state) {
        case START:
            if (c == ' ' || c == '\t') {
                state = BLANKS;
            } else if (c == '"' || c == '\'') {
                // position_ is already past the opening quote, so the quote stays out of the text.
                // Numbers and identifiers start at position_ - 1 because their first character
                // belongs to them.
                start = position_;
                state = STRING;
            } else if (is_digit(c)) {
                start = position_ - 1;
                state = NUMBER;
            } else if (c == '<') {
                state = LESS;
            } else if (c == '>') {
                state = GREATER;
            } else if (is_letter(c)) {
                start = position_ - 1;
                state = IDENTIFIER;
            } else {
                // Covers '=', ',', '+', '-' and the end of the text, and also a newline, since
                // only space and tab count as blanks. Through signed char a byte above 127 turns
                // negative and cannot meet a token code.
                return token(static_cast<signed char>(c), none);
            }
            break;
        case BLANKS:
            if (c != ' ' && c != '\t') {
                unread();
                state = START;
            }
            break;
        case IDENTIFIER:
            // A '-' continues an identifier, so a day offset needs a blank before it: "today -1"
            // gives three tokens, while "today-1" is one identifier and not the keyword.
            if (!(is_letter(c) || is_digit(c) || c == '_' || c == '-')) {
                unread();
                norva_string_class word = cut(start, position_);
                for (const keyword& k : k_keywords)
                    if (strcasecmp(word.c_str(), k.text) == 0) return token(k.code, none);
                return token(DTK_TOKEN_IDENTIFIER, word);
            }
            break;
        case NUMBER:
            if (!is_digit(c)) {
                unread();
                return token(DTK_TOKEN_NUMBER, cut(start, position_));
            }
            break;
        case STRING:
            if (c == 0) {
                // The token is the same as for a proper end of text, so this flag is what lets
                // parse_statement tell the two apart.
                unterminated_ = 1;
                return token(DTK_TOKEN_END, none);
            }
            // Either quote closes, whichever opened.
            if (c == '"' || c == '\'') return token(DTK_TOKEN_STRING, cut(start, position_ - 1));
            // The character after a backslash cannot close the string. The backslash itself stays
            // in the token, because cut copies the source as written.
            if (c == '\\') state = ESCAPE;
            break;
        case ESCAPE:
            state = STRING;
            // The text ended right after a backslash. Putting the end back lets STRING meet it
            // again and mark the string as unterminated.
            if (c == 0) unread();
            break;
        case LESS:
            if (c == '=') return token(DTK_TOKEN_LE, none);
            unread();
            return token('<', none);
        case GREATER:
            if (c == '=') return token(DTK_TOKEN_GE, none);
            unread();
            return token('>', none);
        }
    }
}

// Reading the first token here sets up the rule the other methods rely on: current_ is the next
// token not yet consumed.
dtk_parser_class::dtk_parser_class(const char* text) : text_(text ? text : ""), lexer_(text) {
    current_ = lexer_.next_token();
}

bool dtk_parser_class::check(int32_t code) const { return current_ && current_->code == code; }

// Moving on replaces current_, so a caller that needs the token's text has to copy it before
// accepting.
bool dtk_parser_class::accept(int32_t code) {
    if (!check(code)) return false;
    current_ = lexer_.next_token();
    return true;
}

dtk_table_class* dtk_parser_class::search_for_table(const char* wanted) {
    static const char name[] = "dtk_parse_class::search_for_table";
    if (g_tables) {
        DTK_FOR_EACH(dtk_table_class, t, *g_tables) {
            if (t->name == wanted) return t;
        }
    }
    norva_log_error() << name << ": did not find table " << '"' << wanted << '"'
                      << norva_log_eol;
    return nullptr;
}

// The first column of that name in load order wins; its table plays no part. The pointer is
// borrowed from g_columns, and a caller that keeps it must take a reference.
dtk_column_class* dtk_parser_class::search_for_column(const char* wanted) {
    static const char name[] = "dtk_parser_class::search_for_column";
    if (g_columns) {
        DTK_FOR_EACH(dtk_column_class, c, *g_columns) {
            if (c->name == wanted) return c;
        }
    }
    norva_log_error() << name << ": did not find column " << '"' << wanted << '"'
                      << norva_log_eol;
    return nullptr;
}

// Returns false in each case so that a rule can log and fail in one statement. The code logged is
// that of current_, which for an unknown name is already the token after it.
bool dtk_parser_class::refuse(const char* why) {
    static const char name[] = "dtk_parser_class::parse_statement";
    norva_log_error() << name << ": " << why << ", token code is "
                      << (current_ ? current_->code : 0) << ", statement is " << '"' << text_ << '"'
                      << norva_log_eol;
    return false;
}

dtk_column_class* dtk_parser_class::parse_column() {
    if (!check(DTK_TOKEN_IDENTIFIER)) return nullptr;
    norva_string_class name = current_->text;
    accept(DTK_TOKEN_IDENTIFIER);
    return search_for_column(name.c_str());
}

// A comma demands another column, so a trailing one fails at the next parse_column.
bool dtk_parser_class::parse_select_list(dtk_select_stmt_class* stmt) {
    for (;;) {
        dtk_column_class* column = parse_column();
        if (!column) return refuse("unknown or missing column in the select list");
        stmt->select_list.append(column);
        if (!accept(',')) return true;
    }
}

bool dtk_parser_class::parse_table_list(dtk_select_stmt_class* stmt) {
    for (;;) {
        dtk_table_class* table = nullptr;
        if (check(DTK_TOKEN_IDENTIFIER)) {
            norva_string_class name = current_->text;
            accept(DTK_TOKEN_IDENTIFIER);
            table = search_for_table(name.c_str());
        }
        if (!table) return refuse("unknown or missing table in the table list");
        stmt->table_list.append(table);
        if (!accept(',')) return true;
    }
}

// Called with the day keyword already consumed. An optional sign and number shift the day on top
// of base_offset: "yesterday +1" adds 1 and -1 and comes out as today. A sign without a number
// gives null, which parse_condition refuses.
norva_ref_ptr<dtk_value_class> dtk_parser_class::parse_day(int32_t base_offset, const char* day) {
    static const char name[] = "dtk_parser_class::parse_value";
    int32_t offset = 0;
    int sign = 0;
    if (accept('+')) {
        sign = 1;
    } else if (accept('-')) {
        sign = -1;
    }
    if (sign) {
        if (!check(DTK_TOKEN_NUMBER)) return norva_ref_ptr<dtk_value_class>();
        offset = sign * current_->text.to_int();
        accept(DTK_TOKEN_NUMBER);
    }
    // Widened to time_t before the multiplication, where that type has 64 bits: 30000 days are
    // 2592000000 seconds, more than an int32_t holds.
    time_t when = static_cast<time_t>(port::wall_ms() / 1000) + static_cast<time_t>(offset) * 86400 +
                  static_cast<time_t>(base_offset) * 86400;
    struct tm t;
    if (!norva_localtime(when, &t)) return norva_ref_ptr<dtk_value_class>();
    char date[32];
    // Local date as YYYYMMDD, the form of a DICOM date. tm_year counts from 1900 and tm_mon from
    // 0, so year 124 and month 2 on the 5th give "20240305".
    std::snprintf(date, sizeof date, "%d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    norva_log_debug() << name << ": " << day << " with offset " << offset << " is "
                      << date << norva_log_eol;
    return norva_ref_ptr<dtk_value_class>(new dtk_value_class(date));
}

// Values are quoted strings or day keywords. A bare number or identifier gives null and stays
// unconsumed.
norva_ref_ptr<dtk_value_class> dtk_parser_class::parse_value() {
    if (accept(DTK_TOKEN_TODAY)) return parse_day(0, "today");
    if (accept(DTK_TOKEN_YESTERDAY)) return parse_day(-1, "yesterday");
    if (check(DTK_TOKEN_STRING)) {
        norva_ref_ptr<dtk_value_class> v(new dtk_value_class(current_->text));
        accept(DTK_TOKEN_STRING);
        return v;
    }
    return norva_ref_ptr<dtk_value_class>();
}

// The tree keeps no operator, only a column and a matching text. "=" and "like" pass the value
// through unchanged; the others write a DICOM range: "<=" gives "-20240131", ">=" gives
// "20240101-" and between gives "20240101-20240131". Both ends of such a range are included.
bool dtk_parser_class::parse_condition(dtk_select_stmt_class* stmt) {
    norva_ref_ptr<dtk_column_class> column = parse_column();
    if (!column) return refuse("unknown or missing column in a condition");
    const bool range_vr = column->vr == "da" || column->vr == "tm";
    norva_ref_ptr<dtk_value_class> value;
    if (accept('=') || accept(DTK_TOKEN_LIKE)) {
        value = parse_value();
    } else if (check(DTK_TOKEN_LE) || check(DTK_TOKEN_GE) || check(DTK_TOKEN_BETWEEN)) {
        if (!range_vr) return refuse("range condition on a column that is no date or time");
        if (accept(DTK_TOKEN_LE)) {
            norva_ref_ptr<dtk_value_class> v = parse_value();
            if (v) value = new dtk_value_class(norva_string_class("-") + v->text);
        } else if (accept(DTK_TOKEN_GE)) {
            norva_ref_ptr<dtk_value_class> v = parse_value();
            if (v) value = new dtk_value_class(v->text + "-");
        } else {
            accept(DTK_TOKEN_BETWEEN);
            norva_ref_ptr<dtk_value_class> from = parse_value();
            // This "and" belongs to between and is consumed here, so parse_condition_list sees
            // only those that join two conditions.
            if (from && accept(DTK_TOKEN_AND)) {
                norva_ref_ptr<dtk_value_class> to = parse_value();
                if (to) value = new dtk_value_class(from->text + "-" + to->text);
            }
        }
    } else {
        return refuse("condition without a known operator");
    }
    if (!value) return refuse("condition without a value");
    norva_ref_ptr<dtk_condition_class> condition(new dtk_condition_class(column.get(), value.get()));
    stmt->condition_list.append(condition.get());
    return true;
}

bool dtk_parser_class::parse_condition_list(dtk_select_stmt_class* stmt) {
    for (;;) {
        if (!parse_condition(stmt)) return false;
        if (!accept(DTK_TOKEN_AND)) return true;
    }
}

bool dtk_parser_class::parse_order_list(dtk_select_stmt_class* stmt) {
    for (;;) {
        dtk_column_class* column = parse_column();
        if (!column) return refuse("unknown or missing column in the order list");
        int32_t direction = DTK_TOKEN_ASC;
        if (accept(DTK_TOKEN_DESC)) {
            direction = DTK_TOKEN_DESC;
        } else {
            accept(DTK_TOKEN_ASC);
        }
        norva_ref_ptr<dtk_order_item_class> item(new dtk_order_item_class(column, direction));
        stmt->order_list.append(item.get());
        if (!accept(',')) break;
    }
    // Checked once the whole list is read, by name against the select list. A statement with an
    // empty select list therefore cannot have an order clause.
    DTK_FOR_EACH(dtk_order_item_class, item, stmt->order_list) {
        bool selected = false;
        DTK_FOR_EACH(dtk_column_class, c, stmt->select_list) {
            if (c->name == item->column->name) selected = true;
        }
        if (!selected) return refuse("order by a column that is not selected");
    }
    return true;
}

// The clauses are optional after "select" but their order is fixed: quantifier, columns, from,
// where, order by, into. One that comes too early leaves the later ones nothing to match, and it
// ends up as unexpected text.
norva_ref_ptr<dtk_select_stmt_class> dtk_parser_class::parse_statement() {
    norva_ref_ptr<dtk_select_stmt_class> none;
    if (!current_) return none;
    if (!accept(DTK_TOKEN_SELECT)) {
        refuse("statement does not begin with select");
        return none;
    }
    norva_ref_ptr<dtk_select_stmt_class> stmt(new dtk_select_stmt_class);
    if (accept(DTK_TOKEN_ALL)) {
        stmt->quantifier = DTK_TOKEN_ALL;
    } else if (accept(DTK_TOKEN_UNIQUE)) {
        stmt->quantifier = DTK_TOKEN_UNIQUE;
    } else if (accept(DTK_TOKEN_DISTINCT)) {
        stmt->quantifier = DTK_TOKEN_DISTINCT;
    }
    // "select from study" is accepted with an empty select list, since only an identifier starts
    // the list.
    if (check(DTK_TOKEN_IDENTIFIER) && !parse_select_list(stmt.get())) return none;
    if (current_ && accept(DTK_TOKEN_FROM) && !parse_table_list(stmt.get())) return none;
    if (current_ && accept(DTK_TOKEN_WHERE) && !parse_condition_list(stmt.get())) return none;
    if (current_ && accept(DTK_TOKEN_ORDER)) {
        if (!accept(DTK_TOKEN_BY)) {
            refuse("order without by");
            return none;
        }
        if (!parse_order_list(stmt.get())) return none;
    }
    if (current_ && accept(DTK_TOKEN_INTO)) {
        if (!check(DTK_TOKEN_IDENTIFIER)) {
            refuse("into without a name");
            return none;
        }
        stmt->into_name = current_->text;
        accept(DTK_TOKEN_IDENTIFIER);
    }
    // Whatever is left would otherwise be dropped unread, conditions included.
    if (!current_) {
        refuse("out of memory");
        return none;
    }
    if (!check(DTK_TOKEN_END)) {
        refuse("unexpected text after the statement");
        return none;
    }
    // An open string also ends in DTK_TOKEN_END and so passes the test above; without this one, a
    // statement with a stray quote at its end would be accepted.
    if (lexer_.unterminated()) {
        refuse("string not closed");
        return none;
    }
    return stmt;
}
