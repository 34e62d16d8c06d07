/*
 * Runs the Windows-style serial calls against a pseudo-terminal whose far end the test holds, so
 * settings, bytes, wake-ups and a hang-up can be provoked without hardware. The serial tests make
 * the peer first and then open COM1, which the variable PORT_SERIAL_COM1 ties to a device. Setting
 * an event mask is itself a wake-up, so a test waiting for a later event has to take or skip that
 * one first. The last test leaves the port aside and checks events and threads through the same
 * handle calls.
 */
#include "port/serial/comm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "port/core/last_error.h"
#include "port/sys/mutex.h"
#include "tests/support/log_capture.h"
#include "tests/support/pty_peer.h"

using namespace port::win;

namespace {

// Share mode 0 asks for sole use of the port, so a second open while this handle lives is expected
// to fail. A failed open gives a handle that tests false.
HANDLE open_com1() {
    return CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       HANDLE());
}

// Starts from the port's current state so that fields not named here keep their values. The baud
// rate must not be zero because it is a divisor below. A failed ASSERT leaves just this helper;
// the calling test runs on.
void set_line(HANDLE port, DWORD baud) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = baud;
    dcb.fBinary = 1;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    ASSERT_TRUE(SetCommState(port, &dcb));
    // A read may take 1000 ms in total, whatever its length. A write gets 19200 / baud ms per
    // byte: 16 at 1200 baud, so 64 ms for four bytes.
    COMMTIMEOUTS t{MAXDWORD, 0, 1000, 19200 / baud, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
}

// Whether stty's report holds the word as a whole word.
bool reports(const std::string& out, const std::string& word) {
    // The spaces at both ends let the first and last words match too. They also keep "cstopb" from
    // being found inside "-cstopb", which means the opposite.
    std::string padded = " " + out + " ";
    for (char& c : padded)
        if (c == '\n' || c == ';') c = ' ';
    return padded.find(" " + word + " ") != std::string::npos;
}

// Bytes run 1, 8, 15 and so on, modulo 256. As 7 is odd, no value repeats within 256 bytes, so a
// lost or swapped byte in a 200-byte burst shows up.
std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

}  // namespace

TEST(SerialPort, LineSettingsAsTheTerminalReportsThem) {
    rq_pty_peer peer;
    ASSERT_TRUE(peer.ok());
    HANDLE port = open_com1();
    ASSERT_TRUE(port) << GetLastError();
    set_line(port, 1200);
    // Just the result is checked, since a pseudo-terminal has no DTR wire to look at.
    EXPECT_TRUE(EscapeCommFunction(port, SETDTR));
    EXPECT_TRUE(EscapeCommFunction(port, CLRDTR));
    std::string out;
    // stty opens the device by path in a process of its own, so it reports what the terminal holds
    // and not what the port object remembers.
    ASSERT_EQ(rq_run("stty -a -F " + peer.path(), &out), 0);
    for (const char* word : {"speed 1200 baud", "cs8", "-parenb", "-cstopb", "-icanon", "-echo", "-opost"})
        EXPECT_TRUE(reports(out, word)) << word << " in " << out;

    DCB odd{};
    ASSERT_TRUE(GetCommState(port, &odd));
    EXPECT_EQ(odd.BaudRate, 1200u);
    odd.Parity = ODDPARITY;
    odd.StopBits = TWOSTOPBITS;
    odd.ByteSize = 7;
    ASSERT_TRUE(SetCommState(port, &odd));
    ASSERT_EQ(rq_run("stty -a -F " + peer.path(), &out), 0);
    // A pseudo-terminal keeps 8 bits without parity whatever it is told; the
    // stop bits it keeps.
    EXPECT_TRUE(reports(out, "cstopb")) << out;

    // Each row spoils one field and leaves the others valid: an odd rate, nine data bits, a parity
    // past the last defined one, and one and a half stop bits (1; one stop bit is 0).
    struct {
        DWORD baud;
        BYTE size, parity, stop;
    } const refused[] = {{1234, 8, 0, 0}, {1200, 9, 0, 0}, {1200, 8, 5, 0}, {1200, 8, 0, 1}};
    for (const auto& r : refused) {
        DCB bad{sizeof(DCB), r.baud, 1, r.size, r.parity, r.stop};
        EXPECT_FALSE(SetCommState(port, &bad)) << r.baud;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_TRUE(CloseHandle(port));
}

// The listener's loop: wait for a character, read what is queued in blocks
// of at most 80.
TEST(SerialPort, BurstArrivesInOrderInBlocksOfEighty) {
    rq_pty_peer peer;
    ASSERT_TRUE(peer.ok());
    HANDLE port = open_com1();
    ASSERT_TRUE(port);
    set_line(port, 1200);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    const std::vector<uint8_t> sent = counting(200);
    ASSERT_TRUE(peer.send(sent));
    OVERLAPPED o{};
    // Manual reset: a successful wait leaves the event set, so the zero-length wait after a read
    // does not use up the signal before GetOverlappedResult looks.
    o.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::vector<uint8_t> got;
    // The deadline is tested between waits and cannot interrupt a WaitCommEvent that is already
    // blocking. If it passes, the short result fails the comparison after the loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        DWORD event = 0;
        ASSERT_TRUE(WaitCommEvent(port, &event, nullptr));
        // The wake-up caused by SetCommMask carries no event bits and is skipped here.
        if (!(event & EV_RXCHAR)) continue;
        // One event can stand for many characters, so the queue is drained until it reports zero.
        // With all 200 bytes queued the reads are 80, 80 and 40; bytes that trickle in give
        // smaller blocks.
        for (;;) {
            DWORD errors = 0;
            COMSTAT status{};
            ASSERT_TRUE(ClearCommError(port, &errors, &status));
            const DWORD n = status.cbInQue < 80 ? status.cbInQue : 80;
            if (n == 0) break;
            uint8_t block[84];
            DWORD read = 0;
            ASSERT_TRUE(ReadFile(port, block, n, &read, &o));
            // The read must be finished by the time ReadFile returns TRUE: the event is already
            // set and the overlapped count equals the direct one.
            EXPECT_EQ(WaitForSingleObject(o.hEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));
            DWORD done = 0;
            ASSERT_TRUE(GetOverlappedResult(port, &o, &done, TRUE));
            EXPECT_EQ(done, read);
            ASSERT_GT(read, 0u);
            ASSERT_LE(read, 80u);
            got.insert(got.end(), block, block + read);
        }
    }
    EXPECT_EQ(got, sent);

    // 0xE0 has its top bit set, so it would arrive changed on a line cut to seven bits.
    const std::vector<uint8_t> out = {0x50, 0xE0, 0x4C, 0x6F};
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, out.data(), 4, &written, &o));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(peer.receive(4), out);
    CloseHandle(o.hEvent);
    CloseHandle(port);
}

TEST(SerialPort, ClearingTheMaskEndsAPendingWait) {
    rq_pty_peer peer;
    ASSERT_TRUE(peer.ok());
    HANDLE port = open_com1();
    ASSERT_TRUE(port);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    // Starts non-zero so that the 0 checked below must have been written by the call.
    DWORD first = 1;
    // The mask change above is itself a wake-up: take it.
    ASSERT_TRUE(WaitCommEvent(port, &first, nullptr));
    EXPECT_EQ(first, 0u);
    std::atomic<bool> waiting{false}, returned{false};
    // A plain variable written by the waiter; the test reads it after join, which orders the two
    // accesses.
    DWORD event = 99;
    std::thread waiter([&] {
        waiting = true;
        WaitCommEvent(port, &event, nullptr);
        returned = true;
    });
    while (!waiting) std::this_thread::yield();
    // Give the waiter the chance to block; the cleared mask must wake it anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Shows that the wait did not return at once. The flag is raised before the call, so it alone
    // does not prove that the thread is blocked.
    EXPECT_FALSE(returned);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SetCommMask(port, 0));
    waiter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(event, 0u);
    DWORD after = 0;
    // With the mask at 0 no event could end a wait, so the call must fail at once and not block.
    EXPECT_FALSE(WaitCommEvent(port, &after, nullptr)) << "a wait with no mask";
    CloseHandle(port);
}

// A line whose device went away fails the wait, each time, instead of
// waking the waiter with nothing to read.
TEST(SerialPort, AHungUpLineFailsTheWait) {
    rq_pty_peer peer;
    ASSERT_TRUE(peer.ok());
    HANDLE port = open_com1();
    ASSERT_TRUE(port);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    DWORD event = 0;
    ASSERT_TRUE(WaitCommEvent(port, &event, nullptr));  // the mask change's wake-up
    peer.hang_up();
    // Capture begins after the hang-up, so it holds what the failing waits log: a caller that
    // retries must not fill the log.
    rq_log_capture log;
    for (int i = 0; i < 3; ++i) {
        // Set again each round so that every failing call has to write the 0 itself.
        event = 99;
        EXPECT_FALSE(WaitCommEvent(port, &event, nullptr)) << i;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED)) << i;
        EXPECT_EQ(event, 0u) << i;
    }
    EXPECT_TRUE(log.text().empty()) << log.text();
    CloseHandle(port);
}

TEST(SerialPort, DevicesThatCannotBeOpened) {
    rq_pty_peer peer;
    ASSERT_TRUE(peer.ok());
    HANDLE held = open_com1();
    ASSERT_TRUE(held);
    // The port held above makes the peer's own device busy, hence the access-denied row. /dev/null
    // opens but is no terminal. The last two rows fail on the port name even though the variable
    // points at a usable device.
    struct {
        const char* port_name;
        const char* device;  // null: the peer's
        DWORD error;
    } const cases[] = {
        {"COM1", "/nonexistent/tty", ERROR_FILE_NOT_FOUND},
        {"COM1", "", ERROR_FILE_NOT_FOUND},
        {"COM1", "/dev/null", ERROR_BAD_COMMAND},
        {"COM1", nullptr, ERROR_ACCESS_DENIED},
        {"LPT1", nullptr, ERROR_FILE_NOT_FOUND},
        {"COM", nullptr, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        setenv("PORT_SERIAL_COM1", c.device ? c.device : peer.path().c_str(), 1);
        HANDLE h = CreateFileA(c.port_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, HANDLE());
        EXPECT_FALSE(h) << c.port_name << " " << (c.device ? c.device : "peer");
        EXPECT_EQ(GetLastError(), c.error) << c.port_name << " " << (c.device ? c.device : "peer");
    }
    setenv("PORT_SERIAL_COM1", peer.path().c_str(), 1);
    // The device has to be released before the reopen, which shows that closing gives up the sole
    // use.
    CloseHandle(held);
    HANDLE again = open_com1();
    EXPECT_TRUE(again) << "free again once closed";
    CloseHandle(again);
    EXPECT_FALSE(CloseHandle(again));
}

TEST(SerialPort, EventsAndThreads) {
    // The manual event starts clear, the automatic one set. A successful wait leaves the first as
    // it is and clears the second.
    HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr), automatic = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "stays set";
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(automatic, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(automatic, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "resets itself";

    // Lives on this test's stack and is used by the thread, so the thread must have ended before
    // the test returns. The long wait further down sees to that.
    struct job {
        HANDLE go;
        std::atomic<int> ran{0};
    } j{manual, {}};
    DWORD id = 0;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* jp = static_cast<job*>(p);
            WaitForSingleObject(jp->go, INFINITE);
            ++jp->ran;
            return 0;
        },
        &j, 0, &id);
    ASSERT_TRUE(thread);
    EXPECT_NE(id, 0u);
    // The event was reset above, so the thread is still held at its wait and its handle is not
    // signalled.
    EXPECT_EQ(WaitForSingleObject(thread, 10), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(j.ran, 1);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(automatic));
    // A closed handle fails the wait straight away and does not time out.
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_FAILED));
}
