// The study quality-control control: the operations of a split (the
// study's images parted into new studies) or a segmentation (into
// segments), one chosen by the user and answered as its code to the
// host's GetOperation; the images the host marks for each operation are
// counted in the list. Mark all and Clear all ask the host to mark or
// clear the chosen operation on every image (events 4 and 3), Done tells
// it the study is finished (event 2, once every marked image is set down
// on the log as the request), Cancel ends the mode (event 1). The study is
// read from the station's database, which stands for the information
// system the host connects to.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "hosted/snaps/list_editor.h"

namespace hosted {
namespace qc {

enum : port::win::DISPID {
    QC_FONT_SIZE = 0x6803000a,
    QC_FONT_NAME = 0x6803000b,
    QC_STUDY_REF = 0x6803000d,
    QC_OPERATION = 0x6803000e,
    QC_SPLIT_MODE = 0x6803000f,
    QC_LOAD_STUDY = 0x60030010,
    QC_CONNECT_HIS = 0x60030011,
    QC_MARK_IMAGE = 0x60030012,
    QC_UNMARK_IMAGE = 0x60030014,
    QC_CANCEL = 1,
    QC_ALL_DONE = 2,
    QC_CLEAR_ALL = 3,
    QC_MARK_ALL = 4,
};

// The first operation's code; the host's mark index is a code less it.
enum : int32_t { QC_FIRST_CODE = 407, QC_OPERATIONS = 6, QC_MARK_SLOTS = 14 };

// The object refs of a localizer text ("12,13"), each a positive decimal
// number, at most 256 of them: false when the text is not such a list.
bool parse_localizers(const std::string& text, std::vector<int32_t>* refs);

class qc_control : public snaps::list_editor {
public:
    enum : port::win::UINT { mark_all_id = 0x120, clear_all_id, done_id, cancel_id };

    explicit qc_control(database_provider database);

    // The chosen operation's code, -1 for none.
    int32_t operation() const;
    // The images marked for a code, by object ref with their localizers.
    const std::map<int32_t, std::vector<int32_t>>& marked(int32_t code) const;
    bool split() const { return split_ == 1; }

protected:
    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_button(port::win::UINT id) override;

private:
    // The study read again: 0, or 1 (said in the window) when it cannot be.
    int load_study();
    // The operations listed again, the chosen one kept when keep.
    void show_operations(bool keep = true);
    // MarkImage's and UnmarkImage's arguments, checked: S_OK or the refusal.
    port::win::HRESULT mark(port::com::variant* args, size_t count, bool set);

    int32_t study_ref_ = 0;
    int32_t split_ = 0;
    std::string study_line_;
    std::map<int32_t, std::map<int32_t, std::vector<int32_t>>> marks_;
};

}  // namespace qc
}  // namespace hosted
