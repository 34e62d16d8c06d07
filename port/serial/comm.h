// Serial ports, events and threads as the station's device code calls them.
// "COMn" is the device named by the setting serial.COMn (default the system's
// /dev/ttyS<n-1>; an empty value means no device), opened in raw mode and
// locked against a second open. Overlapped reads and writes complete inside
// the call, waiting with poll() for the port's time-outs, and signal their
// record's event; GetOverlappedResult then gives their outcome. SetCommMask
// wakes a pending WaitCommEvent through an eventfd. Handles are closed with
// CloseHandle (port/sys/mutex.h); a failed CreateFileA gives a null handle.
#pragma once
#include <cstddef>
#include <string>

#include "port/core/win_types.h"

namespace port::win {

enum : DWORD {
    GENERIC_READ = 0x80000000u,
    GENERIC_WRITE = 0x40000000u,
    OPEN_EXISTING = 3,
    FILE_FLAG_OVERLAPPED = 0x40000000u,
    MAXDWORD = 0xFFFFFFFFu,
    INFINITE = 0xFFFFFFFFu,
    EV_RXCHAR = 0x0001,
    PURGE_TXABORT = 0x0001,
    PURGE_RXABORT = 0x0002,
    PURGE_TXCLEAR = 0x0004,
    PURGE_RXCLEAR = 0x0008,
    SETDTR = 5,
    CLRDTR = 6,
    NOPARITY = 0,
    ODDPARITY = 1,
    EVENPARITY = 2,
    ONESTOPBIT = 0,
    TWOSTOPBITS = 2,
    CE_RXOVER = 0x0001,
    CE_OVERRUN = 0x0002,
    CE_RXPARITY = 0x0004,
    CE_FRAME = 0x0008,
    WAIT_OBJECT_0 = 0,
    WAIT_TIMEOUT = 258,
    WAIT_FAILED = 0xFFFFFFFFu,
    ERROR_IO_INCOMPLETE = 996,
    ERROR_IO_PENDING = 997,
    ERROR_BAD_COMMAND = 22,
    // A wait on a line that hung up or failed.
    ERROR_DEVICE_NOT_CONNECTED = 1167,
};

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

// The members of the device control block the station sets.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
};

struct COMSTAT {
    DWORD cbInQue;
    DWORD cbOutQue;
};

struct OVERLAPPED {
    // The outcome: a last-error number (0 for success) and the byte count.
    UINT_PTR Internal;
    UINT_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

HANDLE CreateFileA(const char* file_name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE template_file);
BOOL SetupComm(HANDLE port, DWORD in_queue, DWORD out_queue);
BOOL PurgeComm(HANDLE port, DWORD flags);
BOOL SetCommTimeouts(HANDLE port, const COMMTIMEOUTS* timeouts);
BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
BOOL GetCommState(HANDLE port, DCB* dcb);
// FALSE with ERROR_INVALID_PARAMETER for a rate, size, parity or stop-bit
// code the line cannot take.
BOOL SetCommState(HANDLE port, const DCB* dcb);
BOOL SetCommMask(HANDLE port, DWORD mask);
// Blocks until a masked event or a change of the mask (*event 0 then); FALSE
// with ERROR_INVALID_PARAMETER while the mask is 0, with
// ERROR_DEVICE_NOT_CONNECTED (not logged) once the line has hung up or
// failed and holds nothing more.
BOOL WaitCommEvent(HANDLE port, DWORD* event, OVERLAPPED* overlapped);
BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status);
BOOL ReadFile(HANDLE port, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped);
// A write that runs past the port's write time-out completes with fewer
// bytes, as the time-out says.
BOOL WriteFile(HANDLE port, const void* buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped);
BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
// DTR; a line without modem control (a pseudo-terminal) takes it as done.
BOOL EscapeCommFunction(HANDLE port, DWORD function);

HANDLE CreateEvent(void* security, BOOL manual_reset, BOOL initial_state, const char* event_name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Events and threads (a thread is signalled once it has ended).
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
// A plain thread. Closing its handle does not stop it: wait for it first.
HANDLE CreateThread(void* security, size_t stack_size, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                    DWORD* thread_id);

}  // namespace port::win

namespace port {
// The device path of "COMn" (setting serial.COMn); empty when there is none.
std::string comm_device_path(int number);
}  // namespace port
