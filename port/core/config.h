// port.conf: the settings of the stand-ins (backend, monitors, fonts, ...),
// one "key = value" a line in <root>/port.conf. Blank lines and lines starting
// with '#' or ';' are comments. Keys are letters, digits, '.', '_' and '-' and
// compare without case. An environment variable PORT_<KEY>, the key in
// capitals with '.' and '-' as '_', overrides the file (PORT_DISPLAY=headless).
#pragma once
#include <map>
#include <string>

namespace port {

// Parses the text of a port.conf; a line that cannot be read is skipped with a
// log line naming its number. Later lines win. Returns how many lines were
// skipped.
int config_parse(const std::string& text, std::map<std::string, std::string>* values);

// <root>/port.conf
std::string config_path();

// The value of a key: the environment override, else the file's value, else
// fallback. The file is parsed again only when it changes on disk.
std::string config_value(const char* key, const char* fallback = "");

// A setting that is a positive whole number (a limit, a time-out): the
// fallback, with a line naming the key, when it is set to anything else.
long long config_positive(const char* key, long long fallback);
// The largest XML text any parser of the station takes, in bytes
// (xml.max_bytes, 64 MiB): one limit for the archive's parser and the XML
// document component, checked before parsing.
long long xml_max_bytes();

}  // namespace port
