// The DICOM upper-layer state machine as seen by a requester, the two fixed
// 6-byte headers of the upper layer (PDU and PDV item), and exact-length
// transfers of byte spans on an association's connection.
#pragma once
#include <cstdint>

class dicom_assoc_class;

// PDU types.
enum : int32_t {
    DICOM_PDU_TYPE_A_ASSOCIATE_RQ = 1,
    DICOM_PDU_TYPE_A_ASSOCIATE_AC = 2,
    DICOM_PDU_TYPE_A_ASSOCIATE_RJ = 3,
    DICOM_PDU_TYPE_P_DATA_TF = 4,
    DICOM_PDU_TYPE_A_RELEASE_RQ = 5,
    DICOM_PDU_TYPE_A_RELEASE_RP = 6,
    DICOM_PDU_TYPE_A_ABORT = 7,
};

// States (1 to 13 are Sta1 to Sta13; 0 is reached by an invalid event).
enum : int32_t {
    DICOM_STATE_UNDEFINED = 0,
    DICOM_STATE_IDLE = 1,
    DICOM_STATE_AWAITING_AC = 5,
    DICOM_STATE_DATA_TRANSFER = 6,
    DICOM_STATE_AWAITING_RELEASE_RP = 7,
    DICOM_STATE_AWAITING_LOCAL_RELEASE_RP = 8,
    DICOM_STATE_TRANSPORT_CLOSING = 13,
    DICOM_STATE_COUNT = 14,
};

// Events (0 to 18 are Evt1 to Evt19).
enum : int32_t {
    DICOM_EVENT_A_ASSOCIATE_REQUEST = 0,
    DICOM_EVENT_TRANSPORT_CONFIRMED = 1,
    DICOM_EVENT_AC_PDU = 2,
    DICOM_EVENT_RJ_PDU = 3,
    DICOM_EVENT_TRANSPORT_INDICATION = 4,
    DICOM_EVENT_RQ_PDU = 5,
    DICOM_EVENT_RESPONSE_ACCEPT = 6,
    DICOM_EVENT_RESPONSE_REJECT = 7,
    DICOM_EVENT_P_DATA_REQUEST = 8,
    DICOM_EVENT_P_DATA_PDU = 9,
    DICOM_EVENT_RELEASE_REQUEST = 10,
    DICOM_EVENT_RELEASE_RQ_PDU = 11,
    DICOM_EVENT_RELEASE_RP_PDU = 12,
    DICOM_EVENT_RELEASE_RESPONSE = 13,
    DICOM_EVENT_ABORT_REQUEST = 14,
    DICOM_EVENT_ABORT_PDU = 15,
    DICOM_EVENT_TRANSPORT_CLOSED = 16,
    DICOM_EVENT_ARTIM_EXPIRED = 17,
    DICOM_EVENT_UNRECOGNIZED_PDU = 18,
    DICOM_EVENT_COUNT = 19,
};

class dicom_state_class {
public:
    dicom_state_class(int32_t state, int32_t event) : state_(state), event_(event) {}

    int set_event(int32_t event) {
        event_ = event;
        return 0;
    }
    // Runs one transition for the pending event: 0 when it is accepted, -1
    // when it is refused or an abort was sent to the peer.
    int check_event(dicom_assoc_class& assoc);
    // Sets the event of a received PDU type and runs it.
    int check_pdu_type(dicom_assoc_class& assoc, int32_t pdu_type);

    int32_t state() const { return state_; }
    int32_t event() const { return event_; }
    void set_state(int32_t state) { state_ = state; }

    static const char* state_name(int32_t state);
    static const char* event_name(int32_t event);
    // The event a received PDU type raises.
    static int32_t event_of_pdu_type(int32_t pdu_type);

    // The table entry for (event, state): action code and next state.
    struct entry {
        int32_t action;
        int32_t next_state;
    };
    static entry transition(int32_t event, int32_t state);

private:
    int32_t state_;
    int32_t event_;
};

// The 6-byte header of every PDU: type, a zero byte, the body length
// (big endian).
class dicom_pdu_header_class {
public:
    dicom_pdu_header_class() : dicom_pdu_header_class(0, 0) {}
    dicom_pdu_header_class(int32_t type, uint32_t length);

    void set_type(int32_t type) { bytes_[0] = static_cast<unsigned char>(type); }
    int32_t get_type() const { return bytes_[0]; }
    void set_length(uint32_t length);
    uint32_t get_length() const;

    unsigned char* data() { return bytes_; }
    static const uint32_t size = 6;

private:
    unsigned char bytes_[6];
};

// The 6-byte start of a presentation data value item: item length (big
// endian), presentation context ID, message control header.
class dicom_pdv_header_class {
public:
    // A command fragment that is not the last.
    dicom_pdv_header_class();

    void set_length(uint32_t length);
    uint32_t get_length() const;
    void set_context_id(uint8_t id) { bytes_[4] = id; }
    uint8_t get_context_id() const { return bytes_[4]; }
    // 1 marks the last fragment; anything else clears the mark.
    void set_last(int32_t flag);
    int32_t is_last() const { return (bytes_[5] & 2) ? 1 : 0; }
    // The control byte becomes flag & 1 (which also clears the last mark).
    void set_command(int32_t flag) { bytes_[5] = static_cast<unsigned char>(flag & 1); }
    int32_t is_command() const { return bytes_[5] & 1; }
    unsigned char control() const { return bytes_[5]; }

    unsigned char* data() { return bytes_; }
    static const uint32_t size = 6;

private:
    unsigned char bytes_[6];
};

// A run of bytes moved whole on an association's connection.
class dicom_byte_span_class {
public:
    dicom_byte_span_class(void* data, uint32_t length) : data_(static_cast<unsigned char*>(data)), length_(length) {}

    // Through the association's buffered writer: 0 or -1.
    int send(dicom_assoc_class& assoc, int32_t flush);
    // Reads exactly length bytes, all within one time-out of the connection
    // (or the earlier deadline a caller set): 0; -10 when it timed out
    // before any byte, -12 after some; -11 when the connection had ended
    // before any byte; -1 for any other shortfall or failure.
    int receive(dicom_assoc_class& assoc);

private:
    unsigned char* data_;
    uint32_t length_;
};

// The span results beyond 0 and -1.
enum : int32_t {
    DICOM_RECEIVE_TIMEOUT = -10,
    DICOM_RECEIVE_CLOSED = -11,
    DICOM_RECEIVE_TIMEOUT_INSIDE = -12,
};

// dicom_assoc_class::get_transfer_syntax: the current context was found but
// not accepted.
enum : int32_t {
    DICOM_CONTEXT_NOT_ACCEPTED = 333,
};
