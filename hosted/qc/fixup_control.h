// The study fix-up control: the corrections it offers for the host's study
// (its patient's name, birth date and sex, the patient that holds it, its
// accession number, description and date), the chosen one's value edited
// and stored through bound values in one transaction. Event 1 tells the
// host whether a fix-up was stored, so that it reloads the study; event 2
// asks it to hide. A typed value is checked (length, characters, dates,
// sexes, an existing patient id) before anything is stored or told.
#pragma once
#include <cstdint>
#include <string>

#include "hosted/snaps/list_editor.h"

namespace hosted {
namespace qc {

enum : port::win::DISPID {
    FIXUP_FONT_SIZE = 0x6803000a,
    FIXUP_FONT_NAME = 0x6803000b,
    FIXUP_STUDY_REF = 0x68030012,
    FIXUP_START = 0x60030041,
    FIXUP_CLOSE = 0x60030043,
    FIXUP_ATTEMPTED = 1,
    FIXUP_HIDE = 2,
};

// The corrections, in the list's order.
enum fixup_operation : int32_t {
    FIX_PATIENT_NAME,
    FIX_PATIENT_ID,
    FIX_BIRTH_DATE,
    FIX_SEX,
    FIX_ACCESSION,
    FIX_DESCRIPTION,
    FIX_STUDY_DATE,
    FIX_COUNT
};

// The value the user typed for an operation, checked and put in the form
// it is stored in (names and ids in capitals for the id, dates as
// YYYYMMDD): empty when it passed, else why not.
std::string check_fixup_value(int32_t operation, const std::string& typed, std::string* stored);

class fixup_control : public snaps::list_editor {
public:
    enum : port::win::UINT { fix_id = 0x120, close_id };

    explicit fixup_control(database_provider database);

    // The host's study, 0 for none or one it gave that is not a study ref.
    int32_t study_ref() const { return study_ref_; }
    // The study's values read again: 0, or -1 (said in the window).
    int refresh();

protected:
    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_button(port::win::UINT id) override;

private:
    // The chosen operation applied with the edit's value: 1 stored, 0
    // refused before the host hears of it, -1 the store failed.
    int fix_chosen();

    int32_t study_ref_ = 0;
    int32_t patient_ref_ = 0;
};

}  // namespace qc
}  // namespace hosted
