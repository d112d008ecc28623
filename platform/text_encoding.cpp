/*
 * Turns text of uncertain encoding into UTF-8 and makes it fit for printing. Utf8SequenceLength
 * judges one sequence, and IsValidUtf8 steps through the text by the lengths it returns. ToUtf8
 * uses that verdict to keep the text or convert it byte by byte, and PrintSafe builds on ToUtf8,
 * so its own scan can rely on well-formed input. NormalizeLineBreaks stands apart and works on
 * bytes alone.
 */
#include "platform/text_encoding.h"

#include <cstdint>

namespace platform {
namespace {

// Code points of the bytes 0x80..0x9F in Windows-1252.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes at most three bytes, enough for code points up to U+FFFF; the callers pass only table
// entries and single byte values. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  int more;
  std::uint32_t cp;
  if (c < 0x80) {
    // C0 and C1 could only begin overlong forms and F5 to FF lie past the last code point, so
    // these fall through to 0 below, as do lone continuation bytes.
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // The last continuation byte must lie inside the text: E2 82 alone gives 0 + 2 >= 2, so it is
  // rejected before anything past the end is read.
  if (i + more >= text.size()) return 0;
  for (int k = 1; k <= more; ++k) {
    const unsigned char cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF.
  if ((more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) ||
      cp > 0x10FFFF)
    return 0;
  return static_cast<size_t>(more) + 1;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Outside 0x80..0x9F a byte's value is its code point: E9 is U+00E9, written as C3 A9.
    if (c >= 0x80 && c <= 0x9F)
      AppendUtf8(out, kHighControls[c - 0x80]);
    else
      AppendUtf8(out, c);
  }
  return out;
}

std::string ToUtf8(std::string_view text) {
  // The choice is made for the text as a whole: one malformed byte has every byte read as
  // Windows-1252.
  if (IsValidUtf8(text)) return std::string(text);
  return Windows1252ToUtf8(text);
}

std::string PrintSafe(std::string_view text) {
  std::string out = ToUtf8(text);
  // Rewrites in place: `to` never passes `from`, since a replacement is never longer than what it
  // replaces.
  size_t to = 0;
  for (size_t from = 0; from < out.size(); ++from) {
    const unsigned char c = static_cast<unsigned char>(out[from]);
    if (c < 0x20 || c == 0x7F) {
      out[to++] = '?';
    } else if (c == 0xC2 && from + 1 < out.size() &&
               static_cast<unsigned char>(out[from + 1]) <= 0x9F) {
      out[to++] = '?';  // U+0080..U+009F: C2 then 80..9F
      ++from;
    } else {
      out[to++] = out[from];
    }
  }
  out.resize(to);
  return out;
}

std::string NormalizeLineBreaks(std::string_view text, std::string_view newline) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      // Skips the LF of a pair so that it counts once; CR CR LF gives two breaks.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += newline;
    } else if (c == '\n') {
      out += newline;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace platform
