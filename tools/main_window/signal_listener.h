// The station's signal listener: every record it reads goes to the main
// window's handle_signal; without a main window it is refused.
#pragma once
#include "shell/seam/socket_listener.h"

class signal_listener_class : public socket_listener_class {
public:
    explicit signal_listener_class(int32_t kind = SOCKET_LISTENER_LISTENING) : socket_listener_class(kind) {}

    int handle_signal() override;
    socket_listener_class* create_connection_socket() override;
};
