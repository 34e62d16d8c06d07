// Values on an association: in-memory values send from and receive into
// their block, file-referenced values stream through one packet buffer, and
// read-only concatenations send their members. One PDV per PDU is sent; a
// received PDU is checked against the bounds of the association before a
// byte of its body is taken.
#include "dicom/net/dicom_transfer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/norva_file.h"
#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "dicom/net/dicom_assoc.h"
#include "dicom/data/dicom_file_ref.h"
#include "dicom/data/dicom_value.h"

namespace {

// Upper limit of the packet size that in-memory receives plan with, also used when the association
// sets no maximum (0). It keeps the first allocation, two packets, at 1 MiB or less whatever size
// was configured.
const uint32_t k_receive_packet_cap = 524288;

// A read that ran out of time inside a PDU: the peer is cut off and the
// caller sees the time-out result.
int timed_out(const char* name, dicom_assoc_class& assoc) {
    // Both time-out results end up as DICOM_RECEIVE_TIMEOUT here, so a caller sees one value
    // whether the peer stopped before or after the first byte of the piece being read.
    norva_log_error() << name << ": time-out inside a PDU, association aborted" << norva_log_eol;
    assoc.fail(DICOM_ABORT_REASON_NOT_SPECIFIED);
    return DICOM_RECEIVE_TIMEOUT;
}

// Once a PDU header has been read, a time-out before any byte of the next piece is still inside
// the PDU, so both results count.
bool is_time_out(int r) { return r == DICOM_RECEIVE_TIMEOUT || r == DICOM_RECEIVE_TIMEOUT_INSIDE; }

// Whether a PDV is of the kind the receive under way takes: a command when a
// command is awaited, a data set of the current context when a data set is.
// Anything else would be read as what it is not; the association ends.
int check_pdv_kind(const char* name, dicom_assoc_class& assoc, dicom_pdv_header_class& pdv) {
    const int32_t want = assoc.expected_pdv();
    // The IDs are widened to unsigned so that the messages show them as numbers and not as
    // characters.
    const unsigned id = pdv.get_context_id(), current = assoc.get_current_context_id();
    if (want == DICOM_PDV_ANY) return 0;
    if (want == DICOM_PDV_COMMAND) {
        // A command is taken on whatever context it arrives. The receive then makes that context
        // the current one, and the data set that follows is checked against it below.
        if (pdv.is_command()) return 0;
        norva_log_error() << name << ": data set PDV (context " << id << ") where a command was expected"
                          << norva_log_eol;
    } else if (pdv.is_command()) {
        norva_log_error() << name << ": command PDV (context " << id << ") where a data set of context " << current
                          << " was expected" << norva_log_eol;
    } else if (id != current) {
        norva_log_error() << name << ": data set PDV of context " << id << " where one of context " << current
                          << " was expected" << norva_log_eol;
    } else {
        return 0;
    }
    return assoc.fail(DICOM_ABORT_REASON_INVALID_PARAMETER);
}

// Reads and drops n bytes of the connection: 0 or the span's result.
int discard(dicom_assoc_class& assoc, uint32_t n) {
    // Data is dropped through a fixed block, so the amount announced by the peer costs no memory:
    // 10000 bytes go as 4096, 4096 and 1808. The deadline the calling receive has set spans all
    // the pieces.
    unsigned char scratch[4096];
    while (n > 0) {
        const uint32_t chunk = n < sizeof scratch ? n : static_cast<uint32_t>(sizeof scratch);
        dicom_byte_span_class span(scratch, chunk);
        const int r = span.receive(assoc);
        if (r != 0) return r;
        n -= chunk;
    }
    return 0;
}

// Takes the next PDU header from the connection when the last PDU is used
// up, runs the state machine on it and checks its length. 0; -10 time-out
// before the header; -1 otherwise (with the association ended where the
// peer broke the protocol).
int next_pdu(const char* name, dicom_assoc_class& assoc, int32_t& pdu_type, bool& fresh) {
    // The header lives in the association because a PDU can outlast one receive: a peer may put
    // the last command fragment and the first data set fragment into the same PDU. The next
    // receive then finds bytes remaining and goes on with the stored type, with fresh left false.
    dicom_pdu_header_class& header = assoc.receive_header();
    fresh = false;
    if (assoc.receive_remaining() > 0) {
        pdu_type = header.get_type();
        return 0;
    }
    dicom_byte_span_class span(header.data(), dicom_pdu_header_class::size);
    const int r = span.receive(assoc);
    // A peer that sent nothing is the caller's to judge; one that stopped
    // inside the header is cut off.
    if (r == DICOM_RECEIVE_TIMEOUT) return DICOM_RECEIVE_TIMEOUT;
    if (r == DICOM_RECEIVE_TIMEOUT_INSIDE) return timed_out(name, assoc);
    if (r == DICOM_RECEIVE_CLOSED) {
        norva_log_info() << name << ": Connection closed by peer" << norva_log_eol;
        // The peer has gone, so the transport is closed without sending an abort.
        assoc.close_transport();
        return -1;
    }
    if (r != 0) {
        norva_log_error() << name << ": Error receiving PDU header" << norva_log_eol;
        return assoc.fail(DICOM_ABORT_REASON_NOT_SPECIFIED);
    }
    fresh = true;
    pdu_type = header.get_type();
    // The state machine comes before the length check, so a PDU that is not allowed in the current
    // state is refused for that reason, whatever length it claims.
    if (assoc.state().check_pdu_type(assoc, pdu_type) != 0) {
        norva_log_error() << name << ": Incorrect event occurred. Connection closed." << norva_log_eol;
        return -1;
    }
    const uint32_t length = header.get_length();
    // The limit depends on the PDU type. It is applied before the caller reserves memory or reads
    // any of the body.
    const uint32_t bound = assoc.input_pdu_bound(pdu_type);
    if (length > bound) {
        if (pdu_type == DICOM_PDU_TYPE_P_DATA_TF)
            norva_log_error() << name << ": Packet size of " << static_cast<unsigned long>(length)
                              << " larger than requested size of " << static_cast<unsigned long>(bound) << norva_log_eol;
        else
            norva_log_error() << name << ": PDU length " << static_cast<unsigned long>(length) << " beyond the limit of "
                              << static_cast<unsigned long>(bound) << ", PDU type = " << pdu_type << norva_log_eol;
        return assoc.fail(DICOM_ABORT_REASON_INVALID_PARAMETER);
    }
    // Set only after all checks, so a refused PDU leaves no remaining count for a later receive to
    // resume from.
    assoc.set_receive_remaining(length);
    return 0;
}

// Reads one PDV header of the PDU being received and checks that it fits.
int next_pdv(const char* name, dicom_assoc_class& assoc, dicom_pdv_header_class& pdv) {
    // This count is not reduced here. The caller subtracts the header together with the data once
    // the fragment has been read.
    const uint32_t remaining = assoc.receive_remaining();
    if (remaining < dicom_pdv_header_class::size) {
        norva_log_error() << name << ": PDU ends inside a PDV header" << norva_log_eol;
        return assoc.fail(DICOM_ABORT_REASON_INVALID_PARAMETER);
    }
    dicom_byte_span_class span(pdv.data(), dicom_pdv_header_class::size);
    const int r = span.receive(assoc);
    if (is_time_out(r)) return timed_out(name, assoc);
    if (r != 0) {
        norva_log_debug() << name << ": Error receiving data PDU pdv." << norva_log_eol;
        return assoc.fail(DICOM_ABORT_REASON_NOT_SPECIFIED);
    }
    const uint32_t item = pdv.get_length();
    // The item length counts the context ID and the control byte but not its own four bytes, so it
    // is at least 2 and at most remaining - 4. With 106 bytes remaining the largest item is 102,
    // which carries 100 bytes of data. The test above guarantees remaining >= 6, so the
    // subtraction cannot wrap.
    if (item < 2 || item > remaining - 4) {
        norva_log_error() << name << ": PDV length " << static_cast<unsigned long>(item) << " does not fit PDU length "
                          << static_cast<unsigned long>(remaining) << norva_log_eol;
        return assoc.fail(DICOM_ABORT_REASON_INVALID_PARAMETER);
    }
    return 0;
}

// Writes the PDU and PDV headers of one fragment, then the fragment.
int send_fragment(dicom_assoc_class& assoc, int32_t command_flag, const unsigned char* packet, uint32_t length,
                  int32_t last_fragment) {
    // The PDU length covers the whole PDV header, the item length only its last two bytes: 100
    // bytes of data give a PDU length of 106 and an item length of 102.
    dicom_pdu_header_class pdu(DICOM_PDU_TYPE_P_DATA_TF, length + 6);
    dicom_pdv_header_class pdv;
    // set_command rewrites the whole control byte, so it must come before set_last; the other way
    // round the last mark would be lost.
    pdv.set_command(command_flag);
    pdv.set_last(last_fragment);
    pdv.set_length(length + 2);
    pdv.set_context_id(assoc.get_current_context_id());
    if (assoc.buffered_write(pdu.data(), dicom_pdu_header_class::size, 0) != 0) return -1;
    // last_fragment doubles as the flush flag of the final write. An empty fragment has no body to
    // write, so here the header has to carry the flush; otherwise the end of the message could
    // stay in the buffer while the peer waits for it.
    if (assoc.buffered_write(pdv.data(), dicom_pdv_header_class::size, length == 0 ? last_fragment : 0) != 0) return -1;
    if (length && assoc.buffered_write(packet, length, last_fragment) != 0) return -1;
    return 0;
}

int p_data_allowed(const char* name, dicom_assoc_class& assoc) {
    // Run before each fragment and not once per message, so a send stops when the association has
    // changed state in between; in state 13, for example, the table refuses this event.
    assoc.state().set_event(DICOM_EVENT_P_DATA_REQUEST);
    if (assoc.state().check_event(assoc) != 0) {
        norva_log_error() << name << ": Incorrect event occurred. Connection closed." << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- callbacks

int dicom_transfer_class::literal_send_init(dicom_assoc_class& assoc, literal_transfer_record& record,
                                            unsigned char* data, uint32_t total) {
    // packet_length starts at 0 so that the first literal_send_get_data moves on by nothing and
    // begins at the start of the data. The data is not copied: packets point into the value, which
    // must stay unchanged until the send ends.
    record.data_start = data;
    record.total = total;
    record.last = total < record.packet_limit ? 1 : 0;
    record.packet = data;
    record.packet_length = 0;
    return 0;
}

int dicom_transfer_class::literal_send_end(literal_transfer_record& record) { return 0; }

int dicom_transfer_class::literal_send_get_data(literal_transfer_record& record) {
    // packet and packet_length still describe the previous packet here, so what remains is the
    // total less everything up to that packet's end.
    const uint32_t offset = static_cast<uint32_t>(record.packet - record.data_start);
    const uint32_t remaining = record.total - offset - record.packet_length;
    record.packet += record.packet_length;
    // A packet is the last only when it is shorter than the limit. With a limit of 100, a total of
    // 250 goes as 100, 100 and 50, and a total of 200 as 100, 100 and an empty one. The limit must
    // be above 0, or the end would never be found.
    if (remaining < record.packet_limit) {
        record.last = 1;
        record.packet_length = remaining;
    } else {
        record.packet_length = record.packet_limit;
    }
    return 0;
}

int dicom_transfer_class::literal_receive_init(dicom_assoc_class& assoc, literal_transfer_record& record,
                                               unsigned char* data, uint32_t length) {
    dicom_literal_class& v = *record.value;
    // Earlier content is dropped, but the block may stay; receive appends at the value's length,
    // so that must start at 0.
    if (v.set_length(0) != 0) return -1;
    record.assoc = &assoc;
    // Room for two packets, else for one; a block that already has it is kept
    // as it is, so that a value received into again does not keep growing.
    const uint64_t two = 2 * static_cast<uint64_t>(record.packet_limit);
    // The block an earlier message gave back to the association is tried before a new allocation.
    // adopt takes it over; one that is too small is freed when spare goes out of scope.
    if (v.capacity() < two) {
        uint32_t spare_capacity = 0;
        norva_buffer_ptr<unsigned char[]> spare(assoc.take_receive_block(spare_capacity));
        if (spare && spare_capacity >= two) v.adopt(spare.release(), 0, spare_capacity);
    }
    // If two packets cannot be had, one is enough to start with, because receive grows the block
    // whenever a fragment does not fit. Only when that fails as well does the receive give up.
    if (v.capacity() < two && !v.realloc(static_cast<uint32_t>(two), 1) && v.capacity() < record.packet_limit &&
        !v.realloc(record.packet_limit, 1))
        return -1;
    // Taken after the allocation steps, since adopting or reallocating may have replaced the
    // block.
    record.data_start = v.data();
    record.packet = v.data();
    record.packet_length = 0;
    record.last = 0;
    return 0;
}

int dicom_transfer_class::literal_receive_end(literal_transfer_record& record) { return 0; }

int dicom_transfer_class::literal_receive_set_data(literal_transfer_record& record, int32_t final_packet) {
    static const char name[] = "dicom_transfer_class::literal_receive_set_data";
    dicom_literal_class& v = *record.value;
    // The bytes are already in place: receive read them straight to the end of the value. This
    // call only extends the length over them and prepares for what follows.
    const uint32_t length = v.length() + record.packet_length;
    if (v.set_length(length) != 0) return -1;
    if (!final_packet) {
        // Room for one further packet is made ahead of time. The sum is formed in 64 bits so that
        // a large value cannot wrap it and pass the test.
        if (static_cast<uint64_t>(length) + record.packet_limit > v.capacity() &&
            !v.realloc(length + record.packet_limit, 0))
            return -1;
        // The reallocation may have moved the block, so the address is read again.
        record.packet = v.data() + length;
        record.packet_length = 0;
        return 0;
    }
    // A value of at least one packet keeps its block, spare room included. With a limit of 16384
    // and a block of 32768, a value of 20000 bytes stays where it is, while one of 300 bytes is
    // copied out below and the large block is used again.
    if (length >= record.packet_limit) return 0;
    // A block at most two packets large goes back to the association for
    // the next message; the value is copied out to a block of its size.
    if (!record.assoc || v.capacity() > 2 * static_cast<uint64_t>(record.packet_limit)) {
        // Blocks above two packets are not kept for reuse, nor is one without an association to
        // hold it; they are cut down to the value's length instead.
        if (!v.realloc(length, 1)) {
            norva_log_error() << name << ": Error shrinking object size." << norva_log_eol;
            return -1;
        }
        return 0;
    }
    norva_buffer_ptr<unsigned char[]> exact = norva_alloc_buffer<unsigned char>(length);
    if (!exact) {
        norva_log_error() << name << ": Error shrinking object size." << norva_log_eol;
        return -1;
    }
    if (length) std::memcpy(exact.get(), v.data(), length);
    uint32_t capacity = 0;
    // The large block is detached before the copy is adopted, so the value no longer owns it when
    // it passes to the association.
    unsigned char* block = v.release_block(capacity);
    v.adopt(exact.release(), length, length);
    record.assoc->keep_receive_block(block, capacity);
    return 0;
}

int dicom_transfer_class::file_ref_send_init(dicom_assoc_class& assoc, file_ref_transfer_record& record,
                                             norva_file_class* file, uint32_t start) {
    record.last = 0;
    record.file = file;
    record.buffer = nullptr;
    norva_buffer_ptr<unsigned char[]> buffer;
    // A buffer size of 0 leaves the pointer null, which the next line reports as a failure, as it
    // does a failed allocation.
    if (record.buffer_size) buffer = norva_alloc_buffer<unsigned char>(record.buffer_size);
    if (!buffer || !file) return -1;
    record.packet_length = record.buffer_size;
    // While the local pointer still owns the buffer, a failed seek frees it on return; the callers
    // do not run file_ref_send_end after a failed start.
    if (file->lseek(start, SEEK_SET) < 0) return -1;
    // The record holds it until file_ref_send_end.
    record.buffer = buffer.release();
    return 0;
}

int dicom_transfer_class::file_ref_send_end(file_ref_transfer_record& record) {
    // Freeing null does nothing, and the pointer is cleared afterwards, so a second call does no
    // harm.
    std::free(record.buffer);
    record.buffer = nullptr;
    return 0;
}

int dicom_transfer_class::file_ref_send_get_data(file_ref_transfer_record& record) {
    static const char name[] = "dicom_transfer_class::file_ref_send_get_data";
    // Asked for before the read, so that an error message can give the offset where the read
    // began.
    const int64_t position = record.file->lseek(0, SEEK_CUR);
    const int32_t got = record.file->read(record.buffer, static_cast<int32_t>(record.packet_length));
    if (got < 0) {
        norva_log_error() << name << ": Error reading file"
                          << ", errno = " << errno << " at " << static_cast<long long>(position) << " for "
                          << static_cast<unsigned long>(record.packet_length) << norva_log_eol;
        return -1;
    }
    // The end is recognised by a short read, so sending runs from the start offset to the end of
    // the file. When that span is an exact multiple of the buffer, the last full read does not
    // show the end; the next one returns 0 bytes and goes out as an empty last fragment.
    if (static_cast<uint32_t>(got) != record.packet_length) record.last = 1;
    record.packet_length = static_cast<uint32_t>(got);
    return 0;
}

int dicom_transfer_class::file_ref_receive_init(dicom_assoc_class& assoc, file_ref_transfer_record& record,
                                                norva_file_class* file, uint32_t start) {
    record.file = file;
    record.last = 0;
    record.packet_length = 0;
    record.buffer = nullptr;
    norva_buffer_ptr<unsigned char[]> buffer;
    if (record.buffer_size) buffer = norva_alloc_buffer<unsigned char>(record.buffer_size);
    // Writing begins at the start offset, and whatever lies before it in the file is left alone.
    // On failure the local pointer frees the buffer.
    if (!buffer || !file || file->lseek(start, SEEK_SET) < 0) return -1;
    // The record holds it until file_ref_receive_end.
    record.buffer = buffer.release();
    return 0;
}

int dicom_transfer_class::file_ref_receive_end(file_ref_transfer_record& record) {
    std::free(record.buffer);
    record.buffer = nullptr;
    return 0;
}

int dicom_transfer_class::file_ref_receive_set_data(file_ref_transfer_record& record, int32_t final_packet) {
    static const char name[] = "dicom_transfer_class::file_ref_receive_set_data";
    // An empty fragment is normal, for instance as the end of a message whose size is a multiple
    // of the sender's packet. There is nothing to write for it.
    if (record.packet_length == 0) return 0;
    // Each fragment is written as it comes, so the final one needs no special handling and
    // final_packet goes unused. A short write counts as a failure.
    const int32_t put = record.file->write(record.buffer, static_cast<int32_t>(record.packet_length));
    if (put != static_cast<int32_t>(record.packet_length)) {
        norva_log_error() << name << ": Error writing packet to file."
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- in-memory values

int dicom_literal_class::send(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t command_flag,
                              int32_t last_flag) {
    static const char name[] = "dicom_literal_class::send";
    // An empty value in the middle of a message adds nothing and is skipped. As the last one it
    // must still send an empty fragment, because that carries the mark that ends the message for
    // the peer.
    if (length_ == 0 && last_flag == 0) return 0;
    literal_transfer_record record{};
    record.value = this;
    record.packet_limit = assoc.output_packet_limit();
    if (data.literal_send_init(assoc, record, data_, length_) != 0) {
        norva_log_error() << name << ": Error initializing sender." << norva_log_eol;
        return -1;
    }
    for (;;) {
        if (p_data_allowed(name, assoc) != 0) return -1;
        if (data.literal_send_get_data(record) != 0) {
            norva_log_error() << name << ": Error inside literal_send_get_data" << norva_log_eol;
            return -1;
        }
        // The two flags answer different questions: record.last ends this value, last_flag says
        // that the value ends the message. Only both together set the mark on the wire; otherwise
        // the next value continues the same message.
        const int32_t last_fragment = (record.last == 1 && last_flag == 1) ? 1 : 0;
        if (send_fragment(assoc, command_flag, record.packet, record.packet_length, last_fragment) != 0) return -1;
        if (record.last == 1) {
            data.literal_send_end(record);
            return 0;
        }
    }
}

int dicom_literal_class::receive(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t& pdu_type) {
    static const char name[] = "dicom_literal_class::receive";
    literal_transfer_record record{};
    record.value = this;
    const uint32_t max_input = assoc.max_input_packet_size();
    // The packet limit only sizes the first block; a larger PDU within the association's bound is
    // still taken, by growing the block below.
    record.packet_limit = (max_input == 0 || max_input > k_receive_packet_cap) ? k_receive_packet_cap : max_input;
    if (data.literal_receive_init(assoc, record, data_, length_) != 0) {
        norva_log_error() << name << ": Error initializing receiver." << norva_log_eol;
        return -1;
    }
    // The first fragment fixes the mode, and from then on commands and data sets may not mix
    // within one value.
    int mode = 0;  // 0 nothing yet, 1 data set, 2 command
    // Cleared when storing a fragment fails. The rest of the message is then still read, but
    // dropped, so that the connection stands at a message boundary when -1 is returned.
    int ok = 1;
    int complete = 0;
    uint8_t saved_id = 0;
    while (!complete) {
        // One PDU, header to end, is read within one time-out.
        dicom_deadline_scope deadline(assoc);
        bool fresh = false;
        const int r = next_pdu(name, assoc, pdu_type, fresh);
        if (r != 0) {
            data.literal_receive_end(record);
            // The time-out result is passed on, so that a caller can tell a quiet peer from a
            // broken association.
            return r == DICOM_RECEIVE_TIMEOUT ? DICOM_RECEIVE_TIMEOUT : -1;
        }
        if (pdu_type < DICOM_PDU_TYPE_A_ASSOCIATE_RQ || pdu_type > DICOM_PDU_TYPE_A_ABORT) {
            norva_log_error() << name << ": Other event = " << pdu_type << norva_log_eol;
            data.literal_receive_end(record);
            return assoc.fail(DICOM_ABORT_REASON_UNEXPECTED_PDU);
        }
        const uint32_t pdu_length = assoc.receive_remaining();
        if (pdu_type == DICOM_PDU_TYPE_P_DATA_TF) {
            // Growing once per PDU saves a reallocation for each fragment. The PDU length includes
            // the PDV headers, so it is slightly more than the data needs. A PDU resumed from an
            // earlier receive skips this step and relies on the check made for each fragment.
            if (fresh && ok && pdu_length > capacity_ - length_) {
                if (capacity_ > 0 && capacity_ < 1048576)
                    norva_log_info() << name << ": Attempt to receive packet too large" << ", PDU type = " << pdu_type
                                     << ", pdu length " << static_cast<unsigned long>(pdu_length) << ", sized to "
                                     << static_cast<unsigned long>(capacity_) << ", expanding" << norva_log_eol;
                if (!realloc(length_ + pdu_length, 0)) {
                    norva_log_error() << name << ": Could not expand to receive Association PDU" << norva_log_eol;
                    data.literal_receive_end(record);
                    return assoc.fail(DICOM_ABORT_REASON_NOT_SPECIFIED);
                }
            }
            while (assoc.receive_remaining() > 0) {
                dicom_pdv_header_class pdv;
                const int got_pdv = next_pdv(name, assoc, pdv);
                if (got_pdv != 0) {
                    data.literal_receive_end(record);
                    return got_pdv == DICOM_RECEIVE_TIMEOUT ? DICOM_RECEIVE_TIMEOUT : -1;
                }
                if (check_pdv_kind(name, assoc, pdv) != 0) {
                    data.literal_receive_end(record);
                    return -1;
                }
                // next_pdv has made sure that the item length is at least 2, so this cannot wrap;
                // 0 is possible and stands for an empty fragment.
                const uint32_t n = pdv.get_length() - 2;
                const int command = pdv.is_command();
                if (mode == 0) {
                    mode = command ? 2 : 1;
                    saved_id = pdv.get_context_id();
                } else {
                    if (pdv.get_context_id() != saved_id)
                        norva_log_error() << name << ": Old pres_context_id " << static_cast<char>(saved_id)
                                          << " not equal to new one " << static_cast<char>(pdv.get_context_id())
                                          << norva_log_eol;
                    if (command && mode == 1) {
                        norva_log_error() << name << ": Command PDVs starting to accumulate with data PDVs"
                                          << ", we are probably HOSED" << norva_log_eol;
                        data.literal_receive_end(record);
                        return assoc.fail(DICOM_ABORT_REASON_INVALID_PARAMETER);
                    }
                    if (!command && mode == 2) {
                        norva_log_error() << name << ": Data PDVs starting to accumulate with command PDVs"
                                          << ", we are probably HOSED" << norva_log_eol;
                        data.literal_receive_end(record);
                        return assoc.fail(DICOM_ABORT_REASON_INVALID_PARAMETER);
                    }
                }
                int got;
                if (ok) {
                    // A fragment never lands beyond the block.
                    if (n > capacity_ - length_ && !realloc(length_ + n, 0)) {
                        norva_log_error() << name << ": Could not expand to receive Association PDU" << norva_log_eol;
                        data.literal_receive_end(record);
                        return assoc.fail(DICOM_ABORT_REASON_NOT_SPECIFIED);
                    }
                    // Computed after a possible reallocation, from the current block and length.
                    // The data is received in place, without a copy in between.
                    record.packet = data_ + length_;
                    record.packet_length = n;
                    dicom_byte_span_class span(record.packet, n);
                    got = span.receive(assoc);
                } else {
                    got = discard(assoc, n);
                }
                if (is_time_out(got)) {
                    data.literal_receive_end(record);
                    return timed_out(name, assoc);
                }
                if (got != 0) {
                    norva_log_debug() << name << ": Error receiving data PDU body" << "; PDU type = " << pdu_type
                                      << norva_log_eol;
                    data.literal_receive_end(record);
                    return assoc.fail(DICOM_ABORT_REASON_NOT_SPECIFIED);
                }
                // Six header bytes and the data are now used up. When this reaches 0, the next
                // call of next_pdu reads a new header.
                assoc.set_receive_remaining(assoc.receive_remaining() - (n + 6));
                if (ok && data.literal_receive_set_data(record, pdv.is_last()) != 0) {
                    norva_log_error() << name << ": Error in setting literal data. " << norva_log_eol;
                    ok = 0;
                }
                if (pdv.is_last()) {
                    // The message ends here even if the PDU has bytes left. They belong to the
                    // next message, and the remaining count lets the next receive pick them up.
                    complete = 1;
                    break;
                }
            }
            // The context of the fragments becomes the current one, so a data set awaited after a
            // command, and an answer sent to it, use the context on which the peer spoke.
            assoc.set_current_context_id(saved_id);
            continue;
        }
        // Any other PDU is taken whole.
        if (mode == 0) {
            // Before any fragment, a PDU of another type becomes the value itself, its body stored
            // without PDV headers. The receive then returns 0, so callers must look at pdu_type to
            // see whether they got a message or, say, a release request.
            if (pdu_length > capacity_ - length_ && !realloc(length_ + pdu_length, 0)) {
                norva_log_error() << name << ": Could not expand to receive Association PDU" << norva_log_eol;
                data.literal_receive_end(record);
                return assoc.fail(DICOM_ABORT_REASON_NOT_SPECIFIED);
            }
            record.packet = data_ + length_;
            record.packet_length = pdu_length;
            dicom_byte_span_class span(record.packet, pdu_length);
            const int got = span.receive(assoc);
            if (is_time_out(got)) {
                data.literal_receive_end(record);
                return timed_out(name, assoc);
            }
            if (got != 0) {
                norva_log_debug() << name << ": Error receiving PDU body" << ", PDU type = " << pdu_type << norva_log_eol;
                data.literal_receive_end(record);
                return assoc.fail(DICOM_ABORT_REASON_NOT_SPECIFIED);
            }
            data.literal_receive_set_data(record, 1);
            assoc.set_receive_remaining(0);
            complete = 1;
            continue;
        }
        // A message was under way.
        data.literal_receive_end(record);
        // The body is read off first, so that the connection is at a PDU boundary before a release
        // request is answered. The half-received message is lost in any case, hence -1 even when
        // the answer went out.
        const int dropped = discard(assoc, pdu_length);
        if (is_time_out(dropped)) return timed_out(name, assoc);
        if (dropped != 0) return assoc.fail(DICOM_ABORT_REASON_NOT_SPECIFIED);
        assoc.set_receive_remaining(0);
        if (pdu_type == DICOM_PDU_TYPE_A_RELEASE_RQ && assoc.answer_release_request() != 0)
            norva_log_error() << name << ": Could not send association release response" << norva_log_eol;
        return -1;
    }
    data.literal_receive_end(record);
    return ok ? 0 : -1;
}

int dicom_literal_class::send_pdu(dicom_assoc_class& assoc, int32_t pdu_type) {
    // The whole value becomes the body of a single PDU, without PDV headers, splitting or a state
    // machine check; the caller is responsible for the event. The flush goes with whichever write
    // is the last.
    dicom_pdu_header_class header(pdu_type, length_);
    if (assoc.buffered_write(header.data(), dicom_pdu_header_class::size, length_ == 0 ? 1 : 0) != 0) return -1;
    if (length_ && assoc.buffered_write(data_, length_, 1) != 0) return -1;
    return 0;
}

int dicom_literal_class::receive_pdu(dicom_assoc_class& assoc, int32_t& pdu_type) {
    // Uses a plain transfer object, so the value is filled by the callbacks of the base class
    // alone.
    dicom_transfer_class scratch;
    return receive(assoc, scratch, pdu_type);
}

// ---------------------------------------------------------------- file-referenced values

int dicom_file_ref_class::send(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t command_flag,
                               int32_t last_flag) {
    static const char name[] = "dicom_file_ref_class::send";
    file_ref_transfer_record record{};
    record.value = this;
    record.buffer_size = assoc.output_packet_limit();
    // From here on the record owns the buffer through a raw pointer, so each way out of the loop
    // has to call file_ref_send_end.
    if (data.file_ref_send_init(assoc, record, file_, start_) != 0) {
        norva_log_error() << name << ": Error initializing sender." << norva_log_eol;
        return -1;
    }
    for (;;) {
        if (p_data_allowed(name, assoc) != 0) {
            data.file_ref_send_end(record);
            return -1;
        }
        if (data.file_ref_send_get_data(record) != 0) {
            norva_log_error() << name << ": Error inside file_ref_send_get_data" << norva_log_eol;
            data.file_ref_send_end(record);
            return -1;
        }
        // As with in-memory values, the end of the file ends the message only when this is its
        // last value.
        const int32_t last_fragment = (record.last == 1 && last_flag == 1) ? 1 : 0;
        if (send_fragment(assoc, command_flag, record.buffer, record.packet_length, last_fragment) != 0) {
            data.file_ref_send_end(record);
            return -1;
        }
        if (record.last == 1) {
            data.file_ref_send_end(record);
            return 0;
        }
    }
}

int dicom_file_ref_class::receive(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t& pdu_type) {
    static const char name[] = "dicom_file_ref_class::receive";
    file_ref_transfer_record record{};
    record.value = this;
    // The buffer is as large as the longest P-DATA body next_pdu lets through. A fragment is
    // shorter than its PDU by at least the six header bytes, so it fits without a further check.
    record.buffer_size = assoc.input_pdu_bound(DICOM_PDU_TYPE_P_DATA_TF);
    if (data.file_ref_receive_init(assoc, record, file_, start_) != 0) {
        norva_log_error() << name << ": Error initializing receiver." << norva_log_eol;
        return -1;
    }
    int ok = 1;
    int complete = 0;
    while (!complete) {
        dicom_deadline_scope deadline(assoc);
        bool fresh = false;
        // A time-out is reported as a plain -1 here, unlike in the in-memory receive.
        if (next_pdu(name, assoc, pdu_type, fresh) != 0) {
            data.file_ref_receive_end(record);
            return -1;
        }
        // There is no place in the file for a control PDU, so anything other than P-DATA ends the
        // association.
        if (pdu_type != DICOM_PDU_TYPE_P_DATA_TF) {
            norva_log_error() << name << ": Other unsupported event = " << pdu_type << norva_log_eol;
            data.file_ref_receive_end(record);
            return assoc.fail(DICOM_ABORT_REASON_UNEXPECTED_PDU);
        }
        uint8_t saved_id = 0;
        while (assoc.receive_remaining() > 0) {
            dicom_pdv_header_class pdv;
            if (next_pdv(name, assoc, pdv) != 0 || check_pdv_kind(name, assoc, pdv) != 0) {
                data.file_ref_receive_end(record);
                return -1;
            }
            // Reset for each PDU, with 0 meaning that no fragment has been seen yet; valid context
            // IDs are odd and so never 0.
            if (saved_id == 0) saved_id = pdv.get_context_id();
            if (pdv.get_context_id() != saved_id)
                norva_log_error() << name << ": Old pres_context_id " << static_cast<char>(saved_id)
                                  << " not equal to new one " << static_cast<char>(pdv.get_context_id())
                                  << norva_log_eol;
            const uint32_t n = pdv.get_length() - 2;
            // Each fragment is read to the start of the buffer, over the previous one, which has
            // been written to the file by then.
            dicom_byte_span_class span(record.buffer, n);
            const int got = span.receive(assoc);
            if (is_time_out(got)) {
                data.file_ref_receive_end(record);
                timed_out(name, assoc);
                return -1;
            }
            if (got != 0) {
                norva_log_debug() << name << ": Error receiving data PDU body." << norva_log_eol;
                data.file_ref_receive_end(record);
                return assoc.fail(DICOM_ABORT_REASON_NOT_SPECIFIED);
            }
            record.packet_length = n;
            assoc.set_receive_remaining(assoc.receive_remaining() - (n + 6));
            // After a failed write the remaining fragments are still read but no longer written,
            // which keeps the connection in step until the message ends and -1 is returned.
            if (ok && data.file_ref_receive_set_data(record, pdv.is_last()) != 0) {
                norva_log_error() << name << ": Error in setting file reference data. " << norva_log_eol;
                ok = 0;
            }
            if (pdv.is_last()) {
                complete = 1;
                break;
            }
        }
        assoc.set_current_context_id(saved_id);
    }
    data.file_ref_receive_end(record);
    return ok ? 0 : -1;
}

// ---------------------------------------------------------------- read-only concatenations

int dicom_ref_class::send(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t command_flag,
                          int32_t last_flag) {
    // The members are counted first, because the mark for the end of the message belongs on the
    // last member that has data, and that need not be the last in the list.
    int32_t non_empty = 0;
    norva_iterator_class it(*members_);
    for (it.reset(); it.next();)
        if (norva_ref_list_element<dicom_value_class>(it.node())->length() > 0) ++non_empty;
    // When all members are empty, the last one is sent all the same, so that its empty fragment
    // carries the mark.
    if (last_flag == 1 && non_empty == 0) {
        dicom_value_class* last = norva_ref_list_element<dicom_value_class>(members_->last());
        return last ? last->send(assoc, data, command_flag, 1) : 0;
    }
    int32_t sent = 0;
    for (it.reset(); it.next();) {
        dicom_value_class* v = norva_ref_list_element<dicom_value_class>(it.node());
        if (v->length() == 0) continue;
        ++sent;
        // With member lengths 10, 0, 20 and 0, non_empty is 2 and the third member gets the mark;
        // the empty ones are passed over. Without last_flag no member gets it, and the message
        // stays open for what the caller sends next.
        const int32_t last = (last_flag == 1 && sent == non_empty) ? 1 : 0;
        if (v->send(assoc, data, command_flag, last) != 0) return -1;
    }
    return 0;
}

int dicom_ref_class::receive(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t& pdu_type) {
    // Fails before anything is read, so the connection and the members stay untouched.
    norva_log_error() << "dicom_ref_class::receive: Attempt to write to read only value" << norva_log_eol;
    return -1;
}
