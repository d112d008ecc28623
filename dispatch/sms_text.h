// The texts of one SMS gateway request and the reading of its answer.
#pragma once

#include <string>
#include <vector>

#include "records/records.h"

namespace dispatch {

// The gateway's request address for the [SMS] Url: the base address
// without its trailing "/" (operators write it either way) + "/sms/json".
std::string SmsEndpoint(const std::string& baseUrl);

// "Karrowin Message", project, status and short message on their own lines.
// Each carriage return takes the character after it along into one line
// break, so the " line" pieces of generated messages lose their blank.
std::string SmsText(const SAMPLESPACE::SEvent& event);

// Country code and cell number with every '-' and blank removed.
std::string SmsPhoneNumber(const std::string& countryCode, const std::string& cellNumber);

// RFC 3986: everything but letters, digits and "-._~" as %XX.
std::string PercentEncode(const std::string& text);

// The form body of a request. Text that is not UTF-8 is taken as Windows-1252.
std::string SmsFormBody(const std::string& apiKey, const std::string& apiSecret,
                        const std::string& from, const std::string& to, const std::string& text);

// The outcome of a gateway answer: "SMS sent" when the first message's status
// is "0", otherwise its error text (empty when it has none).
std::string SmsOutcome(const std::string& answer);

// `text` with every non-empty secret replaced by "***".
std::string HideSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace dispatch
