/*
 * Runs a DICOM association over one connection. The setters and add methods collect a proposal,
 * which request_negotiate sends; the parsed answer fills the accepted contexts, the peer's user
 * information and the output packet size. A successful validate_presentation_context then makes
 * one accepted context current, and get_transfer_syntax reads its encoding from that id. Outgoing
 * bytes share one buffer and a cork, so a message has to end with a flush. Release, abort and fail
 * end the association, with state_ given the matching event as they go.
 */
#include "dicom/net/dicom_assoc.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/norva_io.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "port/core/clock.h"
#include "dicom/data/dicom_debug_flags.h"
#include "dicom/data/dicom_value.h"
#include "dicom/data/dicom_vr.h"

namespace {

const char* const k_dicom_app_context = "1.2.840.10008.3.1.1.1";

// A context negotiated for meta also serves the listed member classes. The list ends at its
// nullptr, so six slots hold at most five members; without the nullptr the loop in
// sop_class_matches would run past the array.
struct meta_sop_class {
    const char* meta;
    const char* members[6];
};

const meta_sop_class k_meta_classes[] = {
    {"1.2.840.10008.5.1.1.9",
     {"1.2.840.10008.5.1.1.1", "1.2.840.10008.5.1.1.2", "1.2.840.10008.5.1.1.16", "1.2.840.10008.5.1.1.4", nullptr}},
    {"1.2.840.10008.5.1.1.18",
     {"1.2.840.10008.5.1.1.1", "1.2.840.10008.5.1.1.2", "1.2.840.10008.5.1.1.16", "1.2.840.10008.5.1.1.4.1",
      nullptr}},
    {"1.2.840.10008.5.1.1.18.1",
     {"1.2.840.10008.5.1.1.1", "1.2.840.10008.5.1.1.2", "1.2.840.10008.5.1.1.16", "1.2.840.10008.5.1.1.4.2",
      nullptr}},
    {"1.2.840.10008.5.1.1.9.1",
     {"1.2.840.10008.5.1.1.1", "1.2.840.10008.5.1.1.2", "1.2.840.10008.5.1.1.16", "1.2.840.10008.5.1.1.4.2",
      "1.2.840.10008.5.1.1.22", nullptr}},
    {"1.2.840.10008.3.1.2.1.4", {"1.2.840.10008.3.1.2.1.1", "1.2.840.10008.3.1.2.2.1", nullptr}},
    {"1.2.840.10008.3.1.2.5.4", {"1.2.840.10008.3.1.2.5.1", "1.2.840.10008.3.1.2.6.1", nullptr}},
};

// Guards the building of transfer syntax lists.
norva_semaphore_class& context_lock() {
    // Created at the first call, so it does not depend on the order in which static objects are
    // initialised. The count of 1 lets one thread in at a time.
    static norva_semaphore_class lock(1);
    return lock;
}

// Title fields in the association PDUs are 16 characters wide, so "STORE" gets 11 blanks.
// parse_accept_response reads the peer's copies at the same width.
void pad_title(norva_string_class& field, const char* text) {
    field = text;
    field.pad(16, ' ');
}

// count bytes at at as text, trailing blanks removed.
int read_text(dicom_literal_class& body, uint32_t at, uint32_t count, norva_string_class& text) {
    if (body.unpack_string(at, text, count) != 0) return -1;
    text.trim_trailing_blanks();
    return 0;
}

}  // namespace

dicom_assoc_class::dicom_assoc_class(norva_io_class* connection, int32_t state, int32_t event)
    : user_info_(new dicom_user_info_class),
      connection_(connection),
      current_context_id_(0),
      state_(state, event),
      output_capacity_(DICOM_ASSOC_OUTPUT_BUFFER_SIZE),
      output_buffer_(norva_alloc_buffer<unsigned char>(DICOM_ASSOC_OUTPUT_BUFFER_SIZE)),
      buffered_(0),
      receive_remaining_(0),
      receive_block_capacity_(0),
      expected_pdv_(DICOM_PDV_ANY),
      corked_(false) {
    // Without a buffer the capacity must be 0: buffer_bytes then finds n >= output_capacity_ for
    // every write and sends straight from the caller's memory, never touching the null buffer.
    if (!output_buffer_) output_capacity_ = 0;
}

dicom_assoc_class::~dicom_assoc_class() {
    norva_ref_list_clear<dicom_presentation_context_class>(proposed_contexts_);
    norva_ref_list_clear<dicom_presentation_context_class>(accepted_contexts_);
}

// ---------------------------------------------------------------- configuration

int dicom_assoc_class::configure(const char* called_title, const char* calling_title, uint32_t max_packet_size,
                                 const char* app_context, const char* implementation_class_uid,
                                 const char* implementation_version_name) {
    set_called_title(called_title);
    set_calling_title(calling_title);
    set_app_context(app_context);
    set_implementation_class_uid(implementation_class_uid);
    set_implementation_version_name(implementation_version_name);
    user_info_->set_max_input_packet_size(max_packet_size);
    // Only a starting value: parse_user_info replaces the output size when the accept carries a
    // maximum length item, while the input size stays as configured.
    user_info_->set_max_output_packet_size(max_packet_size);
    state_.set_event(DICOM_EVENT_A_ASSOCIATE_REQUEST);
    return 0;
}

int dicom_assoc_class::set_called_title(const char* text) {
    static const char name[] = "dicom_assoc_class::set_called_title";
    if (!text) {
        norva_log_error() << name << ": Called title not specified." << norva_log_eol;
        return -1;
    }
    pad_title(called_title_, text);
    return 0;
}

int dicom_assoc_class::set_calling_title(const char* text) {
    static const char name[] = "dicom_assoc_class::set_calling_title";
    if (!text) {
        norva_log_error() << name << ": Calling title not specified." << norva_log_eol;
        return -1;
    }
    pad_title(calling_title_, text);
    return 0;
}

int dicom_assoc_class::set_app_context(const char* text) {
    static const char name[] = "dicom_assoc_class::set_app_context";
    if (!text) {
        norva_log_error() << name << ": Application Context not specified."
                          << norva_log_eol;
        return -1;
    }
    app_context_ = text;
    return 0;
}

int dicom_assoc_class::set_implementation_class_uid(const char* text) {
    static const char name[] = "dicom_assoc_class::set_implementation_class_uid";
    if (!text) {
        norva_log_error() << name
                          << ": Implementation Class UID not specified." << norva_log_eol;
        return -1;
    }
    user_info_->set_implementation_class_uid(text);
    return 0;
}

int dicom_assoc_class::set_implementation_version_name(const char* text) {
    static const char name[] = "dicom_assoc_class::set_implementation_version_name";
    if (!text) {
        norva_log_error() << name
                          << ": Implementation Version Name not specified." << norva_log_eol;
        return -1;
    }
    user_info_->set_implementation_version_name(text);
    return 0;
}

int dicom_assoc_class::add_presentation_context(const char* abstract_syntax, int32_t count, ...) {
    static const char name[] = "dicom_assoc_class::add_presentation_context";
    if (!abstract_syntax || !*abstract_syntax) {
        norva_log_error() << name << ": Zero length abstract syntax passed."
                          << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<dicom_presentation_context_class> context(new dicom_presentation_context_class);
    context->abstract_syntax = abstract_syntax;
    {
        norva_lock_guard g(context_lock());
        va_list args;
        va_start(args, count);
        // The list ends at count or at the first null, whichever comes first. Each argument has to
        // be a const char*, since va_arg cannot check the type.
        for (int32_t i = 0; i < count; ++i) {
            const char* ts = va_arg(args, const char*);
            if (!ts) break;
            context->add_transfer_syntax(ts);
        }
        va_end(args);
    }
    // Context ids are odd: 1, 3, 5 and so on. The id is computed before the push, while count() is
    // still the number of earlier contexts, so the third gets 2 * 2 + 1 = 5. The 128th gets 255,
    // the last odd value a byte can hold. parse_accept_response finds the proposal again by this
    // id, so ids must stay unique.
    context->set_id(static_cast<uint8_t>(2 * proposed_contexts_.count() + 1));
    norva_ref_list_push_back(proposed_contexts_, context.get());
    return 0;
}

int dicom_assoc_class::add_scu_scp_role_context(const char* sop_class_uid, uint8_t scu_role, uint8_t scp_role) {
    static const char name[] = "dicom_assoc_class::add_scu_scp_role_context";
    if (!sop_class_uid || !*sop_class_uid) {
        norva_log_error() << name << ": Zero length abstract syntax passed."
                          << norva_log_eol;
        return -1;
    }
    user_info_->add_proposed_role(new dicom_role_selection_class(sop_class_uid, scu_role, scp_role));
    return 0;
}

int dicom_assoc_class::add_extended_context(const char* sop_class_uid, dicom_char_array_class* info) {
    static const char name[] = "dicom_assoc_class::add_extended_context";
    if (!sop_class_uid || !*sop_class_uid) {
        norva_log_error() << name << ": Zero length abstract syntax passed."
                          << norva_log_eol;
        return -1;
    }
    user_info_->add_proposed_extended(new dicom_extended_negotiation_class(sop_class_uid, info));
    return 0;
}

int dicom_assoc_class::propose_relational_query(const char* sop_class_uid, uint8_t value) {
    norva_ref_ptr<dicom_char_array_class> info(new dicom_char_array_class);
    info->assign(&value, 1);
    return add_extended_context(sop_class_uid, info.get());
}

// 0 means the peer answered for this class, even if without data, in which case value stays 0; -1
// means no item for it was received. Ask only after request_negotiate, since parsing the accept is
// what fills the list.
int dicom_assoc_class::accepted_relational_query(const char* sop_class_uid, uint8_t& value) {
    value = 0;
    norva_iterator_class it(user_info_->accepted_extended());
    for (it.reset(); it.next();) {
        dicom_extended_negotiation_class* e = norva_ref_list_element<dicom_extended_negotiation_class>(it.node());
        if (sop_class_uid && e->sop_class_uid.str() == sop_class_uid) {
            if (e->info && e->info->length() > 0) value = e->info->data()[0];
            return 0;
        }
    }
    return -1;
}

// ---------------------------------------------------------------- negotiation

int dicom_assoc_class::request_assoc(dicom_assoc_rq_class& rq) {
    // Fills rq in the order the PDU has its items, application context, presentation contexts,
    // user information, and then sends it. A step that fails before the send returns -1 with
    // nothing sent.
    static const char name[] = "dicom_assoc_class::request_assoc";
    if (rq.set_protocol_version(1) != 0 || rq.set_called_title(called_title_.text()) != 0 ||
        rq.set_calling_title(calling_title_.text()) != 0 || rq.set_app_context(app_context_.text()) != 0)
        return -1;
    norva_iterator_class it(proposed_contexts_);
    for (it.reset(); it.next();)
        if (rq.add_presentation_context(*norva_ref_list_element<dicom_presentation_context_class>(it.node())) != 0)
            return -1;
    if (rq.add_user_info(*user_info_) != 0) return -1;
    state_.set_event(DICOM_EVENT_A_ASSOCIATE_REQUEST);
    if (rq.send(*this) != 0) {
        norva_log_error() << name << ": Error sending association request."
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Sends the request and waits for one answer PDU. 0 means an accept that could be parsed; single
// contexts may still have been refused, so callers have to check theirs with
// validate_presentation_context or is_negotiated before sending data.
int dicom_assoc_class::request_negotiate() {
    static const char name[] = "dicom_assoc_class::request_negotiate";
    // The request and the answer share one time-out, however the peer spaces its bytes.
    dicom_deadline_scope deadline(*this);
    dicom_assoc_rq_class rq;
    if (request_assoc(rq) != 0) {
        norva_log_error() << name << ": error occured while requesting association" << norva_log_eol;
        return -1;
    }
    if (test_dicom_debug_flags(DICOM_DEBUG_ASSOCIATION)) {
        norva_log_audit() << "Printout of request association." << norva_log_eol;
        rq.print_association();
    }
    state_.set_event(DICOM_EVENT_TRANSPORT_CONFIRMED);
    state_.check_event(*this);

    dicom_assoc_ac_class ac;
    int32_t type = 0;
    const int received = ac.receive(*this, type);
    if (received == DICOM_RECEIVE_TIMEOUT) {
        norva_log_error() << name << ": time-out waiting for the answer to the association request" << norva_log_eol;
        // A half-negotiated association cannot be released, only aborted.
        return fail(DICOM_ABORT_REASON_NOT_SPECIFIED);
    }
    if (received != 0) return -1;
    switch (type) {
        case DICOM_PDU_TYPE_A_ASSOCIATE_AC:
            if (parse_accept_response(ac) != 0) {
                norva_log_error() << name << ": error occured parsing association response" << norva_log_eol;
                // An accept that cannot be read leaves no usable association.
                return fail(DICOM_ABORT_REASON_INVALID_PARAMETER);
            }
            if (test_dicom_debug_flags(DICOM_DEBUG_ASSOCIATION)) {
                norva_log_audit() << "Printout of response accept association." << norva_log_eol;
                ac.print_association();
            }
            return 0;
        case DICOM_PDU_TYPE_A_ASSOCIATE_RJ:
            if (parse_reject_response(ac) != 0)
                norva_log_error() << name << ": error occured parsing association accept response" << norva_log_eol;
            return -1;
        case DICOM_PDU_TYPE_A_RELEASE_RQ:
            norva_log_debug() << name << ": pdu type = DICOM_PDU_TYPE_A_RELEASE_RQ " << norva_log_eol;
            norva_log_service() << "Association request rejected by immmediate release request" << norva_log_eol;
            return -1;
        case DICOM_PDU_TYPE_A_RELEASE_RP:
            norva_log_debug() << name << ": pdu type = DICOM_PDU_TYPE_A_RELEASE_RP " << norva_log_eol;
            norva_log_service() << "Association request rejected by protocol violation" << norva_log_eol;
            return -1;
        case DICOM_PDU_TYPE_A_ABORT:
            norva_log_debug() << name << ": pdu type = DICOM_PDU_TYPE_A_ABORT " << norva_log_eol;
            norva_log_service() << "Association request rejected by immediate abort" << norva_log_eol;
            return -1;
        default:
            norva_log_debug() << name << ": Unsupported pdu type: " << type << norva_log_eol;
            norva_log_service() << "Association request rejected by protocol violation" << norva_log_eol;
            return -1;
    }
}

int dicom_assoc_class::parse_accept_response(dicom_assoc_ac_class& ac) {
    static const char name[] = "dicom_assoc_class::parse_accept_response";
    dicom_literal_class& body = ac.body();
    const uint32_t end = body.length();
    // Offsets count from behind the PDU header: 4 bytes of version and reserved field, the two
    // 16-byte titles at 4 and 20, then 32 reserved bytes, so the items start at 4 + 16 + 16 + 32 =
    // 68. A shorter accept is refused.
    if (end < 68 || body.unpack_string(4, accepted_called_title_, 16) != 0 ||
        body.unpack_string(20, accepted_calling_title_, 16) != 0)
        return -1;
    uint32_t p = 68;
    // Each item is a type byte, a reserved byte, a 16-bit length and the value. The end is
    // computed in 64 bits and checked before the value is used. An item at 68 with length 21 is
    // followed by the next at 93; unknown types are stepped over by their length.
    while (p < end) {
        uint8_t type = 0;
        uint16_t length = 0;
        if (static_cast<uint64_t>(p) + 4 > end || body.unpack_char(p, type) != 0 || body.unpack_short(p + 2, length) != 0 ||
            static_cast<uint64_t>(p) + 4 + length > end)
            return -1;
        switch (type) {
            case DICOM_ITEM_APPLICATION_CONTEXT: {
                norva_string_class text;
                if (read_text(body, p + 4, length, text) != 0) return -1;
                if (std::strcmp(text.text(), k_dicom_app_context) != 0)
                    norva_log_error() << name << ": Application context name is incorrect: " << app_context_
                                      << norva_log_eol;
                break;
            }
            case DICOM_ITEM_PRESENTATION_CONTEXT_AC: {
                uint8_t id = 0, result = 0;
                // Inside the value the id is at 0 and the result at 2, hence p + 4 and p + 6. The
                // transfer syntax item starts at 4, which puts its type at p + 8, its length at p
                // + 10 and its text at p + 12.
                if (length < 4 || body.unpack_char(p + 4, id) != 0 || body.unpack_char(p + 6, result) != 0) return -1;
                norva_string_class ts;
                if (result == 0) {
                    uint8_t sub_type = 0;
                    uint16_t sub_length = 0;
                    if (length < 8 || body.unpack_char(p + 8, sub_type) != 0 || sub_type != DICOM_ITEM_TRANSFER_SYNTAX) {
                        norva_log_error() << name << ": Transfer syntax not specified for accepted presentation context"
                                          << norva_log_eol;
                        return -1;
                    }
                    // The sub-item has to end inside its parent. 8 bytes come before the text, so
                    // a transfer syntax of 17 characters needs a length of at least 25.
                    if (body.unpack_short(p + 10, sub_length) != 0 || 8u + sub_length > length ||
                        read_text(body, p + 12, sub_length, ts) != 0)
                        return -1;
                }
                // The answer names only the id, so the abstract syntax is copied from the proposal
                // with that id; an id that was not proposed adds nothing. Refused contexts are
                // stored too, with their result, which lets find_accepted tell a refusal from a
                // context that is not there at all.
                norva_iterator_class it(proposed_contexts_);
                for (it.reset(); it.next();) {
                    dicom_presentation_context_class* proposed =
                        norva_ref_list_element<dicom_presentation_context_class>(it.node());
                    if (proposed->id() != id) continue;
                    norva_ref_ptr<dicom_presentation_context_class> accepted(new dicom_presentation_context_class);
                    accepted->abstract_syntax = proposed->abstract_syntax;
                    if (ts.length()) accepted->add_transfer_syntax(ts.text());
                    accepted->set_id(id);
                    accepted->result = result;
                    norva_ref_list_push_back(accepted_contexts_, accepted.get());
                }
                break;
            }
            case DICOM_ITEM_USER_INFORMATION:
                if (parse_user_info(body, p + 4, p + 4 + length) != 0) return -1;
                break;
            default:
                break;
        }
        p += 4u + length;
    }
    return 0;
}

// Walks the sub-items between start and end, which have the same layout and bounds checks as the
// items around them. What it reads goes into user_info_, where the roles and extended items are
// added to lists and the other values replace earlier ones.
int dicom_assoc_class::parse_user_info(dicom_literal_class& body, uint32_t start, uint32_t end) {
    uint32_t q = start;
    while (q < end) {
        uint8_t type = 0;
        uint16_t length = 0;
        if (static_cast<uint64_t>(q) + 4 > end || body.unpack_char(q, type) != 0 || body.unpack_short(q + 2, length) != 0 ||
            static_cast<uint64_t>(q) + 4 + length > end)
            return -1;
        const uint32_t v = q + 4;
        switch (type) {
            case DICOM_ITEM_MAXIMUM_LENGTH: {
                uint32_t peer = 0;
                if (length < 4 || body.unpack_long(v, peer) != 0) return -1;
                // Sending uses the smallest of the peer's size, the own size and the cap. A peer
                // value of 0 means no limit and is first replaced by the own size. With own 32768,
                // peer 16384 gives 16384 and peer 0 gives 32768, unless the cap is lower; with
                // both 0 the cap itself is used.
                const uint32_t own = user_info_->get_max_input_packet_size();
                if (peer == 0) peer = own ? own : DICOM_MAX_OUTPUT_PDU_LENGTH;
                if (own != 0 && own < peer) peer = own;
                if (peer > DICOM_MAX_OUTPUT_PDU_LENGTH) peer = DICOM_MAX_OUTPUT_PDU_LENGTH;
                user_info_->set_max_output_packet_size(peer);
                break;
            }
            case DICOM_ITEM_IMPLEMENTATION_CLASS_UID:
            case DICOM_ITEM_IMPLEMENTATION_VERSION_NAME: {
                norva_string_class text;
                if (body.unpack_string(v, text, length) != 0) return -1;
                if (type == DICOM_ITEM_IMPLEMENTATION_CLASS_UID)
                    user_info_->set_peer_implementation_class_uid(text.text());
                else
                    user_info_->set_peer_implementation_version_name(text.text());
                break;
            }
            case DICOM_ITEM_ASYNCHRONOUS_WINDOW: {
                uint16_t invoked = 0, performed = 0;
                if (length < 4 || body.unpack_short(v, invoked) != 0 || body.unpack_short(v + 2, performed) != 0)
                    return -1;
                user_info_->set_peer_window(invoked, performed);
                break;
            }
            case DICOM_ITEM_ROLE_SELECTION: {
                uint16_t n = 0;
                uint8_t scu = 0, scp = 0;
                norva_string_class uid;
                // The value is a 16-bit uid length n, the uid, then one byte each for scu and scp,
                // 4 + n bytes in all. For n = 17 the roles are at v + 19 and v + 20, and length
                // must be at least 21.
                if (length < 2 || body.unpack_short(v, n) != 0 || 4u + n > length ||
                    body.unpack_string(v + 2, uid, n) != 0 || body.unpack_char(v + 2 + n, scu) != 0 ||
                    body.unpack_char(v + 3 + n, scp) != 0)
                    return -1;
                user_info_->add_accepted_role(new dicom_role_selection_class(uid.text(), scu, scp));
                break;
            }
            case DICOM_ITEM_EXTENDED_NEGOTIATION: {
                uint16_t n = 0;
                norva_string_class uid;
                if (length < 2 || body.unpack_short(v, n) != 0 || 2u + n > length ||
                    body.unpack_string(v + 2, uid, n) != 0)
                    return -1;
                // What follows the uid is data specific to the class: length 20 with n = 17 leaves
                // 20 - 2 - 17 = 1 byte. The check above keeps this from wrapping. Having no data
                // is valid and only skips the copy.
                const uint32_t info_length = length - 2u - n;
                norva_ref_ptr<dicom_char_array_class> info(new dicom_char_array_class);
                if (info_length && (info->resize(info_length) != 0 ||
                                    body.unpack_bytes(v + 2 + n, info->data(), info_length) != 0))
                    return -1;
                user_info_->add_accepted_extended(new dicom_extended_negotiation_class(uid.text(), info.get()));
                break;
            }
            default:
                break;
        }
        q += 4u + length;
    }
    return 0;
}

int dicom_assoc_class::parse_reject_response(dicom_assoc_ac_class& ac) {
    // A negative number marks a field that was not obtained: it is left out of the debug line and
    // makes the return value -1. 0 says only that the reject could be read; request_negotiate
    // fails in both cases.
    const int result = ac.get_result(), source = ac.get_source(), reason = ac.get_reason();
    norva_log_stream_class& d = norva_log_debug();
    d << "dicom_assoc_class::parse_reject_response" << ": Received Association reject:";
    if (result >= 0) d << "; result = " << result;
    if (source >= 0) d << "; source = " << source;
    if (reason >= 0) d << "; reason = " << reason;
    d << norva_log_eol;

    norva_log_stream_class& s = norva_log_service();
    switch (source) {
        case 1:
            switch (reason) {
                case 1: s << "Association rejected with codes for DICOM service user no reason"; break;
                case 2:
                    s << "Association rejected with codes for DICOM service user application context not supported "
                         "(not DICOM?)";
                    break;
                case 3: s << "Association rejected with codes for DICOM service user calling title not recognized"; break;
                case 7: s << "Association rejected with codes for DICOM service user called title not recognized"; break;
                default:
                    s << "Association rejected with code for DICOM service user" << ", but unrecognized reason ("
                      << reason << ")";
            }
            break;
        case 2:
            switch (reason) {
                case 1: s << "Association rejected with codes for DICOM service provider(ACSE) no reason given"; break;
                case 2:
                    s << "Association rejected with codes for DICOM service provider(ACSE) protocol version not "
                         "supported";
                    break;
                default:
                    s << "Association rejected with code for DICOM service provider(ACSE)" << ", but unrecognized reason ("
                      << reason << ")";
            }
            break;
        case 3:
            switch (reason) {
                case 1:
                    s << "Association rejected with codes for DICOM service provider(Presentation related function) "
                         "temporary congestion";
                    break;
                case 2:
                    s << "Association rejected with codes for DICOM service provider(Presentation related function) "
                         "local limit exceeded";
                    break;
                default:
                    s << "Association rejected with code for DICOM service provider(Presentation related function), "
                         "but unrecognized reason";
            }
            break;
        default:
            s << "Association rejected with urecognized code for source of reject " << source << ", reason " << reason;
    }
    if (result == 1)
        s << ", result classed as permanent";
    else if (result == 2)
        s << ", result classed as transient";
    else
        s << ", result classed as unrecognized code " << result;
    s << norva_log_eol;
    return (result < 0 || source < 0 || reason < 0) ? -1 : 0;
}

// ---------------------------------------------------------------- release and abort

int dicom_assoc_class::request_release() {
    static const char name[] = "dicom_assoc_class::request_release";
    // In the idle state there is nothing to release, which counts as success. Otherwise 0 is
    // returned once the peer's release response has arrived; this method does not call
    // close_transport itself.
    if (state_.state() == DICOM_STATE_IDLE) return 0;
    norva_log_service() << "Requesting association release" << norva_log_eol;
    dicom_assoc_release_rq_class rq;
    state_.set_event(DICOM_EVENT_RELEASE_REQUEST);
    if (rq.send(*this) != 0) return -1;
    // Data the peer still had under way when the request crossed it is dropped.
    for (int i = 0; i < 1000; ++i) {
        dicom_assoc_release_rp_class rp;
        int32_t type = 0;
        if (rp.receive(*this, type) != 0) return -1;
        if (type == DICOM_PDU_TYPE_A_RELEASE_RP) return 0;
        if (type != DICOM_PDU_TYPE_P_DATA_TF) {
            norva_log_error() << name << ": Expected a release response, got PDU type "
                              << type << norva_log_eol;
            return -1;
        }
    }
    return -1;
}

int dicom_assoc_class::abort(int32_t source, int32_t reason) {
    if (state_.state() == DICOM_STATE_IDLE) return 0;
    norva_log_service() << "Sending association abort" << norva_log_eol;
    dicom_assoc_abort_class pdu(static_cast<uint8_t>(source), static_cast<uint8_t>(reason));
    int sent;
    if (state_.state() == DICOM_STATE_TRANSPORT_CLOSING) {
        // The machine already took the abort transition that sends this PDU;
        // running it again would refuse the event and leave the peer waiting.
        sent = pdu.body().send_pdu(*this, DICOM_PDU_TYPE_A_ABORT);
    } else {
        state_.set_event(DICOM_EVENT_ABORT_REQUEST);
        sent = pdu.send(*this);
    }
    // The transport is closed whether or not the PDU went out, and a failed send outweighs the
    // result of closing.
    const int closed = close_transport();
    return sent != 0 ? -1 : closed;
}

int dicom_assoc_class::close_transport() {
    // Bytes still in the output buffer are dropped, not sent, so whatever the peer has to get must
    // be flushed before this call. The state machine is told only after the connection has been
    // closed.
    buffered_ = 0;
    receive_remaining_ = 0;
    if (connection_) connection_->close();
    state_.set_event(DICOM_EVENT_TRANSPORT_CLOSED);
    return state_.check_event(*this);
}

int dicom_assoc_class::answer_release_request() {
    norva_log_service() << "Received association release" << norva_log_eol;
    norva_log_service() << "Acknowledging association release" << norva_log_eol;
    dicom_assoc_release_rp_class rp;
    state_.set_event(DICOM_EVENT_RELEASE_RESPONSE);
    const int sent = rp.send(*this);
    close_transport();
    return sent;
}

// Returns -1 on both paths, so a caller can abort and report failure in one return statement.
int dicom_assoc_class::fail(int32_t reason) {
    if (state_.state() == DICOM_STATE_IDLE) {
        // Already over (the peer aborted): only the transport is left to close.
        if (connection_) connection_->close();
        receive_remaining_ = 0;
        return -1;
    }
    abort(DICOM_ABORT_SOURCE_PROVIDER, reason);
    return -1;
}

// ---------------------------------------------------------------- contexts

int dicom_assoc_class::sop_class_matches(const char* abstract_syntax, const char* sop_class_uid) {
    // Returns 1 or 0, and 0 when either side is null. The match works one way: a context for
    // 1.2.840.10008.5.1.1.9 serves 1.2.840.10008.5.1.1.1, but a context for the member does not
    // serve the meta class.
    if (!abstract_syntax || !sop_class_uid) return 0;
    if (std::strcmp(abstract_syntax, sop_class_uid) == 0) return 1;
    for (const meta_sop_class& m : k_meta_classes) {
        if (std::strcmp(abstract_syntax, m.meta) != 0) continue;
        for (const char* const* member = m.members; *member; ++member)
            if (std::strcmp(*member, sop_class_uid) == 0) return 1;
        return 0;
    }
    return 0;
}

// Picks the first accepted context that serves uid and, unless transfer_syntax is null, has that
// transfer syntax. A hit returns 0 and makes its id the current one, which get_transfer_syntax
// relies on. Otherwise 1 says that a matching context was refused and -1 that none fits; the
// current id then stays as it was.
int dicom_assoc_class::find_accepted(const char* uid, const char* transfer_syntax) {
    int refused = 0;
    norva_iterator_class it(accepted_contexts_);
    for (it.reset(); it.next();) {
        dicom_presentation_context_class* c = norva_ref_list_element<dicom_presentation_context_class>(it.node());
        if (!sop_class_matches(c->abstract_syntax.text(), uid)) continue;
        if (c->result != 0) {
            refused = 1;
            continue;
        }
        if (transfer_syntax && std::strcmp(c->first_transfer_syntax(), transfer_syntax) != 0) continue;
        current_context_id_ = c->id();
        return 0;
    }
    return refused ? 1 : -1;
}

int dicom_assoc_class::validate_presentation_context(const char* abstract_syntax) {
    static const char name[] = "dicom_assoc_class::validate_presentation_context";
    const int r = find_accepted(abstract_syntax, nullptr);
    if (r == 0) return 0;
    norva_log_info() << name << ": Presentation context \""
                     << (abstract_syntax ? abstract_syntax : "") << "\""
                     << (r > 0 ? " not agreed upon during association negotiation" : " not negotiated")
                     << norva_log_eol;
    return -1;
}

int dicom_assoc_class::validate_presentation_context(const char* sop_class_uid, const char* transfer_syntax_uid) {
    static const char name[] = "dicom_assoc_class::validate_presentation_context";
    const int r = find_accepted(sop_class_uid, transfer_syntax_uid ? transfer_syntax_uid : "");
    if (r == 0) return 0;
    norva_log_info() << name
                     << (r > 0 ? ": presentation context not agreed upon during association negotiation"
                               : ": presentation context not negotiated")
                     << ", sop class uid is \"" << (sop_class_uid ? sop_class_uid : "") << "\""
                     << ", transfer syntax uid is \"" << (transfer_syntax_uid ? transfer_syntax_uid : "") << "\""
                     << norva_log_eol;
    return -1;
}

// 0 means yes and -1 means no. Unlike the validate methods it logs nothing and leaves the current
// context alone, so asking does not disturb a later get_transfer_syntax.
int dicom_assoc_class::is_negotiated(const char* abstract_syntax) {
    norva_iterator_class it(accepted_contexts_);
    for (it.reset(); it.next();) {
        dicom_presentation_context_class* c = norva_ref_list_element<dicom_presentation_context_class>(it.node());
        if (c->result == 0 && sop_class_matches(c->abstract_syntax.text(), abstract_syntax)) return 0;
    }
    return -1;
}

int dicom_assoc_class::get_transfer_syntax(int32_t& byte_order, int32_t& vr_encoding) {
    // 3 is neither of the values 1 and 2 used for byte order and VR encoding, so a failed call
    // leaves both outputs recognisably unset. The id starts at 0, which the odd proposed ids never
    // equal, so the result is -1 until a context has been made current.
    byte_order = 3;
    vr_encoding = 3;
    norva_iterator_class it(accepted_contexts_);
    for (it.reset(); it.next();) {
        dicom_presentation_context_class* c = norva_ref_list_element<dicom_presentation_context_class>(it.node());
        if (c->id() != get_current_context_id()) continue;
        if (c->result != 0) return DICOM_CONTEXT_NOT_ACCEPTED;
        byte_order = dicom_byte_order_of_transfer_syntax(c->first_transfer_syntax());
        vr_encoding = dicom_vr_type_of_transfer_syntax(c->first_transfer_syntax());
        return 0;
    }
    return -1;
}

uint32_t dicom_assoc_class::output_packet_limit() const {
    // A maximum of 16384 gives 16378. Anything below 8, 0 included, is first replaced by the
    // default, so a small maximum cannot make the subtraction wrap.
    const uint32_t max = max_output_packet_size();
    return (max >= 8 ? max : DICOM_MAX_OUTPUT_PDU_LENGTH) - 6;
}

uint32_t dicom_assoc_class::input_pdu_bound(int32_t pdu_type) const {
    // Data PDUs are bounded by this side's own input maximum. 0 stands for no limit there, yet a
    // fixed bound still applies, so the result is finite for every type.
    if (pdu_type != DICOM_PDU_TYPE_P_DATA_TF) return DICOM_MAX_ASSOC_PDU_LENGTH;
    const uint32_t max = max_input_packet_size();
    return max ? max : DICOM_MAX_UNLIMITED_PDU_LENGTH;
}

// Ownership passes to the caller, who hands the block back with keep_receive_block or frees it.
// The capacity is cleared along with the pointer so that the two stay in step; when no block is
// held the result is null and capacity is 0.
unsigned char* dicom_assoc_class::take_receive_block(uint32_t& capacity) {
    capacity = receive_block_ ? receive_block_capacity_ : 0;
    receive_block_capacity_ = 0;
    return receive_block_.release();
}

void dicom_assoc_class::keep_receive_block(unsigned char* block, uint32_t capacity) {
    receive_block_.reset(block);
    receive_block_capacity_ = block ? capacity : 0;
}

// ---------------------------------------------------------------- buffered writer

int dicom_assoc_class::write_out(const void* bytes, uint32_t n) {
    // The connection takes a signed 32-bit count, so large blocks are cut at 0x40000000 bytes:
    // 0x90000000 goes out as two full chunks and one of 0x10000000. A short write counts as
    // failure.
    if (!connection_) return -1;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
        const uint32_t chunk = n > 0x40000000u ? 0x40000000u : n;
        if (connection_->write(p, static_cast<int32_t>(chunk)) != static_cast<int32_t>(chunk)) return -1;
        p += chunk;
        n -= chunk;
    }
    return 0;
}

int dicom_assoc_class::buffered_write(const void* bytes, uint32_t n, int32_t flush) {
    // The cork holds partial packets back, so a message made of several writes leaves in full
    // ones. It is set with the first bytes and stays on until a flush or an error. If setting it
    // fails, writing goes on without it and the next call tries again.
    if (!corked_ && connection_ && (n > 0 || buffered_ > 0))
        corked_ = connection_->tickle(NORVA_IO_OPTION_CORK, 1) == 0;
    const int r = buffer_bytes(bytes, n, flush);
    // The message (or PDU) is complete: what the cork holds leaves now,
    // whatever Nagle would say.
    if ((flush || r != 0) && corked_) {
        corked_ = false;
        if (connection_) connection_->tickle(NORVA_IO_OPTION_CORK, 0);
    }
    return r;
}

int dicom_assoc_class::buffer_bytes(const void* bytes, uint32_t n, int32_t flush) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    // Bytes already held go first, so new ones may bypass the buffer only while it is empty. With
    // capacity 8, 5 bytes held and 10 new ones, 3 fill the buffer, 8 are written, and the other 7
    // are held, or written directly if flush is set.
    while (n > 0) {
        if (buffered_ > 0) {
            const uint32_t take = n < output_capacity_ - buffered_ ? n : output_capacity_ - buffered_;
            std::memcpy(output_buffer_.get() + buffered_, p, take);
            buffered_ += take;
            p += take;
            n -= take;
            if (buffered_ == output_capacity_) {
                // Cleared before the write, so a failed write does not leave the same bytes to be
                // sent again.
                buffered_ = 0;
                if (write_out(output_buffer_.get(), output_capacity_) != 0) return -1;
            }
        } else if (n >= output_capacity_ || flush) {
            if (write_out(p, n) != 0) return -1;
            n = 0;
        } else {
            std::memcpy(output_buffer_.get(), p, n);
            buffered_ = n;
            n = 0;
        }
    }
    // Also reached with n = 0, which makes an empty write with flush set the way to push out what
    // is held.
    if (flush && buffered_ > 0) {
        const uint32_t count = buffered_;
        buffered_ = 0;
        if (write_out(output_buffer_.get(), count) != 0) return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- deadlines

dicom_deadline_scope::dicom_deadline_scope(dicom_assoc_class& assoc)
    : connection_(assoc.connection()), previous_(connection_ ? connection_->transfer_deadline_ms() : 0) {
    // A deadline that is already running is left alone, so a nested scope cannot extend the outer
    // one. A timeout of 0 sets no deadline. connection_ must stay declared before previous_, whose
    // initialiser reads it.
    if (!connection_ || previous_ != 0 || connection_->timeout() == 0) return;
    // timeout() is in seconds: 30 puts the deadline 30000 ms ahead. The cast comes before the
    // product to keep it in 64 bits.
    connection_->set_transfer_deadline_ms(port::wall_ms() + static_cast<int64_t>(connection_->timeout()) * 1000);
}

// Puts back what was found at the start: 0, which clears the deadline, or for a nested scope the
// outer deadline, which it had not changed.
dicom_deadline_scope::~dicom_deadline_scope() {
    if (connection_) connection_->set_transfer_deadline_ms(previous_);
}
