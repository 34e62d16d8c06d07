// Remote files over loopback: 64 MiB in 1 MiB reads through the file-server
// client against a plain socket reading the same bytes, 1,000-byte reads
// against a local file, and the choice of a stored copy against its bare
// select on an SQLite file.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "archive/voz_location.h"
#include "base/norva_file.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "platform/norva_kavro_file.h"
#include "platform/qeb_dialect.h"
#include "tests/platform/support/kavro_server.h"

#include <sql.h>
#include <sqlext.h>

namespace {

// Compares the file-server client with the least work that could do the same job. One set of 64
// MiB of generated bytes feeds the in-memory remote file, the local file and the plain socket
// server, so the transfers differ only in their road. The server and its connected client are
// built once and reused, while files are opened anew in each pass. The database half looks up the
// copies of one seeded object, first through the location class and then with a hand-written
// select.
const size_t big_size = 64u << 20;
const int32_t piece = 1 << 20;

// A fixed seed gives the same bytes in every run, and the static keeps the costly generation to
// one time. The cast keeps the low 8 bits of each 32-bit number.
const std::string& big_bytes() {
    static const std::string bytes = [] {
        std::string s(big_size, '\0');
        std::mt19937 gen(1);
        for (auto& c : s) c = static_cast<char>(gen());
        return s;
    }();
    return bytes;
}

// Order matters in the constructor: the folder exists before the server is given it, the memory
// file is added before any client asks for it, and the client connects last, once the server can
// tell its port. Members are destroyed in reverse, so the client's reference is dropped before the
// server goes.
struct remote_site {
    std::string folder = "/tmp/bench_kavro." + std::to_string(getpid());
    std::unique_ptr<rq_kavro_server> server;
    norva_ref_ptr<norva_kavro_client_class> client;
    remote_site() {
        norva_log_set_level(NORVA_LOG_ERROR);
        std::filesystem::create_directories(folder);
        FILE* f = std::fopen((folder + "/big.dcm").c_str(), "wb");
        std::fwrite(big_bytes().data(), 1, big_bytes().size(), f);
        std::fclose(f);
        server.reset(new rq_kavro_server(folder));
        server->add_memory_file("mem.dcm", big_bytes());
        client = new norva_kavro_client_class();
        client->connect("127.0.0.1", static_cast<uint16_t>(server->port()));
    }
    ~remote_site() {
        // With an error code the removal reports failure instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

remote_site& site() {
    static remote_site s;
    return s;
}

void BM_remote_file_64MiB_in_1MiB_reads(benchmark::State& state) {
    remote_site& s = site();
    std::string out(static_cast<size_t>(piece), '\0');
    for (auto _ : state) {
        norva_ref_ptr<norva_kavro_file_class> f(new norva_kavro_file_class(s.client.get()));
        if (f->open("mem.dcm", 0, 0) != 0) return state.SkipWithError("open failed");
        // 64 reads of 1 MiB make up a pass. A short read counts as a failure, since the loop
        // advances by the full piece whatever came back.
        for (size_t done = 0; done < big_size; done += static_cast<size_t>(piece))
            if (f->read(&out[0], piece) != piece) return state.SkipWithError("read failed");
        f->close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(big_size));
}
BENCHMARK(BM_remote_file_64MiB_in_1MiB_reads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes from a server that writes them as they are asked for, one
// request of four bytes per piece, read with plain recv calls. Arguments:
// the bytes in all and the piece. With 64 KiB pieces over 4 MiB it is the
// floor of the 1,000-byte remote reads below, which fetch half their
// 131072-byte buffer per request.
void BM_plain_socket_reads(benchmark::State& state) {
    const std::string& bytes = big_bytes();
    // Size must be smaller than the 64 MiB store, because the server thread divides by the
    // difference of the two. Both argument pairs below come to 64 requests per pass: 64 MiB in 1
    // MiB pieces and 4 MiB in 64 KiB pieces.
    const size_t total = static_cast<size_t>(state.range(0)), size = static_cast<size_t>(state.range(1));
    int listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address is bound with port 0, so the system picks a free one; getsockname writes it back
    // into the same structure, which the client then connects to.
    socklen_t n = sizeof a;
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd, 4) != 0 ||
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ::close(listen_fd);
        return state.SkipWithError("no listener");
    }
    // Serves a single connection and borrows the locals of this function by reference, so it must
    // be joined before they go out of scope.
    std::thread server([&] {
        int fd = ::accept(listen_fd, nullptr, nullptr);
        // Nagle's algorithm is off, so the tail of a reply is not held back waiting for an
        // acknowledgement.
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string reply(size, '\0');
        char request[4];
        size_t at = 0;
        // A request is four bytes whose content is not looked at. When the client closes its end,
        // recv returns 0 and the thread finishes.
        while (::recv(fd, request, 4, MSG_WAITALL) == 4) {
            // As the file server does: the piece copied out of its store.
            std::memcpy(&reply[0], bytes.data() + at, reply.size());
            // The modulus keeps a whole piece between the offset and the end of the store, so the
            // copy above cannot run past it. With 1 MiB pieces the modulus is 63 MiB: the offset
            // climbs from 0 to 62 MiB and then returns to 0.
            at = (at + reply.size()) % (bytes.size() - reply.size());
            // One send may take only part of a large reply, so the rest is offered again from
            // where it stopped.
            for (size_t sent = 0; sent < reply.size();) {
                ssize_t r = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (r <= 0) break;
                sent += static_cast<size_t>(r);
            }
        }
        ::close(fd);
    });
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::string out(size, '\0');
    for (auto _ : state) {
        for (size_t done = 0; done < total; done += size) {
            ::send(fd, "RRED", 4, MSG_NOSIGNAL);
            // MSG_WAITALL holds the call until the whole piece is there; a smaller result means
            // the connection ended or failed.
            if (::recv(fd, &out[0], out.size(), MSG_WAITALL) != static_cast<ssize_t>(out.size())) {
                state.SkipWithError("read failed");
                break;
            }
        }
    }
    ::close(fd);
    // Joined only after the client's socket is closed, since that close is what ends the server's
    // request loop; the other way round this would wait for ever.
    server.join();
    ::close(listen_fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}
BENCHMARK(BM_plain_socket_reads)
    ->Args({static_cast<int64_t>(big_size), piece})
    ->Args({4 << 20, 65536})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 4 MiB in sequential 1,000-byte reads, remote (131072-byte buffer, the
// server answering from memory as the plain socket above does) and local
// (from the page cache).
const size_t small_total = 4u << 20;

void BM_remote_file_1000_byte_reads(benchmark::State& state) {
    remote_site& s = site();
    char out[1000];
    for (auto _ : state) {
        norva_ref_ptr<norva_kavro_file_class> f(new norva_kavro_file_class(s.client.get()));
        if (f->open("mem.dcm", 0, 0) != 0) return state.SkipWithError("open failed");
        // 1,000 does not divide 4 MiB, so a pass takes 4,195 reads and stops at 4,195,000 bytes.
        // The file is 64 MiB long, so even the last read can be demanded in full.
        for (size_t done = 0; done < small_total; done += sizeof out)
            if (f->read(out, sizeof out) != static_cast<int32_t>(sizeof out)) return state.SkipWithError("read failed");
        f->close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(small_total));
}
BENCHMARK(BM_remote_file_1000_byte_reads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_local_file_1000_byte_reads(benchmark::State& state) {
    remote_site& s = site();
    char out[1000];
    // Holds the same bytes as mem.dcm, written to disk when the site was set up.
    const std::string path = s.folder + "/big.dcm";
    for (auto _ : state) {
        norva_file_class f;
        if (f.open(path.c_str(), port::crt_o_rdonly, 0) != 0) return state.SkipWithError("open failed");
        for (size_t done = 0; done < small_total; done += sizeof out)
            if (f.read(out, sizeof out) != static_cast<int32_t>(sizeof out)) return state.SkipWithError("read failed");
        f.close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(small_total));
}
BENCHMARK(BM_local_file_1000_byte_reads)->Unit(benchmark::kMillisecond)->UseRealTime();

// An object with three copies: local, and on two archive AEs.
bench_database_class& database() {
    // The database is constructed before the seeding below uses its connection, and both statics
    // run once, so later callers find the rows in place and do not insert them twice.
    static bench_database_class d("kavro_locations", NORVA_LOG_ERROR);
    static bool seeded = [] {
        odbc_stmt_class s(d.db.get_dbc());
        for (const char* sql : {
                 "insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (1, 77, "
                 "101, 26, 'T')",
                 "insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (2, 77, "
                 "102, 27, 'T')",
                 "insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (3, 77, "
                 "103, 28, 'T')",
             }) {
            // Each insert is committed and its statement closed before the same statement object
            // takes the next text.
            s.execute(sql);
            s.commit();
            s.close();
        }
        return true;
    }();
    (void)seeded;
    return d;
}

void BM_find_best_cache_location(benchmark::State& state) {
    bench_database_class& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    voz_location_class locations(&d.db, 1);
    int32_t location = 0, volume = 0, ae = 0;
    char visible = 0;
    norva_string_class path;
    for (auto _ : state)
        if (locations.find_best_cache_location(77, 'C', &location, &volume, &ae, &visible, path) != 0)
            return state.SkipWithError("lookup failed");
}
BENCHMARK(BM_find_best_cache_location);

void BM_bare_location_select(benchmark::State& state) {
    bench_database_class& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    // The text is put together once, outside the timing, with the parameter marker left to the
    // dialect helper; preparing, binding and fetching are paid for in every pass.
    norva_string_class text("select location_ref, volume_ref, visible, ordinal from voz_location where object_ref = ");
    qeb_append_bind_marker(&d.db, text, 1);
    text += " order by location_ref";
    for (auto _ : state) {
        odbc_stmt_class stmt(d.db.get_dbc());
        // Key and length are bound by address, so they have to stay alive until the statement has
        // been executed. The length of 4 is the size of an SQLINTEGER.
        SQLINTEGER key = 77;
        odbc_len length = 4;
        int location = 0, volume = 0, ordinal = 0;
        norva_string_class visible;
        // The chain stops at the first call that fails. Columns are bound by position and must
        // follow the order of the select list: location, volume, visible, ordinal.
        if (stmt.prepare(text) != 0 || stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &key, 4, &length, SQL_INTEGER) != 0 ||
            stmt.execute_prepared() != 0 || stmt.bind(1, &location) != 0 || stmt.bind(2, &volume) != 0 ||
            stmt.bind(3, visible) != 0 || stmt.bind(4, &ordinal) != 0)
            return state.SkipWithError("select failed");
        while (stmt.fetch() == 0) benchmark::DoNotOptimize(location);
        stmt.close();
    }
}
BENCHMARK(BM_bare_location_select);

}  // namespace
