// Data objects on an association: a command set or data set sent as one
// message from the own list, and the next message received into it.
#include "base/norva_log.h"
#include "dicom/net/dicom_assoc.h"
#include "dicom/net/dicom_cmd.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_debug_flags.h"

int dicom_base_data_class::send(dicom_assoc_class& assoc) {
    static const char name[] = "dicom_base_data_class::send";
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

