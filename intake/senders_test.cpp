/*
 * Checks the two sender rules with tables of inputs and expected verdicts. The list rule is tried
 * with exact addresses, whole domains, other letter case and near misses. The receipt rule starts
 * from a mail that may be answered and changes it one way per row, so a wrong verdict points at
 * that change.
 */
#include "intake/senders.h"

#include <gtest/gtest.h>

namespace {

TEST(SenderAllowed, MatchesAddressesAndDomains) {
  struct Case {
    const char* from;
    const char* allowed;
    bool ok;
  } cases[] = {
      {"lab@acme.example", "", true},  // no list: everyone
      {"lab@acme.example", " , ", true},
      {"lab@acme.example", "lab@acme.example", true},
      {"Lab@ACME.example", "lab@acme.example", true},
      {"lab@acme.example", "other@acme.example, lab@acme.example", true},
      {"lab@acme.example", "@acme.example", true},
      {"lab@acme.example", " @ACME.EXAMPLE ", true},
      {"lab@evil.example", "@acme.example", false},
      {"lab@notacme.example", "@acme.example", false},
      {"lab@acme.example.evil", "@acme.example", false},
      {"xlab@acme.example", "lab@acme.example", false},
      {"", "lab@acme.example", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(intake::SenderAllowed(c.from, c.allowed), c.ok) << c.from << " / " << c.allowed;
}

TEST(ReceiptAllowed, AnswersNoAutomaticListOrOwnMail) {
  // Has no Return-Path and no automatic or list headers, and must pass as it stands, or the
  // refusals below would prove nothing.
  auto mail = [] {
    net::ReceivedMail m;
    m.from = "lab@acme.example";
    return m;
  };
  const std::string own = "service@karrowin.example";
  EXPECT_TRUE(intake::ReceiptAllowed(mail(), own));

  struct Case {
    const char* what;
    void (*change)(net::ReceivedMail&);
    bool ok;
  } cases[] = {
      {"Auto-Submitted: no", [](net::ReceivedMail& m) { m.autoSubmitted = " No "; }, true},
      {"Auto-Submitted: no with a parameter",
       [](net::ReceivedMail& m) { m.autoSubmitted = "no; reason=x"; }, true},
      {"Auto-Submitted: auto-replied",
       [](net::ReceivedMail& m) { m.autoSubmitted = "auto-replied"; }, false},
      {"Auto-Submitted: auto-generated",
       [](net::ReceivedMail& m) { m.autoSubmitted = "Auto-Generated"; }, false},
      {"List-Id", [](net::ReceivedMail& m) { m.listId = "<lab.acme.example>"; }, false},
      {"Precedence: bulk", [](net::ReceivedMail& m) { m.precedence = "bulk"; }, false},
      {"Precedence: List", [](net::ReceivedMail& m) { m.precedence = " List"; }, false},
      {"Precedence: junk", [](net::ReceivedMail& m) { m.precedence = "junk"; }, false},
      {"Precedence: first-class", [](net::ReceivedMail& m) { m.precedence = "first-class"; }, true},
      {"Return-Path: <>",
       [](net::ReceivedMail& m) {
         m.hasReturnPath = true;
         m.returnPath = "<>";
       },
       false},
      {"Return-Path empty",
       [](net::ReceivedMail& m) {
         // The text is as empty as in the plain mail, which is answered; only the flag tells an
         // empty Return-Path header from an absent one.
         m.hasReturnPath = true;
         m.returnPath = "";
       },
       false},
      {"Return-Path set",
       [](net::ReceivedMail& m) {
         m.hasReturnPath = true;
         m.returnPath = "<lab@acme.example>";
       },
       true},
      {"our own address", [](net::ReceivedMail& m) { m.from = "Service@Karrowin.example"; }, false},
  };
  for (const auto& c : cases) {
    // A fresh mail for each row keeps one row's change out of the next.
    net::ReceivedMail m = mail();
    c.change(m);
    EXPECT_EQ(intake::ReceiptAllowed(m, own), c.ok) << c.what;
  }
  // No own address configured: nothing to compare with.
  EXPECT_TRUE(intake::ReceiptAllowed(mail(), ""));
}

}  // namespace
