// Message ids made inside the program when the id library is absent: site
// prefix, adapter address, date, time and a number joined by dots. Numbers
// come from blocks of 500 that each process reserves in "uid.txt" under the
// root folder, which also holds the site prefix; the file is locked from
// its read to its rewrite, so processes sharing it never share a number.
#pragma once
#include <cstdint>
#include <string>

#include "base/norva_string.h"

// Fills the buffers (each may be null only with size 0) with a new id and
// the issuer (the local address, ":qvy::"): 0, 11018, or the builder's
// code (then no id is made).
int qvy_generate_new_message_id_internally(char* id, int32_t id_size, char* issuer, int32_t issuer_size);
// The issuer and the site prefix, once per process: 0, a file or read
// code, or 11020 when uid.txt holds no site_prefix (the default is used).
int load_site_prefix();
// A new UID of at most size - 2 characters: 0, 11018 when it does not fit,
// or the builder's code.
int qvy_new_internal_uid(char* buffer, int32_t size);
// 0 with the UID, or the code of the number.
int qvy_build_uid(norva_string_class& out);
// The next number of the process's block, reserving a new block when the
// current one is used up: 0, or the reservation's code (no number).
int qvy_next_uid_number(uint32_t* out);
// Reserves [first, first + block_size) in uid.txt: 0, or a file, read or
// write code.
int reserve_uid_ref(int32_t* first, int32_t block_size);
// The adapter address as three 16-bit numbers "%d.%d.%d", from the first
// adapter whose address is not all zeros (else "0.0.0"); empty when no
// adapter answers.
void get_node_addy(norva_string_class& out);

// Where uid.txt lives: the root folder.
std::string qvy_uid_file_path();

// Test seam: forgets the prefix, the issuer, the adapter and the block, as
// a new run of the program would.
void qvy_reset_internal_uids_for_test();
