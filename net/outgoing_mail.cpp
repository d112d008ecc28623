/*
 * Turns a mail given as plain fields into envelope addresses and the bytes to send. Addresses are
 * converted to UTF-8, parsed by GMime and checked first, so an unusable one throws before a
 * message is built. Then the headers are set, the text part and any attachments are added, and the
 * whole is written to memory with CR LF line ends. GMime objects are reference counted: the
 * helpers that make parts return a reference the caller must release, which BuildMail does by
 * putting it into a GPtr.
 */
#include "net/outgoing_mail.h"

#include <algorithm>
#include <cctype>

#include "net/gmime_support.h"
#include "platform/text_encoding.h"

namespace net {

using platform::NormalizeLineBreaks;
using platform::ToUtf8;
namespace {

constexpr const char* kMailAgent = "Karrowin 4 Data Manager";

// An address goes into the SMTP envelope as "<addr>": control characters
// or angle brackets in it would end the command and start another.
bool UsableInEnvelope(const std::string& address) {
  return std::none_of(address.begin(), address.end(), [](char ch) {
    // As a signed char, a UTF-8 byte above 0x7F would be negative and count as a control
    // character.
    unsigned char c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F || c == '<' || c == '>';
  });
}

// The list syntax of the callers separates items with ';' as well as ','.
std::string CommaSeparated(const std::string& text) {
  std::string out = text;
  bool quoted = false;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\\' && quoted) {
      ++i;
    } else if (out[i] == '"') {
      quoted = !quoted;
    } else if (out[i] == ';' && !quoted) {
      out[i] = ',';
    }
  }
  return out;
}

// Groups are flattened by recursion, so their members become recipients of their own. A null list,
// which the parser gives for text without an address, adds nothing.
void CollectAddresses(InternetAddressList* list, std::vector<std::string>& out) {
  for (int i = 0; list && i < internet_address_list_length(list); ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
      if (addr && *addr) out.push_back(addr);
    } else if (INTERNET_ADDRESS_IS_GROUP(address)) {
      CollectAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
    }
  }
}

GPtr<InternetAddressList> ParseList(const std::string& text) {
  EnsureGMime();
  std::string utf8 = CommaSeparated(ToUtf8(text));
  return GPtr<InternetAddressList>(internet_address_list_parse(nullptr, utf8.c_str()));
}

// The memory stream copies the bytes and the wrapper takes its own reference to the stream, so
// neither `bytes` nor the local pointer has to outlive the call.
GMimeDataWrapper* NewContent(const std::string& bytes) {
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  return g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT);
}

// Line breaks are kept as LF inside; the DOS newline format of the writer
// turns each into CR LF. Quoted-printable keeps every line a line on the
// wire, whatever the script.
GMimeObject* NewTextPart(const std::string& body) {
  GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
  GPtr<GMimeDataWrapper> content(NewContent(NormalizeLineBreaks(ToUtf8(body), "\n")));
  g_mime_part_set_content(GMIME_PART(part), content.get());
  g_mime_text_part_set_charset(part, "utf-8");
  g_mime_part_set_content_encoding(GMIME_PART(part), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  return GMIME_OBJECT(part);
}

std::string ContentSubtype(const std::string& name, const char** type) {
  // Lower case is for the comparison alone: "Plan.XML" gives "xml", and an unknown ending gives
  // "octet-stream".
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto endsWith = [&](const char* ext) {
    std::string e = ext;
    return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
  };
  *type = "application";
  if (endsWith(".xml")) return "xml";
  if (endsWith(".pdf")) return "pdf";
  return "octet-stream";
}

GMimeObject* NewAttachmentPart(const MailAttachment& attachment) {
  std::string name = ToUtf8(attachment.fileName);
  const char* type;
  std::string subtype = ContentSubtype(name, &type);
  GMimePart* part = g_mime_part_new_with_type(type, subtype.c_str());
  g_mime_part_set_filename(part, name.c_str());  // also sets the disposition
  GPtr<GMimeDataWrapper> content(NewContent(attachment.bytes));
  g_mime_part_set_content(part, content.get());
  // Base64 also shields line breaks in the file: the DOS newline format of the writer would
  // otherwise turn a bare LF into CR LF.
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  return GMIME_OBJECT(part);
}

// The sender is the configured user name, an address or not.
std::string SenderAddress(const std::string& from) {
  std::vector<std::string> parsed;
  GPtr<InternetAddressList> list = ParseList(from);
  CollectAddresses(list.get(), parsed);
  // Of several addresses the first is the sender. Text that gives none, such as "labuser", is used
  // as it stands.
  std::string address = parsed.empty() ? ToUtf8(from) : parsed.front();
  // For a text of spaces the search gives npos and the first erase empties it; in the second, npos
  // + 1 wraps to 0, which is valid on an empty string.
  address.erase(0, address.find_first_not_of(' '));
  address.erase(address.find_last_not_of(' ') + 1);
  // Every message carries this sender: only the settings can mend it.
  if (!UsableInEnvelope(address))
    throw NetError("sender address is not usable", FailureKind::Route);
  return address;
}

std::string MessageIdDomain(const std::string& sender) {
  size_t at = sender.rfind('@');
  return at == std::string::npos || at + 1 == sender.size() ? "localhost" : sender.substr(at + 1);
}

std::string WireForm(GMimeMessage* message) {
  // A clone of the defaults, so that the newline setting stays with this message; it has to be
  // freed here.
  GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  GPtr<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(message), options, out.get());
  g_mime_format_options_free(options);
  return MemStreamBytes(out.get());
}

}  // namespace

BuiltMail BuildMail(const OutgoingMail& mail) {
  EnsureGMime();
  BuiltMail built;
  // The sender comes first: with both sides unusable, the failure is Route and not Permanent.
  built.sender = SenderAddress(mail.from);
  GPtr<InternetAddressList> to = ParseList(mail.to);
  CollectAddresses(to.get(), built.recipients);
  if (built.recipients.empty())
    throw NetError("no recipient address in the list", FailureKind::Permanent);
  // One unusable recipient fails the whole mail, including its other recipients.
  for (const std::string& r : built.recipients)
    if (!UsableInEnvelope(r))
      throw NetError("recipient address is not usable", FailureKind::Permanent);

  GPtr<GMimeMessage> message(g_mime_message_new(TRUE));
  // An empty sender passes the checks; the message then has no From header.
  if (!built.sender.empty())
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, nullptr,
                               built.sender.c_str());
  // `to` cannot be null here, since at least one recipient was collected from it.
  internet_address_list_append(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO),
                               to.get());
  g_mime_message_set_subject(message.get(), ToUtf8(mail.subject).c_str(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(message.get(), now);
  g_date_time_unref(now);
  char* id = g_mime_utils_generate_message_id(MessageIdDomain(built.sender).c_str());
  g_mime_message_set_message_id(message.get(), id);
  g_free(id);
  g_mime_object_set_header(GMIME_OBJECT(message.get()), "X-Mailer", kMailAgent, nullptr);
  if (!mail.autoSubmitted.empty())
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "Auto-Submitted",
                             mail.autoSubmitted.c_str(), nullptr);

  // The message or multipart takes its own reference to a part, so the GPtr may release this one
  // at the end of the scope.
  GPtr<GMimeObject> text(NewTextPart(mail.body));
  if (mail.attachments.empty()) {
    g_mime_message_set_mime_part(message.get(), text.get());
  } else {
    GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), text.get());
    for (const MailAttachment& attachment : mail.attachments) {
      GPtr<GMimeObject> part(NewAttachmentPart(attachment));
      g_mime_multipart_add(mixed.get(), part.get());
    }
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
  }
  built.wire = WireForm(message.get());
  return built;
}

}  // namespace net
