// The answer to a sender ([LabMail] ReplyOnProblem): a mail that no handler
// recognised, or whose report lacks a labelled value its handler needs, is
// answered in plain words with what was received and what was missing.
// Anyone can write any From, so the rules for automatic mail hold (RFC
// 3834): answers go only when [LabMail] AllowedSenders is set, only to an
// allowed sender, to the envelope sender, marked Auto-Submitted, never to
// automatic, list or bulk mail nor to a null sender; at most one a day to a
// sender about one problem, counted in the journal across restarts. The
// answer is kept in the journal before the mail leaves its server, and goes
// out through the e-mail route: a route that is down delays it, a refusal
// for now is tried again for a day, a refusal for good drops it with one
// log entry.
#pragma once

#include <optional>
#include <string>

#include "dispatch/context.h"
#include "intake/context.h"
#include "net/mime.h"
#include "stores/intake_journal.h"

namespace intake {

struct SenderAnswer {
  std::string to;       // the envelope sender
  std::string problem;  // in a few words; one answer a day per sender and problem
  std::string subject, body;
};

// The answer `mail` asks for, from what its handling found (`record`, with
// its outcome, kinds and missing values); none when answers are off, the
// mail needs none, or the rules above forbid it.
std::optional<SenderAnswer> AnswerFor(const Context& ctx, const net::ReceivedMail& mail,
                                      const stores::JournalRecord& record);

// The journal record of an answer waiting for the e-mail route, about the
// mail whose record is `told` (its id and digest name the answer).
stores::JournalRecord WaitingAnswer(const stores::JournalRecord& told, const SenderAnswer& answer);

// Sends the answers the journal holds waiting, each recorded as answered or
// dropped; [LabMail] ProblemCopyTo gets a copy of each answer sent.
Outcome SendWaitingAnswers(const Context& ctx, const dispatch::Context& mail);

}  // namespace intake
