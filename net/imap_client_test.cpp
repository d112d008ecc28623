/*
 * Checks the text side of the IMAP client without a connection: the names, UID sets and URLs it
 * writes, and the capability, listing and status lines it reads. The table tests print the input
 * of a case that fails. The line test instead feeds a single Status in sequence, so its checks
 * depend on the lines fed before them.
 */
#include "net/imap_client.h"

#include <gtest/gtest.h>

namespace {

using net::ImapMessage;

// Modified UTF-7 uses "&" to open an encoded run, so a literal one becomes "&-". A character
// beyond 16 bits is encoded as its surrogate pair: U+1F4CE is D83D DCCE, which gives "&2D3czg-".
// Names that cannot be sent give an empty string, not a shortened name.
TEST(ImapMailboxName, QuotesAndEncodesWhatImapCannotCarryAsItIs) {
  const std::pair<const char*, const char*> cases[] = {
      {"Processed", "\"Processed\""},
      {"INBOX.Lab reports", "\"INBOX.Lab reports\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"R&D", "\"R&-D\""},
      // RFC 3501's example, and characters beyond the 16-bit plane.
      {"~peter/mail/\xe5\x8f\xb0\xe5\x8c\x97/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
       "\"~peter/mail/&U,BTFw-/&ZeVnLIqe-\""},
      {"Gepr\xc3\xbc"
       "ft",
       "\"Gepr&APw-ft\""},
      {"\xf0\x9f\x93\x8e", "\"&2D3czg-\""},
      {"", ""},
      {"two\r\nlines", ""},
      {"bad \xc3", ""},          // cut off inside a character
      {"bad \xed\xa0\x80", ""},  // a surrogate written as UTF-8
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(net::ImapMailboxName(name), quoted) << name;
}

TEST(ImapOffers, ReadsMoveUidplusAndIdleFromTheCapabilityLines) {
  // The flags stand in the order MOVE, UIDPLUS, IDLE. Only whole words count, so UIDPLUSX and
  // XMOVE offer nothing, and neither do the same words on an OK line.
  const std::pair<const char*, net::ImapOffers> cases[] = {
      {"* CAPABILITY IMAP4rev1 IDLE UIDPLUS MOVE LITERAL+\r\n", {true, true, true}},
      {"* capability imap4rev1 move\r\n", {true, false, false}},
      {"* CAPABILITY IMAP4rev1 UIDPLUSX XMOVE IDLE\r\n", {false, false, true}},
      {"* OK MOVE UIDPLUS\r\n", {false, false, false}},
      {"", {false, false, false}},
  };
  for (const auto& [answer, offers] : cases)
    EXPECT_EQ(net::OffersFromCapabilities(answer), offers) << answer;
}

TEST(ImapListing, TakesUidSizeAndDeletedFlagOfEachMessage) {
  // A size may pass 32 bits (4294967296 is 2^32), but the same number as a UID is out of range and
  // drops the line, as UID 0 does. A missing size reads as -1, and a UID told twice gives one
  // message.
  const std::pair<const char*, std::vector<ImapMessage>> cases[] = {
      {"* 1 FETCH (UID 7 RFC822.SIZE 120 FLAGS (\\Seen))\r\n"
       "* 2 FETCH (FLAGS (\\Seen \\Deleted) UID 9 RFC822.SIZE 4294967296)\r\n",
       {{7, 120, false}, {9, 4294967296LL, true}}},
      // Out of order, repeated, without a size or a UID.
      {"* 3 FETCH (UID 12 FLAGS ())\r\n* 1 FETCH (UID 3 RFC822.SIZE 5 FLAGS (\\Deleted))\r\n"
       "* 3 FETCH (UID 12 FLAGS (\\Seen))\r\n* 4 FETCH (RFC822.SIZE 9)\r\n",
       {{3, 5, true}, {12, -1, false}}},
      {"* 1 fetch (uid 4 rfc822.size 10 flags (\\deleted))\n", {{4, 10, true}}},
      // Not a message: other lines, a UID out of range, a flag only like \Deleted.
      {"* 2 EXISTS\r\n* 1 FETCH (UID 0)\r\n* 1 FETCH (UID 4294967296)\r\n"
       "* 5 FETCH (UID 5 FLAGS (\\DeletedX))\r\n",
       {{5, -1, false}}},
      {"", {}},
  };
  for (const auto& [answer, messages] : cases)
    EXPECT_EQ(net::MessagesFromListing(answer), messages) << answer;
}

// The server may send the name bare or quoted, while the name asked for is in quoted form, so both
// must compare equal. A folder listed with \NonExistent counts as absent.
TEST(ImapList, TellsWhetherTheFolderIsListed) {
  const struct {
    const char* answer;
    const char* quoted;
    bool listed;
  } cases[] = {
      {"* LIST (\\HasNoChildren) \".\" Processed\r\n", "\"Processed\"", true},
      {"* LIST (\\HasNoChildren) \"/\" \"Lab reports\"\r\n", "\"Lab reports\"", true},
      {"* LIST (\\HasNoChildren) \".\" INBOX.Processed\r\n", "\"INBOX.Processed\"", true},
      {"* LIST (\\HasNoChildren) \".\" Processed2\r\n", "\"Processed\"", false},
      {"* LIST (\\NonExistent) \".\" Processed\r\n", "\"Processed\"", false},
      {"", "\"Processed\"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(net::ListedFolder(c.answer, c.quoted), c.listed) << c.answer;
}

TEST(ImapUidSets, RunsBecomeRangesAndLongSetsAreSplit) {
  using Uids = std::vector<std::uint32_t>;
  using Sets = std::vector<std::string>;
  EXPECT_EQ(net::UidSets(Uids{1, 2, 3, 5, 7, 8}), (Sets{"1:3,5,7:8"}));
  EXPECT_EQ(net::UidSets(Uids{4}), (Sets{"4"}));
  EXPECT_EQ(net::UidSets(Uids{}), Sets{});
  // "1,3" has three characters and ",5" would make it five, past the limit of 4, so 5 starts a new
  // set.
  EXPECT_EQ(net::UidSets(Uids{1, 3, 5, 7, 9}, 4), (Sets{"1,3", "5,7", "9"}));
  // A single UID is not split: six digits stay whole even with a limit of 3.
  EXPECT_EQ(net::UidSets(Uids{123456, 123458}, 3), (Sets{"123456", "123458"}));
}

TEST(ImapLines, TheSessionNotesUidValidityExistsAndTheTaggedAnswer) {
  net::CurlImapClient::Status status;
  for (const char* line : {"* OK [CAPABILITY IMAP4rev1] Dovecot ready.\r\n", "* 3 EXISTS\r\n",
                           "* OK [UIDVALIDITY 1799057941] UIDs valid\r\n", "+ go ahead\r\n",
                           "A005 OK [READ-WRITE] Select completed.\r\n"})
    net::NoteImapLine(status, line);
  EXPECT_EQ(status.greeting, "* OK [CAPABILITY IMAP4rev1] Dovecot ready.");
  EXPECT_EQ(status.exists, 3);
  // An EXPUNGE takes one off the count, 3 to 2, whatever message number it names.
  net::NoteImapLine(status, "* 2 EXPUNGE\r\n");
  EXPECT_EQ(status.exists, 2);
  net::NoteImapLine(status, "* 3 EXISTS\r\n");
  EXPECT_EQ(status.uidValidity, 1799057941u);
  EXPECT_EQ(status.tagged, "A005 OK [READ-WRITE] Select completed.");
  EXPECT_EQ(status.refusal, "");
  // The refusal has to outlive the OK that answers the logout after it, or the reason for the
  // failure would be lost.
  net::NoteImapLine(status, "A006 NO [NONEXISTENT] Mailbox doesn't exist: Nowhere\r\n");
  net::NoteImapLine(status, "A007 OK Logout completed.\r\n");
  EXPECT_EQ(status.refusal, "A006 NO [NONEXISTENT] Mailbox doesn't exist: Nowhere");
  net::NoteImapLine(status, "A008 bad Error in IMAP command\r\n");
  EXPECT_EQ(status.refusal, "A008 bad Error in IMAP command");
  // 99999999999 does not fit in 32 bits. The value noted earlier is replaced by 0, not kept, so an
  // old UIDVALIDITY does not pass for the new one.
  net::NoteImapLine(status, "* OK [UIDVALIDITY 99999999999] too large\r\n");
  EXPECT_EQ(status.uidValidity, 0u);
}

TEST(ImapUrl, NamesTheFolderAndItsUidValidity) {
  net::ServerSettings s;
  s.host = "mail.example.com";
  s.port = 143;
  EXPECT_EQ(net::ImapUrl(s), "imap://mail.example.com:143/");
  EXPECT_EQ(net::ImapUrl(s, "Lab reports", 42),
            "imap://mail.example.com:143/Lab%20reports;UIDVALIDITY=42");
  s.port = 993;
  // The slash and the "&" of the modified UTF-7 form are percent-encoded, which keeps the whole
  // folder name one part of the URL's path. Port 993 alone turns the scheme to imaps.
  EXPECT_EQ(net::ImapUrl(s,
                         "INBOX/Gepr\xc3\xbc"
                         "ft"),
            "imaps://mail.example.com:993/INBOX%2FGepr%26APw-ft");
}

}  // namespace
