#include "dispatch/send_email.h"

#include <gtest/gtest.h>

#include "dispatch/context_fixture.h"

namespace {

using dispatch_testing::ContextTest;

// A route failure holds for the rest of the tick: later mails fail at once,
// without a connection of their own; the next tick's state tries again.
TEST_F(ContextTest, ARouteFailureEndsTheTicksMailsUntilTheNextTick) {
  smtp.failOpen = true;
  dispatch::Context ctx = Context();
  EXPECT_THROW(dispatch::SendEmail(ctx, "a@x.example", "S", "B"), net::NetError);
  EXPECT_EQ(tick.mailRouteFailure, "connection refused");
  smtp.failOpen = false;
  try {
    dispatch::SendEmail(ctx, "b@x.example", "S", "B");
    ADD_FAILURE() << "a second mail of the tick went out";
  } catch (const net::NetError& e) {
    EXPECT_EQ(e.kind(), net::FailureKind::Route);
  }
  EXPECT_EQ(smtp.opens, 1);
  EXPECT_NE(Log().find("<smtp> E-mail cannot be sent: connection refused"), std::string::npos)
      << Log();

  tick = {};
  dispatch::SendEmail(ctx, "b@x.example", "S", "B");
  EXPECT_EQ(smtp.sent.size(), 1u);
}

// A recipient refused for now is no route failure: the next mail is tried.
TEST_F(ContextTest, ARecipientRefusedForNowLeavesTheRouteOpen) {
  smtp.failSendAt = 1;
  dispatch::Context ctx = Context();
  EXPECT_THROW(dispatch::SendEmail(ctx, "a@x.example", "S", "B"), net::NetError);
  EXPECT_EQ(tick.mailRouteFailure, "");
  dispatch::SendEmail(ctx, "b@x.example", "S", "B");
  EXPECT_EQ(smtp.sent.size(), 1u);
}

}  // namespace
