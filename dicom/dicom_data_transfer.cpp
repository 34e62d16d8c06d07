// Data objects on an association: a command set or data set sent as one
// message from the own list, and the next message received into it.
#include "base/norva_log.h"
#include "dicom/dicom_assoc.h"
#include "dicom/dicom_cmd.h"
#include "dicom/dicom_data.h"
#include "dicom/dicom_debug_flags.h"

int dicom_base_data_class::send(dicom_assoc_class& assoc) {
    static const char* const name = "dicom_base_data_class::send";
    dicom_value_list_class& list = *own_list_;
    if (list.get_command_flag() == 1) {
        // The group length counts the rest of the command; an old one (a
        // command sent before) is not part of that rest.
        remove_element(DICOM_tag_group_length_0000);
        const uint32_t rest = list.get_length();
        set_long(DICOM_tag_group_length_0000, rest, DICOM_VR_UL);
        if (test_dicom_debug_flags(DICOM_DEBUG_COMMANDS)) {
            norva_log_audit() << name << ": Printout of command." << norva_log_eol;
            print(0, 0);
        }
    }
    if (assoc.state().state() != DICOM_STATE_DATA_TRANSFER) {
        norva_log_error() << name << ": Attempt to send command/data on association in wrong state" << ", state "
                          << dicom_state_class::state_name(assoc.state().state()) << norva_log_eol;
        return -1;
    }
    return list.send(assoc, *this);
}

int dicom_base_data_class::receive(dicom_assoc_class& assoc) {
    int32_t type = 0;
    return own_list_->receive(assoc, *this, type) == 0 ? 0 : -1;
}

// The element table of a data object at audit level: one line per
// top-level element with its tag and value length. A fuller printout
// defined elsewhere in the library takes precedence over this one.
__attribute__((weak)) int dicom_base_data_class::print(int32_t dump_values, int32_t show_check_column) {
    uint32_t position = 0;
    dicom_value_list_class* list = get_list(position);
    const uint32_t end = get_length() == DICOM_WINDOW_UNDEFINED ? list->get_length() : position + get_length();
    uint32_t offset = position;
    for (int guard = 0; offset < end && guard < 100000; ++guard) {
        dicom_tag_class tag;
        uint32_t length = 0;
        if (list->get_tag_and_length(offset, tag, length) != 0) return -1;
        norva_log_audit() << "(" << norva_itoa_hex4(tag.get_group()) << "," << norva_itoa_hex4(tag.get_element())
                          << ") " << static_cast<unsigned long>(length) << norva_log_eol;
        const uint32_t total = list->get_element_length(offset);
        if (total == 0) return -1;
        offset += total;
    }
    return 0;
}
