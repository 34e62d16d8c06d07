// The service-user side of DIMSE on one association: C-STORE, C-FIND (with
// cancel) and N-service requests run to their end, and the requests a peer
// sends on the same association while a response is awaited (C-STORE of
// images or study content notifications, N-EVENT-REPORT) are answered.
#pragma once
#include <cstdint>

#include "dicom/net/dicom_assoc.h"
#include "dicom/net/dicom_cmd.h"
#include "dicom/data/dicom_data.h"

// Query information models of c_find.
enum : int32_t {
    DICOM_MODEL_PATIENT_ROOT = 0,
    DICOM_MODEL_STUDY_ROOT = 1,
    DICOM_MODEL_PATIENT_STUDY_ONLY = 2,
    DICOM_MODEL_WORKLIST = 3,
};

// c_find's result when the caller's response hook stopped the query: the
// C-CANCEL went out and the peer's answers up to its final one were read.
enum : int32_t { DICOM_FIND_CANCELLED = 1 };

class dicom_requester_class : public dicom_assoc_class {
public:
    dicom_requester_class(norva_io_class* connection, const char* called_title, const char* calling_title,
                          uint32_t max_packet_size, const char* app_context, const char* implementation_class_uid,
                          const char* implementation_version_name);
    // Releases the association first.
    ~dicom_requester_class() override;

    virtual int negotiate() { return request_negotiate(); }
    // A new data object in the transfer syntax of the current context.
    virtual int allocate_receive_object(dicom_cmd_class& command, int32_t unused1, int32_t unused2,
                                        norva_ref_ptr<dicom_base_data_class>& object);
    // Receives commands until one with the expected command field arrives,
    // answering the peer's requests in between.
    virtual int handle_receive_response(uint16_t expected_field, dicom_cmd_class& command);
    virtual int handle_command(dicom_cmd_class& command);
    virtual int handle_send(dicom_cmd_class& response, dicom_base_data_class& output);
    virtual int handle_send(dicom_cmd_class& response);
    virtual int handle_c_store_study_content_command(dicom_cmd_class& request);
    virtual int handle_c_store_command(dicom_cmd_class& request);
    virtual int handle_n_event_report_command(dicom_cmd_class& request);
    // Hooks: 0 goes on, anything else stops (for handle_c_find_response, -1
    // cancels the query).
    virtual int handle_c_store_data(dicom_cmd_class& request, dicom_base_data_class& object, dicom_cmd_class& response) {
        return 0;
    }
    virtual int handle_c_store_study_content_data(dicom_cmd_class& request, dicom_base_data_class& object,
                                                  dicom_cmd_class& response) {
        return 0;
    }
    virtual int reserved_hook_1(int32_t a) { return 0; }
    virtual int handle_c_find_response(dicom_cmd_class& response, norva_ref_ptr<dicom_base_data_class>& identifier) {
        return 0;
    }
    virtual int handle_c_move_response(dicom_cmd_class& response) { return 0; }
    virtual int handle_c_store_response(dicom_cmd_class& response) { return 0; }
    virtual int reserved_hook_2(int32_t a) { return 0; }
    virtual int reserved_hook_3(int32_t a) { return 0; }
    virtual int reserved_hook_4(int32_t a) { return 0; }

    // 0 only when the response status is 0x0000.
    int c_store(dicom_base_data_class& data, dicom_cmd_class& response, const char* transfer_syntax_uid);
    // 0 complete; DICOM_FIND_CANCELLED stopped by handle_c_find_response;
    // -1 failed (an error status, a lost connection, a refused context).
    int c_find(int32_t model, dicom_base_data_class& query, dicom_cmd_class& response);
    int c_find(const char* sop_class_uid, dicom_base_data_class& query, dicom_cmd_class& response);
    // Any N-service request; the response status is the caller's to judge.
    int n_default(dicom_cmd_class& request, dicom_base_data_class& data, dicom_cmd_class& response,
                  dicom_base_data_class& response_data);

private:
    // The message ID the responses now awaited must answer.
    void await_answer_to(dicom_cmd_class& request);
    // Sends a data set in the transfer syntax of the current context,
    // re-encoding it for the send when it is held in another.
    int send_in_context_syntax(const char* name, dicom_base_data_class& data);
    // Answers a request of the peer: status (and comment) set, response sent.
    int answer(const char* name, dicom_cmd_class& response, uint16_t status, const char* comment);
    // Reads and drops the data set a request announced.
    int skip_data_set(dicom_cmd_class& request);
    int finish_cancel(const char* name, dicom_cmd_class& response);
    // The common start of a C-STORE the peer sends: UIDs checked, object
    // allocated and received. texts are the refused, allocation and receive
    // failure lines. On failure the response has been sent; -1.
    int receive_store_object(const char* name, dicom_cmd_class& request, dicom_cmd_class& response,
                             const char* const texts[3], norva_ref_ptr<dicom_base_data_class>& object);

    uint16_t awaited_message_id_ = 0;
};
