// Statements built from the dictionary: selects joined over the table roles,
// inserts and updates of one table. Values always reach the database as bound
// parameters; only dictionary names and mapped table names enter the text.
#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <cstring>

#include "archive/qdz_object.h"
#include "archive/qdz_status.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"

namespace {

// Each role's parent in the join tree (the study is the root).
const int g_parent[QDZ_ROLE_COUNT] = {
    QDZ_ROLE_STUDY,           // patient
    -1,                       // study
    QDZ_ROLE_STUDY,           // study location
    QDZ_ROLE_STUDY,           // study location detail
    QDZ_ROLE_STUDY_LOCATION,  // AE
    QDZ_ROLE_STUDY,           // series
    QDZ_ROLE_SERIES,          // image
    QDZ_ROLE_IMAGE,           // image detail
};

// The join text is left table name, left_column, right table name, right_column, so left_column
// carries the " = " itself. With mapped names P and S the first rule reads "P.patient_ref =
// S.patient_ref".
struct join_rule {
    int left, right;
    const char* left_column;
    const char* right_column;
};
// One rule for each parent and child in g_parent. The two tables must be kept in step: a role with
// a parent but no rule here would enter the from list untied to the rest, and the select would
// return every combination of rows.
const join_rule g_joins[] = {
    {QDZ_ROLE_PATIENT, QDZ_ROLE_STUDY, ".patient_ref = ", ".patient_ref"},
    {QDZ_ROLE_STUDY, QDZ_ROLE_STUDY_LOCATION, ".study_ref = ", ".study_ref"},
    {QDZ_ROLE_STUDY, QDZ_ROLE_SL_DETAIL, ".study_ref = ", ".study_ref"},
    {QDZ_ROLE_STUDY_LOCATION, QDZ_ROLE_AE, ".ae_ref = ", ".ae_ref"},
    {QDZ_ROLE_STUDY, QDZ_ROLE_SERIES, ".study_ref = ", ".study_ref"},
    {QDZ_ROLE_SERIES, QDZ_ROLE_IMAGE, ".series_ref = ", ".series_ref"},
    {QDZ_ROLE_IMAGE, QDZ_ROLE_IMAGE_DETAIL, ".object_ref = ", ".object_ref"},
};

// Steps up to the study: 0 for the study itself, 1 for a series, 2 for an image, 3 for an image
// detail.
int depth(int role) {
    int d = 0;
    for (int r = g_parent[role]; r >= 0; r = g_parent[r]) ++d;
    return d;
}

// Lifts the deeper role until both stand at the same depth, then lifts both together until they
// meet, at the study at the latest. An AE (depth 2) and a study location detail (depth 1) first
// become study location and detail, then both the study. If one role lies above the other, it is
// the answer itself: series and image detail give series.
int common_ancestor(int a, int b) {
    int da = depth(a), db = depth(b);
    while (da > db) a = g_parent[a], --da;
    while (db > da) b = g_parent[b], --db;
    while (a != b) a = g_parent[a], b = g_parent[b];
    return a;
}

// Adds every role on the tree paths between used roles, so that the used
// roles are joined as one (a location detail with an AE takes the study
// location and the study too).
void complete_roles(bool used[QDZ_ROLE_COUNT]) {
    // The lowest role that covers all used ones. Stopping there rather than at the study keeps
    // needless tables out: series and image detail give top = series, the walk adds the image, and
    // the study is not joined.
    int top = -1;
    for (int r = 0; r < QDZ_ROLE_COUNT; ++r)
        if (used[r]) top = top < 0 ? r : common_ancestor(top, r);
    // Without any role table there is nothing to connect; the select may still read other tables.
    if (top < 0) return;
    // Marking roles while the loop runs does no harm: a role marked here and met later only walks
    // a path that is already marked.
    for (int r = 0; r < QDZ_ROLE_COUNT; ++r)
        if (used[r])
            for (int a = r; a != top && a >= 0; a = g_parent[a]) used[a] = true;
    used[top] = true;
}

// Keeps the parameter list and the markers in the text in step: each value is pushed first and its
// marker takes the new size of the list as its number. Since parameters are bound by position, the
// pieces of text must end up in the statement in the order in which they were bound.
class select_builder {
public:
    select_builder(int32_t database_type, qdz_parameter_list& parameters)
        : type_(database_type), parameters_(parameters) {}

    // Adds a value of its own as the next parameter.
    int bind_text(int32_t ref, const char* text, norva_string_class& out) {
        // The reference held here keeps the new value alive until the list has taken its own.
        norva_ref_ptr<qdz_object_attribute_instance_class> v(new qdz_object_attribute_instance_class(ref, text, 0));
        if (!v->is_present()) return QDZ_NO_MEMORY;
        return bind_value(v.get(), out);
    }

    // The given instance itself goes into the list, not a copy of its text, so a value of the
    // query bound this way must stay unchanged until the statement has been executed.
    int bind_value(qdz_object_attribute_instance_class* v, norva_string_class& out) {
        parameters_.push_back(v);
        qeb_append_bind_marker_for_type(type_, out, static_cast<int32_t>(parameters_.size()));
        return QDZ_OK;
    }

    // Turns the query's wildcards into those of SQL: '*' becomes '%' and '?' becomes '_'.
    // Characters that SQL would take as wildcards, and the backslash, get a backslash in front so
    // that they match themselves. "CT*_1" becomes "CT%\_1".
    int like(int32_t ref, const char* text, norva_string_class& out) {
        norva_string_class pattern;
        for (const char* p = text; *p; ++p) {
            if (*p == '\\' || *p == '%' || *p == '_') pattern += '\\';
            if (*p == '*')
                pattern += '%';
            else if (*p == '?')
                pattern += '_';
            else
                pattern += *p;
        }
        out += " like ";
        int rc = bind_text(ref, pattern.text(), out);
        // The escape clause belongs after the pattern, hence after the marker, and is added only
        // if the pattern holds a backslash. The test reads the finished pattern, since an escape
        // may come from '%' or '_' as well as from a backslash in the text.
        if (std::strchr(pattern.text(), '\\')) out += " escape '\\'";
        return rc;
    }

    // One piece compared: a like pattern or an equal text.
    int compare(int32_t ref, const char* text, norva_string_class& out) {
        // Only '*' and '?' lead to a like. A text holding just '%' or '_' is compared for
        // equality, where those are ordinary characters.
        if (std::strpbrk(text, "*?")) return like(ref, text, out);
        out += " = ";
        return bind_text(ref, text, out);
    }

private:
    int32_t type_;
    qdz_parameter_list& parameters_;
};

// Values lose trailing blanks, so a piece of blanks alone is no value.
bool blank(const norva_string_class& text) {
    // An empty text passes too, as the loop never runs. The range code in build_select relies on
    // this for ranges with one open end.
    for (int32_t i = 0; i < text.length(); ++i)
        if (text[i] != ' ') return false;
    return true;
}

void append_list(norva_string_class& list, const char* separator, const norva_string_class& item) {
    if (!list.empty()) list += separator;
    list += item;
}

// The logged text holds markers where the bound values go, so those values do not show up in this
// line.
void log_statement_failure(const char* name, const char* step, odbc_stmt_class& stmt,
                           const norva_string_class& text) {
    norva_log_error() << name << ": failed to " << step << " statement, " << stmt.error_text() << ", statement is \""
                      << text << "\"" << norva_log_eol;
}

}  // namespace

// The place in the list, counted from 1, is the parameter number, which must match the marker
// numbers given while the text was built. What is bound are addresses inside the instances, and
// ODBC reads them at execution, so the list must live and stay unchanged until then.
int qdz_object_class::qdz_object_bind_input_parameters(odbc_stmt_class& stmt, qdz_parameter_list& parameters) {
    static const char name[] = "qdz_object_class::qdz_object_bind_input_parameters";
    // Bound in place of a missing text buffer, with size 1, so that the driver gets a valid
    // address. It is static because the address is used after this method has returned.
    static char empty_text[1] = {0};
    int n = 0;
    for (auto& v : parameters) {
        ++n;
        if (v->get_type() == QDZ_LONG) {
            // SQL_C_LONG is a 32-bit integer in ODBC, hence 4 bytes whatever the size of a C++
            // long on the platform.
            if (stmt.bindparm(n, SQL_PARAM_INPUT, SQL_C_LONG, v->long_value(), 4, v->length_field(), SQL_INTEGER) != 0) {
                norva_log_error() << name << ": failed to bind column " << n << " to a long" << norva_log_eol;
                return QDZ_DATABASE_FAILURE;
            }
        } else if (v->get_type() == QDZ_STRING) {
            v->get_length();
            char* buffer = v->text_buffer() ? v->text_buffer() : empty_text;
            odbc_len size = v->get_size() > 0 ? v->get_size() : 1;
            if (stmt.bindparm(n, SQL_PARAM_INPUT, SQL_C_CHAR, buffer, size, v->length_field(), SQL_VARCHAR) != 0) {
                norva_log_error() << name << ": failed to bind column " << n << " to a string" << norva_log_eol;
                return QDZ_DATABASE_FAILURE;
            }
        } else {
            // The methods that fill the list test the type in the dictionary; this tests the type
            // of the instance itself.
            norva_log_error() << name << ": unsupported attribute type of " << v->get_type() << norva_log_eol;
            return QDZ_UNSUPPORTED_TYPE;
        }
    }
    return QDZ_OK;
}

int qdz_object_class::build_select(qdz_object_class& query, const char* const* class_list,
                                   const char* extra_condition, qdz_select_statement& out) const {
    static const char name[] = "qdz_object_class::execute_and_bind_attribute_classes";
    out.text.clear();
    out.parameters.clear();
    out.columns.clear();
    // The builder refers to out.parameters directly, so what it binds is already in the result.
    select_builder builder(qdz_object_database_type(), out.parameters);
    norva_string_class columns, conditions, mapped;
    bool used[QDZ_ROLE_COUNT] = {};
    std::vector<norva_string_class> other_tables;
    // The decision about a class is kept while consecutive values share it, so the class list is
    // searched, and a skipped class logged, once per run of values rather than once per value.
    const char* last_class = nullptr;
    bool last_selected = false;
    // No list, or one whose first entry is null, selects every class. Otherwise the list must end
    // with a null pointer, which is what stops the search below.
    const bool all_classes = !class_list || !class_list[0];
    for (auto& v : query.values_) {
        const qdz_object_attribute_class* d = qdz_attribute_definition(v->get_attribute_ref());
        // Attributes that the dictionary does not know, or that have no table or column, cannot be
        // read from the database and are passed over without an error.
        if (!d || !d->get_database_table()[0] || !d->get_database_column()[0]) continue;
        if (!last_class || strcasecmp(last_class, d->get_attribute_class()) != 0) {
            last_class = d->get_attribute_class();
            last_selected = all_classes;
            for (const char* const* p = class_list; !all_classes && *p; ++p)
                if (strcasecmp(*p, last_class) == 0) last_selected = true;
            if (!last_selected)
                norva_log_debug() << name << ": skipping attribute_class " << last_class << norva_log_eol;
        }
        if (!last_selected) continue;
        if (d->get_attribute_type() != QDZ_STRING && d->get_attribute_type() != QDZ_LONG) {
            norva_log_error() << name << ": unsupported attribute type of " << d->get_attribute_type() << norva_log_eol;
            return QDZ_UNSUPPORTED_TYPE;
        }
        get_database_table_name(d->get_database_table(), mapped);
        norva_string_class column = mapped;
        column += '.';
        column += d->get_database_column();
        append_list(columns, ", ", column);
        // Roles are matched on the dictionary's table name, not on the mapped one, because
        // qdz_table_role_name also gives names that are mapped only later. Roles with an empty
        // name never match.
        int role = -1;
        for (int r = 0; r < QDZ_ROLE_COUNT && role < 0; ++r)
            if (qdz_table_role_name(r)[0] && strcasecmp(qdz_table_role_name(r), d->get_database_table()) == 0) role = r;
        if (role >= 0) {
            used[role] = true;
        } else {
            // A table outside the roles is listed once, by its mapped name. No join rule covers
            // it, so only extra_condition can tie it to the other tables.
            bool known = false;
            for (const auto& t : other_tables) known = known || t == mapped;
            if (!known) {
                norva_log_debug() << name << ": adding table " << mapped << " to list of tables" << norva_log_eol;
                other_tables.push_back(mapped);
            }
        }
        // Recorded before any of the steps below can skip to the next value; otherwise out.columns
        // would fall out of step with the select list.
        out.columns.push_back(v->get_attribute_ref());

        if (!d->get_can_constrain()) continue;
        const int32_t ref = v->get_attribute_ref();
        int rc = QDZ_OK;
        if (d->get_attribute_type() == QDZ_LONG) {
            long number = v->get_long();
            // Zero counts as "not given", so a query cannot ask for rows where a long column is 0.
            if (!v->is_present() || number == 0) continue;
            norva_string_class c = column;
            c += " = ";
            rc = builder.bind_value(v.get(), c);
            append_list(conditions, " and ", c);
        } else {
            const char* text = v->get_text();
            if (!text[0]) continue;
            const char separator = d->get_separator();
            // Without a separator the text is one value. An exact match binds the query's own
            // instance; a wildcard needs a new one, since the pattern differs from the text.
            if (separator == 0) {
                norva_string_class c = column;
                if (std::strpbrk(text, "*?")) {
                    rc = builder.like(ref, text, c);
                } else {
                    c += " = ";
                    rc = builder.bind_value(v.get(), c);
                }
                append_list(conditions, " and ", c);
            } else if (separator == '-') {
                // A range is split at its first dash: "100-200" gives ">= 100 and <= 200", "100-"
                // only the lower bound, "-200" only the upper, and "-" alone no condition. A text
                // without a dash is an exact match.
                const char* dash = std::strchr(text, '-');
                if (!dash) {
                    norva_string_class c = column;
                    c += " = ";
                    rc = builder.bind_value(v.get(), c);
                    append_list(conditions, " and ", c);
                } else {
                    norva_string_class lower, upper = dash + 1;
                    lower.assign(text, static_cast<int32_t>(dash - text));
                    if (!blank(lower)) {
                        norva_string_class c = column;
                        c += " >= ";
                        rc = builder.bind_text(ref, lower.text(), c);
                        append_list(conditions, " and ", c);
                    }
                    // The test of rc keeps a failed lower bound from being overwritten by a
                    // successful upper one.
                    if (rc == QDZ_OK && !blank(upper)) {
                        norva_string_class c = column;
                        c += " <= ";
                        rc = builder.bind_text(ref, upper.text(), c);
                        append_list(conditions, " and ", c);
                    }
                }
            } else if (std::strchr(text, '\\')) {
                // Several values in one text mean any of them. With a backslash as separator,
                // "CT\MR*" splits into "CT" and "MR*", and the condition becomes an equal and a
                // like joined by "or", each with its own parameter.
                std::vector<norva_string_class> pieces(1);
                for (const char* p = text; *p; ++p) {
                    if (*p == separator && !pieces.back().empty())
                        pieces.emplace_back();
                    else
                        pieces.back() += *p;
                }
                // The brackets are needed because "and" binds tighter than "or": without them the
                // other conditions would apply to only one of the alternatives.
                norva_string_class c = "(";
                bool first = true;
                for (const auto& piece : pieces) {
                    // Blank pieces add no alternative. After a failure the remaining pieces are
                    // passed over, and rc is handled once below.
                    if (blank(piece) || rc != QDZ_OK) continue;
                    if (!first) c += " or ";
                    first = false;
                    c += column;
                    rc = builder.compare(ref, piece.text(), c);
                }
                c += " ) ";
                // If every piece was blank, the empty brackets are dropped and the column stays
                // unconstrained.
                if (!first) append_list(conditions, " and ", c);
            } else {
                norva_string_class c = column;
                rc = builder.compare(ref, text, c);
                append_list(conditions, " and ", c);
            }
        }
        // Only bind_text can fail here, for want of memory. out is then partly filled and must not
        // be run.
        if (rc != QDZ_OK) {
            norva_log_error() << name << ": failed to allocate a new attribute instance" << norva_log_eol;
            return rc;
        }
    }
    // Reached when each value was skipped: unknown, without a column, or of a class not asked for.
    if (columns.empty()) {
        norva_log_error() << name << ": query does not include any known database columns" << norva_log_eol;
        return QDZ_NOT_FOUND;
    }
    // Must come before the from list and the joins are written, as both are driven by the used
    // flags and the roles added here need a table name as well.
    complete_roles(used);
    norva_string_class role_names[QDZ_ROLE_COUNT];
    norva_string_class tables;
    for (int r = 0; r < QDZ_ROLE_COUNT; ++r) {
        if (!used[r]) continue;
        get_database_table_name(qdz_table_role_name(r), role_names[r]);
        append_list(tables, ", ", role_names[r]);
    }
    for (const auto& t : other_tables) append_list(tables, ", ", t);
    norva_string_class where;
    for (const join_rule& j : g_joins) {
        // A rule applies only if both its tables are in the from list. After complete_roles the
        // used roles form one connected part of the tree, so the rules that apply tie all of them
        // together.
        if (!used[j.left] || !used[j.right]) continue;
        norva_string_class c = role_names[j.left];
        c += j.left_column;
        c += role_names[j.right];
        c += j.right_column;
        append_list(where, " and ", c);
    }
    if (!conditions.empty()) append_list(where, " and ", conditions);
    // The caller's condition goes in as it stands. Nothing here binds a parameter for it, and as
    // it is joined with "and", an "or" at its outer level needs brackets of its own.
    if (extra_condition && extra_condition[0]) append_list(where, " and ", norva_string_class(extra_condition));
    out.text = "select ";
    out.text += columns;
    out.text += " from ";
    out.text += tables;
    if (!where.empty()) {
        out.text += " where ";
        out.text += where;
    }
    return QDZ_OK;
}

// Replaces this object's values with empty ones for the selected columns and binds them as the row
// buffers of stmt, which is left open for the caller to fetch from. While the caller fetches, this
// object must stay alive and its values must not be replaced.
int qdz_object_class::execute_and_bind_attribute_classes(odbc_stmt_class& stmt, qdz_object_class& query,
                                                         const char* const* class_list, const char* extra_condition) {
    static const char name[] = "qdz_object_class::execute_and_bind_attribute_classes";
    // Old values must go first, because the columns are later numbered by position in values_. It
    // happens before the query is read, so query has to be another object.
    delete_attributes();
    // Owns the parameters, which therefore live through the execution below.
    qdz_select_statement select;
    int rc = build_select(query, class_list, extra_condition, select);
    if (rc != QDZ_OK) return rc;
    if (stmt.prepare(select.text) != 0) {
        log_statement_failure(name, "prepare", stmt, select.text);
        return QDZ_DATABASE_FAILURE;
    }
    rc = qdz_object_bind_input_parameters(stmt, select.parameters);
    if (rc != QDZ_OK) {
        norva_log_error() << name << ": failed to bind input parameters, code is " << rc << norva_log_eol;
        return rc;
    }
    if (stmt.execute_prepared() != 0) {
        log_statement_failure(name, "execute", stmt, select.text);
        return QDZ_DATABASE_FAILURE;
    }
    // The result values are made after the execution: the driver grows its
    // result set there, and fresh buffers in its way would make it move.
    values_.reserve(select.columns.size());
    // Same order as the select list, so the position in values_ is the column number.
    for (int32_t ref : select.columns) {
        const qdz_object_attribute_class* d = qdz_attribute_definition(ref);
        qdz_object_attribute_instance_class* v;
        if (d->get_attribute_type() == QDZ_LONG) {
            v = new qdz_object_attribute_instance_class(ref, 0L);
        } else {
            // One more than the column's length, for the terminating zero: a length of 64 gives a
            // buffer of 65. A column without a positive length gets room for the zero alone.
            int32_t size = d->get_attribute_length() > 0 ? d->get_attribute_length() + 1 : 1;
            v = new qdz_object_attribute_instance_class(ref, nullptr, size);
        }
        // The value is not in values_ yet, so it has to be deleted here.
        if (d->get_attribute_type() == QDZ_STRING && !v->text_buffer()) {
            delete v;
            norva_log_error() << name << ": failed to allocate a new attribute instance" << norva_log_eol;
            return QDZ_NO_MEMORY;
        }
        values_.push_back(v);
    }
    // Fetched in blocks of rows: a driver's work per fetch call is then
    // paid once per block rather than once per row.
    int column = 0;
    // ODBC numbers columns from 1, so the counter is raised before it is used.
    for (auto& v : values_) {
        ++column;
        if (v->get_type() == QDZ_LONG) {
            if (stmt.bind_rows(column, SQL_C_LONG, v->long_value(), 4, v->length_field()) != 0) {
                norva_log_error() << name << ": failed to bind column " << column << " to a long" << norva_log_eol;
                return QDZ_DATABASE_FAILURE;
            }
        } else if (stmt.bind_rows(column, SQL_C_CHAR, v->text_buffer(), v->get_size(), v->length_field()) != 0) {
            norva_log_error() << name << ": failed to bind column " << column << " to a string" << norva_log_eol;
            return QDZ_DATABASE_FAILURE;
        }
    }
    return QDZ_OK;
}

// The common end of insert and update: prepares, binds, executes, commits and closes. Each call
// commits by itself, so two calls in a row do not form one unit that could be undone together. The
// caller passes its own name for the log.
int qdz_object_class::prepare_and_run(const char* name, odbc_stmt_class& stmt, const norva_string_class& text,
                                      qdz_parameter_list& parameters) {
    if (stmt.prepare(text) != 0) {
        log_statement_failure(name, "prepare", stmt, text);
        return QDZ_DATABASE_FAILURE;
    }
    int rc = qdz_object_bind_input_parameters(stmt, parameters);
    if (rc != QDZ_OK) {
        norva_log_error() << name << ": failed to bind input parameters, code is " << rc << norva_log_eol;
        // Nothing has been executed yet, so closing is enough and no rollback is needed.
        stmt.close();
        return rc;
    }
    if (stmt.execute_prepared() != 0) {
        log_statement_failure(name, "execute", stmt, text);
        // Undoes what the failed statement may have begun before the statement is closed.
        stmt.rollback();
        stmt.close();
        return QDZ_DATABASE_FAILURE;
    }
    // The close is tried only after a successful commit. If the close alone fails, the call still
    // reports a failure although the change has been committed.
    if (stmt.commit() != 0 || stmt.close() != 0) {
        log_statement_failure(name, "commit", stmt, text);
        return QDZ_DATABASE_FAILURE;
    }
    return QDZ_OK;
}

namespace {
// Cuts a text longer than its column, in the object too.
void truncate_to_column(const char* name, qdz_object_attribute_instance_class& v,
                        const qdz_object_attribute_class& d) {
    // For a limit of 16, a text of 20 characters keeps its first 16. A negative length in the
    // dictionary means no limit.
    odbc_len length = v.get_length();
    if (length <= d.get_attribute_length() || d.get_attribute_length() < 0) return;
    norva_string_class text = v.get_text();
    norva_log_debug() << name << ": truncating \"" << text << "\" to max size of " << d.get_attribute_length()
                      << norva_log_eol;
    text.truncate(d.get_attribute_length());
    // Writing the cut text back makes the bound buffer hold it. This must happen before binding,
    // since a new value may come with a new buffer.
    v.set_value(text.text());
}
}  // namespace

// Inserts one row from the present values whose attribute belongs to the table. Columns, markers
// and parameters grow together, so the n-th of each belongs to the same value. Absent values are
// left out of the column list, which leaves those columns to the database's defaults.
int qdz_object_class::insert_database_table(odbc_stmt_class& stmt, const char* table) {
    static const char name[] = "qdz_object_class::insert_database_table";
    if (!table || !table[0]) {
        norva_log_error() << name << ": null database table name not supported" << norva_log_eol;
        return QDZ_NO_TABLE_NAME;
    }
    const int32_t type = qdz_object_database_type();
    qdz_parameter_list parameters;
    norva_string_class columns, markers;
    for (auto& v : values_) {
        if (!v->is_present()) continue;
        const qdz_object_attribute_class* d = qdz_attribute_definition(v->get_attribute_ref());
        // table is the dictionary's name, compared without regard to case; only the statement text
        // uses the mapped name.
        if (!d || strcasecmp(d->get_database_table(), table) != 0 || !d->get_database_column()[0]) continue;
        if (d->get_attribute_type() == QDZ_STRING) {
            truncate_to_column(name, *v, *d);
        } else if (d->get_attribute_type() != QDZ_LONG) {
            norva_log_error() << name << ": unsupported attribute type of " << d->get_attribute_type() << norva_log_eol;
            return QDZ_UNSUPPORTED_TYPE;
        }
        append_list(columns, ", ", norva_string_class(d->get_database_column()));
        if (!markers.empty()) markers += ", ";
        parameters.push_back(v);
        qeb_append_bind_marker_for_type(type, markers, static_cast<int32_t>(parameters.size()));
    }
    // An insert without columns is refused before the database is touched.
    if (columns.empty()) {
        norva_log_error() << name << ": failed to find any columns to insert into" << norva_log_eol;
        return QDZ_NOT_FOUND;
    }
    norva_string_class mapped;
    get_database_table_name(table, mapped);
    norva_string_class text = "insert into ";
    text += mapped;
    text += " ( ";
    text += columns;
    text += " ) values ( ";
    text += markers;
    text += " )";
    return prepare_and_run(name, stmt, text, parameters);
}

// Runs on a statement of its own that lives for this call only; the int32_t argument is ignored.
int qdz_object_class::insert_database_table(norva_database_class* db, int32_t, const char* table) {
    odbc_stmt_class stmt(db->get_dbc());
    return insert_database_table(stmt, table);
}

namespace {
// The key's value read by its column's type; a failed read is logged.
bool key_value_readable(const char* name, qdz_object_attribute_instance_class& key,
                        const qdz_object_attribute_class& definition) {
    const bool is_long = definition.get_attribute_type() == QDZ_LONG;
    long number = 0;
    norva_string_class text;
    // The argument picks the overload of get_value, for a long or for a text. The value read is
    // dropped, only the code matters.
    const int rc = is_long ? key.get_value(&number) : key.get_value(text);
    if (rc == 0) return true;
    norva_log_error() << name << ": Failed getting attribute value for "
                      << (is_long ? "QDZ_OBJECT_LONG" : "QDZ_OBJECT_STRING")
                      << " attribute type.  Attribute length = " << static_cast<long>(key.get_length())
                      << ", code = " << rc << "." << norva_log_eol;
    return false;
}
}  // namespace

// Writes only what differs from stored, to the rows whose key column equals this object's key
// value. The key must be a present value of the same table and is never set itself. changed
// receives the number of differing values, not counting date_time_modified; with none, no
// statement is run.
int qdz_object_class::update_database_table(odbc_stmt_class& stmt, qdz_object_class& stored,
                                            int32_t key_attribute_ref, const char* table, int32_t* changed) {
    static const char name[] = "qdz_object_class::update_database_table";
    int32_t count = 0;
    // Set at once, so that the early returns below leave a defined count.
    if (changed) *changed = 0;
    if (!table || !table[0]) {
        norva_log_error() << name << ": null database table name not supported" << norva_log_eol;
        return QDZ_NO_TABLE_NAME;
    }
    const int32_t type = qdz_object_database_type();
    qdz_parameter_list parameters;
    norva_string_class set_list;
    qdz_object_attribute_instance_class* key = nullptr;
    const qdz_object_attribute_class* key_definition = nullptr;
    for (auto& v : values_) {
        if (!v->is_present()) continue;
        const qdz_object_attribute_class* d = qdz_attribute_definition(v->get_attribute_ref());
        if (!d || strcasecmp(d->get_database_table(), table) != 0 || !d->get_database_column()[0]) continue;
        if (v->get_attribute_ref() == key_attribute_ref) {
            key = v.get();
            key_definition = d;
            continue;
        }
        norva_log_debug() << name << ": Getting value for " << table << "." << d->get_database_column()
                          << norva_log_eol;
        qdz_object_attribute_instance_class* old = stored.find_attribute(v->get_attribute_ref());
        bool differs;
        if (d->get_attribute_type() == QDZ_LONG) {
            long number = 0, old_number = 0;
            if (v->get_value(&number) != 0) {
                norva_log_error() << name << ": Failed getting attribute value " << table << "."
                                  << d->get_database_column() << ".  Attribute length = "
                                  << static_cast<long>(v->get_length()) << "." << norva_log_eol;
                // A value that cannot be read is logged and left out; the rest of the update goes
                // on.
                continue;
            }
            // A stored value that is missing or cannot be read counts as different, so the new one
            // is written.
            differs = !old || old->get_value(&old_number) != 0 || old_number != number;
            if (!differs) continue;
            // A changed modification time is written along with other changes but is not counted,
            // so it does not cause an update on its own.
            if (strcasecmp(d->get_database_column(), "date_time_modified") != 0) ++count;
        } else if (d->get_attribute_type() == QDZ_STRING) {
            norva_string_class text, old_text;
            int rc = v->get_value(text);
            if (rc != 0) {
                norva_log_error() << name << ": Failed getting attribute value " << table << "."
                                  << d->get_database_column() << ".  Attribute length = "
                                  << static_cast<long>(v->get_length()) << ".  Code = " << rc << "." << norva_log_eol;
                continue;
            }
            norva_log_debug() << name << ": attribute length is " << text.length() << norva_log_eol;
            // Cut before the comparison: the database holds the cut text, and comparing the full
            // one would find a difference each time. With a column of 4, "ABCDEF" is compared as
            // "ABCD".
            truncate_to_column(name, *v, *d);
            // Compared without regard to case, so going from "ct" to "CT" alone is not written.
            differs = !old || old->get_value(old_text) != 0 || strcasecmp(old_text.text(), v->get_text()) != 0;
            if (!differs) continue;
            ++count;
        } else {
            norva_log_error() << name << ": unsupported attribute type of " << d->get_attribute_type() << norva_log_eol;
            return QDZ_UNSUPPORTED_TYPE;
        }
        if (!set_list.empty()) set_list += ", ";
        set_list += d->get_database_column();
        set_list += " = ";
        parameters.push_back(v);
        qeb_append_bind_marker_for_type(type, set_list, static_cast<int32_t>(parameters.size()));
    }
    // Reported before the statement runs, so a count above zero does not prove that the update
    // succeeded; the return code tells that.
    if (changed) *changed = count;
    // Not an error. As this comes before the key is checked, a missing key goes unreported when
    // nothing has changed.
    if (count == 0) {
        norva_log_debug() << name << ": no attributes need to be updated" << norva_log_eol;
        return QDZ_OK;
    }
    // The key is read as its column's type first: a value of another type
    // would bind as something the condition does not compare with.
    if (key && !key_value_readable(name, *key, *key_definition)) key = nullptr;
    if (!key) {
        norva_log_error() << name << ": failed to find key attribute to constrain update" << norva_log_eol;
        return QDZ_NOT_FOUND;
    }
    norva_string_class condition = key_definition->get_database_column();
    condition += " = ";
    // The key goes in last because its marker stands in the where clause, after all the markers of
    // the set list.
    parameters.push_back(key);
    qeb_append_bind_marker_for_type(type, condition, static_cast<int32_t>(parameters.size()));
    norva_string_class mapped;
    get_database_table_name(table, mapped);
    norva_string_class text = "update ";
    text += mapped;
    text += " set ";
    text += set_list;
    text += " where ";
    text += condition;
    return prepare_and_run(name, stmt, text, parameters);
}

// The same update on a statement of its own, open only for this call.
int qdz_object_class::update_database_table(norva_database_class* db, qdz_object_class& stored,
                                            int32_t key_attribute_ref, const char* table, int32_t* changed) {
    odbc_stmt_class stmt(db->get_dbc());
    return update_database_table(stmt, stored, key_attribute_ref, table, changed);
}
