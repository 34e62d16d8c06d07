/*
 * Links a jog shuttle on a serial port to the window that owns this one. OnInitDialog opens the
 * link, sends a reset and starts a presence timer; if no data has come when that fires, the port
 * is dropped. Received blocks arrive as window messages, are cut into packets by OnDataReceived
 * and go to the owner as key, shuttle and wheel messages. Commands go out through
 * send_message_to_js, which opens a closed port again.
 */
#include "tools/cine/jog_shuttle_interface.h"

#include "base/norva_log.h"
#include "port/serial/comm.h"
#include "shell/seam/shell_messages.h"
#include "tools/cine/cine_controller.h"
#include "tools/modes/mode_dialogs.h"

using namespace port::win;

namespace {

// In each command the first byte is the number of bytes that follow; it is not sent itself.
const uint8_t js_reset[] = {2, 0x50, 0xE0};
const uint8_t js_all_leds_on[] = {2, 0x4C, 0x6F};
const uint8_t js_all_leds_off[] = {2, 0x58, 0x6F};

// The shuttle ring's keys: 16 at rest, 17-20 forward, 21-24 backward.
bool shuttle_key(int32_t key) { return key >= 16 && key <= 24; }
// Turns a key from 16 to 24 into a signed position: 16 gives 0, 17 to 20 give 1 to 4, and 21 to 24
// give -1 to -4.
int32_t shuttle_position(int32_t key) { return key <= 20 ? key - 16 : 20 - key; }

}  // namespace

jog_shuttle_interface_class::jog_shuttle_interface_class() = default;

jog_shuttle_interface_class::~jog_shuttle_interface_class() {
    // The listener ends before the window goes.
    serial_port_.reset();
    if (m_hWnd) DestroyWindow();
}

int jog_shuttle_interface_class::create_for(port::afx::CWnd* parent) {
    static const char name[] = "jog_shuttle_interface_class::create_for";
    set_dialog_name("jog_shuttle_interface_class");
    if (!Create(MODE_DIALOG_TEMPLATE, parent)) {
        norva_log_error() << name << " : could not create the jog shuttle window" << norva_log_eol;
        return -1;
    }
    // Set only once the window exists; until then send_to_owner drops what it is given.
    owner_window_ = parent;
    return 0;
}

BOOL jog_shuttle_interface_class::OnInitDialog() {
    static const char name[] = "jog_shuttle_interface_class::OnInitDialog";
    CNTDialog::OnInitDialog();
    if (port::comm_device_path(port_number).empty()) {
        // A station without the device says so once, and never tries.
        norva_log_info() << name << " : no jog shuttle device set for COM" << port_number << norva_log_eol;
        return TRUE;
    }
    // The port is given this window's handle, and WindowProc handles the data and line-lost
    // messages.
    serial_port_.reset(new serial_communication_class(static_cast<uint8_t>(port_number), JS_BAUD_RATE, 8, 0, 0,
                                                      m_hWnd));
    // The timer runs whether or not the commands below can be sent: a failed send is only logged,
    // and OnTimer decides if the device is there.
    SetTimer(JS_PRESENCE_TIMER, JS_PRESENCE_MS);
    norva_log_debug() << name << " : sending reset message to jog shuttle" << norva_log_eol;
    if (send_message_to_js(js_reset) != 0)
        norva_log_debug() << name << " : failed to send RESET to port " << port_number << norva_log_eol;
    else if (send_message_to_js(js_all_leds_on) != 0)
        norva_log_debug() << name << " : failed to send ALL_LEDS_ON to port " << port_number << norva_log_eol;
    return TRUE;
}

LRESULT jog_shuttle_interface_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    // The bytes are read during the call and no pointer to them is kept.
    if (message == serial_data_message) {
        OnDataReceived(reinterpret_cast<const uint8_t*>(w), static_cast<int32_t>(l));
        return 1;
    }
    if (message == serial_line_lost_message) {
        // The device went away: its port closes; a later send opens it
        // again, should it be back.
        if (serial_port_) serial_port_->close_connection();
        // The port object stays, unlike in OnTimer, so that a later send can open it again.
        present = 0;
        return 0;
    }
    if (message == WM_TIMER && w == JS_PRESENCE_TIMER) {
        OnTimer(w);
        return 0;
    }
    return CNTDialog::WindowProc(message, w, l);
}

// The command must hold its count byte and at least that many bytes after it. A null command, a
// missing port object or a port that won't open gives -1.
int jog_shuttle_interface_class::send_message_to_js(const uint8_t* command) {
    static const char name[] = "jog_shuttle_interface_class::send_message_to_js";
    if (serial_port_ && !serial_port_->is_open()) serial_port_->open_connection();
    if (serial_port_ && serial_port_->is_open() && command) return serial_port_->write_date(command + 1, command[0]);
    norva_log_error() << name << " : port " << port_number << " not open, cannot send bytes" << norva_log_eol;
    return -1;
}

// Puts the count in front, so that two loose bytes go the same way as the fixed commands.
int jog_shuttle_interface_class::send_message_to_js(uint8_t first, uint8_t second) {
    const uint8_t command[] = {2, first, second};
    return send_message_to_js(command);
}

void jog_shuttle_interface_class::OnTimer(UINT_PTR id) {
    static const char name[] = "jog_shuttle_interface_class::OnTimer";
    if (id != JS_PRESENCE_TIMER) return;
    // A window timer repeats, but presence is judged only once.
    KillTimer(JS_PRESENCE_TIMER);
    // Any data block since the start counts as an answer, even one without a readable packet.
    if (data_received == 1) {
        norva_log_debug() << name << " : Jog Shuttle present" << norva_log_eol;
        present = 1;
        send_message_to_js(js_all_leds_off);
        return;
    }
    // Only the configured port is opened, so only it is named.
    norva_log_debug() << name << " : Jog Shuttle not found, checked port " << port_number << norva_log_eol;
    present = 0;
    // Without the port object later sends fail with -1 and don't try to open it again.
    serial_port_.reset();
}

// SendMessage returns only when the owner has handled the message, so packets reach it one by one
// and in order. The cast through intptr_t keeps the sign, so a direction of -1 can be read back as
// -1.
void jog_shuttle_interface_class::send_to_owner(UINT message, int32_t first, int32_t second) {
    if (!owner_window_ || !owner_window_->m_hWnd) return;
    port::win::SendMessage(owner_window_->m_hWnd, message, static_cast<WPARAM>(static_cast<intptr_t>(first)), second);
}

// Reads as many whole packets as the block holds. Nothing is carried over to the next call, and
// the result is 0 in each case.
int jog_shuttle_interface_class::OnDataReceived(const uint8_t* bytes, int32_t count) {
    static const char name[] = "jog_shuttle_interface_class::OnDataReceived";
    data_received = 1;
    if (!bytes) return 0;
    int32_t p = 0;
    // A packet starts at a byte with bit 0x40 set; bytes without it are skipped, which finds the
    // next start after stray data.
    while (p < count) {
        while (p < count && !(bytes[p] & 0x40)) ++p;
        if (p >= count) {
            norva_log_debug() << name << " : could not find first byte of message" << norva_log_eol;
            return 0;
        }
        const uint8_t b = bytes[p];
        // Both low bits set means three bytes: 0x43 has three, while 0x40 and 0x5C have two. The
        // check below also makes the reads at p + 1 and p + 2 stay inside the block.
        const int32_t length = (b & 0x03) == 0x03 ? 3 : 2;
        // A packet split across two blocks is lost.
        if (count - p < length) return 0;
        // The low five bits give a key from 0 to 31.
        const int32_t key = bytes[p + 1] & 0x1F;
        if (b == 0x5C) {
            norva_log_debug() << name << " : key down = " << key << norva_log_eol;
            // A shuttle key is only logged here; its position is sent from the 0x40 packet, so
            // each one is reported once.
            if (shuttle_key(key))
                norva_log_debug() << name << " : shuttle up  key  = " << key << norva_log_eol;
            else
                // The device's "down" packet is the controller's key-up
                // handler, and "up" its key-down one: the names stay.
                send_to_owner(CINE_JS_KEY_UP, key, 0);
        } else if (b == 0x40) {
            norva_log_debug() << name << " : key up = " << key << norva_log_eol;
            if (!shuttle_key(key)) {
                send_to_owner(CINE_JS_KEY_DOWN, key, 0);
            } else {
                norva_log_debug() << name << " : shuttle up  key  = " << key << norva_log_eol;
                // The bytes 0x40 0x13 give key 19, which is sent as position 3.
                send_to_owner(CINE_JS_SHUTTLE, shuttle_position(key), 0);
            }
        } else if (b == 0x43) {
            const uint8_t third = bytes[p + 2];
            // The top bit is the direction and the rest the count: 0x85 gives -1 and 5, 0x05 gives
            // 1 and 5.
            const int32_t direction = (third & 0x80) ? -1 : 1, amount = third & 0x7F;
            struct wheel {
                int32_t number;
                const char* line;
                UINT message;
            } static const wheels[] = {{25, " : Jog turned, direction =", CINE_JS_JOG_WHEEL},
                                       {26, " : W1 turned, direction =", CINE_JS_INNER_RING},
                                       {27, " : W2 turned, direction =", CINE_JS_OUTER_RING}};
            // Stays null for a key other than 25, 26 or 27; such a packet is logged and not sent.
            const wheel* found = nullptr;
            for (const wheel& w : wheels)
                if (w.number == key) found = &w;
            if (!found) {
                norva_log_debug() << name << " : unknown accerate command key number = " << key << norva_log_eol;
            } else {
                norva_log_debug() << name << found->line << direction << ", count =" << amount << norva_log_eol;
                send_to_owner(found->message, direction, amount);
            }
        } else {
            norva_log_debug() << name << " : unsupported message. first byte = " << static_cast<char>(b)
                              << norva_log_eol;
        }
        // Unknown packets are stepped over by their own length too, so the next one is still read
        // from its first byte.
        p += length;
    }
    return 0;
}
