#include "dispatch/sms_text.h"

#include <nlohmann/json.hpp>

namespace dispatch {
namespace {

// Code points of the Windows-1252 bytes 0x80..0x9F.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The fixed-offset reading for answers that are not JSON: the text from
// `offset` characters after the first `key` up to the next double quote.
std::string ValueAtOffset(const std::string& answer, const std::string& key, size_t offset) {
  size_t at = answer.find(key);
  if (at == std::string::npos || at + offset > answer.size()) return "";
  size_t start = at + offset;
  size_t end = answer.find('"', start);
  return answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string MemberText(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::string SmsText(const SAMPLESPACE::SEvent& event) {
  std::string status = event.Event == "Boring or Well Required" ? "Borings/Wells Required"
                                                                 : event.Event;
  std::string raw = "Karrowin Message\nPrj ID: " + event.ProjectID + "\nStatus: " + status +
                    "\n" + event.Message;
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      text += '\n';
      ++i;  // the character after the carriage return goes with it
    } else {
      text += raw[i];
    }
  }
  return text;
}

std::string SmsPhoneNumber(const std::string& countryCode, const std::string& cellNumber) {
  std::string number;
  for (char c : countryCode + cellNumber)
    if (c != '-' && c != ' ') number += c;
  return number;
}

bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

std::string Windows1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char32_t{c});
  }
  return out;
}

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string SmsFormBody(const std::string& apiKey, const std::string& apiSecret,
                        const std::string& from, const std::string& to,
                        const std::string& text) {
  // Store files written by Windows programs carry their code page.
  std::string utf8 = IsValidUtf8(text) ? text : Windows1252ToUtf8(text);
  return "api_key=" + PercentEncode(apiKey) + "&api_secret=" + PercentEncode(apiSecret) +
         "&from=" + PercentEncode(from) + "&to=" + PercentEncode(to) +
         "&text=" + PercentEncode(utf8);
}

std::string SmsOutcome(const std::string& answer) {
  nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
  if (json.is_discarded()) {
    if (ValueAtOffset(answer, "status", 9) == "0") return "SMS sent";
    return ValueAtOffset(answer, "error", 13);
  }
  // Only the first message counts, whatever the others say.
  if (!json.is_object()) return "";
  auto messages = json.find("messages");
  if (messages == json.end() || !messages->is_array() || messages->empty() ||
      !messages->front().is_object())
    return "";
  const nlohmann::json& first = messages->front();
  if (MemberText(first, "status") == "0") return "SMS sent";
  return MemberText(first, "error-text");
}

std::string HideSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos; at += 3)
      text.replace(at, secret.size(), "***");
  }
  return text;
}

}  // namespace dispatch
