// The registry's stand-in: a key store in one file under the root folder,
// created with mode 0600 because it holds the database password.
//
// File format (text): a line "[<key>]" opens a key, then "<name>=<value>"
// lines; in names and values "\\" stands for a backslash and "\n" for a
// line break. Key names compare without case, as the registry's do. Other
// lines (comments, lines before the first key) are kept where they stand
// when the file is written again.
#pragma once
#include <string>

namespace port {

// <root>/registry
std::string registry_store_path();
// The file must be a plain file of this user that nobody else may read or
// write (it holds the database password): 0 when it is (or does not exist),
// -1 with the reason and its mend in *why otherwise.
int registry_store_check(std::string* why);
// 0 and the value when present; -1 when the file, key or value is missing;
// -2 when the file is refused by registry_store_check (nothing is read).
int registry_store_read(const char* key, const char* name, std::string* value);
// 0 on success, -1 when the file could not be written, -2 when it is refused.
int registry_store_write(const char* key, const char* name, const char* value);

}  // namespace port
