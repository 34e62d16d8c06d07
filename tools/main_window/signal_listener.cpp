/*
 * Hands a received signal record to the main window and returns its result; connection sockets are
 * listeners of the same class, so their records take the same path.
 */
#include "tools/main_window/signal_listener.h"

#include "base/norva_log.h"
#include "tools/main_window/main_window_handler.h"

int signal_listener_class::handle_signal() {
    main_window_handler_class* main = the_main_window();
    if (!main) {
        norva_log_error() << "signal_listener_class::handle_signal: no main window for \"" << m_record.signal_name
                          << "\"" << norva_log_eol;
        return -1;
    }
    return main->handle_signal(m_record);
}

socket_listener_class* signal_listener_class::create_connection_socket() {
    return new signal_listener_class(SOCKET_LISTENER_CONNECTION);
}
