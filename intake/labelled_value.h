// Field values in report texts are found by position: a value runs from
// right after "Label: " to a fixed number of characters before the label
// that follows it. Senders lay their texts out for exactly these positions,
// so the arithmetic (and its odd results on odd texts) must stay as it is.
//
// Report texts are UTF-8 (the mail layer converts them), and a character
// there is a code point: counting bytes would let a value end inside "é"
// and write a broken byte into a history file. A byte that is not part of
// well-formed UTF-8 counts as one character. File names keep counting bytes.
#pragma once

#include <string>
#include <string_view>

namespace intake {

// 1-based byte position of the first occurrence of `needle` in `text`; 0
// when it does not occur or is empty. Case-sensitive.
long Pos(std::string_view needle, std::string_view text);

// `count` bytes of `text` from the 1-based byte `start`. A start below 1
// counts as 1; a start past the end or a count below 1 gives an empty text;
// the result never runs past the end.
std::string SubText(std::string_view text, long start, long count);

// Pos counted in characters (code points) of a report text.
long CharPos(std::string_view needle, std::string_view text);

// Passed as the next label: the value runs to the end of the text.
inline constexpr std::string_view kTextEnd{};

// The value from the 1-based character `start` up to `gap` characters
// before the first occurrence of `next` (or before the end of the text),
// with the clamping of SubText.
std::string ValueFrom(std::string_view text, long start, std::string_view next, int gap);

// The value of `label`: from right after "label: " up to `gap` characters
// before `next`. Nothing is trimmed.
std::string LabelledValue(std::string_view text, std::string_view label, std::string_view next,
                          int gap);

}  // namespace intake
