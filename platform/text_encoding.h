// Text conversions for mail: store files come from Windows programs in
// their code page, while mail and SMS carry UTF-8 with CR LF line breaks.
#pragma once

#include <string>
#include <string_view>

namespace platform {

bool IsValidUtf8(std::string_view text);

// Bytes of the well-formed UTF-8 sequence that starts at byte `i` of
// `text` (1 to 4), or 0 when none starts there. `i` must lie in the text.
size_t Utf8SequenceLength(std::string_view text, size_t i);

// Each byte read as Windows-1252; the five bytes that code page leaves
// undefined map to the C1 controls of the same value, so nothing is lost.
std::string Windows1252ToUtf8(std::string_view text);

// Valid UTF-8 as it stands, anything else taken as Windows-1252.
std::string ToUtf8(std::string_view text);

// Outside text (a store file's, a server's) fit to be printed on a terminal
// or to the journal: UTF-8 (as ToUtf8 makes it) with every control
// character, C0, DEL and C1, as '?'. Escapes cannot move the cursor or
// clear the screen, and a line break cannot start a forged line.
std::string PrintSafe(std::string_view text);

// Every line break (CR LF, a lone CR, a lone LF) written as `newline`.
std::string NormalizeLineBreaks(std::string_view text, std::string_view newline);

}  // namespace platform
