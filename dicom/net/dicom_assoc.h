// One DICOM association on an open TCP connection, from the requesting side:
// what is proposed and what the peer accepted, the upper-layer state
// machine, the PDU being received, and a buffered writer for outgoing PDUs.
#pragma once
#include <cstdint>

#include "base/norva_buffer.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/net/dicom_pdu.h"
#include "dicom/net/dicom_state.h"

class norva_io_class;

enum : uint32_t {
    DICOM_ASSOC_OUTPUT_BUFFER_SIZE = 32768,
    // Data never goes out in PDUs longer than this.
    DICOM_MAX_OUTPUT_PDU_LENGTH = 16378,
    // Association PDUs (request, accept, reject, release, abort) longer than
    // this are refused instead of being read into memory.
    DICOM_MAX_ASSOC_PDU_LENGTH = 65536,
    // The bound on data PDUs when the own maximum length is 0 (no limit).
    DICOM_MAX_UNLIMITED_PDU_LENGTH = 0x1000000,
};

// The presentation data values a receive takes (anything else ends the
// association): any kind, only a data set on the current context, only a
// command.
enum : int32_t {
    DICOM_PDV_ANY = 0,
    DICOM_PDV_DATA = 1,
    DICOM_PDV_COMMAND = 2,
};

// Abort sources and reasons the station sends.
enum : int32_t {
    DICOM_ABORT_SOURCE_USER = 0,
    DICOM_ABORT_SOURCE_PROVIDER = 2,
    DICOM_ABORT_REASON_NOT_SPECIFIED = 0,
    DICOM_ABORT_REASON_UNEXPECTED_PDU = 2,
    DICOM_ABORT_REASON_INVALID_PARAMETER = 6,
};

class dicom_assoc_class : public norva_refable_class {
public:
    // The connection is not owned.
    dicom_assoc_class(norva_io_class* connection, int32_t state, int32_t event);
    virtual ~dicom_assoc_class();
    dicom_assoc_class(const dicom_assoc_class&) = delete;
    dicom_assoc_class& operator=(const dicom_assoc_class&) = delete;

    // Kept for the slot; nothing calls it.
    virtual int reserved_operation(int32_t a, int32_t b, int32_t c, int32_t d) { return 0; }

    // The five setters, both packet sizes and the pending event 0; always 0.
    int configure(const char* called_title, const char* calling_title, uint32_t max_packet_size,
                  const char* app_context, const char* implementation_class_uid,
                  const char* implementation_version_name);
    // Titles are padded with blanks to 16 characters (longer ones stay whole).
    int set_called_title(const char* text);
    int set_calling_title(const char* text);
    int set_app_context(const char* text);
    int set_implementation_class_uid(const char* text);
    int set_implementation_version_name(const char* text);

    // count transfer syntax UIDs follow (a null one also ends the list); the
    // context gets the ID 2n + 1 for n contexts already proposed.
    int add_presentation_context(const char* abstract_syntax, int32_t count, ...);
    int add_scu_scp_role_context(const char* sop_class_uid, uint8_t scu_role, uint8_t scp_role);
    // The byte array is shared by reference.
    int add_extended_context(const char* sop_class_uid, dicom_char_array_class* info);
    int propose_relational_query(const char* sop_class_uid, uint8_t value);
    // The first application information byte the peer accepted for the class.
    int accepted_relational_query(const char* sop_class_uid, uint8_t& value);

    // 0 when the peer accepted the association.
    int request_negotiate();
    int request_release();
    int release() { return request_release(); }
    // Sends an A-ABORT and closes the connection.
    int abort(int32_t source, int32_t reason);
    // Closes the connection and feeds the transport-closed event.
    int close_transport();

    int validate_presentation_context(const char* abstract_syntax);
    int validate_presentation_context(const char* sop_class_uid, const char* transfer_syntax_uid);
    // 0 when an accepted context matches, else -1; logs nothing.
    int is_negotiated(const char* abstract_syntax);
    // Of the current context: 0 (found and accepted), 333 (found, not
    // accepted), -1 (none; the outputs are then 3 and 3).
    int get_transfer_syntax(int32_t& byte_order, int32_t& vr_encoding);
    uint8_t get_current_context_id() const { return static_cast<uint8_t>(current_context_id_ & 0xFF); }
    void set_current_context_id(uint8_t id) { current_context_id_ = id; }

    uint32_t max_input_packet_size() const { return user_info_->get_max_input_packet_size(); }
    uint32_t max_output_packet_size() const { return user_info_->get_max_output_packet_size(); }
    // The largest data fragment that fits one outgoing PDU.
    uint32_t output_packet_limit() const;
    // The largest PDU body accepted from the peer for a PDU type.
    uint32_t input_pdu_bound(int32_t pdu_type) const;
    dicom_state_class& state() { return state_; }
    dicom_user_info_class& user_info() { return *user_info_; }
    norva_io_class* connection() const { return connection_; }

    // Whole writes through a 32768-byte buffer; flush empties it. 0 or -1
    // (the buffer is then empty). A TCP connection stays corked from the
    // first write to the flush, so that a message leaves in full segments and
    // its last one at once.
    int buffered_write(const void* bytes, uint32_t n, int32_t flush);

    // What the receive under way takes (DICOM_PDV_ANY outside a DIMSE read).
    int32_t expected_pdv() const { return expected_pdv_; }
    void set_expected_pdv(int32_t kind) { expected_pdv_ = kind; }

    // The PDU being received and how many of its body bytes are unread.
    dicom_pdu_header_class& receive_header() { return receive_header_; }
    uint32_t receive_remaining() const { return receive_remaining_; }
    void set_receive_remaining(uint32_t n) { receive_remaining_ = n; }

    // The receive block of the last short message, kept so that a stream of
    // small messages does not allocate (and map) a block of two packets for
    // each. take hands it over (null and 0 when none is kept); keep takes a
    // block from std::malloc, freeing any held before.
    unsigned char* take_receive_block(uint32_t& capacity);
    void keep_receive_block(unsigned char* block, uint32_t capacity);

    // Answers a peer's A-RELEASE-RQ with an A-RELEASE-RP and closes the
    // connection; 0 or -1.
    int answer_release_request();
    // Ends an association whose peer broke the protocol: A-ABORT (provider,
    // the reason) and the connection closed. Always -1.
    int fail(int32_t reason);

    const norva_string_class& called_title() const { return called_title_; }
    const norva_string_class& calling_title() const { return calling_title_; }
    const norva_string_class& accepted_called_title() const { return accepted_called_title_; }
    const norva_string_class& accepted_calling_title() const { return accepted_calling_title_; }
    const norva_string_class& app_context() const { return app_context_; }
    // Of norva_ref_node<dicom_presentation_context_class>.
    norva_list_class& proposed_contexts() { return proposed_contexts_; }
    norva_list_class& accepted_contexts() { return accepted_contexts_; }

    // Whether a SOP class matches an abstract syntax (meta SOP classes included).
    static int sop_class_matches(const char* abstract_syntax, const char* sop_class_uid);

private:
    int request_assoc(dicom_assoc_rq_class& rq);
    int parse_accept_response(dicom_assoc_ac_class& ac);
    int parse_user_info(dicom_literal_class& body, uint32_t start, uint32_t end);
    int parse_reject_response(dicom_assoc_ac_class& ac);
    int write_out(const void* bytes, uint32_t n);
    int buffer_bytes(const void* bytes, uint32_t n, int32_t flush);
    // The first accepted context matching the UID (and transfer syntax when
    // given): 0 accepted, 1 only refused ones, -1 none.
    int find_accepted(const char* uid, const char* transfer_syntax);

    norva_string_class called_title_;
    norva_string_class calling_title_;
    norva_string_class accepted_called_title_;
    norva_string_class accepted_calling_title_;
    norva_string_class app_context_;
    norva_list_class proposed_contexts_;
    norva_list_class accepted_contexts_;
    norva_ref_ptr<dicom_user_info_class> user_info_;
    norva_io_class* connection_;
    int32_t current_context_id_;
    dicom_state_class state_;
    uint32_t output_capacity_;
    norva_buffer_ptr<unsigned char[]> output_buffer_;
    uint32_t buffered_;
    dicom_pdu_header_class receive_header_;
    uint32_t receive_remaining_;
    norva_buffer_ptr<unsigned char[]> receive_block_;
    uint32_t receive_block_capacity_;
    int32_t expected_pdv_;
    bool corked_;
};

// Bounds every read and write on an association's connection while it lives
// by one deadline: the connection's time-out from now (none without a
// time-out). An outer scope's deadline, which is earlier, stays in force.
class dicom_deadline_scope {
public:
    explicit dicom_deadline_scope(dicom_assoc_class& assoc);
    ~dicom_deadline_scope();
    dicom_deadline_scope(const dicom_deadline_scope&) = delete;
    dicom_deadline_scope& operator=(const dicom_deadline_scope&) = delete;

private:
    norva_io_class* connection_;
    int64_t previous_;
};

// What a receive takes, for as long as the scope lives.
class dicom_expected_pdv_scope {
public:
    dicom_expected_pdv_scope(dicom_assoc_class& assoc, int32_t kind) : assoc_(assoc), previous_(assoc.expected_pdv()) {
        assoc.set_expected_pdv(kind);
    }
    ~dicom_expected_pdv_scope() { assoc_.set_expected_pdv(previous_); }
    dicom_expected_pdv_scope(const dicom_expected_pdv_scope&) = delete;
    dicom_expected_pdv_scope& operator=(const dicom_expected_pdv_scope&) = delete;

private:
    dicom_assoc_class& assoc_;
    int32_t previous_;
};
