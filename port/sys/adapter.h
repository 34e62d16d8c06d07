// The network adapter's hardware address, read where the station asked the
// NetBIOS adapter status: the lana-th network interface (0 to 99) in order of
// interface index under /sys/class/net, loopback skipped.
#pragma once
#include <cstdint>

namespace port {

// 0 and the six address bytes; an all-zero address is returned as it is.
// Else a Windows code, also set as the last error: ERROR_INVALID_PARAMETER for
// a lana outside 0..99, ERROR_FILE_NOT_FOUND when there is no such interface,
// ERROR_INVALID_DATA when its address cannot be read.
int adapter_status(int lana, uint8_t mac[6]);

// Test seam: the folder read instead of /sys/class/net (nullptr restores it).
void set_net_class_folder_for_test(const char* folder);

}  // namespace port
