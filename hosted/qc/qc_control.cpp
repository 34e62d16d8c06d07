/*
 * Keeps which images the host has marked for each operation of a study and shows the counts in a
 * list. Through invoke the host puts the study ref and the split mode, loads the study, and marks
 * or unmarks images. marks_ maps an operation's code to image refs and their localizers;
 * load_study empties it, and show_operations has to follow a change to it or the counts go stale.
 * on_button changes no marks itself: it logs them and raises events for the host to act on.
 */
#include "hosted/qc/qc_control.h"

#include <cstdlib>

#include "base/norva_log.h"
#include "port/ui/ui.h"

namespace hosted {
namespace qc {

using namespace port::win;

namespace {
enum { k_localizer_limit = 256 };
// marked returns a reference, so the answer for a code without marks must be an object that
// outlives the call.
const std::map<int32_t, std::vector<int32_t>> k_none;
}  // namespace

// Empty text is a valid, empty list. On false, refs may hold the numbers read before the bad one,
// so it should not be used then.
bool parse_localizers(const std::string& text, std::vector<int32_t>* refs) {
    refs->clear();
    if (text.empty()) return true;
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // An empty part refuses stray commas: in "12," the search resumes at the end of the text,
        // and the part found there is empty. The ten-digit cap keeps atoll within range.
        if (part.empty() || part.size() > 10 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        const long long ref = std::atoll(part.c_str());
        if (ref <= 0 || ref > 0x7fffffffLL || refs->size() >= k_localizer_limit) return false;
        refs->push_back(static_cast<int32_t>(ref));
        if (comma == std::string::npos) return true;
        at = comma + 1;
    }
}

qc_control::qc_control(database_provider database)
    : list_editor("qc_control", std::move(database), {{"Operation", 260}, {"Marked images", 120}}, 0,
                  {{mark_all_id, "Mark all"}, {clear_all_id, "Clear all"}, {done_id, "Done"}, {cancel_id, "Cancel"}},
                  QC_FONT_NAME, QC_FONT_SIZE) {
    show_operations();
}

// The row counts from 0, so the third row, 2, answers 409.
int32_t qc_control::operation() const {
    const int32_t row = selected();
    return row < 0 ? -1 : QC_FIRST_CODE + row;
}

// Uses find so that asking about a code adds no entry to marks_. The reference points into marks_
// and does not survive load_study clearing it.
const std::map<int32_t, std::vector<int32_t>>& qc_control::marked(int32_t code) const {
    const auto found = marks_.find(code);
    return found == marks_.end() ? k_none : found->second;
}

void qc_control::show_operations(bool keep) {
    std::vector<std::vector<std::string>> rows;
    for (int32_t i = 0; i < QC_OPERATIONS; ++i) {
        const std::string label = (split_ == 1 ? "Split off as new study " : "Segment ") + std::to_string(i + 1);
        rows.push_back({label, std::to_string(marked(QC_FIRST_CODE + i).size())});
    }
    const int32_t chosen = keep ? selected() : -1;
    // The chosen row is handed over as rebuilt, because its count may have changed since it was
    // last shown.
    show_rows(rows, chosen >= 0 ? rows[chosen] : std::vector<std::string>{});
}

HRESULT qc_control::invoke(DISPID id, WORD kind, port::com::variant* args, size_t count, port::com::variant* result,
                           EXCEPINFO* ex) {
    (void)ex;
    const bool get = (kind & DISPATCH_PROPERTYGET) != 0, put = (kind & DISPATCH_PROPERTYPUT) != 0,
               method = (kind & DISPATCH_METHOD) != 0;
    if (id == QC_OPERATION && get) {
        if (result) *result = port::com::variant::i4(operation());
        return S_OK;
    }
    if (id == QC_SPLIT_MODE && get) {
        if (result) *result = port::com::variant::i4(split_);
        return S_OK;
    }
    if ((id == QC_SPLIT_MODE || id == QC_STUDY_REF) && put) {
        int32_t n = 0;
        if (count < 1 || !argument_number(args[0], &n)) return DISP_E_TYPEMISMATCH;
        if (id == QC_SPLIT_MODE) {
            // Another mode's operations: nothing chosen.
            split_ = n == 1 ? 1 : 0;
            show_operations(false);
        } else {
            // The put only remembers the ref; the study is read when the host calls the load. Zero
            // and negative numbers become 0, which load_study refuses without a query.
            study_ref_ = n > 0 ? n : 0;
        }
        return S_OK;
    }
    if (id == QC_CONNECT_HIS && method) {
        // The station's database stands for the information system.
        const int32_t rc = database("qc_control::ConnectHis") ? 0 : 1;
        if (result) *result = port::com::variant::i4(rc);
        return S_OK;
    }
    if (id == QC_LOAD_STUDY && method) {
        const int32_t rc = load_study();
        if (result) *result = port::com::variant::i4(rc);
        return S_OK;
    }
    if (id == QC_MARK_IMAGE && method) return mark(args, count, true);
    if (id == QC_UNMARK_IMAGE && method) return mark(args, count, false);
    return DISP_E_MEMBERNOTFOUND;
}

int qc_control::load_study() {
    static const char name[] = "qc_control::load_study";
    // Cleared before the read, so marks of the previous study are gone even when the new one
    // cannot be loaded.
    marks_.clear();
    std::vector<std::vector<std::string>> found;
    if (study_ref_ <= 0 ||
        read_rows(name,
                  "select p.patient_name, p.patient_id, s.accession_number, s.study_description, (select count(*) "
                  "from dare_object o where o.study_ref = s.study_ref) from dare_study s left join patient p on "
                  "p.patient_ref = s.patient_ref where s.study_ref = ?",
                  {qeb_number_value(study_ref_)}, 5, &found) != 0 ||
        found.size() != 1) {
        study_line_.clear();
        show_operations();
        show_problem("The study " + std::to_string(study_ref_) + " could not be read.");
        return 1;
    }
    const std::vector<std::string>& s = found[0];
    // An empty description is replaced by the word study: A^B, P12, A77, no description and 40
    // give "A^B (P12), study A77: 40 images".
    study_line_ = s[0] + " (" + s[1] + "), " + (s[3].empty() ? "study" : s[3]) + " " + s[2] + ": " + s[4] + " images";
    show_problem("");
    show_operations();
    say(study_line_);
    norva_log_info() << name << ": study " << study_ref_ << " loaded, " << s[4] << " images" << norva_log_eol;
    return 0;
}

HRESULT qc_control::mark(port::com::variant* args, size_t count, bool set) {
    static const char name[] = "qc_control::mark";
    int32_t code = 0, object = 0;
    std::string text;
    // Unmarking needs no localizer argument; its text stays empty, which parse_localizers accepts.
    if (count < (set ? 3u : 2u) || !argument_number(args[0], &code) || !argument_number(args[1], &object) ||
        (set && !argument_text(args[2], &text)))
        return DISP_E_TYPEMISMATCH;
    std::vector<int32_t> localizers;
    // Codes 407 to 420 are accepted, though the list has rows only for 407 to 412. Marks on the
    // higher codes show no count but are included when Done is pressed.
    if (code < QC_FIRST_CODE || code >= QC_FIRST_CODE + QC_MARK_SLOTS || object <= 0 ||
        !parse_localizers(text, &localizers)) {
        norva_log_error() << name << ": operation " << code << " on object " << object << " refused"
                          << norva_log_eol;
        return E_INVALIDARG;
    }
    if (set)
        marks_[code][object] = std::move(localizers);
    else
        marks_[code].erase(object);
    show_operations();
    say(study_line_);
    return S_OK;
}

void qc_control::on_button(UINT id) {
    static const char name[] = "qc_control::on_button";
    const int32_t code = operation();
    if (id == cancel_id) {
        raise(QC_CANCEL);
        return;
    }
    if (id == done_id) {
        size_t images = 0;
        // Adds up the images because marks_ can hold codes whose images were all unmarked, so its
        // own size proves nothing.
        for (const auto& op : marks_) images += op.second.size();
        if (images == 0) return say("Mark the images of an operation first.");
        for (const auto& op : marks_) {
            if (op.second.empty()) continue;
            std::string refs;
            for (const auto& image : op.second) refs += (refs.empty() ? "" : ",") + std::to_string(image.first);
            norva_log_info() << name << ": study " << study_ref_ << " operation " << op.first << " images " << refs
                             << norva_log_eol;
        }
        raise(QC_ALL_DONE);
        return;
    }
    if (id != mark_all_id && id != clear_all_id) return;
    if (code < 0) return say("Choose an operation first.");
    // By reference, as the host's handler takes it.
    LONG asked = code;
    port::com::variant arg = port::com::variant::ref_i4(&asked);
    raise(id == mark_all_id ? QC_MARK_ALL : QC_CLEAR_ALL, &arg, 1);
}

}  // namespace qc
}  // namespace hosted
