// The message router: the dialogs that receive internal messages, in the
// order they registered, and the sends, posts and broadcasts to them.
//
// A send visits the receivers in registration order until one marks the
// message consumed. The marker belongs to one send: a send keeps the marker
// it finds, starts clear and puts the kept one back when it ends, so a
// nested send, or a marker left from before, never stops another send.
// Delivery walks the receivers registered when the send began: one that
// unregisters (itself or another) mid-send is skipped from then on, one
// that registers mid-send gets the next message.
//
// The one router of the program is held by a counted pointer, empty until
// start-up makes it; dialogs are neither told nor destroyed when it goes.
// Like the windows it reaches, it is used on the GUI thread only.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/norva_refable.h"
#include "shell/seam/shell_messages.h"

class CNTDialog;

enum {
    ROUTER_REFUSED = -1,
    ROUTER_UNKNOWN_MESSAGE = -2,
};

class message_router_class : public norva_refable_class {
public:
    message_router_class() = default;
    message_router_class(const message_router_class&) = delete;
    message_router_class& operator=(const message_router_class&) = delete;

    // 0; ROUTER_REFUSED (logged) for a null dialog, one whose window is not
    // created, or one already registered.
    int register_dialog(CNTDialog* dialog);
    // 0; ROUTER_REFUSED (logged) for a dialog that is not registered.
    int unregister_dialog(CNTDialog* dialog);
    bool is_registered(const CNTDialog* dialog) const;
    int receiver_count() const { return static_cast<int>(receivers_->size()); }

    // Sends the message with the words' address and their count. 1 when a
    // receiver consumed it, 0 when none did, ROUTER_UNKNOWN_MESSAGE (logged)
    // for a number outside the message table.
    int send_message(uint32_t message, shell_word* words, int count);
    // Both parameters passed on unchanged.
    int send_message(uint32_t message, port::win::WPARAM first, port::win::LPARAM second);
    // Posts the message to every receiver: 0 or ROUTER_UNKNOWN_MESSAGE.
    int post_message(uint32_t message, port::win::WPARAM first, port::win::LPARAM second);
    // Sends the message to every receiver whatever they mark.
    int broadcast_message(uint32_t message, port::win::WPARAM first, port::win::LPARAM second);
    // Registered messages are not routed: 0.
    int send_registered_message(uint32_t message, shell_word value, shell_word unused);

    // Marks the message being delivered as consumed.
    void set_message_consumed(uint32_t message) { consumed_ = message; }
    uint32_t message_consumed() const { return consumed_; }

private:
    struct receiver {
        CNTDialog* dialog;
        uint64_t serial;
    };
    int deliver(const char* name, uint32_t message, port::win::WPARAM first, port::win::LPARAM second, bool until_consumed);
    bool still_registered(const receiver& r) const;

    // Replaced, never changed in place, so a send walks the list it began
    // with without copying it.
    std::shared_ptr<const std::vector<receiver>> receivers_ = std::make_shared<const std::vector<receiver>>();
    uint64_t next_serial_ = 1;
    // Counts registrations and removals: a send checks its receivers again
    // only after one.
    uint64_t changes_ = 0;
    uint32_t consumed_ = 0;
};

// The program's router; null until start-up makes it.
message_router_class* get_message_router();
// Makes the router when there is none (start-up), and answers it.
message_router_class* create_message_router();
// Lets go of the program's reference (close-down, tests).
void release_message_router();

// Sends the message with up to four integers as its words through the
// program's router: the router's answer, 0 without a router.
int send_message_words(uint32_t message, std::initializer_list<int32_t> words);

// Posts close_modal_dialogs_message (1251) to every receiver: each open
// modal dialog of the station ends.
void close_all_modal_dialogs();
