// SHA-256 digests, to tell whether a message or a file is the one seen
// before under the same name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Lower-case hex SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);
// The same of a file's content, read in pieces; empty when it cannot be read.
std::optional<std::string> FileSha256Hex(const std::string& path);

}  // namespace platform
