/*
 * Delivers internal messages to the registered dialogs, at once or through their window queues.
 * Both sends and the broadcast end in deliver, which calls a dialog's handler table directly and
 * falls back on its window; a post goes to the windows alone. Registering and unregistering put a
 * new list in place of the old one, so a delivery under way can finish its walk. The free
 * functions reach the program's router through one shared pointer and cope with its being empty.
 */
#include "shell/seam/message_router.h"

#include <algorithm>

#include "base/norva_log.h"
#include "shell/seam/nt_dialog.h"

using namespace port::win;

int message_router_class::register_dialog(CNTDialog* dialog) {
    static const char name[] = "message_router_class::register";
    if (!dialog) {
        norva_log_error() << name << ": null dialog, not registered" << norva_log_eol;
        return ROUTER_REFUSED;
    }
    // A window is required because posts, and sends that the dialog's own table does not take, go
    // through its handle.
    if (!dialog->m_hWnd || !IsWindow(dialog->m_hWnd)) {
        norva_log_error() << name << ": dialog " << dialog->log_name() << " has no window, not registered"
                          << norva_log_eol;
        return ROUTER_REFUSED;
    }
    if (is_registered(dialog)) {
        norva_log_error() << name << ": dialog " << dialog->log_name() << " is already registered" << norva_log_eol;
        return ROUTER_REFUSED;
    }
    // Works on a copy: a delivery may be walking the current list, and growing that one could move
    // its elements away under the loop.
    auto grown = std::make_shared<std::vector<receiver>>(*receivers_);
    // A dialog that leaves and comes back gets a new serial, so its entry in an older list no
    // longer counts as registered.
    grown->push_back({dialog, next_serial_++});
    receivers_ = grown;
    ++changes_;
    norva_log_debug() << name << ": registered dialog " << dialog->log_name() << norva_log_eol;
    return 0;
}

int message_router_class::unregister_dialog(CNTDialog* dialog) {
    static const char name[] = "message_router_class::unregister";
    auto it = std::find_if(receivers_->begin(), receivers_->end(), [&](const receiver& r) { return r.dialog == dialog; });
    if (!dialog || it == receivers_->end()) {
        norva_log_error() << name << ": dialog " << (dialog ? dialog->log_name() : "(null)") << " is not registered"
                          << norva_log_eol;
        return ROUTER_REFUSED;
    }
    auto shrunk = std::make_shared<std::vector<receiver>>(*receivers_);
    // The iterator belongs to the old list, so its offset is carried over to the copy. The others
    // keep their order, which is the order of delivery.
    shrunk->erase(shrunk->begin() + (it - receivers_->begin()));
    receivers_ = shrunk;
    ++changes_;
    norva_log_debug() << name << ": unregistered dialog " << dialog->log_name() << norva_log_eol;
    return 0;
}

bool message_router_class::is_registered(const CNTDialog* dialog) const {
    return std::any_of(receivers_->begin(), receivers_->end(), [&](const receiver& r) { return r.dialog == dialog; });
}

bool message_router_class::still_registered(const receiver& r) const {
    // Compares serials and not addresses: a new dialog may be allocated where a destroyed one was.
    // The dialog pointer is not followed, as its object may be gone.
    return std::any_of(receivers_->begin(), receivers_->end(), [&](const receiver& x) { return x.serial == r.serial; });
}

int message_router_class::deliver(const char* name, uint32_t message, WPARAM first, LPARAM second,
                                  bool until_consumed) {
    if (!shell_message_is_known(message)) {
        norva_log_error() << name << ": unknown message " << static_cast<int32_t>(message) << ", not sent"
                          << norva_log_eol;
        return ROUTER_UNKNOWN_MESSAGE;
    }
    // Such messages visit the whole list even when sent with send_message.
    if (shell_message_reaches_all(message)) until_consumed = false;
    // If a handler marks message A and then sends B, the inner call saves A, clears the marker for
    // B and puts A back, so the outer loop still sees A as consumed.
    const uint32_t kept = consumed_;
    consumed_ = 0;
    int taken = 0;
    // Holds the list alive while handlers replace receivers_.
    const std::shared_ptr<const std::vector<receiver>> held = receivers_;
    const std::vector<receiver>& snapshot = *held;
    const uint64_t changes = changes_;
    for (const receiver& r : snapshot) {
        // Must come before the dialog is touched, since an earlier handler may have destroyed it.
        // While the counter is unchanged the search is skipped.
        if (changes_ != changes && !still_registered(r)) continue;
        // A dialog's own table takes the message directly; anything else
        // goes through its window.
        LRESULT result = 0;
        if (!r.dialog->take_internal_message(message, first, second, &result)) {
            const HWND hwnd = r.dialog->m_hWnd;
            if (!hwnd || !IsWindow(hwnd)) {
                norva_log_error() << name << ": dialog " << r.dialog->log_name() << " lost its window, skipped"
                                  << norva_log_eol;
                continue;
            }
            SendMessage(hwnd, message, first, second);
        }
        // Handler results play no part: what counts is the marker, and only when it carries this
        // message's number.
        if (consumed_ == message) {
            taken = 1;
            if (until_consumed) break;
        }
    }
    consumed_ = kept;
    return taken;
}

// The address of the words travels in the first parameter. The array need only last for the call,
// because delivery has finished when it returns.
int message_router_class::send_message(uint32_t message, shell_word* words, int count) {
    return deliver("message_router_class::send_message", message, reinterpret_cast<WPARAM>(words),
                   static_cast<LPARAM>(count), true);
}

int message_router_class::send_message(uint32_t message, WPARAM first, LPARAM second) {
    return deliver("message_router_class::send_message", message, first, second, true);
}

// Still answers 1 when a receiver marked the message; the mark just does not stop the walk.
int message_router_class::broadcast_message(uint32_t message, WPARAM first, LPARAM second) {
    return deliver("message_router_class::broadcast_message", message, first, second, false);
}

int message_router_class::post_message(uint32_t message, WPARAM first, LPARAM second) {
    static const char name[] = "message_router_class::post_message";
    if (!shell_message_is_known(message)) {
        norva_log_error() << name << ": unknown message " << static_cast<int32_t>(message) << ", not posted"
                          << norva_log_eol;
        return ROUTER_UNKNOWN_MESSAGE;
    }
    const std::shared_ptr<const std::vector<receiver>> held = receivers_;
    for (const receiver& r : *held) {
        // A failed post is logged and the rest still get theirs; the answer stays 0.
        if (!PostMessage(r.dialog->m_hWnd, message, first, second))
            norva_log_error() << name << ": could not post to dialog " << r.dialog->log_name() << norva_log_eol;
    }
    return 0;
}

int message_router_class::send_registered_message(uint32_t, shell_word, shell_word) { return 0; }

namespace {

norva_ref_ptr<message_router_class>& router_pointer() {
    static norva_ref_ptr<message_router_class> pointer;
    return pointer;
}

}  // namespace

message_router_class* get_message_router() { return router_pointer().get(); }

message_router_class* create_message_router() {
    if (!router_pointer()) router_pointer() = new message_router_class;
    return router_pointer().get();
}

void release_message_router() { router_pointer().release(); }

void close_all_modal_dialogs() {
    static const char name[] = "close_all_modal_dialogs";
    message_router_class* router = get_message_router();
    if (!router) {
        norva_log_error() << name << ": no message router" << norva_log_eol;
        return;
    }
    // Posted, so the caller carries on before the dialogs end. Handlers get a null words pointer
    // and a count of 0.
    router->post_message(close_modal_dialogs_message, 0, 0);
}

int send_message_words(uint32_t message, std::initializer_list<int32_t> words) {
    message_router_class* router = get_message_router();
    if (!router) return 0;
    shell_word w[4] = {};
    int n = 0;
    for (int32_t v : words)
        if (n < 4) w[n++] = v;
    return router->send_message(message, w, n);
}
