/*
 * Pure string work around one gateway request: building its address, text, number and form body,
 * then reading the answer. Nothing here sends, and no function keeps state between calls. Callers
 * hand SmsFormBody plain values, since it does the percent-encoding itself; encoding them
 * beforehand would turn each '%' into "%25".
 */
#include "dispatch/sms_text.h"

#include <nlohmann/json.hpp>

#include "platform/text_encoding.h"

namespace dispatch {
namespace {

// The fixed-offset reading for answers that are not JSON: the text from
// `offset` characters after the first `key` up to the next double quote.
std::string ValueAtOffset(const std::string& answer, const std::string& key, size_t offset) {
  size_t at = answer.find(key);
  // The offset counts from the key's first character, so it covers the key and the punctuation
  // behind it.
  if (at == std::string::npos || at + offset > answer.size()) return "";
  size_t start = at + offset;
  size_t end = answer.find('"', start);
  return answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string MemberText(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return "";
  // A number comes back as its digits, so status 0 and status "0" compare alike.
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::string SmsEndpoint(const std::string& baseUrl) {
  const size_t end = baseUrl.find_last_not_of('/');
  return baseUrl.substr(0, end == std::string::npos ? 0 : end + 1) + "/sms/json";
}

std::string SmsText(const SAMPLESPACE::SEvent& event) {
  std::string status =
      event.Event == "Boring or Well Required" ? "Borings/Wells Required" : event.Event;
  std::string raw =
      "Karrowin Message\nPrj ID: " + event.ProjectID + "\nStatus: " + status + "\n" + event.Message;
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      text += '\n';
      // "a\r\nb" becomes "a\nb". After a carriage return at the very end, the skip just ends the
      // loop.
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

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    // Where char is signed, a byte such as 0xE9 would be negative and the shift below would index
    // outside kHex.
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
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
                        const std::string& from, const std::string& to, const std::string& text) {
  // Store files written by Windows programs carry their code page.
  std::string utf8 = platform::ToUtf8(text);
  // Encoding comes after the UTF-8 conversion, so é goes out as "%C3%A9", and an '&' within a
  // value cannot start a new field.
  return "api_key=" + PercentEncode(apiKey) + "&api_secret=" + PercentEncode(apiSecret) +
         "&from=" + PercentEncode(from) + "&to=" + PercentEncode(to) +
         "&text=" + PercentEncode(utf8);
}

std::string SmsOutcome(const std::string& answer) {
  nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
  if (json.is_discarded()) {
    // In status":"0" the value starts 9 characters in: 6 for the word, 3 for the quote, colon and
    // quote. Likewise 13 passes error-text":".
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
    // An empty secret would match at every position and the loop would never end.
    if (secret.empty()) continue;
    // Stepping over the three asterisks keeps a secret of "*" from matching its own mask forever.
    for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos; at += 3)
      text.replace(at, secret.size(), "***");
  }
  return text;
}

}  // namespace dispatch
