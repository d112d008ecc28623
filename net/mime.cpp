// Received mail through GMime: subject, sender, plain-text body and every
// named part as an attachment.
#include "net/mime.h"

#include <stdexcept>

#include "net/gmime_support.h"
#include "platform/text_encoding.h"

namespace net {

using platform::NormalizeLineBreaks;
using platform::ToUtf8;
namespace {

// Header texts in raw 8 bits that are not UTF-8 come from Windows mail
// programs; read them in their code page rather than as Latin-1.
GMimeParserOptions* ParserOptions() {
  static GMimeParserOptions* options = [] {
    EnsureGMime();
    GMimeParserOptions* o = g_mime_parser_options_new();
    const char* charsets[] = {"utf-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(o, charsets);
    return o;
  }();
  return options;
}

std::string Text(const char* value) { return value ? value : ""; }

// The part's bytes as they stand in the message.
std::string EncodedContent(GMimeStream* stream) {
  std::string bytes;
  if (g_mime_stream_reset(stream) != 0) return bytes;
  const gint64 length = g_mime_stream_length(stream);
  if (length > 0) bytes.reserve(static_cast<size_t>(length));
  char buffer[16384];
  for (;;) {
    const ssize_t got = g_mime_stream_read(stream, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

// Base64 and quoted-printable are decoded in one step from the part's
// bytes: a stream through GMime's decoding filter costs several times the
// decoding itself. Other encodings (uuencode) go through the filter.
std::string DecodedContent(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return {};
  const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
  switch (encoding) {
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY:
      return EncodedContent(g_mime_data_wrapper_get_stream(content));
    case GMIME_CONTENT_ENCODING_BASE64:
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE: {
      const std::string encoded = EncodedContent(g_mime_data_wrapper_get_stream(content));
      GMimeEncoding decoder;
      g_mime_encoding_init_decode(&decoder, encoding);
      std::string decoded(g_mime_encoding_outlen(&decoder, encoded.size()), '\0');
      const size_t length =
          g_mime_encoding_flush(&decoder, encoded.data(), encoded.size(), decoded.data());
      decoded.resize(length);
      return decoded;
    }
    default: {
      GPtr<GMimeStream> out(g_mime_stream_mem_new());
      g_mime_data_wrapper_write_to_stream(content, out.get());
      return MemStreamBytes(out.get());
    }
  }
}

// Charsets whose text ToUtf8 reads right: UTF-8 as it stands, anything
// else as Windows-1252 (a superset of Latin-1 and ASCII, and what mail
// programs that mislabel 8-bit text as ASCII or Latin-1 send).
bool ReadByToUtf8(const char* charset) {
  for (const char* name :
       {"us-ascii", "ascii", "utf-8", "utf8", "iso-8859-1", "latin1", "windows-1252", "cp1252"})
    if (g_ascii_strcasecmp(charset, name) == 0) return true;
  return false;
}

// The text in UTF-8, without losing a byte to a wrong or missing label.
std::string Utf8Text(const std::string& bytes, const char* charset) {
  if (!charset || ReadByToUtf8(charset)) return ToUtf8(bytes);
  gsize written = 0;
  gchar* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", charset,
                               nullptr, &written, nullptr);
  if (!converted) return ToUtf8(bytes);  // unknown charset or bytes not in it
  std::string text(converted, written);
  g_free(converted);
  return text;
}

// The body as a list of lines, each followed by CR LF.
std::string BodyLines(GMimePart* part) {
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  std::string lines = NormalizeLineBreaks(Utf8Text(DecodedContent(part), charset), "\r\n");
  if (!lines.empty() && lines.back() != '\n') lines += "\r\n";
  return lines;
}

std::string FirstAddress(InternetAddressList* list) {
  if (!list) return {};
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address))
      return Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      std::string inGroup =
          FirstAddress(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
      if (!inGroup.empty()) return inGroup;
    }
  }
  return {};
}

bool IsAttachmentDisposition(GMimeObject* object) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
  return disposition && g_mime_content_disposition_is_attachment(disposition);
}

// A part counts as an attachment when it is named, on Content-Disposition
// or only on Content-Type, whatever its disposition says; the first unnamed
// text/plain part that is not marked as an attachment is the body.
void CollectParts(GMimeObject* object, ReceivedMail& mail, bool& haveText) {
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
      CollectParts(g_mime_multipart_get_part(multipart, i), mail, haveText);
    return;
  }
  if (GMIME_IS_MESSAGE_PART(object)) {
    // A forwarded message travels whole, as an attachment when it is named.
    const char* name = g_mime_object_get_content_disposition_parameter(object, "filename");
    if (!name) name = g_mime_object_get_content_type_parameter(object, "name");
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (name && inner) {
      GPtr<GMimeStream> out(g_mime_stream_mem_new());
      g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, out.get());
      mail.attachments.push_back({name, MemStreamBytes(out.get())});
    }
    return;
  }
  if (!GMIME_IS_PART(object)) return;
  GMimePart* part = GMIME_PART(object);
  if (const char* name = g_mime_part_get_filename(part)) {
    mail.attachments.push_back({name, DecodedContent(part)});
    return;
  }
  if (!haveText && GMIME_IS_TEXT_PART(object) && !IsAttachmentDisposition(object) &&
      g_mime_content_type_is_type(g_mime_object_get_content_type(object), "text", "plain")) {
    mail.text = BodyLines(part);
    haveText = true;
  }
}

}  // namespace

ReceivedMail ParseMail(const std::string& raw) {
  EnsureGMime();
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), ParserOptions()));
  GMimeObject* object = message ? GMIME_OBJECT(message.get()) : nullptr;
  if (!object || g_mime_header_list_get_count(g_mime_object_get_header_list(object)) == 0)
    throw std::runtime_error("not a mail message (no header found)");

  ReceivedMail mail;
  mail.subject = Text(g_mime_message_get_subject(message.get()));
  mail.from = FirstAddress(g_mime_message_get_from(message.get()));
  mail.autoSubmitted = Text(g_mime_object_get_header(object, "Auto-Submitted"));
  mail.listId = Text(g_mime_object_get_header(object, "List-Id"));
  mail.precedence = Text(g_mime_object_get_header(object, "Precedence"));
  const char* returnPath = g_mime_object_get_header(object, "Return-Path");
  mail.hasReturnPath = returnPath != nullptr;
  mail.returnPath = Text(returnPath);
  bool haveText = false;
  if (GMimeObject* body = g_mime_message_get_mime_part(message.get()))
    CollectParts(body, mail, haveText);
  return mail;
}

}  // namespace net
