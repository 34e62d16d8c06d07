/*
 * Drives an association's upper-layer state through a table indexed by event and state, and
 * provides the header fields and exact-length reads that the receive code is built on. A caller
 * stores an event with set_event and runs check_event, or hands a received PDU type to
 * check_pdu_type, which does both. The table entry gives the next state, which is stored at once,
 * and an action code, which decides between logging, aborting through the association and
 * accepting. Lengths in both header classes pass through the same two big endian helpers. Span
 * reads tell a silent peer from one that stopped halfway, so callers can choose between waiting
 * again and ending the association.
 */
#include "dicom/net/dicom_state.h"

#include "base/norva_io.h"
#include "base/norva_log.h"
#include "dicom/net/dicom_assoc.h"
#include "dicom/data/dicom_debug_flags.h"

namespace {

// Lengths in the upper layer's headers are big endian whatever the transfer syntax.
void put_be32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

uint32_t get_be32(const unsigned char* p) {
    // Each byte is widened to 32 bits before its shift, because a byte of 0x80 or more shifted by
    // 24 as a signed int would overflow. For example, 00 00 40 06 gives 0x4006, which is 16390.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Indexed by state number, with one entry more than there are states, so that DICOM_STATE_COUNT
// itself still has a name. The order must follow the state enum.
const char* const k_state_names[] = {
    "<undefined>",           "<idle>",
    "<wait rem assoc rq>",   "<wait loc assoc rp>",
    "<wait loc transport>",  "<wait rem assoc rp>",
    "<data transfer>",       "<wait rem rel rp>",
    "<wait loc rel rp>",     "<rel coll req rel>",
    "<rel coll acc rel rp>", "<rel coll req rel rp>",
    "<rel coll acc rel>",    "<transport closing>",
    "<first invalid state>",
};

// Indexed by event number in the order of the event enum, again with one closing entry for
// DICOM_EVENT_COUNT.
const char* const k_event_names[] = {
    "<a_associate_request>",
    "<transport_conn_confirmation>",
    "<a_associate_ac_pdu>",
    "<a_associate_rj_pdu>",
    "<transport_conn_indication>",
    "<a_associate_rq_pdu>",
    "<a_associate_response_accept>",
    "<a_associate_response_reject>",
    "<p_data_request>",
    "<p_data_tf_pdu>",
    "<a_release_request>",
    "<a_release_rq_pdu>",
    "<a_release_rp_pdu>",
    "<a_release_response>",
    "<a_abort_request>",
    "<a_abort_pdu>",
    "<transport_conn_closed>",
    "<artim_timer_expired>",
    "<unrecognized_pdu>",
    "<first invalid event>",
};

// Action codes of the table (the names are those of the protocol's actions).
enum : int32_t {
    // The values serve only to link the table with the switch in check_event; nothing is computed
    // from them, and 2 is unassigned.
    AA_3 = 0,
    AA_4 = 1,
    AA_7 = 3,
    AA_8 = 4,
    DT_1 = 5,
    DT_2 = 6,
    AR_2 = 7,
    AR_4 = 8,
    AR_5 = 9,
    AA_5 = 10,
    AE_1 = 11,
    AE_2 = 12,
    AE_3 = 13,
    AE_4 = 14,
    AE_5 = 15,
    AE_6 = 16,
    AE_7 = 17,
    AE_8 = 18,
    AA_1 = 19,
    AA_2 = 20,
    AA_6 = 21,
    AR_1 = 22,
    AR_3 = 23,
    AR_6 = 24,
    AR_7 = 25,
    AR_8 = 26,
    AR_9 = 27,
    AR_10 = 28,
    INVALID = 29,
};

// X marks a pair the protocol does not allow: check_event refuses it and the state becomes 0. A
// holds an allowed pair as action and next state.
#define X {INVALID, 0}
#define A(a, s) {a, s}
// Rows: events 0 to 18; columns: states 0 to 13.
const dicom_state_class::entry k_table[DICOM_EVENT_COUNT][DICOM_STATE_COUNT] = {
    /* Evt1 */ {A(AE_1, 0), A(AE_1, 4), X, X, X, X, X, X, X, X, X, X, X, X},
    /* Evt2 */ {A(AA_3, 0), X, X, X, A(AE_2, 5), X, X, X, X, X, X, X, X, X},
    /* Evt3 */
    {A(AA_3, 0), X, A(AA_1, 13), A(AA_8, 13), X, A(AE_3, 6), A(AA_8, 13), A(AA_8, 13), A(AA_8, 13), A(AA_8, 13),
     A(AA_8, 13), A(AA_8, 13), A(AA_8, 13), A(AA_6, 13)},
    /* Evt4 */
    {A(AA_3, 0), X, A(AA_1, 13), A(AA_8, 13), X, A(AE_4, 1), A(AA_8, 13), A(AA_8, 13), A(AA_8, 13), A(AA_8, 13),
     A(AA_8, 13), A(AA_8, 13), A(AA_8, 13), A(AA_6, 13)},
    /* Evt5 */ {A(AA_3, 0), A(AE_5, 2), X, X, X, X, X, X, X, X, X, X, X, X},
    /* Evt6 */
    {A(AA_3, 0), X, A(AE_6, 3), A(AA_8, 13), X, A(AA_8, 13), A(AA_8, 13), A(AA_8, 13), A(AA_8, 13), A(AA_8, 13),
     A(AA_8, 13), A(AA_8, 13), A(AA_8, 13), A(AA_7, 13)},
    /* Evt7 */ {A(AA_3, 0), X, X, A(AE_7, 6), X, X, X, X, X, X, X, X, X, X},
    /* Evt8 */ {A(AA_3, 0), X, X, A(AE_8, 13), X, X, X, X, X, X, X, X, X, X},
    /* Evt9 */ {A(AA_3, 0), X, X, X, X, X, A(DT_1, 6), X, A(AR_7, 8), X, X, X, X, X},
    /* Evt10 */
    {A(AA_3, 0), X, A(AA_1, 13), A(AA_8, 13), X, A(AA_8, 13), A(DT_2, 6), A(AR_6, 7), A(AA_8, 13), A(AA_8, 13),
     A(AA_8, 13), A(AA_8, 13), A(AA_8, 13), A(AA_6, 13)},
    /* Evt11 */ {A(AA_3, 0), X, X, X, X, X, A(AR_1, 7), X, X, X, X, X, X, X},
    /* Evt12 */
    {A(AA_3, 0), X, A(AA_1, 13), A(AA_8, 13), X, A(AA_8, 13), A(AR_2, 8), A(AR_8, 7), A(AA_8, 13), A(AA_8, 13),
     A(AA_8, 13), A(AA_8, 13), A(AA_8, 13), A(AA_6, 13)},
    /* Evt13 */
    {A(AA_3, 0), X, A(AA_1, 13), A(AA_8, 13), X, A(AA_8, 13), A(AA_8, 13), A(AR_3, 1), A(AA_8, 13), A(AA_8, 13),
     A(AR_10, 12), A(AR_3, 13), A(AA_8, 13), A(AA_6, 13)},
    /* Evt14 */ {A(AA_3, 0), X, X, X, X, X, X, X, A(AR_4, 13), A(AR_9, 1), X, X, A(AR_4, 13), X},
    /* Evt15 */
    {A(AA_3, 0), X, X, A(AA_1, 13), A(AA_2, 1), A(AA_1, 13), A(AA_1, 13), A(AA_1, 13), A(AA_1, 13), A(AA_1, 13),
     A(AA_1, 13), A(AA_1, 13), A(AA_1, 13), X},
    /* Evt16 */
    {A(AA_3, 0), X, A(AA_2, 1), A(AA_3, 1), X, A(AA_3, 1), A(AA_3, 1), A(AA_3, 1), A(AA_3, 1), A(AA_3, 1),
     A(AA_3, 1), A(AA_3, 1), A(AA_3, 1), A(AA_2, 1)},
    /* Evt17 */
    {A(AA_3, 0), X, A(AA_5, 1), A(AA_4, 1), A(AA_4, 1), A(AA_4, 1), A(AA_4, 1), A(AA_4, 1), A(AA_4, 1), A(AA_4, 1),
     A(AA_4, 1), A(AA_4, 1), A(AA_4, 1), A(AR_5, 1)},
    /* Evt18 */ {A(AA_3, 0), X, A(AA_2, 1), X, X, X, X, X, X, X, X, X, X, A(AA_2, 1)},
    /* Evt19 */
    {A(AA_3, 0), X, A(AA_1, 13), A(AA_8, 13), X, A(AA_8, 13), A(AA_8, 13), A(AA_8, 13), A(AA_8, 13), A(AA_8, 13),
     A(AA_8, 13), A(AA_8, 13), A(AA_8, 13), A(AA_7, 13)},
};
#undef X
#undef A

}  // namespace

const char* dicom_state_class::state_name(int32_t state) {
    // The count itself passes this test on purpose, since the name array has a closing entry at
    // that index.
    if (state < 0 || state > DICOM_STATE_COUNT) return "<INVALID STATE>";
    return k_state_names[state];
}

const char* dicom_state_class::event_name(int32_t event) {
    if (event < 0 || event > DICOM_EVENT_COUNT) return "<INVALID EVENT>";
    return k_event_names[event];
}

int32_t dicom_state_class::event_of_pdu_type(int32_t pdu_type) {
    switch (pdu_type) {
        case DICOM_PDU_TYPE_A_ASSOCIATE_RQ: return DICOM_EVENT_RQ_PDU;
        case DICOM_PDU_TYPE_A_ASSOCIATE_AC: return DICOM_EVENT_AC_PDU;
        case DICOM_PDU_TYPE_A_ASSOCIATE_RJ: return DICOM_EVENT_RJ_PDU;
        case DICOM_PDU_TYPE_P_DATA_TF: return DICOM_EVENT_P_DATA_PDU;
        case DICOM_PDU_TYPE_A_RELEASE_RQ: return DICOM_EVENT_RELEASE_RQ_PDU;
        case DICOM_PDU_TYPE_A_RELEASE_RP: return DICOM_EVENT_RELEASE_RP_PDU;
        case DICOM_PDU_TYPE_A_ABORT: return DICOM_EVENT_ABORT_PDU;
        // Unknown types become an event of their own instead of an error here, so the table
        // decides on them too; during data transfer (state 6) that leads to AA_8 and an abort.
        default: return DICOM_EVENT_UNRECOGNIZED_PDU;
    }
}

dicom_state_class::entry dicom_state_class::transition(int32_t event, int32_t state) {
    // Out-of-range numbers get the same answer as a forbidden pair, so the table is never indexed
    // beyond its bounds.
    if (event < 0 || event >= DICOM_EVENT_COUNT || state < 0 || state >= DICOM_STATE_COUNT) return {INVALID, 0};
    return k_table[event][state];
}

int dicom_state_class::check_event(dicom_assoc_class& assoc) {
    static const char name[] = "dicom_state_class::check_event";
    const int32_t old_state = state_;
    const entry e = transition(event_, state_);
    // The new state is stored before the action runs, so the association is already in state 13
    // when AA_8 calls abort below. old_state is kept for the messages.
    state_ = e.next_state;
    if (test_dicom_debug_flags(DICOM_DEBUG_STATE_MACHINE))
        norva_log_debug() << name << ": Current state = " << state_name(old_state) << ", event = "
                          << event_name(event_) << ", new state = " << state_name(state_) << norva_log_eol;
    switch (e.action) {
        case AA_3:
        case AA_4:
            norva_log_info() << name << ": Received Association Abort." << norva_log_eol;
            return 0;
        case AA_7:
        case AA_8:
            norva_log_info() << name << ": Sending Association Abort." << norva_log_eol;
            // The result is -1 although the abort is itself a regular transition: the caller must
            // not go on to read the body of the PDU that caused it.
            assoc.abort(2, 2);
            return -1;
        case AR_2:
            norva_log_debug() << name << ": Received Association Release request." << norva_log_eol;
            return 0;
        case INVALID:
            // The table gives 0 as next state for such a pair, so the message needs old_state to
            // show where the association came from.
            norva_log_error() << name << ": Have entered into undefined state" << "; old state = "
                              << state_name(old_state) << ", event = " << event_name(event_)
                              << ", new state = " << state_name(state_) << norva_log_eol;
            return -1;
        default:
            // Other actions are accepted without doing anything here; sending, answering or
            // closing that belongs to them is left to the caller.
            return 0;
    }
}

int dicom_state_class::check_pdu_type(dicom_assoc_class& assoc, int32_t pdu_type) {
    set_event(event_of_pdu_type(pdu_type));
    return check_event(assoc);
}

// ---------------------------------------------------------------- headers

dicom_pdu_header_class::dicom_pdu_header_class(int32_t type, uint32_t length) {
    // Only the low byte of type is kept. The length starts at offset 2, after the type and the
    // zero byte, whereas a PDV header starts with its length.
    bytes_[0] = static_cast<unsigned char>(type);
    bytes_[1] = 0;
    set_length(length);
}

void dicom_pdu_header_class::set_length(uint32_t length) { put_be32(bytes_ + 2, length); }

uint32_t dicom_pdu_header_class::get_length() const { return get_be32(bytes_ + 2); }

dicom_pdv_header_class::dicom_pdv_header_class() {
    bytes_[0] = bytes_[1] = bytes_[2] = bytes_[3] = 0;
    bytes_[4] = 0;
    // Bit 0 marks a command and bit 1 the last fragment, so 1 means a command with more to follow.
    bytes_[5] = 1;
}

void dicom_pdv_header_class::set_length(uint32_t length) { put_be32(bytes_, length); }

uint32_t dicom_pdv_header_class::get_length() const { return get_be32(bytes_); }

void dicom_pdv_header_class::set_last(int32_t flag) {
    if (flag == 1)
        bytes_[5] |= 2;
    else
        bytes_[5] &= static_cast<unsigned char>(~2u);
}

// ---------------------------------------------------------------- spans

int dicom_byte_span_class::send(dicom_assoc_class& assoc, int32_t flush) {
    return assoc.buffered_write(data_, length_, flush);
}

int dicom_byte_span_class::receive(dicom_assoc_class& assoc) {
    norva_io_class* connection = assoc.connection();
    if (!connection) return -1;
    // The per-wait time-out of the socket would let a peer that trickles its
    // bytes keep the read going for ever; the whole read has one.
    dicom_deadline_scope deadline(assoc);
    // With a length of 0 the loop is not entered, and the result is 0 without a read.
    uint32_t done = 0;
    // The connection moves at most 2 GiB per call.
    while (done < length_) {
        // Pieces of at most 1 GiB keep the count positive when it is cast to int32_t.
        const uint32_t chunk = length_ - done > 0x40000000u ? 0x40000000u : length_ - done;
        const int32_t r = connection->read(data_ + done, static_cast<int32_t>(chunk));
        // A short read is read on from, so that its cause (end, time-out, error) is known.
        if (r > 0) {
            done += static_cast<uint32_t>(r);
            continue;
        }
        // Bytes already taken cannot be put back, so a time-out after the first one is reported
        // apart: the stream then stands in the middle of an item and a simple retry would misread
        // it.
        if (r == NORVA_IO_TIMEOUT) return done == 0 ? DICOM_RECEIVE_TIMEOUT : DICOM_RECEIVE_TIMEOUT_INSIDE;
        // A read of 0 is the end of the connection. Before the first byte it is an orderly close;
        // after some bytes it falls through to -1 as a truncated item.
        if (done == 0 && r == 0) return DICOM_RECEIVE_CLOSED;
        return -1;
    }
    return 0;
}
