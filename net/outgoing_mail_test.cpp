/*
 * Builds mails and examines the result in two ways: as raw wire text, for line ends and header
 * lines, and parsed back with ParseMail, for what a receiver would read. Cases start from the same
 * small valid mail and change the fields they are about, so a failure points to those fields. Bad
 * input is covered twice, as mail that is refused with a certain failure kind and as mail that is
 * built without the unwanted header or command.
 */
#include "net/outgoing_mail.h"

#include <gtest/gtest.h>

#include "net/mime.h"
#include "tests/test_support.h"

namespace {

net::OutgoingMail Mail() {
  net::OutgoingMail mail;
  mail.from = "datamanager@karrowin.example";
  mail.to = "field@karrowin.example";
  mail.subject = "Sample Required";
  mail.body = "body";
  return mail;
}

// Each header line of the wire form, unfolded.
std::vector<std::string> HeaderLines(const std::string& wire) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = wire.find("\r\n", start);
    // An empty line ends the headers, so the body is not looked at. Lines kept are therefore not
    // empty, and line[0] below is valid.
    if (end == std::string::npos || end == start) break;
    std::string line = wire.substr(start, end - start);
    if ((line[0] == ' ' || line[0] == '\t') && !lines.empty())
      lines.back() += line;
    else
      lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

bool OnlyCrLfLineBreaks(const std::string& wire) {
  for (size_t i = 0; i < wire.size(); ++i) {
    // A CR needs an LF after it and an LF a CR before it; a lone one at either end of the text
    // fails too.
    if (wire[i] == '\r' && (i + 1 == wire.size() || wire[i + 1] != '\n')) return false;
    if (wire[i] == '\n' && (i == 0 || wire[i - 1] != '\r')) return false;
  }
  return true;
}

TEST(BuildMail, EveryLineBreakOfTheBodyIsCrLfOnTheWire) {
  struct Case {
    const char* why;
    std::string body;
  } cases[] = {
      {"carriage returns (dispatch texts)", "\r\r Project ID: P1\r Task: T\r Status: S\r msg"},
      {"line feeds (field confirmations)", "\n\n Project ID: P1\n Task: T\n Status: S\n msg"},
      {"CR LF", "\r\n\r\n Project ID: P1\r\n Task: T\r\n Status: S\r\n msg"},
  };
  for (const Case& c : cases) {
    net::OutgoingMail mail = Mail();
    mail.body = c.body;
    std::string wire = net::BuildMail(mail).wire;
    EXPECT_TRUE(OnlyCrLfLineBreaks(wire)) << c.why;
    // All three forms must give the same text. The two leading breaks survive as two, so "\r\r" is
    // not taken for one break, and the text read back ends with a CR LF the body did not have.
    EXPECT_EQ(net::ParseMail(wire).text,
              "\r\n\r\n Project ID: P1\r\n Task: T\r\n Status: S\r\n msg\r\n")
        << c.why;
  }
}

TEST(BuildMail, TextIsUtf8AndWindows1252IsConverted) {
  net::OutgoingMail mail = Mail();
  mail.subject = "Probe M\xfcller \x80";  // Windows-1252
  // The literal is split before the "e" because that is a hex digit: in one piece, the escape \xdf
  // would take it in as well.
  mail.body =
      "Station: Gr\xf6\xdf"
      "e\rLong " +
      std::string(300, 'x');
  std::string wire = net::BuildMail(mail).wire;
  EXPECT_NE(wire.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
  EXPECT_NE(wire.find("Subject: Probe =?UTF-8?"), std::string::npos) << "RFC 2047 encoded";
  for (const std::string& line : HeaderLines(wire)) EXPECT_LT(line.size(), 1000u);
  net::ReceivedMail back = net::ParseMail(wire);
  EXPECT_EQ(back.subject, "Probe Müller €");
  // The run of 300 characters comes back in one piece: breaks that quoted-printable adds on the
  // wire are not part of the text.
  EXPECT_EQ(back.text, "Station: Größe\r\nLong " + std::string(300, 'x') + "\r\n");
}

TEST(BuildMail, LineBreaksInTheSubjectAddNoHeader) {
  net::OutgoingMail mail = Mail();
  mail.subject = "Hello\r\nBcc: victim@example.test\r\nX-Injected: yes\nReply-To: x@example.test";
  std::string wire = net::BuildMail(mail).wire;
  for (const std::string& line : HeaderLines(wire)) {
    // rfind with position 0 can match just at the start of the line, so the same words inside the
    // folded subject do not count.
    EXPECT_NE(line.rfind("Bcc:", 0), 0u) << line;
    EXPECT_NE(line.rfind("X-Injected:", 0), 0u) << line;
    EXPECT_NE(line.rfind("Reply-To:", 0), 0u) << line;
  }
  EXPECT_NE(net::ParseMail(wire).subject.find("X-Injected"), std::string::npos)
      << "the text travels inside the subject";
}

TEST(BuildMail, HeadersNameTheProductAndIdentifyTheMessage) {
  net::BuiltMail built = net::BuildMail(Mail());
  std::vector<std::string> lines = HeaderLines(built.wire);
  auto has = [&](const std::string& prefix) {
    for (const std::string& line : lines)
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("X-Mailer: Karrowin 4 Data Manager"));
  EXPECT_TRUE(has("Message-Id: <"));
  EXPECT_TRUE(has("Date: "));
  EXPECT_TRUE(has("From: datamanager@karrowin.example"));
  EXPECT_TRUE(has("To: field@karrowin.example"));
  EXPECT_EQ(built.sender, "datamanager@karrowin.example");
  EXPECT_NE(built.wire, net::BuildMail(Mail()).wire) << "each message its own Message-Id";
}

TEST(BuildMail, RecipientListsAndSenders) {
  net::OutgoingMail mail = Mail();
  // Semicolon and comma both separate here, but the comma inside the quoted name does not. The
  // name itself is left out of the envelope.
  mail.to = "a@x.example; \"Crew, Field\" <b@y.example>,c@z.example";
  EXPECT_EQ(net::BuildMail(mail).recipients,
            (std::vector<std::string>{"a@x.example", "b@y.example", "c@z.example"}));

  mail.from = "labuser";  // a user name that is no address is still the sender
  EXPECT_EQ(net::BuildMail(mail).sender, "labuser");
  mail.from = "";
  // The recipients are still the valid ones from above, so an empty sender alone does not make the
  // build fail.
  net::BuiltMail noSender = net::BuildMail(mail);
  EXPECT_EQ(noSender.sender, "");
  EXPECT_EQ(noSender.wire.find("From:"), std::string::npos);
}

// A recipient that cannot be addressed is refused for good; a sender that
// cannot be is the settings' fault, so the whole route fails.
TEST(BuildMail, UnusableAddressesFailByWhoseTheyAre) {
  // The first two rows have a good sender and no recipient, the second being separators alone; the
  // last two have a good recipient and a control character in the sender.
  struct Case {
    std::string from, to;
    net::FailureKind kind;
  } cases[] = {
      {"datamanager@karrowin.example", "", net::FailureKind::Permanent},
      {"datamanager@karrowin.example", " ; , ", net::FailureKind::Permanent},
      {"user\rname", "field@karrowin.example", net::FailureKind::Route},
      {"\x01control", "field@karrowin.example", net::FailureKind::Route},
  };
  for (const Case& c : cases) {
    net::OutgoingMail mail = Mail();
    mail.from = c.from;
    mail.to = c.to;
    try {
      net::BuildMail(mail);
      ADD_FAILURE() << "built mail from [" << c.from << "] to [" << c.to << "]";
    } catch (const net::NetError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
  }
}

// Addresses go into SMTP commands: what follows a line break there must not
// become a command of its own.
TEST(BuildMail, LineBreaksInAddressesAddNoEnvelopeCommand) {
  net::OutgoingMail mail = Mail();
  mail.from = "x@y.example>\r\nRCPT TO:<victim@example.test";
  mail.to = "a@b.example\r\nDATA";
  // No exception is expected here: the build goes through, and the addresses taken from these
  // texts must be free of line breaks and angle brackets.
  net::BuiltMail built = net::BuildMail(mail);
  std::vector<std::string> envelope = built.recipients;
  envelope.push_back(built.sender);
  for (const std::string& address : envelope)
    EXPECT_EQ(address.find_first_of("\r\n<>"), std::string::npos) << address;
}

TEST(BuildMail, AttachmentIsANamedPartWithTheFileBytes) {
  // The length is given because the zero byte would otherwise end the string there. Together with
  // \xff, which is not valid UTF-8, it shows that attachment bytes are not treated as text.
  std::string bytes("<Schedule>\r\n\x00\xff</Schedule>", 24);
  net::OutgoingMail mail = Mail();
  mail.body = "/srv/karrowin/Service/Schedules/Schedule42 Größe.xml";
  mail.attachments = {{"Schedule42 Größe.xml", bytes}};
  std::string wire = net::BuildMail(mail).wire;
  EXPECT_TRUE(OnlyCrLfLineBreaks(wire));
  net::ReceivedMail back = net::ParseMail(wire);
  ASSERT_EQ(back.attachments.size(), 1u);
  // The name has letters outside ASCII, so it has to be encoded in the part's header and decoded
  // again to match.
  EXPECT_EQ(back.attachments[0].fileName, "Schedule42 Größe.xml");
  EXPECT_EQ(back.attachments[0].bytes, bytes);
  EXPECT_EQ(back.text, mail.body + "\r\n");
}

}  // namespace

namespace {

// An answer to a sender says it is one (RFC 3834), so that the sender's
// robots do not answer it; other mail does not.
TEST(BuildMail, AnAutomaticAnswerCarriesAutoSubmitted) {
  net::OutgoingMail mail = Mail();
  // Collects the matching lines instead of answering yes or no, so the comparison below also fails
  // when the header is there twice.
  auto autoLines = [](const std::string& wire) {
    std::vector<std::string> found;
    for (const std::string& line : HeaderLines(wire))
      if (line.rfind("Auto-Submitted:", 0) == 0) found.push_back(line);
    return found;
  };
  // The field is empty in the mail from Mail(), and then the header is left out, not written
  // without a value.
  EXPECT_TRUE(autoLines(net::BuildMail(mail).wire).empty());
  mail.autoSubmitted = "auto-replied";
  const std::string wire = net::BuildMail(mail).wire;
  EXPECT_EQ(autoLines(wire), std::vector<std::string>{"Auto-Submitted: auto-replied"});
  EXPECT_EQ(net::ParseMail(wire).autoSubmitted, "auto-replied");
}

}  // namespace
