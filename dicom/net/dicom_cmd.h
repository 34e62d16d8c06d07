// DIMSE command sets: the command-group tag constants, the command object
// with its typed accessors, and the requests and responses the station
// builds. A command set is always little endian with implicit VR.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tag.h"

// Not for callers to fill in: dicom_base_data_class::send removes this element, measures the rest
// of the list and writes the new length, so a command can be sent more than once.
extern const dicom_integer_tag_class DICOM_tag_group_length_0000;
extern const dicom_string_tag_class DICOM_tag_affected_sop_class_uid;
extern const dicom_string_tag_class DICOM_tag_requested_sop_class_uid;
extern const dicom_integer_tag_class DICOM_tag_command_field;
extern const dicom_integer_tag_class DICOM_tag_message_id;
// Links a response or a cancel to an earlier command; it holds that command's message ID.
extern const dicom_integer_tag_class DICOM_tag_message_id_being_responded_to;
extern const dicom_string_tag_class DICOM_tag_move_destination;
extern const dicom_integer_tag_class DICOM_tag_priority;
extern const dicom_integer_tag_class DICOM_tag_command_data_set_type;
extern const dicom_integer_tag_class DICOM_tag_status;
extern const dicom_binary_tag_class DICOM_tag_offending_element;
extern const dicom_text_tag_class DICOM_tag_error_comment;
extern const dicom_integer_tag_class DICOM_tag_error_id;
extern const dicom_string_tag_class DICOM_tag_affected_sop_instance_uid;
extern const dicom_string_tag_class DICOM_tag_requested_sop_instance_uid;
extern const dicom_integer_tag_class DICOM_tag_event_type_id;
extern const dicom_binary_tag_class DICOM_tag_attribute_identifier_list;
extern const dicom_integer_tag_class DICOM_tag_action_type_id;
// The sub-operation counters report the progress of a C-GET or C-MOVE. dicom_cmd_class reads
// remaining, completed and failed; the warning counter has a tag but no getter.
extern const dicom_integer_tag_class DICOM_tag_number_of_remaining_sub_operations;
extern const dicom_integer_tag_class DICOM_tag_number_of_completed_sub_operations;
extern const dicom_integer_tag_class DICOM_tag_number_of_failed_sub_operations;
extern const dicom_integer_tag_class DICOM_tag_number_of_warning_sub_operations;
extern const dicom_string_tag_class DICOM_tag_move_originator_application_entity_title;
extern const dicom_integer_tag_class DICOM_tag_move_originator_message_id;

// Command fields.
enum : uint16_t {
    // The values go on the wire as 16-bit numbers, so they are fixed by the DICOM standard and
    // cannot be renumbered.
    DICOM_C_STORE_RQ = 0x0001,
    DICOM_C_GET_RQ = 0x0010,
    DICOM_C_FIND_RQ = 0x0020,
    DICOM_C_MOVE_RQ = 0x0021,
    DICOM_C_ECHO_RQ = 0x0030,
    DICOM_N_EVENT_REPORT_RQ = 0x0100,
    DICOM_N_GET_RQ = 0x0110,
    DICOM_N_SET_RQ = 0x0120,
    DICOM_N_ACTION_RQ = 0x0130,
    DICOM_N_CREATE_RQ = 0x0140,
    DICOM_N_DELETE_RQ = 0x0150,
    // Has no matching response code: a cancelled operation answers through its own final response.
    DICOM_C_CANCEL_RQ = 0x0FFF,
    // A response code is the request code with this bit set, for example 0x0020 | 0x8000 = 0x8020
    // for C-FIND and 0x0140 | 0x8000 = 0x8140 for N-CREATE. New pairs must keep to this.
    DICOM_RESPONSE_BIT = 0x8000,
    DICOM_C_STORE_RSP = 0x8001,
    DICOM_C_FIND_RSP = 0x8020,
    DICOM_N_EVENT_REPORT_RSP = 0x8100,
    DICOM_N_SET_RSP = 0x8120,
    DICOM_N_CREATE_RSP = 0x8140,
};

// Command Data Set Type values and the priority every request carries.
enum : uint16_t {
    // Used by the C-STORE and C-FIND requests.
    DICOM_DATA_SET_PRESENT = 0x0000,
    DICOM_DATA_SET_PRESENT_N = 0x0100,
    // The one value that means no data set. Test against this one rather than for
    // DICOM_DATA_SET_PRESENT, as the N requests say "present" with 0x0100.
    DICOM_NO_DATA_SET = 0x0101,
    // The cancel request and the responses set no priority.
    DICOM_PRIORITY_LOW = 0x0002,
};

// Statuses the station writes or tests.
enum : uint16_t {
    DICOM_STATUS_SUCCESS = 0x0000,
    DICOM_STATUS_STUDY_CONTENT_UNKNOWN = 0x0003,
    // Both pending values mean that more responses will follow, so a reader loop has to go on for
    // either of them.
    DICOM_STATUS_PENDING = 0xFF00,
    DICOM_STATUS_PENDING_WARNING = 0xFF01,
    DICOM_STATUS_CANCEL = 0xFE00,
    DICOM_STATUS_OUT_OF_RESOURCES = 0xA700,
    DICOM_STATUS_FAILED = 0xC000,
    DICOM_STATUS_CANNOT_UNDERSTAND = 0xC005,
    // Not a status from the wire but the marker that command_field(), data_set_type() and status()
    // return for a missing element.
    DICOM_STATUS_ABSENT = 0xFFFF,
};

// A command set with typed access to its elements. It adds no data members: everything lives in
// the base class list, so whatever is set here is what gets sent, and a received command is read
// through the same getters.
class dicom_cmd_class : public dicom_base_data_class {
public:
    // Little endian; every class here passes implicit VR (1).
    explicit dicom_cmd_class(int32_t vr_encoding = 1);
    ~dicom_cmd_class() override;

    // 0xFFFF when absent.
    uint16_t command_field();
    uint16_t data_set_type();
    uint16_t status();
    // -1 when the status is absent (nothing stored) or the comment is
    // absent (the status stored).
    int get_status_and_comment(uint16_t& status, norva_string_class& comment);
    int get_affected_sop_class_uid(norva_string_class& uid);
    int get_requested_sop_class_uid(norva_string_class& uid);
    // The int getters return 0 on success and deliver the value through the reference.
    int get_command_field(uint16_t& v);
    int get_message_id(uint16_t& v);
    int get_affected_sop_instance_uid(norva_string_class& uid);
    int get_event_type_id(uint16_t& v);
    int get_remaining_sub_operations(uint16_t& v);
    int get_completed_sub_operations(uint16_t& v);
    int get_failed_sub_operations(uint16_t& v);

    // The setters return 0 on success. The constructors of the derived classes only log other
    // results, so direct callers should check them.
    int set_affected_sop_class_uid(const char* uid);
    int set_requested_sop_class_uid(const char* uid);
    int set_command_field(uint16_t v);
    int set_message_id(uint16_t v);
    int set_message_id_being_responded_to(uint16_t v);
    int set_priority(uint16_t v);
    int set_data_set_type(uint16_t v);
    int set_status(uint16_t v);
    int set_status_and_comment(uint16_t status, const char* comment);
    int set_error_comment(const char* comment);
    int set_affected_sop_instance_uid(const char* uid);
    int set_requested_sop_instance_uid(const char* uid);
    int set_event_type_id(uint16_t v);

private:
    uint16_t value_or_absent(const dicom_integer_tag_class& tag);
};

// Announces one object to be stored. The data set itself is sent separately.
class dicom_c_store_request_class : public dicom_cmd_class {
public:
    dicom_c_store_request_class(const char* sop_class_uid, const char* sop_instance_uid, uint16_t message_id);
    ~dicom_c_store_request_class() override;
};

class dicom_c_find_request_class : public dicom_cmd_class {
public:
    dicom_c_find_request_class(const char* sop_class_uid, uint16_t message_id);
    ~dicom_c_find_request_class() override;
};

// Takes the request to be cancelled, reads its message ID and command field, and keeps no
// reference to it afterwards.
class dicom_c_cancel_request_class : public dicom_cmd_class {
public:
    explicit dicom_c_cancel_request_class(dicom_cmd_class& request);
    ~dicom_c_cancel_request_class() override;
};

// Differs from N-CREATE only in its command code and in using the requested UIDs.
class dicom_n_set_request_class : public dicom_cmd_class {
public:
    dicom_n_set_request_class(const char* sop_class_uid, const char* sop_instance_uid, uint16_t message_id);
    ~dicom_n_set_request_class() override;
};

class dicom_n_create_request_class : public dicom_cmd_class {
public:
    dicom_n_create_request_class(const char* sop_class_uid, const char* sop_instance_uid, uint16_t message_id);
    ~dicom_n_create_request_class() override;
};

// Answers a C-STORE request. Given a different command, it stays without command field and status.
class dicom_c_store_response_class : public dicom_cmd_class {
public:
    dicom_c_store_response_class(dicom_cmd_class& request, uint16_t status);
    ~dicom_c_store_response_class() override;
};

// Answers an N-EVENT-REPORT request and repeats its event type ID. The request is read only during
// construction.
class dicom_n_event_report_response_class : public dicom_cmd_class {
public:
    dicom_n_event_report_response_class(dicom_cmd_class& request, uint16_t status);
    ~dicom_n_event_report_response_class() override;
};
