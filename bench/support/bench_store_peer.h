// Generated 512 x 512 16-bit CT images (made by dump2dcm) in a fresh
// temporary folder, and dcmtk's storescp beside them storing nothing: what
// the sending benchmarks send to. The peer stops and the folder goes with
// the object.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "base/norva_socket.h"
#include "dicom/net/dicom_requester.h"
#include "tests/support/dicom_peer.h"

struct bench_store_peer_class {
    std::string dir;
    std::vector<std::string> files;
    int port = 0;
    rq_process peer;
    std::string error;  // empty when the files and the peer are ready

    // `label` names the folder; `step` varies the pixel ramp and `series`
    // the UIDs, so that two benchmarks never send the same objects.
    bench_store_peer_class(const char* label, int images, unsigned step, int series);
    ~bench_store_peer_class();
    bench_store_peer_class(const bench_store_peer_class&) = delete;
    bench_store_peer_class& operator=(const bench_store_peer_class&) = delete;
};

// An association to the peer on loopback that proposes CT images in explicit
// little endian, as the sending benchmarks open one per iteration.
struct bench_store_association {
    norva_tcp_client_class connection{SOCK_STREAM, 0};
    std::unique_ptr<dicom_requester_class> requester;

    // Null when connected and negotiated, else what failed.
    const char* open(int port, bool no_delay);
};
