#pragma once
// The kernel's id of the calling thread (what the trace log prints).
int port_thread_id();
