/*
 * Builds and reads DICOM command sets, the group 0000 elements that describe an operation.
 * dicom_cmd_class puts thin typed accessors over the element list of its base class, and the
 * request and response classes are constructors that fill such a list in one go. Requests take
 * plain arguments; the cancel request and the responses copy identifiers out of another command.
 * Constructors report failures only to the log, so a caller that must know whether a command was
 * built has to read it back, for example with command_field(). The group length is left to
 * dicom_base_data_class::send, which computes it just before sending.
 */
#include "dicom/net/dicom_cmd.h"

#include "base/norva_log.h"

// A const object at namespace scope has internal linkage by default. The extern declarations in
// dicom_cmd.h give these external linkage, so that header must stay included above the definitions
// or other files fail to link.
const dicom_integer_tag_class DICOM_tag_group_length_0000(0x0000, 0x0000);
const dicom_string_tag_class DICOM_tag_affected_sop_class_uid(0x0000, 0x0002);
const dicom_string_tag_class DICOM_tag_requested_sop_class_uid(0x0000, 0x0003);
const dicom_integer_tag_class DICOM_tag_command_field(0x0000, 0x0100);
const dicom_integer_tag_class DICOM_tag_message_id(0x0000, 0x0110);
const dicom_integer_tag_class DICOM_tag_message_id_being_responded_to(0x0000, 0x0120);
const dicom_string_tag_class DICOM_tag_move_destination(0x0000, 0x0600);
const dicom_integer_tag_class DICOM_tag_priority(0x0000, 0x0700);
const dicom_integer_tag_class DICOM_tag_command_data_set_type(0x0000, 0x0800);
const dicom_integer_tag_class DICOM_tag_status(0x0000, 0x0900);
// The tag's class picks the accessor: get_short and set_short are used with integer tags, set_uid
// with string tags and set_string with the text tag. A binary tag such as this one has no accessor
// in dicom_cmd_class.
const dicom_binary_tag_class DICOM_tag_offending_element(0x0000, 0x0901);
const dicom_text_tag_class DICOM_tag_error_comment(0x0000, 0x0902);
const dicom_integer_tag_class DICOM_tag_error_id(0x0000, 0x0903);
const dicom_string_tag_class DICOM_tag_affected_sop_instance_uid(0x0000, 0x1000);
const dicom_string_tag_class DICOM_tag_requested_sop_instance_uid(0x0000, 0x1001);
const dicom_integer_tag_class DICOM_tag_event_type_id(0x0000, 0x1002);
const dicom_binary_tag_class DICOM_tag_attribute_identifier_list(0x0000, 0x1005);
const dicom_integer_tag_class DICOM_tag_action_type_id(0x0000, 0x1008);
const dicom_integer_tag_class DICOM_tag_number_of_remaining_sub_operations(0x0000, 0x1020);
const dicom_integer_tag_class DICOM_tag_number_of_completed_sub_operations(0x0000, 0x1021);
const dicom_integer_tag_class DICOM_tag_number_of_failed_sub_operations(0x0000, 0x1022);
const dicom_integer_tag_class DICOM_tag_number_of_warning_sub_operations(0x0000, 0x1023);
const dicom_string_tag_class DICOM_tag_move_originator_application_entity_title(0x0000, 0x1030);
const dicom_integer_tag_class DICOM_tag_move_originator_message_id(0x0000, 0x1031);

namespace {

// Passed as the VR by each setter below, so none of them states a VR of its own. By contrast,
// dicom_base_data_class::send names DICOM_VR_UL when it writes the group length.
const dicom_vr_code k_from_dictionary = DICOM_VR_UNKNOWN;

// Logs a failed construction step under the constructor's name.
void step(const char* name, int result, const char* failure) {
    // Zero means success. A failure is logged and then dropped, so the calling constructor carries
    // on with its remaining elements and can end up with a partly filled command.
    if (result != 0) norva_log_error() << name << failure << norva_log_eol;
}

using uid_setter = int (dicom_cmd_class::*)(const char*);

// The N-SET and N-CREATE requests: they differ in the command and in whether
// the UIDs go in the requested or the affected elements.
void build_n_request(dicom_cmd_class& cmd, const char* name, uint16_t field, uid_setter set_class,
                     uid_setter set_instance, const char* sop_class_uid, const char* sop_instance_uid,
                     uint16_t message_id) {
    step(name, cmd.set_command_field(field), ": Error setting command field ");
    // The setter arrives as a pointer to member, which is why cmd has to be a dicom_cmd_class and
    // the setters public: this function is not a member.
    step(name, (cmd.*set_class)(sop_class_uid), ": Error setting sop class uid");
    step(name, (cmd.*set_instance)(sop_instance_uid), ": Error setting sop instance uid");
    step(name, cmd.set_message_id(message_id), ": Error setting message ID ");
    step(name, cmd.set_priority(DICOM_PRIORITY_LOW), ": Error setting priority ");
    // The N requests announce their data set with 0x0100 where C-STORE and C-FIND use 0x0000. In
    // DICOM any value other than 0x0101 means that a data set follows.
    step(name, cmd.set_data_set_type(DICOM_DATA_SET_PRESENT_N), ": Error setting data set type ");
}

// The start of a response: the request's UIDs and message ID under the
// response command. -1, logged, when the request is not of the expected kind.
int build_response(dicom_cmd_class& cmd, const char* name, dicom_cmd_class& request, uint16_t request_field,
                   uint16_t response_field, const char* id_failure) {
    // command_field() gives 0xFFFF for a request without a command field, which equals none of the
    // request codes, so an empty command is turned away here too.
    if (request.command_field() != request_field) {
        norva_log_error() << name << ": Incorrect command passed" << norva_log_eol;
        // Nothing has been written to cmd yet, so a refused request leaves the response with no
        // command field, UIDs or message ID.
        return -1;
    }
    norva_string_class uid;
    // A missing class UID is logged and its element left out, but the response is still built and
    // 0 returned. Only a wrong command field counts as failure.
    if (request.get_affected_sop_class_uid(uid) != 0)
        norva_log_error() << name << ": Error getting affected sop class uid." << norva_log_eol;
    else
        step(name, cmd.set_affected_sop_class_uid(uid.text()), ": Error setting affected sop class uid");
    norva_string_class instance;
    if (request.get_affected_sop_instance_uid(instance) != 0)
        norva_log_error() << name << ": Error getting affected sop instance uid." << norva_log_eol;
    // Not in an else branch, unlike the class UID and the message ID: this element is written even
    // when the read above failed.
    step(name, cmd.set_affected_sop_instance_uid(instance.text()), ": Error setting affected sop instance uid");
    step(name, cmd.set_command_field(response_field), ": Error setting command field ");
    // The peer matches a response to its request by this number. Message ID 7 in the request
    // becomes "message ID being responded to" 7 here, and the response gets no message ID of its
    // own.
    uint16_t id = 0;
    if (request.get_message_id(id) != 0)
        norva_log_error() << name << ": Error getting message ID." << norva_log_eol;
    else
        step(name, cmd.set_message_id_being_responded_to(id), id_failure);
    return 0;
}

}  // namespace

// The 2 selects little endian byte order. The command flag makes dicom_base_data_class::send drop
// any old group length and write a fresh one; without it the command would go out as an ordinary
// data set does.
dicom_cmd_class::dicom_cmd_class(int32_t vr_encoding) : dicom_base_data_class(2, vr_encoding) { set_command_flag(1); }

dicom_cmd_class::~dicom_cmd_class() = default;

// Folds "not there" into the value, so callers can compare the result directly. A success status
// of 0x0000 comes back as 0 and a missing one as 0xFFFF; an element that really holds 0xFFFF
// cannot be told from a missing one.
uint16_t dicom_cmd_class::value_or_absent(const dicom_integer_tag_class& tag) {
    uint16_t v = 0;
    return get_short(tag, v) == 0 ? v : static_cast<uint16_t>(DICOM_STATUS_ABSENT);
}

uint16_t dicom_cmd_class::command_field() { return value_or_absent(DICOM_tag_command_field); }
uint16_t dicom_cmd_class::data_set_type() { return value_or_absent(DICOM_tag_command_data_set_type); }
uint16_t dicom_cmd_class::status() { return value_or_absent(DICOM_tag_status); }

// Reads the status into a local first, so the caller's variable keeps its old value when the
// element is missing.
int dicom_cmd_class::get_status_and_comment(uint16_t& status, norva_string_class& comment) {
    uint16_t s = 0;
    if (get_short(DICOM_tag_status, s) != 0) return -1;
    status = s;
    // The same care for the comment: the caller's string is assigned only after a successful read.
    // A response without a comment therefore gives -1 with a valid status already stored, and -1
    // alone does not mean that the status is unknown.
    norva_string_class text;
    if (get_string(DICOM_tag_error_comment, text) != 0) return -1;
    comment = text;
    return 0;
}

// The plain getters hand back the result of the base class read, 0 on success, and leave it to the
// caller to log or ignore a missing element.
int dicom_cmd_class::get_affected_sop_class_uid(norva_string_class& uid) {
    return get_string(DICOM_tag_affected_sop_class_uid, uid);
}
int dicom_cmd_class::get_requested_sop_class_uid(norva_string_class& uid) {
    return get_string(DICOM_tag_requested_sop_class_uid, uid);
}
// Unlike command_field(), this keeps absence apart from the value, through the return code.
int dicom_cmd_class::get_command_field(uint16_t& v) { return get_short(DICOM_tag_command_field, v); }
int dicom_cmd_class::get_message_id(uint16_t& v) { return get_short(DICOM_tag_message_id, v); }
int dicom_cmd_class::get_affected_sop_instance_uid(norva_string_class& uid) {
    return get_string(DICOM_tag_affected_sop_instance_uid, uid);
}
int dicom_cmd_class::get_event_type_id(uint16_t& v) { return get_short(DICOM_tag_event_type_id, v); }
int dicom_cmd_class::get_remaining_sub_operations(uint16_t& v) {
    return get_short(DICOM_tag_number_of_remaining_sub_operations, v);
}
int dicom_cmd_class::get_completed_sub_operations(uint16_t& v) {
    return get_short(DICOM_tag_number_of_completed_sub_operations, v);
}
int dicom_cmd_class::get_failed_sub_operations(uint16_t& v) {
    return get_short(DICOM_tag_number_of_failed_sub_operations, v);
}

// Affected UIDs are used by C-STORE, C-FIND, N-CREATE and the responses here; the N-SET request
// uses the requested pair instead.
int dicom_cmd_class::set_affected_sop_class_uid(const char* uid) {
    return set_uid(DICOM_tag_affected_sop_class_uid, uid, k_from_dictionary, 1, 1);
}
int dicom_cmd_class::set_requested_sop_class_uid(const char* uid) {
    return set_uid(DICOM_tag_requested_sop_class_uid, uid, k_from_dictionary, 1, 1);
}
int dicom_cmd_class::set_command_field(uint16_t v) { return set_short(DICOM_tag_command_field, v, k_from_dictionary, 1, 1); }
int dicom_cmd_class::set_message_id(uint16_t v) { return set_short(DICOM_tag_message_id, v, k_from_dictionary, 1, 1); }
// Set only on commands that refer to an earlier one: the responses and the cancel request.
// Requests that start an operation use set_message_id.
int dicom_cmd_class::set_message_id_being_responded_to(uint16_t v) {
    return set_short(DICOM_tag_message_id_being_responded_to, v, k_from_dictionary, 1, 1);
}
int dicom_cmd_class::set_priority(uint16_t v) { return set_short(DICOM_tag_priority, v, k_from_dictionary, 1, 1); }
int dicom_cmd_class::set_data_set_type(uint16_t v) {
    return set_short(DICOM_tag_command_data_set_type, v, k_from_dictionary, 1, 1);
}
int dicom_cmd_class::set_status(uint16_t v) { return set_short(DICOM_tag_status, v, k_from_dictionary, 1, 1); }
// The status goes first and is not taken back, so a failure on the comment returns nonzero with
// the new status already in the command.
int dicom_cmd_class::set_status_and_comment(uint16_t status, const char* comment) {
    if (set_status(status) != 0) return -1;
    return set_error_comment(comment);
}
int dicom_cmd_class::set_error_comment(const char* comment) {
    return set_string(DICOM_tag_error_comment, comment, k_from_dictionary, 1, 1);
}
int dicom_cmd_class::set_affected_sop_instance_uid(const char* uid) {
    return set_uid(DICOM_tag_affected_sop_instance_uid, uid, k_from_dictionary, 1, 1);
}
int dicom_cmd_class::set_requested_sop_instance_uid(const char* uid) {
    return set_uid(DICOM_tag_requested_sop_instance_uid, uid, k_from_dictionary, 1, 1);
}
int dicom_cmd_class::set_event_type_id(uint16_t v) {
    return set_short(DICOM_tag_event_type_id, v, k_from_dictionary, 1, 1);
}

// ---------------------------------------------------------------- requests

dicom_c_store_request_class::dicom_c_store_request_class(const char* sop_class_uid, const char* sop_instance_uid,
                                                         uint16_t message_id) {
    static const char name[] = "dicom_c_store_request_class::dicom_c_store_request_class";
    // Each step stands alone: a class UID that cannot be set is logged, and the instance UID,
    // command field and the rest are still written.
    step(name, set_affected_sop_class_uid(sop_class_uid), ": Error setting affected sop class uid");
    step(name, set_affected_sop_instance_uid(sop_instance_uid), ": Error setting affected sop instance uid");
    step(name, set_command_field(DICOM_C_STORE_RQ), ": Error setting command field ");
    step(name, set_message_id(message_id), ": Error setting message ID ");
    step(name, set_priority(DICOM_PRIORITY_LOW), ": Error setting priority ");
    // Tells the receiver to expect a data set after this command. The command does not carry the
    // object itself, so the caller has to send it as a separate message.
    step(name, set_data_set_type(DICOM_DATA_SET_PRESENT), ": Error setting data set type ");
}
dicom_c_store_request_class::~dicom_c_store_request_class() = default;

dicom_c_find_request_class::dicom_c_find_request_class(const char* sop_class_uid, uint16_t message_id) {
    static const char name[] = "dicom_c_find_request_class::dicom_c_find_request_class";
    // A query names only the SOP class. There is no instance UID to set, because the matching keys
    // travel in the data set announced below.
    step(name, set_affected_sop_class_uid(sop_class_uid), ": Error setting affected sop class uid");
    step(name, set_command_field(DICOM_C_FIND_RQ), ": Error setting command field");
    step(name, set_message_id(message_id), ": Error setting message ID");
    step(name, set_priority(DICOM_PRIORITY_LOW), ": Error setting priority");
    step(name, set_data_set_type(DICOM_DATA_SET_PRESENT), ": Error setting data set type");
}
dicom_c_find_request_class::~dicom_c_find_request_class() = default;

dicom_c_cancel_request_class::dicom_c_cancel_request_class(dicom_cmd_class& request) {
    static const char name[] = "dicom_c_cancel_request_class::dicom_c_cancel_request_class";
    uint16_t id = 0;
    // The cancel names its target by the message ID of the request to be stopped, so request must
    // be the very command that was sent, or one with the same ID.
    if (request.get_message_id(id) != 0)
        norva_log_error() << name << ": Error getting message ID." << norva_log_eol;
    else
        step(name, set_message_id_being_responded_to(id), ": Error setting message ID responded to");
    // Only C-FIND, C-GET and C-MOVE can be cancelled. For another command, say C-STORE, the
    // command field is never set and command_field() on this object then returns 0xFFFF.
    const uint16_t field = request.command_field();
    if (field == DICOM_C_FIND_RQ || field == DICOM_C_GET_RQ || field == DICOM_C_MOVE_RQ)
        step(name, set_command_field(DICOM_C_CANCEL_RQ), ": Error setting command field");
    else
        norva_log_error() << name << ": C-Cancel not defined for this command type." << norva_log_eol;
    step(name, set_data_set_type(DICOM_NO_DATA_SET), ": Error setting data set type");
}
dicom_c_cancel_request_class::~dicom_c_cancel_request_class() = default;

dicom_n_set_request_class::dicom_n_set_request_class(const char* sop_class_uid, const char* sop_instance_uid,
                                                     uint16_t message_id) {
    // Passing *this is fine in the constructor body because the dicom_cmd_class part is complete
    // by then. N-SET changes an object that exists already, so its UIDs go in the requested
    // elements.
    build_n_request(*this, "dicom_n_set_request_class::dicom_n_set_request_class", DICOM_N_SET_RQ,
                    &dicom_cmd_class::set_requested_sop_class_uid, &dicom_cmd_class::set_requested_sop_instance_uid,
                    sop_class_uid, sop_instance_uid, message_id);
}
dicom_n_set_request_class::~dicom_n_set_request_class() = default;

dicom_n_create_request_class::dicom_n_create_request_class(const char* sop_class_uid, const char* sop_instance_uid,
                                                           uint16_t message_id) {
    // N-CREATE names the object about to be made, so its UIDs go in the affected elements. The
    // rest matches N-SET.
    build_n_request(*this, "dicom_n_create_request_class::dicom_n_create_request_class", DICOM_N_CREATE_RQ,
                    &dicom_cmd_class::set_affected_sop_class_uid, &dicom_cmd_class::set_affected_sop_instance_uid,
                    sop_class_uid, sop_instance_uid, message_id);
}
dicom_n_create_request_class::~dicom_n_create_request_class() = default;

// ---------------------------------------------------------------- responses

dicom_c_store_response_class::dicom_c_store_response_class(dicom_cmd_class& request, uint16_t status) {
    static const char name[] = "dicom_c_store_response_class::dicom_c_store_response_class";
    // On a mismatch the constructor returns early without a status, but the object still exists;
    // the caller finds out through command_field() or status(), both 0xFFFF.
    if (build_response(*this, name, request, DICOM_C_STORE_RQ, DICOM_C_STORE_RSP,
                       ": Error setting message ID responded to") != 0)
        return;
    step(name, set_data_set_type(DICOM_NO_DATA_SET), ": Error setting data set type ");
    // The status is stored as given. No check ties it to the DICOM_STATUS_ values, so a caller may
    // pass another code.
    step(name, set_status(status), ": Error setting status ");
}
dicom_c_store_response_class::~dicom_c_store_response_class() = default;

dicom_n_event_report_response_class::dicom_n_event_report_response_class(dicom_cmd_class& request, uint16_t status) {
    static const char name[] = "dicom_n_event_report_response_class::dicom_n_event_report_response_class";
    if (build_response(*this, name, request, DICOM_N_EVENT_REPORT_RQ, DICOM_N_EVENT_REPORT_RSP,
                       ": Error setting message ID responded to.") != 0)
        return;
    uint16_t event = 0;
    // The event type is echoed from the request so that the sender can see which event is being
    // answered. When it is missing, the element is left out and the status is still written.
    if (request.get_event_type_id(event) != 0)
        norva_log_error() << name << ": Error getting event type ID." << norva_log_eol;
    else
        step(name, set_event_type_id(event), ": Error setting event type ID.");
    step(name, set_status(status), ": Error setting status ");
}
dicom_n_event_report_response_class::~dicom_n_event_report_response_class() = default;
