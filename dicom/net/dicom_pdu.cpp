/*
 * Builds, sends, receives and prints the PDUs that open, release and abort an association. Each
 * PDU object owns a byte body that is packed by offset; the PDU type is kept apart and handed over
 * on sending. An associate request has fixed fields in bytes 0 to 67 and variable items from 68
 * on, so it is built in order: version and titles, application context, presentation contexts, and
 * user information last. The context and user information records only hold values until they are
 * packed into the body. Printing walks the same layout in reverse, from bytes back to text.
 */
#include "dicom/net/dicom_pdu.h"

#include <cstring>

#include "base/norva_log.h"
#include "dicom/net/dicom_assoc.h"
#include "dicom/data/dicom_value.h"

namespace {

// PDU fields are big endian whatever transfer syntax is agreed later, unlike the little endian
// command sets.
const int32_t k_big_endian = 1;
const int32_t k_implicit = 1;

// Rounds up to an even number: 25 gives 26, while 26 and 0 stay as they are.
uint32_t even(uint32_t n) { return (n + 1) & ~1u; }

}  // namespace

// ---------------------------------------------------------------- records

dicom_presentation_context_class::dicom_presentation_context_class() : result(0), id_(0), valid_(0) {}

// Clears the strings that add_transfer_syntax allocated. The type given here has to match the type
// pushed there.
dicom_presentation_context_class::~dicom_presentation_context_class() {
    norva_ref_list_clear<norva_string_class>(transfer_syntaxes);
}

// A null UID is added as an empty string, so it still takes a place in the list and would be
// packed as an item of length 0. The order of calls is the order in which the syntaxes are
// proposed.
void dicom_presentation_context_class::add_transfer_syntax(const char* uid) {
    norva_ref_list_push_back(transfer_syntaxes, new norva_string_class(uid ? uid : ""));
}

// Returns "" rather than null when the list is empty. The pointer refers to the string in the
// list, so it must not outlive this context.
const char* dicom_presentation_context_class::first_transfer_syntax() const {
    norva_string_class* s = norva_ref_list_element<norva_string_class>(transfer_syntaxes.first());
    return s ? s->text() : "";
}

// Both packet sizes start at 0. If no setter runs, add_user_info sends that 0 as the maximum
// length, which in DICOM means that no limit is stated.
dicom_user_info_class::dicom_user_info_class()
    : max_input_(0), max_output_(0), window_{0, 1, 1}, peer_window_{0, 0, 0} {}

// Proposed and accepted records are kept in separate lists, and all four have to be cleared with
// the type they were filled with.
dicom_user_info_class::~dicom_user_info_class() {
    norva_ref_list_clear<dicom_role_selection_class>(proposed_roles_);
    norva_ref_list_clear<dicom_role_selection_class>(accepted_roles_);
    norva_ref_list_clear<dicom_extended_negotiation_class>(proposed_extended_);
    norva_ref_list_clear<dicom_extended_negotiation_class>(accepted_extended_);
}

// Makes the size even and keeps it above the PDV header size. Examples: 16385 is stored as 16384
// and 7 becomes 6 and then 10. Zero passes through both tests, and so does 1, which becomes 0.
int dicom_user_info_class::set_packet_size(const char* name, uint32_t n, uint32_t& field) {
    if (n & 1) {
        norva_log_debug() << name << ": Trying to set odd valued packet size. Adjusting to " << (n - 1)
                          << norva_log_eol;
        --n;
    }
    // A PDV header takes 6 bytes, a 4-byte length, the context ID and the control byte, so a size
    // of 6 or less would leave no room for data.
    if (n >= 1 && n <= 6) {
        norva_log_debug() << name << ": Trying to set the packet size to less than the length of a PDV header."
                          << norva_log_eol;
        norva_log_debug() << name << ": Setting the packet size to 10" << norva_log_eol;
        // The replacement is stored although -1 is returned, so the field is usable even if the
        // caller ignores the result.
        field = 10;
        return -1;
    }
    field = n;
    return 0;
}

// This is the size that add_user_info announces to the peer, so it has to be set before the
// request is packed.
int dicom_user_info_class::set_max_input_packet_size(uint32_t n) {
    return set_packet_size("dicom_user_info_class::set_max_input_packet_size", n, max_input_);
}

int dicom_user_info_class::set_max_output_packet_size(uint32_t n) {
    return set_packet_size("dicom_user_info_class::set_max_output_packet_size", n, max_output_);
}

// ---------------------------------------------------------------- PDU base

dicom_base_assoc_class::dicom_base_assoc_class(int32_t pdu_type)
    : pdu_type_(pdu_type), body_(new dicom_literal_class(k_big_endian, k_implicit)) {}

// The body is created in the constructor and lives exactly as long as the PDU, which is why the
// methods use body_ without a null test.
dicom_base_assoc_class::~dicom_base_assoc_class() { delete body_; }

// Counts from the protocol version on; the PDU type is not part of the body but a separate
// argument to send_pdu.
uint32_t dicom_base_assoc_class::body_length() const { return body_->length(); }

int dicom_base_assoc_class::send(dicom_assoc_class& assoc) {
    static const char name[] = "dicom_base_assoc_class::send";
    // The state machine has to accept the event before any byte goes out. When it refuses, the
    // body is not sent.
    if (assoc.state().check_event(assoc) != 0) {
        norva_log_error() << name << ": Incorrect event occurred. Connection closed."
                          << norva_log_eol;
        return -1;
    }
    return body_->send_pdu(assoc, pdu_type_);
}

// The type that arrived is reported through pdu_type and pdu_type_ stays unchanged, so the caller
// must look at the argument to learn what was received.
int dicom_base_assoc_class::receive(dicom_assoc_class& assoc, int32_t& pdu_type) {
    return body_->receive_pdu(assoc, pdu_type);
}

namespace {

// A body of fixed bytes; failures are logged under the constructor's name.
void fill_body(dicom_literal_class& body, const char* name, const unsigned char* bytes, uint32_t n) {
    // Allocates the whole body before writing. The function returns nothing, so a failure shows
    // only in the log and the PDU object still exists with an incomplete body.
    if (!body.realloc(n, 1)) {
        norva_log_error() << name << ": Error allocating memory." << norva_log_eol;
        return;
    }
    if (body.pack_bytes(0, bytes, n) != 0) norva_log_error() << name << ": Error writing to stream." << norva_log_eol;
}

}  // namespace

dicom_assoc_release_rq_class::dicom_assoc_release_rq_class() : dicom_base_assoc_class(DICOM_PDU_TYPE_A_RELEASE_RQ) {
    // A release request carries no information: its body is four reserved zero bytes.
    static const unsigned char zero[4] = {0, 0, 0, 0};
    fill_body(*body_, "dicom_assoc_release_rq_class::dicom_assoc_release_rq_class", zero, 4);
}

dicom_assoc_release_rp_class::dicom_assoc_release_rp_class() : dicom_base_assoc_class(DICOM_PDU_TYPE_A_RELEASE_RP) {
    static const unsigned char zero[4] = {0, 0, 0, 0};
    fill_body(*body_, "dicom_assoc_release_rp_class::dicom_assoc_release_rp_class", zero, 4);
}

dicom_assoc_abort_class::dicom_assoc_abort_class(uint8_t source, uint8_t reason)
    : dicom_base_assoc_class(DICOM_PDU_TYPE_A_ABORT) {
    // Two reserved bytes, then source and reason, at the same offsets 2 and 3 that get_source and
    // get_reason read.
    const unsigned char bytes[4] = {0, 0, source, reason};
    fill_body(*body_, "dicom_assoc_abort_class::dicom_assoc_abort_class", bytes, 4);
}

// ---------------------------------------------------------------- request building

int dicom_base_ac_rq_class::set_protocol_version(uint16_t version) {
    // Bytes 0 and 1 hold the version; bytes 2 and 3 are reserved and sent as zero.
    if (body_->pack_short(0, version) != 0 || body_->pack_short(2, 0) != 0) return -1;
    return 0;
}

int dicom_base_ac_rq_class::set_called_title(const char* text) {
    static const char name[] = "dicom_base_ac_rq_class::set_called_title";
    // The field is exactly 16 bytes wide with no length of its own, so the caller has to pad: a
    // title of 7 characters needs 9 trailing spaces. Shorter, longer and null titles are refused.
    if (!text || std::strlen(text) != 16) {
        norva_log_error() << name << ": Length of called title is not 16 characters."
                          << norva_log_eol;
        return -1;
    }
    return body_->pack_bytes(4, text, 16);
}

int dicom_base_ac_rq_class::set_calling_title(const char* text) {
    static const char name[] = "dicom_base_ac_rq_class::set_calling_title";
    if (!text || std::strlen(text) != 16) {
        norva_log_error() << name
                          << ": Length of calling title is not 16 characters." << norva_log_eol;
        return -1;
    }
    // The title fills bytes 20 to 35 and the reserved block bytes 36 to 67, so the items start at
    // 36 + 32 = 68. Leaving out the block would leave those bytes unset.
    if (body_->pack_bytes(20, text, 16) != 0 || body_->pack_blank(36, 32) != 0) return -1;
    return 0;
}

int dicom_base_ac_rq_class::set_app_context(const char* text) {
    static const char name[] = "dicom_base_ac_rq_class::set_app_context";
    // A null text counts as length 0 and gives an empty item rather than an error.
    const size_t n = text ? std::strlen(text) : 0;
    // 64 characters is the longest UID that DICOM allows.
    if (n > 64) {
        norva_log_error() << name
                          << ": Length of Application Context is greater than 64 characters." << norva_log_eol;
        return -1;
    }
    // The offset is fixed at 68, so this item is always the first one. It must be set before the
    // presentation contexts, since a later call with a longer or shorter name would not move the
    // items behind it.
    if (body_->pack_char(68, DICOM_ITEM_APPLICATION_CONTEXT) != 0 || body_->pack_char(69, 0) != 0 ||
        body_->pack_short(70, static_cast<uint16_t>(n)) != 0 || body_->pack_bytes(72, text, static_cast<uint32_t>(n)) != 0)
        return -1;
    return 0;
}

// Type, reserved byte, 16-bit length and the UID's characters, unpadded.
int dicom_base_ac_rq_class::pack_uid_item(uint32_t& at, int32_t type, const char* uid) {
    // The position moves past the item only when everything was packed. A UID of 17 characters
    // advances it by 4 + 17 = 21; on failure it stays where it was, though some bytes may be
    // written already.
    const size_t n = uid ? std::strlen(uid) : 0;
    // The item's length field has 16 bits, so a longer text would be cut by the cast below.
    if (n > 0xFFFF) return -1;
    if (body_->pack_char(at, static_cast<uint8_t>(type)) != 0 || body_->pack_char(at + 1, 0) != 0 ||
        body_->pack_short(at + 2, static_cast<uint16_t>(n)) != 0 ||
        body_->pack_bytes(at + 4, uid, static_cast<uint32_t>(n)) != 0)
        return -1;
    at += 4 + static_cast<uint32_t>(n);
    return 0;
}

int dicom_base_ac_rq_class::add_presentation_context(dicom_presentation_context_class& context) {
    static const char name[] = "dicom_base_ac_rq_class::add_presentation_context";
    // A context needs its ID before it is packed, because the peer's answer refers to it by that
    // ID alone.
    if (!context.valid()) {
        norva_log_error() << name
                          << ": Attempt to pack an unset presentation context id" << ", abstract syntax "
                          << context.abstract_syntax << norva_log_eol;
        return -1;
    }
    // The new item goes after the items present (before a user information item).
    uint32_t p = 68;
    uint8_t type = 0;
    uint16_t length = 0;
    // Steps from item to item by their lengths, and needs a whole 4-byte header inside the body to
    // go on. With only an application context of 21 characters, p moves from 68 to 68 + 4 + 21 =
    // 93 and the new item starts there.
    while (p + 4 <= body_->length() && body_->unpack_char(p, type) == 0 && type != DICOM_ITEM_USER_INFORMATION &&
           body_->unpack_short(p + 2, length) == 0)
        p += 4u + length;
    const uint32_t start = p;
    // The length is packed as 0 for now, since it depends on the syntaxes that follow; the last
    // line of the method fills it in.
    if (body_->pack_char(p, DICOM_ITEM_PRESENTATION_CONTEXT_RQ) != 0 || body_->pack_char(p + 1, 0) != 0 ||
        body_->pack_short(p + 2, 0) != 0 || body_->pack_char(p + 4, context.id()) != 0 ||
        body_->pack_blank(p + 5, 3) != 0)
        return -1;
    // Past the 4-byte header, the context ID and three reserved bytes.
    p += 8;
    // The abstract syntax comes first, followed by the transfer syntaxes in list order.
    if (pack_uid_item(p, DICOM_ITEM_ABSTRACT_SYNTAX, context.abstract_syntax.text()) != 0) return -1;
    norva_iterator_class it(context.transfer_syntaxes);
    for (it.reset(); it.next();) {
        norva_string_class* ts = norva_ref_list_element<norva_string_class>(it.node());
        if (pack_uid_item(p, DICOM_ITEM_TRANSFER_SYNTAX, ts->text()) != 0) return -1;
    }
    // The length leaves out the item's own 4-byte header. With start 93 and two UIDs of 17
    // characters, p ends at 93 + 8 + 21 + 21 = 143 and the length is 143 - 97 = 46.
    const uint32_t item_length = p - (start + 4);
    // Nothing is rolled back on a failure here or above: the bytes packed so far stay in the body.
    if (item_length > 0xFFFF) return -1;
    return body_->pack_short(start + 2, static_cast<uint16_t>(item_length));
}

int dicom_base_ac_rq_class::add_user_info(dicom_user_info_class& info) {
    static const char name[] = "dicom_base_ac_rq_class::pack_implementation_class_uid";
    dicom_literal_class& b = *body_;
    // Appends at the current end of the body, so the presentation contexts have to be in place
    // already.
    const uint32_t start = b.length();
    uint32_t p = start;
    if (b.pack_char(p, DICOM_ITEM_USER_INFORMATION) != 0 || b.pack_char(p + 1, 0) != 0 || b.pack_short(p + 2, 0) != 0)
        return -1;
    p += 4;
    // Maximum length.
    if (b.pack_char(p, DICOM_ITEM_MAXIMUM_LENGTH) != 0 || b.pack_char(p + 1, 0) != 0 || b.pack_short(p + 2, 4) != 0 ||
        b.pack_long(p + 4, info.get_max_input_packet_size()) != 0)
        return -1;
    p += 8;
    // Implementation class UID, padded to even length with a zero byte.
    const norva_string_class& uid = info.get_implementation_class_uid();
    // The implementation class UID is mandatory in a request. The check comes after the first
    // sub-item is packed, so a refusal leaves a partial item in the body.
    if (uid.length() == 0) {
        norva_log_error() << name
                          << ": Error: Zero length implementation UID specified." << norva_log_eol;
        return -1;
    }
    // The padded length is what goes in the length field: a UID of 25 characters is announced and
    // stored as 26 bytes.
    const uint32_t uid_length = even(static_cast<uint32_t>(uid.length()));
    if (uid_length > 0xFFFF) return -1;
    // The blank goes down first over the full padded length and the text over it, so the pad byte
    // keeps its value when the UID is odd.
    if (b.pack_char(p, DICOM_ITEM_IMPLEMENTATION_CLASS_UID) != 0 || b.pack_char(p + 1, 0) != 0 ||
        b.pack_short(p + 2, static_cast<uint16_t>(uid_length)) != 0 || b.pack_blank(p + 4, uid_length) != 0 ||
        b.pack_bytes(p + 4, uid.text(), static_cast<uint32_t>(uid.length())) != 0)
        return -1;
    p += 4 + uid_length;
    // Asynchronous operations window.
    const dicom_async_window_record& w = info.get_window();
    // Written without a condition, even when the window holds its starting values.
    if (b.pack_char(p, DICOM_ITEM_ASYNCHRONOUS_WINDOW) != 0 || b.pack_char(p + 1, 0) != 0 ||
        b.pack_short(p + 2, 4) != 0 || b.pack_short(p + 4, w.invoked) != 0 || b.pack_short(p + 6, w.performed) != 0)
        return -1;
    p += 8;
    // Role selections.
    norva_iterator_class roles(info.proposed_roles());
    for (roles.reset(); roles.next();) {
        dicom_role_selection_class* r = norva_ref_list_element<dicom_role_selection_class>(roles.node());
        // The item holds a 2-byte UID length, the padded UID and two role bytes, hence n + 4. For
        // n = 26 the length field is 30, and p moves by 34 with the header.
        const uint32_t n = even(static_cast<uint32_t>(r->sop_class_uid.length()));
        if (n + 4 > 0xFFFF) return -1;
        if (b.pack_char(p, DICOM_ITEM_ROLE_SELECTION) != 0 || b.pack_char(p + 1, 0) != 0 ||
            b.pack_short(p + 2, static_cast<uint16_t>(n + 4)) != 0 || b.pack_short(p + 4, static_cast<uint16_t>(n)) != 0 ||
            b.pack_blank(p + 6, n) != 0 ||
            b.pack_bytes(p + 6, r->sop_class_uid.text(), static_cast<uint32_t>(r->sop_class_uid.length())) != 0 ||
            b.pack_char(p + 6 + n, r->scu_role) != 0 || b.pack_char(p + 7 + n, r->scp_role) != 0)
            return -1;
        p += 8 + n;
    }
    // Implementation version name, only when there is one.
    const norva_string_class& version = info.get_implementation_version_name();
    // The version name goes through pack_uid_item, so it is not padded, unlike the implementation
    // class UID.
    if (version.length() > 0) {
        if (pack_uid_item(p, DICOM_ITEM_IMPLEMENTATION_VERSION_NAME, version.text()) != 0) return -1;
    }
    // Extended negotiation.
    norva_iterator_class ext(info.proposed_extended());
    for (ext.reset(); ext.next();) {
        dicom_extended_negotiation_class* e = norva_ref_list_element<dicom_extended_negotiation_class>(ext.node());
        const uint32_t n = even(static_cast<uint32_t>(e->sop_class_uid.length()));
        // Extended negotiation may come without application data; a null info then counts as
        // length 0, and the test before the last pack_bytes keeps it from being dereferenced.
        const uint32_t info_length = e->info ? e->info->length() : 0;
        // Added in 64 bits, because a very large info_length could wrap around in 32 bits and slip
        // under the limit.
        if (static_cast<uint64_t>(info_length) + n + 2 > 0xFFFF) return -1;
        if (b.pack_char(p, DICOM_ITEM_EXTENDED_NEGOTIATION) != 0 || b.pack_char(p + 1, 0) != 0 ||
            b.pack_short(p + 2, static_cast<uint16_t>(info_length + n + 2)) != 0 ||
            b.pack_short(p + 4, static_cast<uint16_t>(n)) != 0 || b.pack_blank(p + 6, n) != 0 ||
            b.pack_bytes(p + 6, e->sop_class_uid.text(), static_cast<uint32_t>(e->sop_class_uid.length())) != 0 ||
            (info_length && b.pack_bytes(p + 6 + n, e->info->data(), info_length) != 0))
            return -1;
        // 4 bytes of header and 2 of UID length, then the padded UID and the data.
        p += 6 + n + info_length;
    }
    // Now that all sub-items are packed, the length left at 0 at the start can be filled in, again
    // without the 4-byte header.
    const uint32_t item_length = p - (start + 4);
    if (item_length > 0xFFFF) return -1;
    return b.pack_short(start + 2, static_cast<uint16_t>(item_length));
}

// Returns int so that -1 for an unreadable offset stays distinct from the byte values 0 to 255.
int dicom_base_ac_rq_class::byte_at(uint32_t offset) {
    uint8_t v = 0;
    if (body_->unpack_char(offset, v) != 0) return -1;
    return v;
}

// This and the next two getters read the body of a rejection, whose bytes are reserved, result,
// source and reason. They mean nothing on a request, where the same bytes hold the version.
int dicom_base_ac_rq_class::get_result() { return byte_at(1); }
int dicom_base_ac_rq_class::get_source() { return byte_at(2); }
int dicom_base_ac_rq_class::get_reason() { return byte_at(3); }

// ---------------------------------------------------------------- printout

int dicom_base_ac_rq_class::print_association() {
    dicom_literal_class& b = *body_;
    uint16_t version = 0;
    norva_string_class called, calling;
    // The fixed fields are read before anything is logged, so a body too short for them prints
    // nothing. The offsets match the setters above.
    if (b.unpack_short(0, version) != 0 || b.unpack_string(4, called, 16) != 0 ||
        b.unpack_string(20, calling, 16) != 0)
        return -1;
    norva_log_audit() << "Protocol Version: \"" << static_cast<unsigned int>(version) << "\"" << norva_log_eol;
    norva_log_audit() << "Called Title:  \"" << called << "\"" << norva_log_eol;
    norva_log_audit() << "Calling Title: \"" << calling << "\"" << norva_log_eol;
    if (print_items(68, b.length(), 0) != 0) {
        norva_log_audit() << "An error occurred while printing the association structure." << norva_log_eol;
        return -1;
    }
    return 0;
}

// Prints the items between two offsets and calls itself for items that contain others, with 4 more
// columns of indent at each level.
int dicom_base_ac_rq_class::print_items(uint32_t start, uint32_t end, int32_t indent) {
    dicom_literal_class& b = *body_;
    // A negative indent is taken as 0, since the cast to size_t would turn it into an enormous
    // length.
    const norva_string_class pad(std::string(static_cast<size_t>(indent > 0 ? indent : 0), ' '));
    // Held in 64 bits so that adding an item length cannot wrap around and send the loop back to
    // the start.
    uint64_t p = start;
    while (p < end) {
        const uint32_t at = static_cast<uint32_t>(p);
        uint8_t type = 0;
        uint16_t length = 0;
        if (b.unpack_char(at, type) != 0 || b.unpack_short(at + 2, length) != 0) return -1;
        // Declared ahead of the switch because C++ does not allow a jump to a case label past an
        // initialisation in the same scope. Cases with variables of their own use braces for the
        // same reason.
        norva_string_class text;
        uint8_t id = 0, result = 0;
        switch (type) {
            case DICOM_ITEM_APPLICATION_CONTEXT:
                if (b.unpack_string(at + 4, text, length) != 0) return -1;
                norva_log_audit() << pad << "Application Context: \"" << text << "\"" << dicom_uid_name(text.text())
                                  << norva_log_eol;
                break;
            case DICOM_ITEM_PRESENTATION_CONTEXT_RQ:
                if (b.unpack_char(at + 4, id) != 0) return -1;
                norva_log_audit() << pad << "Presentation RQ Context ID: " << static_cast<unsigned int>(id)
                                  << norva_log_eol;
                // Skips the header, the context ID and three reserved bytes to reach the syntax
                // items, the same 8 bytes that add_presentation_context steps over.
                if (print_items(at + 8, at + length, indent + 4) != 0) return -1;
                break;
            case DICOM_ITEM_PRESENTATION_CONTEXT_AC: {
                if (b.unpack_char(at + 4, id) != 0 || b.unpack_char(at + 6, result) != 0) return -1;
                static const char* const k_results[] = {"Acceptance", "User Rejection", "No Reason",
                                                        "Abstract Syntax Not Supported",
                                                        "Transfer Syntax Not Supported"};
                // The table covers results 0 to 4. The value comes from the received byte, so
                // anything higher must not be used as an index.
                const char* why = result <= 4 ? k_results[result] : "Unkown reason for rejection.";
                norva_log_audit() << pad << "Presentation AC Context ID: " << static_cast<unsigned int>(id)
                                  << norva_log_eol;
                norva_log_audit() << pad << "    Result: " << static_cast<unsigned int>(result) << " \"" << why << "\""
                                  << norva_log_eol;
                // Only an accepted context has its transfer syntax printed; DICOM gives that field
                // no meaning in a rejected one.
                if (result == 0 && print_items(at + 8, at + length, indent + 4) != 0) return -1;
                break;
            }
            case DICOM_ITEM_ABSTRACT_SYNTAX:
            case DICOM_ITEM_TRANSFER_SYNTAX:
                if (b.unpack_string(at + 4, text, length) != 0) return -1;
                norva_log_audit() << pad
                                  << (type == DICOM_ITEM_ABSTRACT_SYNTAX ? "Abstract Syntax Name: \""
                                                                         : "Transfer Syntax Name: \"")
                                  << text << "\"" << dicom_uid_name(text.text()) << norva_log_eol;
                break;
            case DICOM_ITEM_USER_INFORMATION:
                norva_log_audit() << pad << "User Information Structure:" << norva_log_eol;
                // User information has no fields of its own, so its sub-items begin right after
                // the header.
                if (print_items(at + 4, at + length, indent + 4) != 0) return -1;
                break;
            case DICOM_ITEM_MAXIMUM_LENGTH: {
                uint32_t v = 0;
                if (b.unpack_long(at + 4, v) != 0) return -1;
                norva_log_audit() << pad << "Maximum length: " << static_cast<unsigned long>(v) << norva_log_eol;
                break;
            }
            case DICOM_ITEM_IMPLEMENTATION_CLASS_UID:
            case DICOM_ITEM_IMPLEMENTATION_VERSION_NAME:
                if (b.unpack_string(at + 4, text, length) != 0) return -1;
                norva_log_audit() << pad
                                  << (type == DICOM_ITEM_IMPLEMENTATION_CLASS_UID ? "Implementation UID: \""
                                                                                  : "Implementation Version Name: \"")
                                  << text << "\"" << norva_log_eol;
                break;
            case DICOM_ITEM_ASYNCHRONOUS_WINDOW: {
                uint16_t invoked = 0, performed = 0;
                if (b.unpack_short(at + 4, invoked) != 0 || b.unpack_short(at + 6, performed) != 0) return -1;
                norva_log_audit() << pad << "Maximum number operations invoked: " << invoked << norva_log_eol;
                norva_log_audit() << pad << "Maximum number operations performed: " << performed << norva_log_eol;
                break;
            }
            case DICOM_ITEM_ROLE_SELECTION: {
                uint16_t n = 0;
                uint8_t scu = 0, scp = 0;
                // The role bytes follow the UID, so their offsets depend on n: with n = 26 they
                // are at 32 and 33 from the item start, where add_user_info puts them.
                if (b.unpack_short(at + 4, n) != 0 || b.unpack_string(at + 6, text, n) != 0 ||
                    b.unpack_char(at + 6 + n, scu) != 0 || b.unpack_char(at + 7 + n, scp) != 0)
                    return -1;
                norva_log_audit() << pad << "SCU/SCP Role Selection: " << text << " SCU("
                                  << static_cast<unsigned int>(scu) << ") SCP(" << static_cast<unsigned int>(scp)
                                  << ")" << norva_log_eol;
                break;
            }
            case DICOM_ITEM_EXTENDED_NEGOTIATION: {
                uint16_t n = 0;
                uint8_t first = 0;
                if (b.unpack_short(at + 4, n) != 0 || b.unpack_string(at + 6, text, n) != 0) return -1;
                // Signed on purpose: the two lengths come from separate fields and may disagree.
                // With length 10 and n = 20 the result is -12, the data byte is not read and 0 is
                // printed as its value.
                const int32_t info_length = static_cast<int32_t>(length) - n - 2;
                if (info_length > 0 && b.unpack_char(at + 6 + n, first) != 0) return -1;
                norva_log_audit() << pad << "SOP Class Extended Negotiation: " << text << " Length = " << info_length
                                  << " Value = " << static_cast<unsigned int>(first) << norva_log_eol;
                break;
            }
            // Unknown item types are passed over by their length without failing the printout.
            default:
                break;
        }
        // Moves at least the 4 header bytes, so even items of length 0 bring the loop to its end.
        p += 4u + length;
    }
    return 0;
}
