/*
 * Carries out DICOM exchanges over one association as the requesting side and answers requests the
 * peer sends in the meantime. An exchange checks that a presentation context fits, sends the
 * command and any data set, and then waits in handle_receive_response for the answer. The wait
 * matches the command field and awaited_message_id_, which await_answer_to must have set
 * beforehand. Other commands that arrive go through handle_command and the wait goes on.
 * Throughout, a data set announced by a command has to be read off the association before the next
 * command is, or the two get confused.
 */
#include "dicom/net/dicom_requester.h"

#include <cstring>

#include "base/norva_log.h"
#include "dicom/data/dicom_debug_flags.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/net/dicom_transfer.h"
#include "dicom/data/dicom_value.h"

namespace {

// handle_command compares a C-STORE request's affected SOP class with this UID to choose the study
// content handler over the ordinary image one.
const char* const k_study_content_notification = "1.2.840.10008.1.9";

// Either status means that more C-FIND responses follow; c_find and finish_cancel keep reading
// only on these two and take any other status as final.
bool is_pending(uint16_t status) { return status == DICOM_STATUS_PENDING || status == DICOM_STATUS_PENDING_WARNING; }

}  // namespace

// The base starts idle with the associate request as its first event, so the state machine is
// ready to open the association; configure() then records the titles, sizes and UIDs to propose.
dicom_requester_class::dicom_requester_class(norva_io_class* connection, const char* called_title,
                                             const char* calling_title, uint32_t max_packet_size,
                                             const char* app_context, const char* implementation_class_uid,
                                             const char* implementation_version_name)
    : dicom_assoc_class(connection, DICOM_STATE_IDLE, DICOM_EVENT_A_ASSOCIATE_REQUEST) {
    configure(called_title, calling_title, max_packet_size, app_context, implementation_class_uid,
              implementation_version_name);
}

dicom_requester_class::~dicom_requester_class() {
    // Only an established association can be released; one still being
    // negotiated (its answer timed out, say) is aborted.
    const int32_t state = this->state().state();
    // Idle shares the release branch, which leaves abort() for the states between idle and data
    // transfer.
    if (state == DICOM_STATE_IDLE || state == DICOM_STATE_DATA_TRANSFER)
        release();
    else
        abort(DICOM_ABORT_SOURCE_USER, DICOM_ABORT_REASON_NOT_SPECIFIED);
}

// ---------------------------------------------------------------- C-STORE

int dicom_requester_class::c_store(dicom_base_data_class& data, dicom_cmd_class& response,
                                   const char* transfer_syntax_uid) {
    // Sends one composite object and waits for its response. The result is 0 only for the success
    // status: a warning such as 0xB000 also comes back as -1, but response then holds the peer's
    // status, so the caller can tell it from a transmission error.
    static const char name[] = "dicom_requester_class::c_store";
    norva_string_class sop_class, sop_instance;
    // Both UIDs are taken from the data set itself, so the command names the very object that
    // follows it. If either is missing, the method ends before anything has been sent.
    if (data.get_string(DICOM_tag_sop_class_uid, sop_class) != 0) {
        norva_log_error() << name << ": no sop class specified, not sending image." << norva_log_eol;
        return -1;
    }
    if (data.get_string(DICOM_tag_sop_instance_uid, sop_instance) != 0) {
        norva_log_error() << name << ": no sop instance uid specified, not sending image." << norva_log_eol;
        return -1;
    }
    // This must succeed before the command goes out, because once the peer has the request it
    // expects the data set in a context that both sides accepted.
    if (validate_presentation_context(sop_class.text(), transfer_syntax_uid) != 0) return -1;
    dicom_c_store_request_class request(sop_class.text(), sop_instance.text(), 0);
    if (request.send(*this) != 0) {
        norva_log_error() << name << ": Error sending request." << norva_log_eol;
        return -1;
    }
    // Has to come before the wait below: the ID recorded here is what handle_receive_response
    // compares with the answer.
    await_answer_to(request);
    if (test_dicom_debug_flags(DICOM_DEBUG_DATA_SETS)) {
        norva_log_audit() << name << ": Printout of image." << norva_log_eol;
        data.print(0, 0);
    } else {
        norva_log_debug() << name << ": not printing object" << norva_log_eol;
    }
    // The object is sent in the encoding it already has, with no conversion as in
    // send_in_context_syntax. The caller therefore names the matching syntax in
    // transfer_syntax_uid.
    if (data.send(*this) != 0) {
        norva_log_error() << name << ": Error sending image." << norva_log_eol;
        return -1;
    }
    if (handle_receive_response(DICOM_C_STORE_RSP, response) != 0) {
        norva_log_info() << name << ": Error receiving c_store response" << norva_log_eol;
        return -1;
    }
    // The hook sees the response whatever its status is, since the status is tested only
    // afterwards. A nonzero return makes the whole store fail, even if the peer reported success.
    if (handle_c_store_response(response) != 0) {
        norva_log_info() << name << ": Error in c_store handler" << norva_log_eol;
        return -1;
    }
    if (response.status() == DICOM_STATUS_SUCCESS) return 0;
    norva_log_info() << name << ": Failure for c_store." << norva_log_eol;
    return -1;
}

// ---------------------------------------------------------------- C-FIND

int dicom_requester_class::c_find(int32_t model, dicom_base_data_class& query, dicom_cmd_class& response) {
    // Maps a model number to its FIND SOP class: 0 patient root, 1 study root, 2 patient/study
    // only, 3 modality worklist. Model 1, for example, queries with 1.2.840.10008.5.1.4.1.2.2.1.
    static const char name[] = "dicom_requester_class::c_find";
    static const char* const k_models[] = {"1.2.840.10008.5.1.4.1.2.1.1", "1.2.840.10008.5.1.4.1.2.2.1",
                                           "1.2.840.10008.5.1.4.1.2.3.1", "1.2.840.10008.5.1.4.31"};
    if (model < 0 || model > 3) {
        norva_log_error() << name << ": unknown model" << norva_log_eol;
        return -1;
    }
    return c_find(k_models[model], query, response);
}

// Sends the query and hands each match to handle_c_find_response as it arrives. Returns 0 on a
// final success status, DICOM_FIND_CANCELLED when the handler stopped the query and its final
// response was read, and -1 otherwise. With statuses 0xFF00, 0xFF00, 0x0000 and a data set on the
// first two, the handler runs twice and the result is 0.
int dicom_requester_class::c_find(const char* sop_class_uid, dicom_base_data_class& query, dicom_cmd_class& response) {
    static const char name[] = "dicom_requester_class::c_find";
    if (validate_presentation_context(sop_class_uid) != 0) return -1;
    dicom_c_find_request_class request(sop_class_uid, 0);
    if (request.send(*this) != 0) {
        norva_log_error() << name << ": error sending request" << norva_log_eol;
        return -1;
    }
    await_answer_to(request);
    if (test_dicom_debug_flags(DICOM_DEBUG_QUERIES)) {
        norva_log_audit() << name << ": Printout of request query." << norva_log_eol;
        query.print(0, 0);
    }
    // The query may have been built in another encoding than the one the peer accepted, so it is
    // converted for sending if need be.
    if (send_in_context_syntax(name, query) != 0) {
        norva_log_error() << name << ": error sending query" << norva_log_eol;
        return -1;
    }
    for (;;) {
        // Every response is read into a command of its own and then copied out, so response keeps
        // the last C-FIND response that arrived properly even if a later read fails.
        norva_ref_ptr<dicom_cmd_class> received(new dicom_cmd_class);
        if (handle_receive_response(DICOM_C_FIND_RSP, *received) != 0) {
            norva_log_info() << name << ": Error receiving c_find response" << norva_log_eol;
            return -1;
        }
        response.copy_from(*received);
        const uint16_t status = response.status();
        if (status == DICOM_STATUS_SUCCESS) return 0;
        // A final status other than success, such as 0xA700 (out of resources), ends the query
        // here; the caller finds the reason in response.
        if (!is_pending(status)) return -1;
        // A pending response without a data set holds no match, so the handler is not called and
        // the loop reads on.
        if (response.data_set_type() != DICOM_NO_DATA_SET) {
            norva_ref_ptr<dicom_base_data_class> identifier;
            if (allocate_receive_object(response, 0, 0, identifier) != 0) {
                norva_log_error() << name << ": error allocating new dicom_data_class object" << norva_log_eol;
                return -1;
            }
            if (identifier->receive(*this) != 0) {
                norva_log_error() << name << ": error receiving response" << norva_log_eol;
                return -1;
            }
            if (test_dicom_debug_flags(DICOM_DEBUG_QUERIES)) {
                norva_log_audit() << name << ": Printout of response query." << norva_log_eol;
                identifier->print(0, 0);
            }
            // Only -1 stops the query; any other return value asks for the next match. The
            // identifier has been read completely by now, so the association is at a command
            // boundary and the cancel can be sent.
            if (handle_c_find_response(response, identifier) == -1) {
                // The cancel is built from the original request because a C-CANCEL names the
                // message it is to stop.
                dicom_c_cancel_request_class cancel(request);
                if (cancel.send(*this) != 0) {
                    norva_log_error() << name << ": error sending cancel request" << norva_log_eol;
                    return -1;
                }
                return finish_cancel(name, response);
            }
        }
    }
}

// After a C-CANCEL the peer may still send pending responses before its
// final one; they are read here so that the next exchange does not take
// them for its own.
int dicom_requester_class::finish_cancel(const char* name, dicom_cmd_class& response) {
    // A C-CANCEL has no response of its own, so awaited_message_id_ still holds the ID of the
    // C-FIND and the remaining responses match it. If a match was already under way, it is read
    // and dropped here, and a following 0xFE00 ends the loop.
    for (;;) {
        dicom_cmd_class received;
        if (handle_receive_response(DICOM_C_FIND_RSP, received) != 0) {
            norva_log_info() << name << ": Error receiving c_find response" << norva_log_eol;
            return -1;
        }
        // The result is DICOM_FIND_CANCELLED for any final status, including success when the peer
        // finished before the cancel reached it. Only this final response is copied out; on a
        // failure the caller keeps the pending one.
        if (!is_pending(received.status())) {
            response.copy_from(received);
            norva_log_debug() << name << ": query cancelled, final status 0x" << norva_itoa_hex4(response.status())
                              << norva_log_eol;
            return DICOM_FIND_CANCELLED;
        }
        if (skip_data_set(received) != 0) {
            norva_log_error() << name << ": error receiving response" << norva_log_eol;
            return -1;
        }
    }
}

// ---------------------------------------------------------------- N-services

int dicom_requester_class::n_default(dicom_cmd_class& request, dicom_base_data_class& data, dicom_cmd_class& response,
                                     dicom_base_data_class& response_data) {
    // Runs one N-service exchange with a request built by the caller. A return of 0 means that the
    // exchange was completed, not that the peer agreed: the status is not examined here, so the
    // caller must check response.status().
    static const char name[] = "dicom_requester_class::n_default";
    norva_string_class sop_class;
    // N-CREATE carries the affected SOP class, while N-GET, N-SET, N-ACTION and N-DELETE carry the
    // requested one, so the second is tried when the first is absent.
    if (request.get_affected_sop_class_uid(sop_class) != 0) request.get_requested_sop_class_uid(sop_class);
    if (validate_presentation_context(sop_class.text()) != 0) return -1;
    const uint16_t type = request.data_set_type();
    await_answer_to(request);
    // The request goes out as it is if it announces no data set, or announces one and data has
    // content. An announced but empty data set takes the other branch.
    if (type == DICOM_NO_DATA_SET || data.get_length() != 0) {
        norva_log_debug() << name << ": sending request" << norva_log_eol;
        if (request.send(*this) != 0) {
            norva_log_error() << name << ": error sending request" << norva_log_eol;
            return -1;
        }
        if (type != DICOM_NO_DATA_SET) {
            if (test_dicom_debug_flags(DICOM_DEBUG_DATA_SETS)) {
                norva_log_audit() << name << ": Printout of request object." << norva_log_eol;
                data.print(0, 0);
            }
            norva_log_debug() << name << ": sending data" << norva_log_eol;
            if (send_in_context_syntax(name, data) != 0) {
                norva_log_error() << name << ": error sending data" << norva_log_eol;
                return -1;
            }
        }
    } else {
        norva_log_debug() << name << ": refusing implementation request to send empty dataset" << norva_log_eol;
        // The flag is changed on a copy, which leaves the caller's request as it was. The awaited
        // ID was taken from the original, so the match relies on the copy carrying the same
        // message ID.
        dicom_cmd_class modified;
        modified.copy_from(request);
        modified.set_data_set_type(DICOM_NO_DATA_SET);
        norva_log_debug() << name << ": sending MODIFIED request" << norva_log_eol;
        if (modified.send(*this) != 0) {
            norva_log_error() << name << ": error sending MODIFIED request" << norva_log_eol;
            return -1;
        }
    }
    norva_log_debug() << name << ": receiving response" << norva_log_eol;
    // A response's command field is the request's with the top bit set: an N-SET request, 0x0120,
    // is answered by 0x8120.
    if (handle_receive_response(static_cast<uint16_t>(request.command_field() | DICOM_RESPONSE_BIT), response) != 0) {
        norva_log_info() << name << ": Error receiving response" << norva_log_eol;
        return -1;
    }
    norva_log_printf(norva_log_debug(), "%s: data_type=0x%04x", name, response.data_set_type());
    norva_log_debug() << norva_log_eol;
    if (response.data_set_type() != DICOM_NO_DATA_SET) {
        norva_log_debug() << name << ": receiving data" << norva_log_eol;
        if (response_data.receive(*this) != 0) {
            norva_log_debug() << name << ": error receiving data" << norva_log_eol;
            return -1;
        }
        if (test_dicom_debug_flags(DICOM_DEBUG_DATA_SETS)) {
            norva_log_audit() << name << ": Printout of response object." << norva_log_eol;
            response_data.print(0, 0);
        }
    }
    norva_log_debug() << name << ": request complete" << norva_log_eol;
    return 0;
}

// ---------------------------------------------------------------- waiting for responses

int dicom_requester_class::handle_receive_response(uint16_t expected_field, dicom_cmd_class& command) {
    // Reads commands until one has the expected field, serving or dropping the others. When
    // waiting for 0x8020 to message 7, a 0x8020 that answers 7 returns 0, one that answers 6
    // returns -1, and a C-STORE request (0x0001) is handled on the spot before the wait goes on.
    // The caller's command object also holds these intermediate commands, so its content means
    // something only after a return of 0.
    static const char name[] = "dicom_requester_class::handle_receive_response";
    for (;;) {
        if (command.receive(*this) != 0) {
            norva_log_error() << name << ": Error receiving response" << norva_log_eol;
            return -1;
        }
        if (test_dicom_debug_flags(DICOM_DEBUG_COMMANDS)) {
            norva_log_audit() << name << ": Printout of response command." << norva_log_eol;
            command.print(0, 0);
        }
        const uint16_t field = command.command_field();
        if (field == expected_field) {
            uint16_t answered = 0;
            // Presence is tracked apart from the value because awaited_message_id_ is 0 when the
            // request had no ID; a response lacking the element must not match that 0.
            const bool has_id = command.get_short(DICOM_tag_message_id_being_responded_to, answered) == 0;
            if (has_id && answered == awaited_message_id_) return 0;
            norva_log_stream_class& e = norva_log_error();
            e << name << ": response to message ";
            if (has_id)
                e << answered;
            else
                e << "(none)";
            e << " where one to message " << awaited_message_id_ << " was expected" << norva_log_eol;
            // Its data set is not taken for the next command either.
            skip_data_set(command);
            return -1;
        }
        // A failure to handle an interposed command is only logged. It does not end the wait,
        // since the answer to our own request may still come.
        if (handle_command(command) != 0) {
            norva_log_debug() << name << ": Error response " << field << " not of type " << expected_field
                              << norva_log_eol;
            norva_log_debug() << name << ": Error processing unexpected command." << norva_log_eol;
        }
        // The peer's requests that are answered here read their own data
        // sets; the data set of anything else is dropped, so that it is not
        // read as the next command.
        if (field != DICOM_C_STORE_RQ && field != DICOM_N_EVENT_REPORT_RQ && skip_data_set(command) != 0) {
            norva_log_error() << name << ": Error reading the data set of an unexpected command" << norva_log_eol;
            return -1;
        }
    }
}

// Call this with the request before waiting for its answer. A request without a message ID sets 0,
// so an ID from an earlier exchange cannot linger.
void dicom_requester_class::await_answer_to(dicom_cmd_class& request) {
    uint16_t id = 0;
    awaited_message_id_ = request.get_message_id(id) == 0 ? id : 0;
}

// Sends data in the byte order and VR encoding accepted for the association's context, re-encoding
// only if they differ. The caller must have validated a context first, as c_find and n_default do.
int dicom_requester_class::send_in_context_syntax(const char* name, dicom_base_data_class& data) {
    int32_t byte_order = 0, vr_encoding = 0;
    if (get_transfer_syntax(byte_order, vr_encoding) != 0) {
        norva_log_error() << name << ": no accepted transfer syntax for the data set" << norva_log_eol;
        return -1;
    }
    const int32_t own_order = data.get_byte_order(), own_vr = data.get_vr_type();
    if (own_order == byte_order && own_vr == vr_encoding) return data.send(*this);
    // The peer reads the data set as its context says; the caller's object
    // is put back as it was.
    if (data.set_transfer_vr(vr_encoding, byte_order) != 0) {
        norva_log_error() << name << ": could not encode the data set in the context's transfer syntax"
                          << norva_log_eol;
        return -1;
    }
    // The result is kept rather than returned at once, so that the caller's object is converted
    // back even when sending fails.
    const int sent = data.send(*this);
    // set_transfer_vr takes the VR encoding first and the byte order second, the reverse of
    // get_transfer_syntax and the dicom_data_class constructor. All are int32_t, so swapped
    // arguments would still compile.
    data.set_transfer_vr(own_vr, own_order);
    return sent;
}

// Dispatches a command that was not the awaited answer. The C-STORE and N-EVENT-REPORT branches
// deal with the data set themselves on every path; the remaining cases leave it for
// handle_receive_response to drop. A type newly served here must be added to that exception as
// well if its handler reads the data set.
int dicom_requester_class::handle_command(dicom_cmd_class& command) {
    static const char name[] = "dicom_requester_class::handle_command";
    switch (command.command_field()) {
        case DICOM_C_STORE_RQ: {
            norva_string_class sop_class;
            if (command.get_affected_sop_class_uid(sop_class) != 0) {
                // The handlers below are not reached without a SOP class, so the announced data
                // set is read here; the caller does not skip it for this command type.
                skip_data_set(command);
                return -1;
            }
            if (std::strcmp(sop_class.text(), k_study_content_notification) == 0)
                return handle_c_store_study_content_command(command);
            return handle_c_store_command(command);
        }
        case DICOM_N_EVENT_REPORT_RQ:
            return handle_n_event_report_command(command);
        // These request types are not served: they are logged and get no response message, and the
        // caller goes on waiting.
        case 0x0010:
        case 0x0020:
        case 0x0021:
        case 0x0030:
        case 0x0050:
        case 0x0110:
        case 0x0120:
        case 0x0130:
        case 0x0140:
        case 0x0150:
            norva_log_debug() << name << ": Received request command instead of response command." << norva_log_eol;
            return -1;
        // Responses whose field is not the awaited one, as when 0x8020 arrives during an N-SET
        // that waits for 0x8120.
        case 0x8010:
        case 0x8020:
        case 0x8021:
        case 0x8030:
        case 0x8050:
        case 0x8100:
        case 0x8110:
        case 0x8120:
        case 0x8130:
        case 0x8140:
        case 0x8150:
            norva_log_debug() << name << ": Received incorrect response command." << norva_log_eol;
            return -1;
        default:
            norva_log_error() << name << ": unrecognized command" << norva_log_eol;
            return -1;
    }
}

// Creates an empty object in the accepted transfer syntax, so that the incoming bytes are decoded
// as the peer encoded them. Returns -1 and leaves object untouched when no syntax is available.
int dicom_requester_class::allocate_receive_object(dicom_cmd_class& command, int32_t unused1, int32_t unused2,
                                                   norva_ref_ptr<dicom_base_data_class>& object) {
    int32_t byte_order = 0, vr_encoding = 0;
    if (get_transfer_syntax(byte_order, vr_encoding) != 0) return -1;
    object = new dicom_data_class(byte_order, vr_encoding);
    return 0;
}

// ---------------------------------------------------------------- answering the peer

int dicom_requester_class::handle_send(dicom_cmd_class& response) {
    // Sends a response that has no data set. The command must say so too, because a peer told to
    // expect one would wait for data that never comes.
    static const char name[] = "dicom_requester_class::handle_send(r)";
    if (response.data_set_type() != DICOM_NO_DATA_SET) {
        norva_log_debug() << name << ": Refusing implementation request to send dataset" << norva_log_eol;
        response.set_data_set_type(DICOM_NO_DATA_SET);
    }
    norva_log_debug() << name << ": Sending response" << norva_log_eol;
    if (response.send(*this) != 0) {
        norva_log_error() << name << ": Send of response failed" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Sends a response followed by its data set, if there is one. The announcement is only ever
// withdrawn here, never added, so a caller with a non-empty output must already have set a data
// set type in the response.
int dicom_requester_class::handle_send(dicom_cmd_class& response, dicom_base_data_class& output) {
    static const char name[] = "dicom_requester_class::handle_send(r,o)";
    if (output.get_length() == 0 && response.data_set_type() != DICOM_NO_DATA_SET) {
        norva_log_debug() << name << ": Refusing implementation request to send empty dataset" << norva_log_eol;
        response.set_data_set_type(DICOM_NO_DATA_SET);
    }
    norva_log_debug() << name << ": Sending response" << norva_log_eol;
    if (response.send(*this) != 0) {
        norva_log_error() << name << ": Send of response failed" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": Sending output" << norva_log_eol;
    if (test_dicom_debug_flags(DICOM_DEBUG_DATA_SETS)) {
        norva_log_audit() << name << ": Printout of response object." << norva_log_eol;
        output.print(0, 0);
    }
    if (output.get_length() != 0 && send_in_context_syntax(name, output) != 0) {
        norva_log_error() << name << ": Send of output failed" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Sets the status, with a comment if one is given, over whatever status the response was built
// with, and sends it without a data set. The return value tells only whether sending worked, so
// answering with a failure status also gives 0.
int dicom_requester_class::answer(const char* name, dicom_cmd_class& response, uint16_t status, const char* comment) {
    if (comment)
        response.set_status_and_comment(status, comment);
    else
        response.set_status(status);
    if (handle_send(response) != 0) {
        norva_log_error() << name << ": Error occured while sending response" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Reads the data set that a command announced into a scratch buffer and discards it. Does nothing
// and returns 0 when none was announced, so it can be called for any command whose data set is
// still unread.
int dicom_requester_class::skip_data_set(dicom_cmd_class& request) {
    if (request.data_set_type() == DICOM_NO_DATA_SET) return 0;
    dicom_literal_class scratch(2, 1);
    dicom_transfer_class hooks;
    // Nothing reads this variable; it acts through its lifetime, which has to cover the receive
    // call below.
    dicom_expected_pdv_scope kind(*this, DICOM_PDV_DATA);
    int32_t type = 0;
    // A read can succeed and still deliver another PDU, an abort for instance. That counts as a
    // failure, since the data set did not arrive.
    if (scratch.receive(*this, hooks, type) != 0 || type != DICOM_PDU_TYPE_P_DATA_TF) return -1;
    return 0;
}

// Shared first half of both C-STORE handlers: checks the UIDs, allocates the object and reads the
// data set into it. On 0 the object is filled and nothing has been answered yet. On -1 a failure
// response has already been attempted, so callers just return. The three texts are logged for a
// refused allocation, a missing object and a failed read, in that order.
int dicom_requester_class::receive_store_object(const char* name, dicom_cmd_class& request,
                                                dicom_cmd_class& response, const char* const texts[3],
                                                norva_ref_ptr<dicom_base_data_class>& object) {
    norva_string_class sop_class, sop_instance;
    if (request.get_affected_sop_class_uid(sop_class) != 0 || request.get_affected_sop_instance_uid(sop_instance) != 0) {
        norva_log_error() << name << ": Error retrieving affected sop class, or instance uid." << norva_log_eol;
        // The data set that follows is read, so that it is not taken for the next command.
        skip_data_set(request);
        answer(name, response, DICOM_STATUS_CANNOT_UNDERSTAND, "Error: Cannot Understand");
        return -1;
    }
    if (allocate_receive_object(request, 0, 0, object) != 0) {
        norva_log_error() << name << texts[0] << norva_log_eol;
        skip_data_set(request);
        answer(name, response, DICOM_STATUS_CANNOT_UNDERSTAND, "Error: Cannot Understand");
        return -1;
    }
    // The allocator in this class sets an object whenever it returns 0; this covers one that
    // reports success without providing any.
    if (!object) {
        norva_log_error() << name << texts[1] << norva_log_eol;
        skip_data_set(request);
        answer(name, response, DICOM_STATUS_OUT_OF_RESOURCES, "Refused: Out Of Resources");
        return -1;
    }
    // No skip_data_set on this path: the data set is what was being read, and a second read would
    // take in whatever comes after it.
    if (object->receive(*this) != 0) {
        norva_log_error() << name << texts[2] << norva_log_eol;
        answer(name, response, DICOM_STATUS_OUT_OF_RESOURCES, "Refused: Out Of Resources");
        return -1;
    }
    return 0;
}

// Answers a peer's C-STORE request; exactly one response is attempted on each path, either in
// receive_store_object or here.
int dicom_requester_class::handle_c_store_command(dicom_cmd_class& request) {
    static const char name[] = "dicom_requester_class::handle_c_store_command";
    static const char* const texts[3] = {": Refused to allocate image.", ": Error allocating image.",
                                         ": Error receiving image object"};
    dicom_c_store_response_class response(request, DICOM_STATUS_SUCCESS);
    norva_ref_ptr<dicom_base_data_class> object;
    if (receive_store_object(name, request, response, texts, object) != 0) return -1;
    if (handle_c_store_data(request, *object, response) != 0) {
        norva_log_error() << name << ": Error occured while handling c_store data" << norva_log_eol;
        answer(name, response, DICOM_STATUS_CANNOT_UNDERSTAND, "Error: Cannot Understand");
        return -1;
    }
    // Sets success again before sending, so a status that handle_c_store_data stored in response
    // does not reach the peer; to report a failure it has to return nonzero.
    return answer(name, response, DICOM_STATUS_SUCCESS, nullptr);
}

int dicom_requester_class::handle_c_store_study_content_command(dicom_cmd_class& request) {
    static const char name[] = "dicom_requester_class::handle_c_store_study_content_command";
    static const char* const texts[3] = {": Refused to allocate study content object.",
                                         ": Error allocating study content.",
                                         ": Error occured while receiving study_content"};
    // Starts out as "unknown" rather than success: unless handle_c_store_study_content_data sets
    // another status, that is what the peer is told.
    dicom_c_store_response_class response(request, DICOM_STATUS_STUDY_CONTENT_UNKNOWN);
    norva_ref_ptr<dicom_base_data_class> object;
    if (receive_store_object(name, request, response, texts, object) != 0) return -1;
    if (test_dicom_debug_flags(DICOM_DEBUG_DATA_SETS)) {
        norva_log_audit() << name << ": Printout of request study content." << norva_log_eol;
        object->print(0, 0);
    }
    if (handle_c_store_study_content_data(request, *object, response) != 0) {
        norva_log_error() << name << ": Error occured while handling c_store data" << norva_log_eol;
        answer(name, response, DICOM_STATUS_CANNOT_UNDERSTAND, "Error: Cannot Understand");
        return -1;
    }
    // Sent with handle_send instead of answer(), which would overwrite the status the data handler
    // chose.
    if (handle_send(response) != 0) {
        norva_log_error() << name << ": Error occured while sending response" << norva_log_eol;
        return -1;
    }
    return 0;
}

int dicom_requester_class::handle_n_event_report_command(dicom_cmd_class& request) {
    static const char name[] = "dicom_requester_class::handle_n_event_report_command";
    // An announced event data set is read even though nothing here uses it:
    // left on the association it would be taken for the next command.
    dicom_n_event_report_response_class response(request, DICOM_STATUS_SUCCESS);
    // A report that announces no data set passes as well, because skip_data_set then returns 0
    // without reading.
    if (skip_data_set(request) != 0) {
        norva_log_error() << name << ": Error receiving event data" << norva_log_eol;
        answer(name, response, DICOM_STATUS_FAILED, "Failed");
        return -1;
    }
    return answer(name, response, DICOM_STATUS_SUCCESS, nullptr);
}
