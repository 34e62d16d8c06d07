// The peer's side of an association from outside bytes: the answer to the
// request (accept, reject, abort, anything), then responses and requests of
// the peer during a C-STORE and a C-FIND, further messages, releases and
// aborts, read through the requester, a value list and a file value.
#include "fuzz/fuzz_quiet.h"
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "base/norva_socket.h"
#include "dicom/net/dicom_assoc.h"
#include "dicom/net/dicom_cmd.h"
#include "dicom/data/dicom_data.h"
#include "dicom/net/dicom_requester.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_debug_flags.h"
#include "dicom/data/dicom_file_ref.h"
#include "dicom/net/dicom_transfer.h"
#include "dicom/data/dicom_value_list.h"

namespace {

// Takes over one end of the socket pair and closes it when destroyed, so the target must not close
// that descriptor itself.
struct socket_end : norva_ip_class {
    explicit socket_end(int fd) { descriptor_ = fd; }
    ~socket_end() override { close(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The comma expression runs once: it quiets the log, then turns on association debugging so
    // that those code paths are run too.
    static bool quiet = (rq_fuzz_quiet_log(), set_dicom_debug_flags(DICOM_DEBUG_ASSOCIATION), true);
    (void)quiet;
    if (size > 100000) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    // Nobody reads while the input is being written, since one thread plays both sides. Buffers of
    // 1 MiB are asked for so that up to 100000 bytes can fit without blocking.
    int buffer = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    // The whole answer is there at once and the stream then ends: no read waits.
    if (size && ::write(fds[1], data, size) != static_cast<ssize_t>(size)) {
        ::close(fds[0]);
        ::close(fds[1]);
        // No socket_end owns a descriptor yet, so both were closed by hand.
        return 0;
    }
    ::shutdown(fds[1], SHUT_WR);
    {
        // The block ends the association before its socket, which it holds by pointer. The peer's
        // end is closed only after the block, so what the requester sends still has an open
        // receiver.
        socket_end end(fds[0]);
        end.set_timeout(1);
        dicom_requester_class assoc(&end, "PEER", "STATION", 1024, "1.2.840.10008.3.1.1.1", "1.2.124.806417.1.1",
                                    "NORVA22JAN97");
        // The number after each abstract syntax matches the count of transfer syntaxes that follow
        // it: two here, one in the next three calls.
        assoc.add_presentation_context("1.2.840.10008.5.1.4.1.1.2", 2, "1.2.840.10008.1.2", "1.2.840.10008.1.2.1");
        assoc.add_presentation_context("1.2.840.10008.1.1", 1, "1.2.840.10008.1.2");
        assoc.add_presentation_context("1.2.840.10008.5.1.1.9", 1, "1.2.840.10008.1.2");
        assoc.add_presentation_context("1.2.840.10008.5.1.4.1.2.2.1", 1, "1.2.840.10008.1.2");
        if (assoc.negotiate() == 0) {
            int32_t order = 0, vr = 0;
            // Results are ignored here and below: the peer may have accepted or refused anything,
            // and only a crash or a hang counts.
            assoc.validate_presentation_context("1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.1.2.1");
            assoc.validate_presentation_context("1.2.840.10008.5.1.1.1");
            assoc.get_transfer_syntax(order, vr);
            uint8_t relational = 0;
            assoc.accepted_relational_query("1.2.840.10008.5.1.4.1.2.2.1", relational);
            dicom_data_class image(2, 2);
            image.set_uid(DICOM_tag_sop_class_uid, "1.2.840.10008.5.1.4.1.1.2");
            image.set_uid(DICOM_tag_sop_instance_uid, "1.2.3.4");
            image.set_string(DICOM_tag_patient_id, "FUZZ");
            dicom_cmd_class response;
            // Names the second transfer syntax of the first context, which the peer may not have
            // chosen.
            assoc.c_store(image, response, "1.2.840.10008.1.2.1");
            dicom_data_class query(2, 1);
            query.set_string(DICOM_tag_query_retrieve_level, "STUDY");
            // An empty UID in a C-FIND query matches every study and asks for the value to be
            // returned.
            query.set_uid(DICOM_tag_study_instance_uid, "");
            assoc.c_find(DICOM_MODEL_STUDY_ROOT, query, response);
            dicom_transfer_class hooks;
            // The state is tested before each message because a release or abort from the peer
            // ends data transfer. Eight rounds bound the work for one input.
            for (int i = 0; i < 8 && assoc.state().state() == DICOM_STATE_DATA_TRANSFER; ++i) {
                dicom_value_list_class list(2, 1);
                int32_t type = 0;
                if (list.receive(assoc, hooks, type) != 0) break;
            }
            if (assoc.state().state() == DICOM_STATE_DATA_TRANSFER) {
                // A writable array, since mkstemp replaces the X's in place. Its descriptor is
                // closed at once because the file is opened again by path.
                char path[] = "/tmp/rq_assoc_fuzz_XXXXXX";
                const int fd = ::mkstemp(path);
                if (fd >= 0) {
                    ::close(fd);
                    norva_file_class file;
                    if (file.open(path, 2, 0) == 0) {
                        dicom_file_ref_class v(&file, 2, 2, 1);
                        int32_t type = 0;
                        v.receive(assoc, hooks, type);
                        // Closed before the path is removed; the removal also runs when the open
                        // failed, so no scratch file stays behind.
                        file.close();
                    }
                    std::remove(path);
                }
            }
        }
    }
    ::close(fds[1]);
    return 0;
}
