// SHA-256 digests, to tell whether a message or a file is the one seen
// before under the same name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace platform {

// Lower-case hex SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);
// The same of an open file's content, read in pieces; empty when it cannot
// be read.
std::optional<std::string> FileSha256Hex(ReadableFile& file);

}  // namespace platform
