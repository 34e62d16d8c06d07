// Linked into the test program at build time, as the graphics library is
// into the station's.
extern "C" int port_test_linked_value() { return 9; }
