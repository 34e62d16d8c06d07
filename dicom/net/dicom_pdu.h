// The association PDUs the station builds and reads as the requesting side
// (A-ASSOCIATE-RQ/AC/RJ, A-RELEASE-RQ/RP, A-ABORT), the records they carry
// (presentation contexts, role selections, extended negotiation) and the
// user information of an association. Every body is a big-endian literal
// value written and read at byte offsets.
#pragma once
#include <cstdint>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_array.h"
#include "dicom/net/dicom_state.h"

class dicom_assoc_class;
class dicom_literal_class;

// Item and sub-item types.
enum : int32_t {
    DICOM_ITEM_APPLICATION_CONTEXT = 0x10,
    DICOM_ITEM_PRESENTATION_CONTEXT_RQ = 0x20,
    DICOM_ITEM_PRESENTATION_CONTEXT_AC = 0x21,
    DICOM_ITEM_ABSTRACT_SYNTAX = 0x30,
    DICOM_ITEM_TRANSFER_SYNTAX = 0x40,
    DICOM_ITEM_USER_INFORMATION = 0x50,
    DICOM_ITEM_MAXIMUM_LENGTH = 0x51,
    DICOM_ITEM_IMPLEMENTATION_CLASS_UID = 0x52,
    DICOM_ITEM_ASYNCHRONOUS_WINDOW = 0x53,
    DICOM_ITEM_ROLE_SELECTION = 0x54,
    DICOM_ITEM_IMPLEMENTATION_VERSION_NAME = 0x55,
    DICOM_ITEM_EXTENDED_NEGOTIATION = 0x56,
};

// A presentation context as proposed, or as one item of the peer's accept.
class dicom_presentation_context_class : public norva_refable_class {
public:
    dicom_presentation_context_class();
    ~dicom_presentation_context_class();
    dicom_presentation_context_class(const dicom_presentation_context_class&) = delete;
    dicom_presentation_context_class& operator=(const dicom_presentation_context_class&) = delete;

    void set_id(uint8_t id) {
        id_ = id;
        valid_ = 1;
    }
    uint8_t id() const { return id_; }
    int32_t valid() const { return valid_; }
    norva_string_class abstract_syntax;
    // 0 acceptance; 1 user rejection, 2 no reason, 3 abstract syntax and 4
    // transfer syntax not supported.
    int32_t result;
    // Of norva_ref_node<norva_string_class>, in the order proposed.
    norva_list_class transfer_syntaxes;

    void add_transfer_syntax(const char* uid);
    // The first transfer syntax; empty when there is none.
    const char* first_transfer_syntax() const;

private:
    uint8_t id_;
    int32_t valid_;
};

class dicom_role_selection_class : public norva_refable_class {
public:
    dicom_role_selection_class(const char* uid, uint8_t scu, uint8_t scp) : sop_class_uid(uid), scu_role(scu), scp_role(scp) {}
    norva_string_class sop_class_uid;
    uint8_t scu_role;
    uint8_t scp_role;
};

class dicom_extended_negotiation_class : public norva_refable_class {
public:
    dicom_extended_negotiation_class(const char* uid, dicom_char_array_class* info) : sop_class_uid(uid), info(info) {}
    norva_string_class sop_class_uid;
    norva_ref_ptr<dicom_char_array_class> info;
};

struct dicom_async_window_record {
    int32_t reserved;
    uint16_t invoked;
    uint16_t performed;
};

class dicom_user_info_class : public norva_refable_class {
public:
    dicom_user_info_class();
    ~dicom_user_info_class();
    dicom_user_info_class(const dicom_user_info_class&) = delete;
    dicom_user_info_class& operator=(const dicom_user_info_class&) = delete;

    // An odd size is lowered by one; 1 to 6 stores 10 and gives -1.
    int set_max_input_packet_size(uint32_t n);
    int set_max_output_packet_size(uint32_t n);
    uint32_t get_max_input_packet_size() const { return max_input_; }
    uint32_t get_max_output_packet_size() const { return max_output_; }

    void set_implementation_class_uid(const char* uid) { implementation_class_uid_ = uid; }
    const norva_string_class& get_implementation_class_uid() const { return implementation_class_uid_; }
    void set_implementation_version_name(const char* name) { implementation_version_name_ = name; }
    const norva_string_class& get_implementation_version_name() const { return implementation_version_name_; }
    void set_peer_implementation_class_uid(const char* uid) { peer_implementation_class_uid_ = uid; }
    const norva_string_class& get_peer_implementation_class_uid() const { return peer_implementation_class_uid_; }
    void set_peer_implementation_version_name(const char* name) { peer_implementation_version_name_ = name; }
    const norva_string_class& get_peer_implementation_version_name() const {
        return peer_implementation_version_name_;
    }

    void set_window(uint16_t invoked, uint16_t performed) { window_ = {0, invoked, performed}; }
    const dicom_async_window_record& get_window() const { return window_; }
    void set_peer_window(uint16_t invoked, uint16_t performed) { peer_window_ = {0, invoked, performed}; }
    const dicom_async_window_record& get_peer_window() const { return peer_window_; }

    // Each appends a counted reference.
    void add_proposed_role(dicom_role_selection_class* r) { norva_ref_list_push_back(proposed_roles_, r); }
    void add_accepted_role(dicom_role_selection_class* r) { norva_ref_list_push_back(accepted_roles_, r); }
    void add_proposed_extended(dicom_extended_negotiation_class* e) { norva_ref_list_push_back(proposed_extended_, e); }
    void add_accepted_extended(dicom_extended_negotiation_class* e) { norva_ref_list_push_back(accepted_extended_, e); }
    norva_list_class& proposed_roles() { return proposed_roles_; }
    norva_list_class& accepted_roles() { return accepted_roles_; }
    norva_list_class& proposed_extended() { return proposed_extended_; }
    norva_list_class& accepted_extended() { return accepted_extended_; }

private:
    int set_packet_size(const char* name, uint32_t n, uint32_t& field);

    uint32_t max_input_;
    uint32_t max_output_;
    norva_string_class implementation_class_uid_;
    norva_string_class implementation_version_name_;
    norva_string_class peer_implementation_class_uid_;
    norva_string_class peer_implementation_version_name_;
    dicom_async_window_record window_;
    dicom_async_window_record peer_window_;
    norva_list_class proposed_roles_;
    norva_list_class accepted_roles_;
    norva_list_class proposed_extended_;
    norva_list_class accepted_extended_;
};

// The PDU base: a type and an owned big-endian body.
class dicom_base_assoc_class : public norva_refable_class {
public:
    explicit dicom_base_assoc_class(int32_t pdu_type);
    virtual ~dicom_base_assoc_class();
    dicom_base_assoc_class(const dicom_base_assoc_class&) = delete;
    dicom_base_assoc_class& operator=(const dicom_base_assoc_class&) = delete;

    // Runs the association's state machine with the pending event the
    // caller set, then writes header and body; 0 or -1.
    virtual int send(dicom_assoc_class& assoc);
    // Reads one PDU into the body and gives its type: 0; -10 when the
    // connection timed out; -1 on any other failure.
    virtual int receive(dicom_assoc_class& assoc, int32_t& pdu_type);

    int32_t pdu_type() const { return pdu_type_; }
    dicom_literal_class& body() { return *body_; }
    uint32_t body_length() const;

protected:
    int32_t pdu_type_;
    dicom_literal_class* body_;
};

// A-ASSOCIATE-RQ and -AC bodies: titles, items and the reject fields.
class dicom_base_ac_rq_class : public dicom_base_assoc_class {
public:
    explicit dicom_base_ac_rq_class(int32_t pdu_type) : dicom_base_assoc_class(pdu_type) {}

    int set_protocol_version(uint16_t version);
    // Exactly 16 characters.
    int set_called_title(const char* text);
    int set_calling_title(const char* text);
    // At most 64 characters; written at offset 68.
    int set_app_context(const char* text);
    // Appends a 0x20 item after the items present.
    int add_presentation_context(dicom_presentation_context_class& context);
    // Appends the 0x50 item; add it last.
    int add_user_info(dicom_user_info_class& info);

    // A-ASSOCIATE-RJ fields at body offsets 1, 2 and 3; -1 beyond the body.
    int get_result();
    int get_source();
    int get_reason();

    // Dumps the body to the audit log; 0, or -1 when a field lies beyond it.
    int print_association();
    int print_items(uint32_t start, uint32_t end, int32_t indent);

private:
    int byte_at(uint32_t offset);
    int pack_uid_item(uint32_t& at, int32_t type, const char* uid);
};

class dicom_assoc_rq_class : public dicom_base_ac_rq_class {
public:
    dicom_assoc_rq_class() : dicom_base_ac_rq_class(DICOM_PDU_TYPE_A_ASSOCIATE_RQ) {}
};

// Receives the peer's answer, an accept or a reject.
class dicom_assoc_ac_class : public dicom_base_ac_rq_class {
public:
    dicom_assoc_ac_class() : dicom_base_ac_rq_class(DICOM_PDU_TYPE_A_ASSOCIATE_AC) {}
};

class dicom_assoc_release_rq_class : public dicom_base_assoc_class {
public:
    dicom_assoc_release_rq_class();
};

class dicom_assoc_release_rp_class : public dicom_base_assoc_class {
public:
    dicom_assoc_release_rp_class();
};

class dicom_assoc_abort_class : public dicom_base_assoc_class {
public:
    dicom_assoc_abort_class(uint8_t source, uint8_t reason);
};

// The display name of a UID, as " \"name\" "; " \"Unknown UID\" " when the
// UID (trailing blanks ignored) is not in the table.
norva_string_class dicom_uid_name(const char* uid);
