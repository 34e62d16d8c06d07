// The toolkit's SQL-like query language: its vocabulary (tables, and columns
// read from dtk_dictionary), lexer, parser and parse tree.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/toolkit/dtk_ref_list.h"

class dicom_base_data_class;
class dtk_requester_class;

enum {
    DTK_TOKEN_END = 0,
    DTK_TOKEN_GE = 256,
    DTK_TOKEN_IDENTIFIER = 257,
    DTK_TOKEN_NUMBER = 258,
    DTK_TOKEN_LE = 259,
    DTK_TOKEN_STRING = 260,
    DTK_TOKEN_ALL = 261,
    DTK_TOKEN_AND = 262,
    DTK_TOKEN_ASC = 263,
    DTK_TOKEN_BETWEEN = 264,
    DTK_TOKEN_BY = 265,
    DTK_TOKEN_DESC = 266,
    DTK_TOKEN_DISTINCT = 267,
    DTK_TOKEN_FROM = 268,
    DTK_TOKEN_INTO = 269,
    DTK_TOKEN_LIKE = 270,
    DTK_TOKEN_ORDER = 271,
    DTK_TOKEN_SELECT = 272,
    DTK_TOKEN_TODAY = 273,
    DTK_TOKEN_UNIQUE = 274,
    DTK_TOKEN_WHERE = 275,
    DTK_TOKEN_YESTERDAY = 276,
};

class dtk_table_class : public norva_refable_class {
public:
    explicit dtk_table_class(const char* name) : name(name) {}
    norva_string_class name;
};

class dtk_column_class : public norva_refable_class {
public:
    dtk_column_class(const char* name, const char* table, const char* vr, int32_t length, int32_t tag)
        : name(name), table_name(table), vr(vr), length(length), tag(tag) {}
    norva_string_class name;
    norva_string_class table_name;
    norva_string_class vr;
    int32_t length;
    int32_t tag;  // group * 65536 + element
};

class dtk_token_class : public norva_refable_class {
public:
    dtk_token_class(int32_t code, const char* text) : code(code), text(text) {}
    int32_t code;
    norva_string_class text;
};

class dtk_value_class : public norva_refable_class {
public:
    explicit dtk_value_class(const norva_string_class& text) : text(text) {}
    norva_string_class text;
};

class dtk_condition_class : public norva_refable_class {
public:
    dtk_condition_class(dtk_column_class* column, dtk_value_class* value) : column(column), value(value) {}
    norva_ref_ptr<dtk_column_class> column;
    norva_ref_ptr<dtk_value_class> value;
};

class dtk_order_item_class : public norva_refable_class {
public:
    dtk_order_item_class(dtk_column_class* column, int32_t direction) : column(column), direction(direction) {}
    norva_ref_ptr<dtk_column_class> column;
    int32_t direction;  // DTK_TOKEN_ASC or DTK_TOKEN_DESC
};

class dtk_select_stmt_class : public norva_refable_class {
public:
    dtk_select_stmt_class() : quantifier(DTK_TOKEN_ALL) {}
    dtk_select_stmt_class(const dtk_select_stmt_class&) = delete;
    dtk_select_stmt_class& operator=(const dtk_select_stmt_class&) = delete;

    int32_t quantifier;  // DTK_TOKEN_ALL, DTK_TOKEN_DISTINCT or DTK_TOKEN_UNIQUE
    dtk_ref_list_class<dtk_column_class> select_list;
    dtk_ref_list_class<dtk_table_class> table_list;
    dtk_ref_list_class<dtk_condition_class> condition_list;
    dtk_ref_list_class<dtk_order_item_class> order_list;
    norva_string_class into_name;

    // Evaluation on a connected toolkit requester (the query evaluator).
    int evaluate(dtk_requester_class* requester, int32_t maximum);
    // 0, or the sum of 1 (a condition with a value on a patient attribute,
    // group 0010) and 3 (one on group 0008).
    int check_for_constraints();
    int hierarchical(int32_t model, dtk_requester_class* requester, int32_t maximum);
    int relational(int32_t model, dtk_requester_class* requester, int32_t maximum);
    int relational_add_constraints(int32_t model, dicom_base_data_class& identifier);
    int add_table_keys(dicom_base_data_class& identifier, const char* table);
    void hierarchical_levels(int32_t model, int32_t& patient, int32_t& study, int32_t& series, int32_t& image);
    void relational_levels(int32_t model, int32_t& patient, int32_t& study, int32_t& series, int32_t& image);
    // A row from one response: 0, 2 or 4 (the row hook stopped the query), 7.
    int handle_result(dicom_base_data_class& response, dtk_requester_class* requester);
    int handle_patient_result(dicom_base_data_class& patient, dtk_requester_class* requester);
    int handle_study_result(dicom_base_data_class& study, dicom_base_data_class& patient,
                            dtk_requester_class* requester);
    int handle_series_result(dicom_base_data_class& series, dicom_base_data_class& study,
                             dicom_base_data_class& patient, dtk_requester_class* requester);
    int handle_image_result(dicom_base_data_class& image, dicom_base_data_class& series, dicom_base_data_class& study,
                            dicom_base_data_class& patient, dtk_requester_class* requester);
    // Orders the requester's query results by the order list: 0, or 7.
    int sort(dtk_requester_class* requester);

private:
    // The levels the statement touches; with_parents also marks the levels
    // above each one, as a hierarchical walk must pass through them.
    void query_levels(int32_t model, bool with_parents, int32_t& patient, int32_t& study, int32_t& series,
                      int32_t& image);
    // The study, series and image levels of a hierarchical walk over the
    // studies found. patient_row is null in the study root, where each study
    // row stands for its patient.
    int walk_studies(const char* name, dtk_requester_class* requester, int32_t model,
                     dtk_ref_list_class<dicom_base_data_class>& studies,
                     dicom_base_data_class* patient_row, int32_t e, int32_t i);
    int make_row(const char* name, dicom_base_data_class* const levels[4], dtk_requester_class* requester,
                 int detailed);
};

// The process-wide vocabulary; null until loaded.
dtk_ref_list_class<dtk_table_class>* dtk_default_tables();
dtk_ref_list_class<dtk_column_class>* dtk_default_columns();
// "patient", "study", "series", "image": 0, 7, or -1 when a table cannot be made.
int dtk_load_default_tables(norva_database_class* database);
// The rows of dtk_dictionary: 0, 7, or 20 when the table cannot be read.
int dtk_load_default_columns(norva_database_class* database);
// Drops the vocabulary so that the next query loads it again; for tests.
void dtk_forget_default_vocabulary();

class dtk_lexer_class {
public:
    explicit dtk_lexer_class(const char* text);
    norva_ref_ptr<dtk_token_class> next_token();
    // 1 once the end of the text came inside a string that was never closed.
    int32_t unterminated() const { return unterminated_; }

private:
    char read();
    void unread();

    norva_string_class text_;
    int32_t position_;
    int32_t past_end_;
    int32_t unterminated_;
};

class dtk_parser_class {
public:
    explicit dtk_parser_class(const char* text);
    dtk_parser_class(const dtk_parser_class&) = delete;
    dtk_parser_class& operator=(const dtk_parser_class&) = delete;

    // The statement, or null (logged) when the text is not a whole statement
    // whose every name is known and every condition complete.
    norva_ref_ptr<dtk_select_stmt_class> parse_statement();

    dtk_table_class* search_for_table(const char* name);
    dtk_column_class* search_for_column(const char* name);

    bool check(int32_t code) const;
    bool accept(int32_t code);

private:
    bool parse_select_list(dtk_select_stmt_class* stmt);
    bool parse_table_list(dtk_select_stmt_class* stmt);
    bool parse_condition_list(dtk_select_stmt_class* stmt);
    bool parse_condition(dtk_select_stmt_class* stmt);
    bool parse_order_list(dtk_select_stmt_class* stmt);
    dtk_column_class* parse_column();
    norva_ref_ptr<dtk_value_class> parse_value();
    norva_ref_ptr<dtk_value_class> parse_day(int32_t base_offset, const char* name);
    bool refuse(const char* why);

    norva_string_class text_;
    dtk_lexer_class lexer_;
    norva_ref_ptr<dtk_token_class> current_;
};
