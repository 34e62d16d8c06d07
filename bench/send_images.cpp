// Sends DICOM files to a peer on one association, the way the station does
// (the toolkit's read, the pixel data streamed from each file), so that
// scripts/bench.sh can time it as a whole process beside storescu.
//   rq_send_images HOST PORT CALLED_TITLE TRANSFER_SYNTAX FILE...
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "base/norva_log.h"
#include "base/norva_socket.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/net/dicom_cmd.h"
#include "dicom/net/dicom_requester.h"
#include "dicom/toolkit/dtk_ddo.h"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s HOST PORT CALLED_TITLE TRANSFER_SYNTAX FILE...\n", argv[0]);
        return 2;
    }
    norva_log_set_level(0);
    const char* const transfer_syntax = argv[4];
    norva_tcp_client_class connection(SOCK_STREAM, 0);
    connection.set_timeout(30);
    if (connection.connect(std::atoi(argv[2]), argv[1]) != 0) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    int failures = 0;
    {
        dicom_requester_class requester(&connection, argv[3], "STATION", 16384, "1.2.840.10008.3.1.1.1",
                                        "1.2.124.806417.1.1", "NORVA22JAN97");
        // One context per SOP class of the files, in the given syntax.
        std::set<std::string> classes;
        for (int i = 5; i < argc; ++i) {
            dtk_ddo_class ddo;
            norva_string_class sop_class;
            if (ddo.read_smart(argv[i]) != 0 ||
                ddo.get_data_object()->get_string(DICOM_tag_sop_class_uid, sop_class) != 0)
                continue;
            if (classes.insert(sop_class.str()).second)
                requester.add_presentation_context(sop_class.text(), 1, transfer_syntax);
        }
        if (requester.negotiate() != 0) {
            std::fprintf(stderr, "association refused\n");
            return 1;
        }
        for (int i = 5; i < argc; ++i) {
            dtk_ddo_class ddo;
            dicom_cmd_class response;
            if (ddo.read_smart(argv[i]) != 0 ||
                requester.c_store(*ddo.get_data_object(), response, ddo.get_transfer_syntax_uid()) != 0) {
                std::fprintf(stderr, "%s: not stored\n", argv[i]);
                ++failures;
            }
        }
        requester.request_release();
    }
    return failures ? 1 : 0;
}
