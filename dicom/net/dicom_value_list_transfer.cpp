// A value list as one DIMSE message (command set or data set) on an association.
#include "base/norva_log.h"
#include "dicom/net/dicom_assoc.h"
#include "dicom/net/dicom_transfer.h"
#include "dicom/data/dicom_value_list.h"

int dicom_value_list_class::send(dicom_assoc_class& assoc, dicom_transfer_class& data) {
    int32_t non_empty = 0;
    for (dicom_segment_node* n = first_segment(); n; n = next_segment(n))
        if (n->ref->length() > 0) ++non_empty;
    int32_t sent = 0;
    for (dicom_segment_node* n = first_segment(); n; n = next_segment(n)) {
        if (n->ref->length() == 0) continue;
        ++sent;
        if (n->ref->send(assoc, data, command_flag_, sent == non_empty ? 1 : 0) != 0) return -1;
    }
    return 0;
}

int dicom_value_list_class::receive(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t& pdu_type) {
    static const char name[] = "dicom_value_list_class::receive";
    reset_search_hints();
    norva_list_class& list = *segments_;
    while (list.count() > 1) delete list.remove_last();
    if (list.count() == 0) list.push_back(new dicom_segment_node(new_literal()));
    int r;
    {
        // A command set is read only from command PDVs, a data set only from
        // data PDVs of the context its command came on.
        dicom_expected_pdv_scope kind(assoc, command_flag_ == 1 ? DICOM_PDV_COMMAND : DICOM_PDV_DATA);
        r = first_segment()->ref->receive(assoc, data, pdu_type);
    }
    if (r == DICOM_RECEIVE_TIMEOUT) return DICOM_RECEIVE_TIMEOUT;
    if (r != 0) return -1;
    if (pdu_type == DICOM_PDU_TYPE_P_DATA_TF) return 0;
    // The peer ended the association instead of sending a message.
    first_segment()->ref->contract(first_segment()->ref->length(), first_segment()->ref->length());
    if (pdu_type == DICOM_PDU_TYPE_A_RELEASE_RQ) {
        if (assoc.answer_release_request() != 0)
            norva_log_error() << name << ": Could not send association release response" << norva_log_eol;
    } else {
        norva_log_error() << name << ": Received PDU type " << pdu_type << " instead of a message" << norva_log_eol;
        assoc.fail(DICOM_ABORT_REASON_UNEXPECTED_PDU);
    }
    return -1;
}
