/*
 * Corrects one value at a time of the host's study or its patient in the station's database. The
 * host puts a study ref through invoke, and refresh reads the study, fills the list and remembers
 * the patient's ref. A press of the fix button runs fix_chosen, which has check_fixup_value judge
 * the typed text, stores it with one update and calls refresh again; on_button then tells the host
 * how it went. fix_chosen needs both study_ref_ and patient_ref_ to be nonzero. The fix-up codes,
 * k_operations, the list's rows and the first seven columns refresh selects share one order, so
 * they must change together.
 */
#include "hosted/qc/fixup_control.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "base/norva_log.h"
#include "port/ui/ui.h"

namespace hosted {
namespace qc {

using namespace port::win;

namespace {
struct operation_row {
    const char* label;
    size_t limit;  // the column's width (a date's typed form)
};
// Indexed by fixup_operation without a lookup, so a row out of place would give another
// operation's label and limit.
const operation_row k_operations[FIX_COUNT] = {
    {"Patient's name", 64},   {"Move to patient ID", 64}, {"Patient's birth date", 10}, {"Patient's sex", 1},
    {"Accession number", 16}, {"Study description", 64},  {"Study date", 10},
};

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// YYYYMMDD or YYYY-MM-DD of a real day from 1850 to today.
std::string check_date(const std::string& typed, std::string* stored) {
    std::string digits = typed;
    // 1980-02-29 becomes 19800229 here. Both forms go through the same tests below, and only the
    // one without dashes is stored.
    if (digits.size() == 10 && digits[4] == '-' && digits[7] == '-') digits = typed.substr(0, 4) + typed.substr(5, 2) + typed.substr(8, 2);
    // With eight plain digits assured, the atoi calls below can meet neither a sign nor an
    // overflow.
    if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "Type the date as YYYYMMDD.";
    const int year = std::atoi(digits.substr(0, 4).c_str()), month = std::atoi(digits.substr(4, 2).c_str()),
              day = std::atoi(digits.substr(6, 2).c_str());
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested first because it indexes days. February gains its day only in a leap
    // year: 20000229 passes, 19000229 does not.
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] + (month == 2 && leap(year) ? 1 : 0))
        return "There is no day " + digits + ".";
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // Packing a date as year, month, day in one number makes number order the calendar order: 5
    // March 2024 is 20240305, below 20240401. Today itself is accepted, by the station's local
    // time.
    const long typed_day = year * 10000L + month * 100L + day;
    const long this_day = (today.tm_year + 1900) * 10000L + (today.tm_mon + 1) * 100L + today.tm_mday;
    if (year < 1850 || typed_day > this_day) return "The date " + digits + " is not a past date.";
    *stored = digits;
    return std::string();
}

std::string upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return text;
}
}  // namespace

// The value is written to stored only when it passes, so a caller must look at the returned text
// before using it. The range test comes first because every later step indexes k_operations, and
// it also refuses the -1 of an empty selection.
std::string check_fixup_value(int32_t operation, const std::string& typed, std::string* stored) {
    if (operation < 0 || operation >= FIX_COUNT) return "Choose the fix-up to make.";
    const std::string value = snaps::trimmed(typed);
    if (value.empty()) return std::string("Type the new value of the ") + k_operations[operation].label + ".";
    // Control characters and the backslash, which parts a DICOM value, are never a value's.
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\')
            return "A value holds no control characters and no backslash.";
    // The limit applies to the trimmed text and counts bytes, so a character of several bytes uses
    // up more than one.
    if (value.size() > k_operations[operation].limit)
        return std::string("The ") + k_operations[operation].label + " holds at most " +
               std::to_string(k_operations[operation].limit) + " characters.";
    switch (operation) {
        case FIX_BIRTH_DATE:
        case FIX_STUDY_DATE: return check_date(value, stored);
        case FIX_SEX: {
            const std::string sex = upper(value);
            if (sex != "M" && sex != "F" && sex != "O") return "The sex is M, F or O.";
            *stored = sex;
            return std::string();
        }
        // Capitals are part of the stored form: a typed ab12 becomes AB12, and that is what
        // fix_chosen compares, searches for and stores.
        case FIX_PATIENT_NAME:
        case FIX_PATIENT_ID: *stored = upper(value); return std::string();
        default: *stored = value; return std::string();
    }
}

fixup_control::fixup_control(database_provider database)
    : list_editor("fixup_control", std::move(database), {{"Value", 300}, {"Fix-up", 200}}, 1,
                  {{fix_id, "Fix up"}, {close_id, "Close"}}, FIXUP_FONT_NAME, FIXUP_FONT_SIZE) {}

HRESULT fixup_control::invoke(DISPID id, WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, EXCEPINFO* ex) {
    static const char name[] = "fixup_control::invoke";
    (void)result, (void)ex;
    // A ref that cannot be used still answers S_OK, with the trouble shown in the window. Only an
    // argument that gives no text is a type mismatch.
    if (id == FIXUP_STUDY_REF && (kind & DISPATCH_PROPERTYPUT)) {
        std::string text;
        if (count < 1 || !argument_text(args[0], &text)) return DISP_E_TYPEMISMATCH;
        // A decimal study ref alone: anything else reaches no statement.
        const bool digits = !text.empty() && text.size() <= 10 &&
                            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Ten digits at most keep atoll from overflowing, but they can still exceed an int32:
        // 9999999999 gets this far and is refused by the range test below.
        const long long ref = digits ? std::atoll(text.c_str()) : 0;
        if (ref <= 0 || ref > 0x7fffffffLL) {
            norva_log_error() << name << ": \"" << text.substr(0, 32) << "\" is no study ref" << norva_log_eol;
            // With the ref at 0, fix_chosen refuses and refresh returns at once, so the study
            // shown before can no longer be changed.
            study_ref_ = 0;
            show_rows({});
            show_problem("The station named no study to fix up.");
            return S_OK;
        }
        study_ref_ = static_cast<int32_t>(ref);
        refresh();
        return S_OK;
    }
    if (id == FIXUP_START && (kind & DISPATCH_METHOD)) {
        // The size is the host template's: the site clips anything larger.
        if (study_ref_) refresh();
        return S_OK;
    }
    if (id == FIXUP_CLOSE && (kind & DISPATCH_METHOD)) {
        say("");
        norva_log_info() << name << ": closed on study " << study_ref_ << norva_log_eol;
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

int fixup_control::refresh() {
    static const char name[] = "fixup_control::refresh";
    std::vector<std::vector<std::string>> found;
    if (!study_ref_) return -1;
    // The inner join yields a row only when the study's patient exists too. The eighth column, the
    // patient's ref, is not listed but kept for the updates.
    if (read_rows(name,
                  "select p.patient_name, p.patient_id, p.patient_birth_date, p.patient_sex, s.accession_number, "
                  "s.study_description, s.study_date, s.patient_ref from dare_study s join patient p on "
                  "p.patient_ref = s.patient_ref where s.study_ref = ?",
                  {qeb_number_value(study_ref_)}, 8, &found) != 0 ||
        found.size() != 1) {
        show_rows({});
        show_problem(found.empty() ? "The study to fix up is not in the database."
                                   : "The study to fix up could not be read.");
        // Clearing the patient's ref blocks fix_chosen after a failed read, while study_ref_ stays
        // so that a later start can try again.
        patient_ref_ = 0;
        return -1;
    }
    patient_ref_ = std::atoi(found[0][7].c_str());
    std::vector<std::vector<std::string>> rows;
    // Column op of the row read becomes row op of the list, which is why fix_chosen can use the
    // selected row as the operation.
    for (int32_t op = 0; op < FIX_COUNT; ++op) rows.push_back({found[0][op], k_operations[op].label});
    show_problem("");
    show_rows(std::move(rows));
    norva_log_info() << name << ": study " << study_ref_ << " of patient " << patient_ref_ << norva_log_eol;
    return 0;
}

void fixup_control::on_button(UINT id) {
    if (id == close_id) {
        raise(FIXUP_HIDE);
        return;
    }
    if (id != fix_id) return;
    const int done = fix_chosen();
    // A refusal has already been said in the window and nothing was stored, so no event is raised.
    // A result of 1 is told as true, -1 as false.
    if (done == 0) return;
    // The host may reload the display and hide this control: told last.
    port::com::variant success = port::com::variant::boolean(done > 0);
    raise(FIXUP_ATTEMPTED, &success, 1);
}

int fixup_control::fix_chosen() {
    static const char name[] = "fixup_control::fix_chosen";
    if (!study_ref_ || !patient_ref_) {
        say("There is no study to fix up.");
        return 0;
    }
    const int32_t op = selected();
    std::string value;
    // This must come before op is used as an index below, since it turns away a selection outside
    // the list.
    const std::string wrong = check_fixup_value(op, edit_text(0), &value);
    if (!wrong.empty()) {
        say(wrong);
        return 0;
    }
    // The comparison uses the stored form, so typing 1980-02-29 over 19800229 counts as no change
    // and leaves the modification time alone.
    if (value == rows()[op][0]) {
        say("The " + std::string(k_operations[op].label) + " is " + value + " already.");
        return 0;
    }
    const int32_t modified = static_cast<int32_t>(std::time(nullptr));
    const std::string what = std::string("the ") + k_operations[op].label;
    int rc = 0;
    switch (op) {
        // This moves the study to another patient and leaves both patients' own rows as they are.
        // Exactly one patient must hold the ID: with none or several there is no single ref to
        // point the study at.
        case FIX_PATIENT_ID: {
            std::vector<std::vector<std::string>> holders;
            if (read_rows(name, "select patient_ref from patient where patient_id = ?", {qeb_text_value(value.c_str())}, 1,
                          &holders) != 0)
                return -1;
            if (holders.size() != 1) {
                say(holders.empty() ? "No patient has the ID " + value + "."
                                    : "More than one patient has the ID " + value + ".");
                return 0;
            }
            rc = store(name, what,
                       "update dare_study set patient_ref = ?, date_time_modified = ? where study_ref = ?",
                       {qeb_number_value(std::atoi(holders[0][0].c_str())), qeb_number_value(modified),
                        qeb_number_value(study_ref_)});
            break;
        }
        // These values belong to the patient's row, so the change shows in every study joined to
        // that patient.
        case FIX_PATIENT_NAME:
        case FIX_BIRTH_DATE:
        case FIX_SEX: {
            // The column names are this table's, never a typed text.
            const char* text = op == FIX_PATIENT_NAME
                                   ? "update patient set patient_name = ?, date_time_modified = ? where patient_ref = ?"
                               : op == FIX_BIRTH_DATE
                                   ? "update patient set patient_birth_date = ?, date_time_modified = ? where patient_ref = ?"
                                   : "update patient set patient_sex = ?, date_time_modified = ? where patient_ref = ?";
            rc = store(name, what, text,
                       {qeb_text_value(value.c_str()), qeb_number_value(modified), qeb_number_value(patient_ref_)});
            break;
        }
        // Only the accession number, description and study date are left here, because
        // check_fixup_value has refused codes outside the list. They change the study's row alone.
        default: {
            const char* text =
                op == FIX_ACCESSION
                    ? "update dare_study set accession_number = ?, date_time_modified = ? where study_ref = ?"
                : op == FIX_DESCRIPTION
                    ? "update dare_study set study_description = ?, date_time_modified = ? where study_ref = ?"
                    : "update dare_study set study_date = ?, date_time_modified = ? where study_ref = ?";
            rc = store(name, what, text,
                       {qeb_text_value(value.c_str()), qeb_number_value(modified), qeb_number_value(study_ref_)});
        }
    }
    if (rc != 0) return -1;
    norva_log_info() << name << ": study " << study_ref_ << ": " << k_operations[op].label << " now \"" << value << "\""
                     << norva_log_eol;
    // Reading again updates the list and, after a move, patient_ref_, so that the next name fix
    // reaches the new patient. The result is 1 even if this read fails, as the store has
    // succeeded.
    refresh();
    return 1;
}

}  // namespace qc
}  // namespace hosted
