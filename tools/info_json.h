// kinemor-tool info --json: the info record as one JSON document (through nlohmann-json).
//
// The output is always valid JSON in UTF-8, whatever bytes a file name holds. Text is
// kept as it is where it is valid UTF-8; each byte that does not belong to a valid UTF-8
// sequence (a Latin-1 name, a cut sequence) becomes U+FFFD. So that such a name can still
// be found on the disk, "fileHex" then gives the name's exact bytes as lowercase hex
// pairs ("fileHex" is there only when "file" had a byte replaced).
#pragma once

#include <string>

#include "tools/info_record.h"

namespace kinemor::tool {

// The JSON document for info, with the list of chunks when chunks; ends with a newline.
std::string InfoJson(const Info& info, bool chunks);

// bytes as valid UTF-8: each byte outside a valid sequence replaced by U+FFFD; *replaced
// (when not null) says whether any was.
std::string ValidUtf8(const std::string& bytes, bool* replaced = nullptr);

}  // namespace kinemor::tool
