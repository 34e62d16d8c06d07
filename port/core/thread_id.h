#pragma once

namespace port {

// The kernel's id of the calling thread (what the trace log prints).
int thread_id();

}  // namespace port
