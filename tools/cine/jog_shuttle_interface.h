// The serial jog-shuttle device: a hidden window (the controller-mode
// template) made with the cine controller's window. It opens COM1 at 1200
// baud 8N1 by resetting the device and lighting its lamps, decides after one
// second whether a device answered (no second try), and turns the device's
// packets, handed over by the port's listener, into messages 3024-3029 for
// its owner window, sent on the GUI thread (w: the key, position or
// direction, l: the count). With no device set for the port (an empty
// serial.COM1) it never opens one. A line that hangs up closes the port
// (message 5121 from its listener).
#pragma once
#include <cstdint>
#include <memory>

#include "shell/seam/nt_dialog.h"
#include "tools/cine/serial_communication.h"

enum : uint32_t {
    JS_PRESENCE_TIMER = 14000,
    JS_PRESENCE_MS = 1000,
    JS_PORT_NUMBER = 1,
    JS_BAUD_RATE = 1200,
};

class jog_shuttle_interface_class : public CNTDialog {
public:
    jog_shuttle_interface_class();
    ~jog_shuttle_interface_class() override;

    // Makes the window (hidden) under parent and sends it the device's
    // messages.
    int create_for(port::afx::CWnd* parent);
    port::win::BOOL OnInitDialog() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

    // command: a byte count, then the bytes. Opens the port on demand; the
    // write's result, or -1 (logged) without an open port.
    int send_message_to_js(const uint8_t* command);
    int send_message_to_js(uint8_t first, uint8_t second);
    // One block from the listener (message 5120).
    int OnDataReceived(const uint8_t* bytes, int32_t count);
    // The presence check (timer 14000).
    void OnTimer(port::win::UINT_PTR id);

    void set_owner_window(port::afx::CWnd* owner) { owner_window_ = owner; }
    serial_communication_class* serial_port() const { return serial_port_.get(); }

    int32_t port_number = JS_PORT_NUMBER;
    int32_t data_received = 0;
    int32_t present = 0;

protected:
    // One message to the owner window; nothing without one.
    virtual void send_to_owner(port::win::UINT message, int32_t first, int32_t second);

private:
    std::unique_ptr<serial_communication_class> serial_port_;
    port::afx::CWnd* owner_window_ = nullptr;
};
