/*
 * Works out which destinations a study has to be sent to. Four tables (rules, times, constraints
 * and destinations) are kept in process-wide caches, and each is read again when its domain cache
 * is no longer valid. get_routing_list() first adds the basic routing destinations where they
 * apply and finds the station's routing name, then locks the four caches, refreshes them and puts
 * each rule through its filters: name, status, kind, time and constraints. The destinations of the
 * rules that pass are merged into the caller's list by name. The loaders take no lock themselves,
 * so whoever calls them must hold the one of that cache.
 */
#include "archive/dare_routing.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "archive/dare_columns.h"
#include "archive/dare_station.h"
#include "archive/dare_status.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "port/core/clock.h"

namespace {

// A rule as fetched: its one-letter columns as texts.
struct rule_row : dare_routing_rule_record {
    // The cached record keeps these columns as single characters, but the column list can only
    // bind texts. They therefore land here first and are reduced to their first letter when the
    // row is converted.
    norva_string_class prefetch, routing, status, if_available, only;
};

// An empty text yields the terminator '\0', which counts as neither 'T' nor 'F' in the tests
// further down.
char first_character(const norva_string_class& text) { return text.text()[0]; }

// The lock guards both members. records owns the rows, while by_rule holds plain pointers into
// them, so the index must be rebuilt each time records changes or it would point to freed rows.
template <class R>
struct routing_cache {
    norva_semaphore_class lock{1};
    std::vector<norva_ref_ptr<R>> records;
    // Constraints and destinations by their rule, in fetch order, so that a
    // rule's walk does not pass every row of the table.
    std::unordered_map<int32_t, std::vector<const R*>> by_rule;

    void index_by_rule() {
        by_rule.clear();
        // Appending while walking the records is what keeps the fetch order within a rule.
        for (auto& r : records) by_rule[r->rule_ref].push_back(r.get());
    }
    const std::vector<const R*>& of_rule(int32_t rule_ref) const {
        // A rule without rows gets this shared empty list, so the caller can hold a reference in
        // either case. Looking up with find rather than [] keeps the lookup from adding an entry
        // for the missing rule.
        static const std::vector<const R*> none;
        auto found = by_rule.find(rule_ref);
        return found == by_rule.end() ? none : found->second;
    }
};

// Each of the four functions below owns one cache for the whole process, created on first use.
// Requests on different threads share them and must take their lock before reading.
routing_cache<dare_routing_time_record>& times() {
    static routing_cache<dare_routing_time_record> c;
    return c;
}
routing_cache<dare_routing_rule_record>& rules() {
    static routing_cache<dare_routing_rule_record> c;
    return c;
}
routing_cache<dare_routing_destination_record>& destinations() {
    static routing_cache<dare_routing_destination_record> c;
    return c;
}
routing_cache<dare_routing_constraint_record>& constraints() {
    static routing_cache<dare_routing_constraint_record> c;
    return c;
}

struct routing_cache_names {
    const char* loader;
    const char* cache_name;
    const char* rereading;  // the whole line after the name
    const char* read;       // " routing rule records."
};

// The shape every routing loader shares; convert(const Row&) makes the
// cached record of a fetched row; reread() follows every reading, also a
// failed one.
template <class Row, class R, class Convert, class Reread>
int load_routing_cache(norva_database_class* db, const routing_cache_names& names, const char* table,
                       const dare_column_list<Row>& columns, std::vector<norva_ref_ptr<R>>& records,
                       Convert convert, Reread reread) {
    // While the cache is valid nothing is touched: records and index stay as they are and reread
    // is not called.
    if (qeb_is_domain_cache_valid(db, names.cache_name)) return DARE_OK;
    records.clear();
    // The destructor runs reread on both ways out below, after records has its final content. On a
    // failure it therefore rebuilds the index from the emptied records, and no pointer to a
    // released row is left behind.
    struct after {
        Reread& f;
        ~after() { f(); }
    } done{reread};
    norva_log_debug() << names.loader << names.rereading << norva_log_eol;
    // convert returns a newly allocated record, which passes straight into the reference pointer
    // held by the vector.
    int rc = dare_read_rows(db, columns, table, [&](const Row& row) { records.emplace_back(convert(row)); });
    if (rc != DARE_OK) {
        norva_log_error() << names.loader << ": Unable to execute the query.  Code = " << rc << norva_log_eol;
        // Rows that arrived before the failure are thrown away, so that a partial table is not
        // used. The cache is not marked valid either, and the next call tries the query again.
        records.clear();
        return DARE_DATABASE_FAILURE;
    }
    // Marked only after the whole table has been read; doing so earlier would make a failed
    // reading look like an empty table.
    qeb_set_domain_cache_valid(names.cache_name);
    norva_log_debug() << names.loader << ": read " << static_cast<int32_t>(records.size()) << names.read
                      << norva_log_eol;
    return DARE_OK;
}

// Turns the rule's letter into a bit to be tested against the caller's mask. Case counts, as 'r'
// and 'R' are different states. Any other letter, and an empty column too, gives 255 and so fits
// each of the four states: with a mask of 3 a rule with 'D' (2) applies and one with 'r' (4) does
// not.
int32_t status_bits(char letter) {
    switch (letter) {
        case 'N': return 1;
        case 'D': return 2;
        case 'r': return 4;
        case 'R': return 8;
        default: return 255;
    }
}

bool is_placeholder(const norva_string_class& destination) {
    // The upper-casing is done on a copy, because the destination belongs to the shared cache.
    norva_string_class upper = destination;
    upper.to_upper();
    return strcmp(upper.text(), "<CALLED_TITLE>") == 0 || strcmp(upper.text(), "<CALLED_AE_TITLE>") == 0;
}

// The local time of the clock seam; false when it cannot be read.
bool local_now(struct tm* out) {
    // The clock gives milliseconds and the conversion takes whole seconds.
    time_t seconds = static_cast<time_t>(port::wall_ms() / 1000);
    return norva_localtime(seconds, out) != nullptr;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // January and February are counted with the year before, so years run from March and a leap
    // day falls at the very end. For 2024-02-29 this gives y = 2023, era 5, yoe 23, doy 365 and
    // doe 8765, and the result is 5 * 146097 + 8765 - 719468 = 19782.
    y -= m <= 2;
    // Integer division cuts towards zero, so negative years are shifted by 399 first to make it
    // round down. That keeps yoe between 0 and 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
// The exact inverse of the function above, used to turn a day count back into a date after
// subtracting days.
void civil_from_days(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
    // Moves the origin to the first of March of year 0, where the 400-year periods of 146097 days
    // begin. Day 19782 becomes 739250, that is era 5 with 8765 days left.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The divisions take out the leap days gathered so far, so that dividing by 365 gives the year
    // of the period. For 8765 this is (8765 - 6) / 365 = 23.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are numbered from March as 0. With doy = 365 this gives 11, from which the lines
    // below make day 29 and month 2, and the year moves on by one to 2024.
    const int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp + (mp < 10 ? 3 : -9);
    *y = yoe + era * 400 + (*m <= 2);
}
// The month must lie between 1 and 12, since it is used as an index without a check. Centuries are
// leap years only when divisible by 400: 2000 is one, 1900 is not.
int64_t days_in_month(int64_t y, int64_t m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// The cut-off date of a count before the given day.
int date_before(int64_t year, int64_t month, int64_t day, const char* count_text, norva_string_class& out) {
    size_t length = strlen(count_text);
    char unit = length ? count_text[length - 1] : 0;
    size_t digits = length;
    // Only lower-case units are known. With "18Y" the letter is taken as part of the digits and
    // the loop below rejects it.
    if (unit == 'y' || unit == 'm' || unit == 'd') {
        --digits;
    } else {
        unit = 'y';
    }
    // More digits than any sensible age would only overflow.
    if (digits == 0 || digits > 9) return DARE_BAD_VALUE;
    int64_t count = 0;
    for (size_t i = 0; i < digits; ++i) {
        // A sign or a blank is refused as well, so the count cannot be negative and the cut-off
        // never lies after the given day.
        if (count_text[i] < '0' || count_text[i] > '9') return DARE_BAD_VALUE;
        count = count * 10 + (count_text[i] - '0');
    }
    if (unit == 'd') {
        // Days go through the serial day number, so months and years of any length are crossed
        // correctly.
        civil_from_days(days_from_civil(year, month, day) - count, &year, &month, &day);
    } else {
        // The date is counted in months since year 0, which turns years and months into one
        // subtraction. 2024-03 less "1m" is 2024 * 12 + 2 - 1 = 24289, giving year 2024 and month
        // 2.
        int64_t months = year * 12 + (month - 1) - (unit == 'y' ? count * 12 : count);
        // Rounds down for negative counts as well, so that the month worked out next stays between
        // 1 and 12.
        year = months >= 0 ? months / 12 : (months - 11) / 12;
        month = months - year * 12 + 1;
        // A day that the new month does not have becomes its last one: 2024-03-31 less one month
        // is 2024-02-29, and 2024-02-29 less one year is 2023-02-28.
        if (day > days_in_month(year, month)) day = days_in_month(year, month);
    }
    // Keeps the year at four digits. A longer or negative one would break the fixed width on which
    // the string comparison of dates relies.
    if (year < 0 || year > 9999) return DARE_BAD_VALUE;
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day));
    out = text;
    return DARE_OK;
}

// The integer at the start of a text: blanks, a sign, digits; 0 without.
long leading_integer(const char* text) {
    errno = 0;
    return std::strtol(text, nullptr, 10);
}

}  // namespace

const norva_string_class& dare_routing_time_record::day(int weekday) const {
    // The order follows tm_wday, where 0 is Sunday. The double modulo accepts any number: 7 is
    // Sunday again, -1 is Saturday, and a caller can ask for yesterday with weekday + 6.
    const norva_string_class* days[] = {&sun, &mon, &tue, &wed, &thu, &fri, &sat};
    return *days[((weekday % 7) + 7) % 7];
}

// Each freshen function must be called with the lock of its cache held, because a re-reading
// empties the vector that others may be walking.
int freshen_dare_routing_rules(norva_database_class* db) {
    static const dare_column_list<rule_row> columns = {
        dare_number_column<rule_row>("rule_ref", &rule_row::rule_ref),
        dare_text_column<rule_row>("prefetch_destination", &rule_row::prefetch),
        dare_text_column<rule_row>("routing_destination", &rule_row::routing),
        dare_text_column<rule_row>("study_status", &rule_row::status),
        dare_text_column<rule_row>("summary_if_available", &rule_row::if_available),
        dare_text_column<rule_row>("summary_only", &rule_row::only),
        dare_text_column<rule_row>("routing_time", &rule_row::routing_time),
        dare_text_column<rule_row>("routing_name", &rule_row::routing_name),
    };
    return load_routing_cache(
        db,
        {"freshen_dare_routing_rules", "DARE_ROUTING_RULES_LIST",
         ": re-reading dare_routing_times information from the database.", " routing rule records."},
        "dare_routing_rules", columns, rules().records, [](const rule_row& row) {
            // Copying from the row takes over the part it inherits, namely the rule number, the
            // routing time and the routing name. The one-letter columns are then set from the
            // row's texts.
            auto* r = new dare_routing_rule_record(row);
            r->prefetch_destination = first_character(row.prefetch);
            r->routing_destination = first_character(row.routing);
            r->study_status = first_character(row.status);
            r->summary_if_available = first_character(row.if_available);
            r->summary_only = first_character(row.only);
            return r;
        },
        [] {});
}

int freshen_dare_routing_times(norva_database_class* db) {
    using R = dare_routing_time_record;
    // Each day column holds "ALWAYS", "NEVER" or a window such as "08:30 - 17:00"; the texts are
    // cached as they are and interpreted when a rule is checked.
    static const dare_column_list<R> columns = {
        dare_text_column("routing_time", &R::routing_time), dare_text_column("sun", &R::sun),
        dare_text_column("mon", &R::mon),                   dare_text_column("tue", &R::tue),
        dare_text_column("wed", &R::wed),                   dare_text_column("thu", &R::thu),
        dare_text_column("fri", &R::fri),                   dare_text_column("sat", &R::sat),
    };
    return load_routing_cache(db,
                              {"freshen_dare_routing_times", "DARE_ROUTING_TIMES_LIST",
                               ": re-reading dare_routing_times information from the database.",
                               " routing time records."},
                              "dare_routing_times", columns, times().records,
                              [](const R& row) { return new R(row); }, [] {});
}

int freshen_dare_routing_constraints(norva_database_class* db) {
    using R = dare_routing_constraint_record;
    static const dare_column_list<R> columns = {
        dare_number_column("constraint_ref", &R::constraint_ref),
        dare_number_column("rule_ref", &R::rule_ref),
        dare_text_column("attribute_name", &R::attribute_name),
        dare_text_column("attribute_class", &R::attribute_class),
        dare_text_column("constraint_type", &R::constraint_type),
        dare_text_column("constraint_value", &R::constraint_value),
    };
    // Constraints are looked up by rule, so the last argument rebuilds that index after each
    // reading. Rules and times are walked from the start instead and pass an empty function there.
    return load_routing_cache(db,
                              {"freshen_dare_routing_constraints", "DARE_ROUTING_CONSTRAINTS_LIST",
                               ": re-reading dare_routing_times information from the database.",
                               " routing constraint records."},
                              "dare_routing_constraints", columns, constraints().records,
                              [](const R& row) { return new R(row); }, [] { constraints().index_by_rule(); });
}

int freshen_dare_routing_destinations(norva_database_class* db) {
    using R = dare_routing_destination_record;
    static const dare_column_list<R> columns = {
        dare_number_column("destination_ref", &R::destination_ref),
        dare_number_column("rule_ref", &R::rule_ref),
        dare_text_column("destination", &R::destination),
    };
    // As for the constraints, the index by rule is rebuilt after each reading, since the old one
    // points into the rows just released.
    return load_routing_cache(db,
                              {"freshen_dare_routing_destinations", "DARE_ROUTING_DESTINATIONS_LIST",
                               ": re-reading dare_routing_desintation information from the database.",
                               " routing destination records."},
                              "dare_routing_destination", columns, destinations().records,
                              [](const R& row) { return new R(row); }, [] { destinations().index_by_rule(); });
}

namespace {

// One step of the refresh: its loader and the words of its lines.
int load_step(norva_database_class* db, const char* name, const char* refreshing, int (*loader)(norva_database_class*),
              const char* what) {
    // Logged on each refresh, also when the loader then finds its cache still valid and reads
    // nothing.
    norva_log_debug() << name << refreshing << norva_log_eol;
    int rc = loader(db);
    if (rc == DARE_OK) return DARE_OK;
    norva_log_error() << name << ": Unable to refresh the " << what << ".  Code = " << rc << norva_log_eol;
    // The loader's own code goes to the log only; callers of the step see this one code for any
    // failure.
    return DARE_BAD_VALUE;
}

}  // namespace

int dare_routing_class::_load_routing_ruleset(norva_database_class* db) {
    return load_step(db, "dare_routing_class::_load_routing_ruleset", ": Refreshing the routing rulesets.",
                     freshen_dare_routing_rules, "routing rulesets");
}
int dare_routing_class::_load_routing_times(norva_database_class* db) {
    return load_step(db, "dare_routing_class::_load_routing_times", ": Refreshing the routing times.",
                     freshen_dare_routing_times, "routing times");
}
int dare_routing_class::_load_routing_constraints(norva_database_class* db) {
    return load_step(db, "dare_routing_class::_load_routing_constraints",
                     ": Refreshing the dare routing constraints.", freshen_dare_routing_constraints,
                     "routing constraints");
}
int dare_routing_class::_load_routing_destinations(norva_database_class* db) {
    return load_step(db, "dare_routing_class::_load_routing_destinations",
                     ": refreshing the dare routing destinations.", freshen_dare_routing_destinations,
                     "routing destinations");
}

// Runs the four loaders in turn and stops at the first failure. Caches loaded before it stay
// valid, so the next call reads just what is still missing. The caller must hold all four cache
// locks.
int dare_routing_class::_refresh_routing_information(norva_database_class* db) {
    int (dare_routing_class::*steps[])(norva_database_class*) = {
        &dare_routing_class::_load_routing_ruleset, &dare_routing_class::_load_routing_times,
        &dare_routing_class::_load_routing_constraints, &dare_routing_class::_load_routing_destinations};
    for (auto step : steps)
        if ((this->*step)(db) != DARE_OK) return DARE_BAD_VALUE;
    return DARE_OK;
}

// Skips to the next digit, reads the number there and leaves the cursor behind it, so repeated
// calls walk through a text. "08:30 - 17:00" gives 8, 30, 17 and 0 in four calls; whatever stands
// between the numbers is ignored.
int get_time_string_token(const char*& cursor, int* value) {
    static const char name[] = "dare_routing_class::get_time_string_token";
    const char* start = cursor;
    while (*cursor && (*cursor < '0' || *cursor > '9')) ++cursor;
    // No digit was left. The cursor now stands at the end and *value has not been written.
    if (!*cursor) {
        norva_log_debug() << name << ": Invalid time string piece '" << start << "'" << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    int number = 0;
    // Numbers too large for an int stop at INT_MAX instead of overflowing. The largest number
    // still multiplied is 214748363, and 214748363 * 10 + 9 = 2147483639 still fits.
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor)
        number = number > (INT_MAX - 9) / 10 ? INT_MAX : number * 10 + (*cursor - '0');
    *value = number;
    norva_log_debug() << name << ": Parsed out " << number << " from the time string." << norva_log_eol;
    return DARE_OK;
}

int parse_time_string(const char* text, int* start_hour, int* start_minute, int* stop_hour, int* stop_minute) {
    static const char name[] = "dare_routing_class::parse_time_string";
    if (!text) text = "";
    // A short text is only remarked on in the log and is parsed all the same: "8:00-17:00" has ten
    // characters and is accepted. What decides is whether four numbers can be found.
    if (strlen(text) < 13)
        norva_log_debug() << name << ": Possibly invalid time string = '" << text
                          << "'  The time string must be of the format "
                          << "HH:MM - HH:MM which indicates the start time and "
                          << "the stop time for the routing rule." << norva_log_eol;
    const char* cursor = text;
    int* outputs[] = {start_hour, start_minute, stop_hour, stop_minute};
    // The outputs are filled one by one, so after a failure the first ones may already be set and
    // must not be used.
    for (int* out : outputs) {
        if (get_time_string_token(cursor, out) != DARE_OK) {
            norva_log_debug() << name << ": Invalid time_string '" << text << "'" << norva_log_eol;
            return DARE_BAD_VALUE;
        }
    }
    return DARE_OK;
}

// Gives the date that lies the given age before today's local date. Null is treated as an empty
// count, which date_before() refuses.
int construct_date_string(const char* count_text, norva_string_class& out) {
    static const char name[] = "dare_routing_class::construct_date_string";
    struct tm now;
    if (!local_now(&now)) {
        norva_log_error() << name << ": Failed to get the current date." << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    // struct tm counts years from 1900 and months from 0, hence the two corrections.
    int rc = date_before(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, count_text ? count_text : "", out);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": Invalid age '" << (count_text ? count_text : "") << "'" << norva_log_eol;
        return rc;
    }
    norva_log_debug() << name << ": Constructed date string = " << out.text() << norva_log_eol;
    return DARE_OK;
}

// Tests one attribute value against one constraint and puts the answer in *valid; the return code
// only says whether the test could be made. value and constraint_value must not be null. The type
// is recognised in either case.
int dare_routing_compare(const char* type, const char* attribute_name, const char* value,
                         const char* constraint_value, int* valid) {
    static const char name[] = "dare_routing_class::_check_constraints";
    *valid = 0;
    // The lengths keep the prefix and suffix tests inside the value, so a constraint longer than
    // the value does not match. An empty constraint value fits any value in BEGINS_WITH, ENDS_WITH
    // and CONTAINS.
    size_t value_length = strlen(value), constraint_length = strlen(constraint_value);
    // The equality, prefix and suffix tests ignore case, while CONTAINS uses strstr and respects
    // it. LESS_THAN and GREATER_THAN compare only the integers at the start of both texts, so
    // "12.7" and "12" count as the same number and neither test holds.
    if (strcasecmp(type, "EQUAL_TO") == 0) {
        *valid = strcasecmp(value, constraint_value) == 0;
    } else if (strcasecmp(type, "NOT_EQUAL_TO") == 0) {
        *valid = strcasecmp(value, constraint_value) != 0;
    } else if (strcasecmp(type, "BEGINS_WITH") == 0) {
        *valid = value_length >= constraint_length && strncasecmp(value, constraint_value, constraint_length) == 0;
    } else if (strcasecmp(type, "ENDS_WITH") == 0) {
        *valid = value_length >= constraint_length &&
                 strcasecmp(value + value_length - constraint_length, constraint_value) == 0;
    } else if (strcasecmp(type, "CONTAINS") == 0) {
        *valid = strstr(value, constraint_value) != nullptr;
    } else if (strcasecmp(type, "LESS_THAN") == 0) {
        *valid = leading_integer(value) < leading_integer(constraint_value);
    } else if (strcasecmp(type, "GREATER_THAN") == 0) {
        *valid = leading_integer(value) > leading_integer(constraint_value);
    } else if (strcasecmp(type, "OLDER_THAN") == 0 || strcasecmp(type, "YOUNGER_THAN") == 0) {
        // The two age tests compare a birth date with a cut-off date, which makes no sense for
        // another attribute. Such a constraint is an error rather than a plain mismatch.
        if (strcasecmp(attribute_name, "patient_birth_date") != 0) {
            norva_log_error() << name << ": Attribute name = '" << attribute_name
                              << "'.  Expecting 'patient_birth_date'" << norva_log_eol;
            return DARE_BAD_VALUE;
        }
        norva_string_class cut_off;
        int rc = construct_date_string(constraint_value, cut_off);
        if (rc != DARE_OK) {
            norva_log_error() << name << ": Unable to construct the date string.  Code = " << rc << norva_log_eol;
            return DARE_BAD_VALUE;
        }
        // Both texts are YYYYMMDD, so their string order is their date order. On 2024-06-15 an age
        // of "18" gives the cut-off 20060615: someone born that day or earlier is OLDER_THAN,
        // someone born on 20060616 is YOUNGER_THAN. The two are exact opposites, and an empty
        // value sorts first and so counts as older.
        bool after = strcmp(value, cut_off.text()) > 0;
        *valid = strcasecmp(type, "OLDER_THAN") == 0 ? !after : after;
    } else {
        norva_log_error() << name << ": Unrecognized constraint type of '" << type << "'" << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    return DARE_OK;
}

// Decides whether the rule's time plan allows it at this moment. DARE_NOT_FOUND means that no plan
// has the rule's name, other errors that the clock or today's window could not be read; otherwise
// *valid holds the answer. It walks the cached times, so their lock must be held.
int dare_routing_class::_check_routing_time(const dare_routing_rule_record& rule, int* valid) {
    static const char name[] = "dare_routing_class::_check_routing_time";
    *valid = 0;
    const dare_routing_time_record* plan = nullptr;
    // The first plan with the name wins, in the order in which the rows were fetched.
    for (auto& t : times().records) {
        if (t->routing_time == rule.routing_time) {
            plan = t.get();
            break;
        }
    }
    if (!plan) {
        norva_log_debug() << name << ": Unable to find a routing time that corresponds to '"
                          << rule.routing_time.text() << "'" << norva_log_eol;
        return DARE_NOT_FOUND;
    }
    struct tm now;
    if (!local_now(&now)) return DARE_NO_MEMORY;
    const norva_string_class& today = plan->day(now.tm_wday);
    // Adding 6 is one day back in the week, as day() wraps around: for Sunday, 0 + 6 gives
    // Saturday.
    const norva_string_class& yesterday = plan->day(now.tm_wday + 6);
    norva_log_debug() << name << ": Current day is " << now.tm_wday << ".  Time string is '" << today.text() << "'"
                      << norva_log_eol;
    if (today == "ALWAYS") {
        *valid = 1;
        return DARE_OK;
    }
    // Returning here comes before the look at yesterday, so a window that began the evening before
    // does not reach into a day marked "NEVER".
    if (today == "NEVER") return DARE_OK;
    const int hour = now.tm_hour, minute = now.tm_min;
    int start_hour, start_minute, stop_hour, stop_minute;
    // Yesterday's plan matters only if its window ran past midnight. "ALWAYS" and "NEVER" contain
    // no digits, so for them the parsing fails; that is logged and otherwise has no effect.
    if (parse_time_string(yesterday.text(), &start_hour, &start_minute, &stop_hour, &stop_minute) == DARE_OK) {
        // With "22:00 - 06:00" yesterday, the rule holds at 05:30 and at 06:00 today. At 06:01 it
        // does not hold through yesterday any more and today's window decides.
        if (start_hour > stop_hour && (hour < stop_hour || (hour == stop_hour && minute <= stop_minute))) {
            *valid = 1;
            return DARE_OK;
        }
    } else {
        norva_log_debug() << name << ": Error parsing time string '" << yesterday.text() << "' for previous day."
                          << norva_log_eol;
    }
    // Unlike yesterday's text, today's has to be readable, because nothing else is left to decide
    // the question.
    if (parse_time_string(today.text(), &start_hour, &start_minute, &stop_hour, &stop_minute) != DARE_OK) {
        norva_log_debug() << name << ": Error parsing time string " << today.text() << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    // Minutes since midnight make the limits plain numbers: "08:30 - 17:00" is 510 to 1020. Both
    // ends belong to the window.
    const int current = hour * 60 + minute, start = start_hour * 60 + start_minute, stop = stop_hour * 60 + stop_minute;
    if (start_hour > stop_hour) {
        // A window past midnight holds from its start to the day's end; its
        // morning part is the next day's carry-over.
        *valid = current >= start;
    } else {
        *valid = current >= start && current <= stop;
    }
    return DARE_OK;
}

// All constraints of a rule must hold, and the walk ends at the first that does not. A rule
// without constraints leaves *valid untouched, so the caller must set it to 1 beforehand.
int dare_routing_class::_check_constraints(qdz_object_class* study, const dare_routing_rule_record& rule,
                                           int* valid) {
    static const char name[] = "dare_routing_class::_check_constraints";
    for (const dare_routing_constraint_record* c : constraints().of_rule(rule.rule_ref)) {
        norva_string_class value;
        // The attribute is asked for as a text first and as a number only if that fails. The
        // number is turned into a text, so that the comparison below deals with one form.
        if (study->get_attribute_value_by_name(c->attribute_class.text(), c->attribute_name.text(), value) != 0) {
            long number = 0;
            if (study->get_attribute_value_by_name(c->attribute_class.text(), c->attribute_name.text(), &number) !=
                0) {
                norva_log_debug() << name << ": Unable to find the attribute named '" << c->attribute_name.text()
                                  << "' in the attribute class of '" << c->attribute_class.text() << "'"
                                  << norva_log_eol;
                // An attribute that the study does not have takes the whole rule out, also when
                // the constraint is a negative one such as NOT_EQUAL_TO.
                return DARE_NOT_FOUND;
            }
            value = number;
        }
        norva_log_debug() << name << ": Found attribute = '" << value.text() << "' where attribute class = '"
                          << c->attribute_class.text() << "' and attribute_name = '" << c->attribute_name.text()
                          << "'." << norva_log_eol;
        *valid = 0;
        int rc = dare_routing_compare(c->constraint_type.text(), c->attribute_name.text(), value.text(),
                                      c->constraint_value.text(), valid);
        if (rc != DARE_OK) return rc;
        // Success with *valid at 0: the constraint was tested and failed, which is not an error.
        if (!*valid) return DARE_OK;
    }
    return DARE_OK;
}

// Adds the rule's destinations to the list or merges them with entries already there. The list may
// hold entries from basic routing and from earlier rules, and they are matched in the same way.
int dare_routing_class::_add_destinations_to_list(const dare_routing_rule_record& rule, qdz_object_class* study,
                                                  routing_list& list) {
    static const char name[] = "dare_routing_class::_add_destinations_to_list";
    for (const dare_routing_destination_record* d : destinations().of_rule(rule.rule_ref)) {
        norva_string_class entry_name = d->destination;
        if (is_placeholder(d->destination)) {
            // Replaces the placeholder by the title under which the study was called, as recorded
            // in the study itself.
            if (study->get_attribute_value(qdz_well_known::study.source_called_title, entry_name) != 0) {
                norva_log_error() << name << ": Failed to get the called ae title.  Code = " << DARE_BAD_VALUE
                                  << norva_log_eol;
                // Ends the walk over this rule's destinations. Those added before it stay in the
                // list.
                return DARE_BAD_VALUE;
            }
        }
        // Merged by the name the destination resolves to, so one AE is sent
        // to once however the rules name it.
        routing_list_entry* existing = nullptr;
        for (auto& e : list) {
            if (e->name == entry_name) {
                existing = e.get();
                break;
            }
        }
        if (existing) {
            // The entry moves towards the wider request: a rule with 'F' lifts an earlier
            // restriction to the summary, and a rule with 'T' for summary_if_available switches
            // that on. For example, 'T' and 'F' merged with 'F' and 'T' give 'F' and 'T', and the
            // same comes out in the opposite order.
            if (existing->summary_only == 'T' && rule.summary_only == 'F') existing->summary_only = 'F';
            if (existing->summary_if_available == 'F' && rule.summary_if_available == 'T')
                existing->summary_if_available = 'T';
            norva_log_debug() << name << ": A destination with the name " << entry_name.text() << " already exists."
                              << norva_log_eol;
            continue;
        }
        norva_log_debug() << name << ": Adding the destination name " << entry_name.text()
                          << " to the routing destination list." << norva_log_eol;
        // The list takes charge of the new entry. It starts with the flags of the rule that named
        // it first.
        list.emplace_back(new routing_list_entry(entry_name.text(), rule.summary_only, rule.summary_if_available));
    }
    return DARE_OK;
}

// Adds to the list without emptying it first. A rule that cannot be checked is logged and passed
// over, so an error comes back only when the caches cannot be refreshed; by then the list may
// already contain basic destinations.
int dare_routing_class::get_routing_list(norva_database_class* db, qdz_object_class* study, int32_t status_mask,
                                         int32_t kind_mask, routing_list& list) {
    static const char name[] = "dare_routing_class::get_routing_list";
    // Basic routing applies to new studies only and is left out when nothing but prefetch
    // destinations is wanted. If it fails, the rules are still worked through.
    if (kind_mask != DARE_ROUTING_PREFETCH && (status_mask & DARE_ROUTING_STATUS_NEW)) {
        int rc = dare_basic_routing_class().get_routing_list(db, study, list);
        if (rc != DARE_OK)
            norva_log_error() << name << ": failed to get basic routing destinations, code is " << rc
                              << ", ignoring" << norva_log_eol;
    }
    // Stays in force when the station cannot be loaded, so such studies follow the rules named
    // "DEFAULT" and the wildcard rules.
    norva_string_class routing_name = "DEFAULT";
    {
        dare_station_record_class station;
        // The station is looked up before the cache locks are taken, so this query does not hold
        // up other threads that are routing.
        if (station.load(db, study->get_string_attribute(qdz_well_known::study.institution_name),
                         study->get_string_attribute(qdz_well_known::study.institutional_department_name),
                         study->get_string_attribute(qdz_well_known::study.station_name)) == 0) {
            routing_name = station.routing_name;
        } else {
            norva_log_error() << name << ": failed to get station configuration.  Assuming a routing name '"
                              << routing_name.text() << "'" << norva_log_eol;
        }
    }
    const long study_ref = study->get_long_attribute(qdz_well_known::study.study_ref);
    // The four locks are held until the function returns, since the loop below uses references and
    // plain pointers into the caches. Other code that takes more than one of them must keep this
    // order, or two threads could each wait for the other's lock.
    norva_lock_guard hold_times(times().lock);
    norva_lock_guard hold_rules(rules().lock);
    norva_lock_guard hold_destinations(destinations().lock);
    norva_lock_guard hold_constraints(constraints().lock);
    int rc = _refresh_routing_information(db);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": Unable to refresh the routing information.  Code = " << rc << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    for (auto& r : rules().records) {
        const dare_routing_rule_record& rule = *r;
        // Starts the log line shared by the outcomes below; each caller adds its reason and the
        // line end. In spite of its name it skips nothing itself, and it also begins the line for
        // a rule that is accepted.
        auto skip = [&]() -> norva_log_stream_class& {
            return norva_log_debug() << name << ": Rule with rule_ref " << rule.rule_ref;
        };
        const char* rule_name = rule.routing_name.text();
        // Besides the station's own name, three spellings of "any" are accepted. They are compared
        // as whole texts and not as patterns, so a rule named "CT*" fits only a station whose
        // routing name is exactly that.
        if (!(rule.routing_name == routing_name) && strcmp(rule_name, "%") != 0 && strcmp(rule_name, "*") != 0 &&
            strcmp(rule_name, ".*") != 0) {
            skip() << " is not valid because the routing name does not match.  " << "Routing name in rule = '"
                   << rule_name << "', station routing name = '" << routing_name.text() << "'." << norva_log_eol;
            continue;
        }
        // These plain comparisons come before the time and constraint checks, so the study's
        // attributes are read only for rules that may still apply.
        if ((status_bits(rule.study_status) & status_mask) == 0) {
            skip() << " will not be applied to study with study_ref " << study_ref
                   << " because the status fields do not match." << norva_log_eol;
            continue;
        }
        // A rule can be of both kinds and needs just one in common with the mask. With neither
        // column at 'T' the result is 0, and the rule never applies.
        int32_t kinds = (rule.prefetch_destination == 'T' ? DARE_ROUTING_PREFETCH : 0) |
                        (rule.routing_destination == 'T' ? DARE_ROUTING_DESTINATION : 0);
        if ((kinds & kind_mask) == 0) {
            skip() << " will not be applied to study with study_ref " << study_ref
                   << " because the routing destination types do not match." << norva_log_eol;
            continue;
        }
        int valid = 0;
        rc = _check_routing_time(rule, &valid);
        // A missing time plan is noted at debug level, while other codes are logged as errors.
        // Either way only this rule is left out and the loop goes on.
        if (rc == DARE_NOT_FOUND) {
            skip() << " will not be applied to study with study_ref " << study_ref
                   << " because there is insufficient data in the " << "routing time portion of the rule."
                   << norva_log_eol;
            continue;
        }
        if (rc != DARE_OK) {
            norva_log_error() << name << ": An error occurred while checking the routing time "
                              << "of the rule with the rule ref = " << rule.rule_ref
                              << " for the study with study ref = " << study_ref << norva_log_eol;
            continue;
        }
        if (!valid) {
            skip() << " will not be applied to study with study_ref " << study_ref
                   << " because the routing time constraint for the rule "
                   << "specifies that it should not be valid at this time." << norva_log_eol;
            continue;
        }
        // Must be 1 before the call: a rule without constraints leaves it as it is and so counts
        // as fulfilled.
        valid = 1;
        rc = _check_constraints(study, rule, &valid);
        if (rc == DARE_NOT_FOUND) {
            skip() << " is not valid because the attribute name " << " does not exists in the study."
                   << norva_log_eol;
            continue;
        }
        if (rc != DARE_OK) {
            norva_log_error() << name << ": An error occurred while checking the constraints "
                              << "of the rule with rule ref = " << rule.rule_ref << norva_log_eol;
            continue;
        }
        if (!valid) {
            skip() << " is not valid for study with study_ref " << study_ref
                   << " because it failed the constraint check." << norva_log_eol;
            continue;
        }
        skip() << " is valid for study with study ref " << study_ref << norva_log_eol;
        // A failure here does not end the loop; the destinations added so far remain and the next
        // rule is tried.
        rc = _add_destinations_to_list(rule, study, list);
        if (rc != DARE_OK)
            norva_log_error() << name << ": Unable to add the destinations for rule ref = " << rule.rule_ref
                              << ".  Code = " << rc << norva_log_eol;
    }
    norva_log_debug() << name << ": found " << static_cast<int32_t>(list.size()) << " relevant routing destinations"
                      << norva_log_eol;
    return DARE_OK;
}
