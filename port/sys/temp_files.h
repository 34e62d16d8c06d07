// Temporary file names for the station's own dumps.
#pragma once

namespace port {
namespace win {

// Makes a new empty file <dir>/<prefix>XXXXXX (mode 0600) and returns its path,
// malloc'd for the caller to free. dir is mapped as the station's paths are
// ("\zelto\logs" is under the root's drive C); when it is null or not a
// folder, the file goes in <root>/tmp (made 0700), never in the shared
// temporary folder, since the files hold patient data. null with the mapped
// errno as last error when no file can be made.
char* _tempnam(const char* dir, const char* prefix);

}  // namespace win
}  // namespace port
