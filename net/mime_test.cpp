/*
 * Runs ParseMail over stored mails and over raw text assembled in the tests, and compares the
 * decoded subject, addresses, body, attachments and bulk headers. Body text is expected as UTF-8
 * lines ending in CR LF, attachments as their exact bytes. The table tests wrap each case in the
 * same headers, so only the charset or the transfer encoding differs from one case to the next.
 */
#include "net/mime.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/test_support.h"

namespace {

// The path starts at KARROWIN_SOURCE_DIR, so a new mail for these tests belongs in net/testdata
// below it.
std::string Fixture(const std::string& name) {
  return testing_support::ReadAll(std::string(KARROWIN_SOURCE_DIR) + "/net/testdata/" + name);
}

// Drops the order of the attachments, and of two with the same name only the last remains, so a
// mail checked this way needs distinct names.
std::map<std::string, std::string> ByName(const net::ReceivedMail& mail) {
  std::map<std::string, std::string> files;
  for (const net::MailAttachment& a : mail.attachments) files[a.fileName] = a.bytes;
  return files;
}

TEST(ParseMail, LabReportWithXmlAndPdfAttachments) {
  net::ReceivedMail mail = net::ParseMail(Fixture("lab_report.eml"));
  EXPECT_EQ(mail.subject, "Lab analysis attached for Project P1");
  EXPECT_EQ(mail.from, "results@lab.example");
  // Quoted-printable decoded, soft break joined, every line ended by CR LF.
  EXPECT_EQ(
      mail.text,
      "Project ID: P1\r\nSample Number: 3\r\nLab Reference: L-77 résumé with a soft break\r\n");
  // An assertion that ends the test, because the lines below index the vector.
  ASSERT_EQ(mail.attachments.size(), 2u);
  EXPECT_EQ(mail.attachments[0].fileName, "Sample_P1_3.xml");
  EXPECT_EQ(mail.attachments[0].bytes, Fixture("sample.xml.bin"));
  EXPECT_EQ(mail.attachments[1].fileName, "COA P1-3.pdf");
  EXPECT_EQ(mail.attachments[1].bytes, Fixture("certificate.pdf.bin"));
  EXPECT_TRUE(mail.hasReturnPath);
  // The return path keeps its angle brackets, whereas `from` is the bare address.
  EXPECT_EQ(mail.returnPath, "<results@lab.example>");
}

TEST(ParseMail, AttachmentNamesInEveryEncodingAndPlace) {
  net::ReceivedMail mail = net::ParseMail(Fixture("encoded_names.eml"));
  EXPECT_EQ(mail.subject, "Station attached for Project Über");
  EXPECT_EQ(mail.text, "Station: S1\r\n");
  std::map<std::string, std::string> files = ByName(mail);
  // The maps are compared whole, so a missing, extra or misnamed attachment fails. The name with
  // ../ comes back unchanged: code that turns a name into a path has to deal with that itself.
  std::map<std::string, std::string> expected = {
      {"Station_Über_1.xml", "<a/>"},  // RFC 2231
      {"Station_Über_2.xml", "<b/>"},  // RFC 2231 continuations
      {"Station_Über_3.xml", "<c/>"},  // RFC 2047 inside the quotes
      {"Project_P9.xml", "<d/>"},      // named only on Content-Type
      {"inline.pdf", "%PDF"},          // inline, but named
      {"../../x.xml", "<evil/>"},      // as the sender wrote it
  };
  EXPECT_EQ(files, expected);
}

TEST(ParseMail, NestedMultipartsGiveTheirPlainTextAndNamedParts) {
  net::ReceivedMail mail = net::ParseMail(Fixture("nested.eml"));
  EXPECT_EQ(mail.from, "crew@karrowin.example");
  // An exact comparison, so text from the forwarded message must not leak into the body; it is
  // looked for in the attachment below.
  EXPECT_EQ(mail.text, "Project ID: P2\r\nBorehole: BH-1\r\n");
  std::map<std::string, std::string> files = ByName(mail);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files["notes.txt"], "field notes");
  EXPECT_EQ(files["Project_P2_Borehole_BH-1.xml"], "<Borehole/>");
  EXPECT_NE(files["forwarded.eml"].find("inner body"), std::string::npos);
}

TEST(ParseMail, MessageWithoutPlainTextHasEmptyText) {
  net::ReceivedMail mail = net::ParseMail(Fixture("no_text.eml"));
  EXPECT_EQ(mail.subject, "Lab sample received");
  // A mail without plain text is no error: the body is empty and the attachments still arrive.
  EXPECT_EQ(mail.text, "");
  ASSERT_EQ(mail.attachments.size(), 1u);
  EXPECT_EQ(mail.attachments[0].fileName, "P3.pdf");
  EXPECT_EQ(mail.attachments[0].bytes, "%PDF-P3");
}

TEST(ParseMail, Base64BodyInItsCharsetBecomesUtf8Lines) {
  net::ReceivedMail mail = net::ParseMail(Fixture("base64_body.eml"));
  EXPECT_EQ(mail.from, "joerg@karrowin.example");
  // The transfer encoding has to be undone before the charset is converted, and only then can the
  // text be split into lines.
  EXPECT_EQ(mail.text, "Project ID: P4\r\nSample: café – 5\r\nLast line\r\n");
  EXPECT_TRUE(mail.attachments.empty());
  // Tells a missing header from one that is present but names nobody, as in the bulk mail below.
  EXPECT_FALSE(mail.hasReturnPath);
}

TEST(ParseMail, PlainMessageWithBulkHeadersAndLoneCarriageReturns) {
  net::ReceivedMail mail = net::ParseMail(Fixture("plain_bulk.eml"));
  EXPECT_EQ(mail.text, "line one\r\nline two\r\n\r\nlast\r\n");
  EXPECT_EQ(mail.autoSubmitted, "auto-replied");
  EXPECT_EQ(mail.precedence, "bulk");
  EXPECT_EQ(mail.listId, "<alerts.lab.example>");
  // The null return path "<>" still counts as present.
  EXPECT_TRUE(mail.hasReturnPath);
  EXPECT_EQ(mail.returnPath, "<>");
}

// In Windows-1252 the byte 80 is the euro sign and FC is ü; neither is valid UTF-8 where it stands
// here.
TEST(ParseMail, RawEightBitHeadersThatAreNotUtf8AreReadAsWindows1252) {
  net::ReceivedMail mail = net::ParseMail(
      "From: a@b.example\r\nSubject: Probe \x80 M\xfc"
      "ller\r\n\r\nx\r\n");
  EXPECT_EQ(mail.subject, "Probe € Müller");
}

// A body is never cut short by its label: bytes that do not fit the named
// charset are read as Windows-1252.
TEST(ParseMail, BodyCharsetsAndMislabelledBytes) {
  // E9 opens a three-byte sequence in UTF-8, and a line end follows it, so the label cannot hold
  // and the fallback applies. B3 is ł in ISO 8859-2 but ³ in Windows-1252, so that case fails if a
  // good label is ignored. A hex escape takes in every hex digit after it, which is why literals
  // are split before "e" and "d".
  struct Case {
    const char* charset;
    std::string body;
    std::string text;
  } cases[] = {
      {"utf-8", "caf\xc3\xa9", "café"},
      {"us-ascii", "caf\xe9 \x80", "café €"},  // 8-bit text labelled ASCII
      {"utf-8", "caf\xe9", "café"},            // Windows-1252 labelled UTF-8
      {"iso-8859-1",
       "Gr\xf6\xdf"
       "e",
       "Größe"},
      {"iso-8859-2",
       "\xb3\xf3"
       "d\xbc",
       "łódź"},  // converted from its charset
      {"x-no-such-charset", "caf\xe9", "café"},
  };
  for (const Case& c : cases) {
    // 8bit passes the body bytes through as they are, leaving the charset as the only thing that
    // changes them.
    std::string raw = std::string("From: a@b.example\r\nSubject: s\r\nMIME-Version: 1.0\r\n") +
                      "Content-Type: text/plain; charset=" + c.charset +
                      "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + c.body + "\r\n";
    EXPECT_EQ(net::ParseMail(raw).text, c.text + "\r\n") << c.charset;
  }
  // Without a Content-Type header the same fallback applies.
  EXPECT_EQ(net::ParseMail("From: a@b.example\r\n\r\nno charset \xe9\r\n").text,
            "no charset é\r\n");
}

// An attachment comes out as its bytes, whatever transfer encoding carried
// it; an unknown encoding leaves the bytes as they came. The line break
// before a boundary belongs to the boundary.
TEST(ParseMail, AttachmentsInEveryTransferEncoding) {
  // The length given with the second case keeps its leading zero byte. In the broken base64 case
  // QU and JD join across the line break to QUJD, which is ABC.
  struct Case {
    const char* encoding;
    std::string body;
    std::string bytes;
  } cases[] = {
      {"base64", "PFNhbXBsZSBOdW1iZXI9\r\nIlMxIi8+\r\n", "<Sample Number=\"S1\"/>"},
      {"base64", "AAEC/w==\r\n", std::string("\x00\x01\x02\xff", 4)},
      {"base64", "QU\r\nJD\r\n", "ABC"},           // broken mid-quantum
      {"base64", "QUJD!?\r\nREVG\r\n", "ABCDEF"},  // stray characters skipped
      {"BASE64", "QUJD\r\n", "ABC"},
      {"quoted-printable", "a=3Db=\r\nc =C3=A9\r\nend\r\n", "a=bc \xc3\xa9\r\nend"},
      {"7bit", "<a/>\r\n", "<a/>"},
      {"8bit", "caf\xe9\r\n", "caf\xe9"},
      {"binary", "\x01\x02\r\n", "\x01\x02"},
      {"x-uuencode", "begin 644 a.bin\r\n#86)C\r\n`\r\nend\r\n", "abc"},
      {"x-no-such-encoding", "QUJD\r\n", "QUJD"},
  };
  for (const Case& c : cases) {
    // The body runs straight into the closing boundary, so each one must end in CR LF for the
    // boundary to start a line.
    const std::string raw =
        std::string("From: a@b.example\r\nSubject: s\r\nMIME-Version: 1.0\r\n") +
        "Content-Type: multipart/mixed; boundary=XX\r\n\r\n--XX\r\n" +
        "Content-Type: text/plain\r\n\r\nbody\r\n--XX\r\n" +
        "Content-Type: application/octet-stream; name=a.bin\r\n" +
        "Content-Transfer-Encoding: " + c.encoding + "\r\n\r\n" + c.body + "--XX--\r\n";
    const net::ReceivedMail mail = net::ParseMail(raw);
    ASSERT_EQ(mail.attachments.size(), 1u) << c.encoding;
    EXPECT_EQ(mail.attachments[0].bytes, c.bytes) << c.encoding << ": " << c.body;
    // The encoding of the attachment must not disturb the text part before it.
    EXPECT_EQ(mail.text, "body\r\n") << c.encoding;
  }
}

TEST(ParseMail, BytesThatAreNoMessageThrow) {
  // The explicit length of 10 keeps the leading zero byte; without it the string would be empty
  // and repeat the first case. The last case has a blank line first, so a body alone is not
  // enough.
  for (const std::string& raw :
       {std::string(), std::string("\x00\x01\x02 binary", 10),
        std::string("no header line here\r\n"), std::string("\r\n\r\nbody without headers")})
    EXPECT_THROW(net::ParseMail(raw), std::runtime_error) << raw;
}

}  // namespace
