/*
 * Feeds hand-built messages to CountMimeShape and compares the part count and nesting depth with
 * values worked out by hand, then drives the count past both limits. Multipart, Leaf and Message
 * compose raw text from the inside out, so a nested message is a nested call. One large message
 * also goes through ParseMail, which holds the line count and the real parser to the same number.
 */
#include "net/mime_shape.h"

#include <gtest/gtest.h>

#include <string>

#include "net/mime.h"

namespace {

using net::CountMimeShape;

// The result starts with its own Content-Type header, so it can follow the open headers of Message
// or stand as a part of another Multipart. The preamble and epilogue lie outside the parts and
// must not be counted.
std::string Multipart(const std::string& boundary, const std::vector<std::string>& parts) {
  std::string body =
      "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\npreamble\r\n";
  for (const std::string& part : parts) body += "--" + boundary + "\r\n" + part + "\r\n";
  return body + "--" + boundary + "--\r\nepilogue\r\n";
}

// The body holds a line that starts with two dashes but names no open boundary, so each leaf also
// checks that dashes alone do not start a part.
std::string Leaf(const std::string& name) {
  return "Content-Type: text/xml; name=\"" + name + "\"\r\n\r\n<a/>\r\n--not-a-boundary\r\n";
}

// Leaves the header block open: `body` has to bring the remaining headers or the blank line that
// ends them.
std::string Message(const std::string& body) {
  return "From: lab@acme.example\r\nSubject: s\r\n" + body;
}

// Parts and nesting as the MIME parser finds them, counted from the bytes.
TEST(CountMimeShape, CountsPartsAndNesting) {
  // The message itself is one part but no level, so two leaves in one multipart give 3 and 1. A
  // message inside a part adds one to both: outer message, part, inner message and leaf make 4
  // parts, and multipart, message and multipart make 3 levels.
  const struct {
    const char* name;
    std::string raw;
    int parts, depth;
  } cases[] = {
      {"a plain message", Message("\r\ntext\r\n"), 1, 0},
      {"two leaves", Message(Multipart("b1", {Leaf("a.xml"), Leaf("b.xml")})), 3, 1},
      {"a multipart inside a multipart",
       Message(Multipart("out", {Leaf("a.xml"), Multipart("in", {Leaf("b.xml"), Leaf("c.xml")})})),
       5, 2},
      {"an inner multipart never closed ends at the outer boundary",
       Message("Content-Type: multipart/mixed; boundary=out\r\n\r\n--out\r\n"
               "Content-Type: multipart/mixed; boundary=in\r\n\r\n--in\r\n\r\nx\r\n"
               "--out\r\n\r\ny\r\n--in\r\n\r\nnot a part: in is closed\r\n--out--\r\n"),
       4, 2},
      {"a message inside a part",
       Message(Multipart("b", {"Content-Type: message/rfc822\r\n\r\n" +
                               Message(Multipart("c", {Leaf("a.xml")}))})),
       4, 3},
      {"a folded Content-Type",
       Message("Content-Type: multipart/mixed;\r\n\tboundary=\"f\"\r\n\r\n--f\r\n\r\na\r\n--f\r\n"
               "\r\nb\r\n--f--\r\n"),
       3, 1},
      {"LF line ends", Message("Content-Type: multipart/mixed; boundary=z\n\n--z\n\na\n--z--\n"), 2,
       1},
      {"a boundary with more after it than blanks is no boundary",
       Message("Content-Type: multipart/mixed; boundary=z\r\n\r\n--z \t\r\n\r\na\r\n--z---z\r\n"
               "--z junk\r\n--z\r\n\r\nb\r\n--z-- \r\n--z\r\n"),
       3, 1},
      {"a multipart without a boundary is a leaf",
       Message("Content-Type: multipart/mixed\r\n\r\n--z\r\n\r\na\r\n"), 1, 0},
      // What the parser does with odd headers, found by fuzzing the count
      // against it.
      {"the last Content-Type counts",
       "Content-Type: multipart/mixed; boundary=z\r\nContent-Type: text/plain\r\n\r\n--z\r\n\r\n"
       "a\r\n--z--\r\n",
       1, 0},
      {"blanks before the colon",
       "Content-Type : multipart/mixed; boundary=z\r\n\r\n--z\r\n\r\n"
       "a\r\n--z--\r\n",
       2, 1},
      {"carriage returns inside a header",
       "Content-Type: multipart/mixed; bo\r\r\rundary=z\r\n\r\n--z\r\n\r\na\r\n--z--\r\n", 2, 1},
      {"a line of a carriage return is no blank line",
       "Content-Type: text/plain\r\n\r\r\nContent-Type: multipart/mixed; boundary=z\r\n\r\n"
       "--z\r\n\r\na\r\n--z--\r\n",
       2, 1},
      {"a boundary line ends the headers, for a multipart of the same boundary too",
       "Content-Type: multipart/mixed; boundary=out\r\n\r\n--out\r\n"
       "Content-Type: multipart/mixed; boundary=out\r\n--out\r\n\r\na\r\n--out--\r\n",
       3, 2},
      {"an empty boundary",
       "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\n\r\na\r\n"
       "--\r\n\r\nb\r\n----\r\n",
       3, 1},
      {"any message/ type is counted as a message (the parser reads fewer so)",
       "Content-Type: multipart/mixed; boundary=z\r\n\r\n--z\r\nContent-Type: message/partial\r\n"
       "\r\nSubject: x\r\n\r\nq\r\n--z--\r\n",
       3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const net::MimeShape shape = CountMimeShape(c.raw, 1000);
    EXPECT_EQ(shape.parts, c.parts);
    EXPECT_EQ(shape.depth, c.depth);
    EXPECT_EQ(net::MimeShapeProblem(shape, 1000), "");
  }
}

// The count stops past a limit, and says which one was passed; the parser
// agrees with the count of a message within it.
TEST(CountMimeShape, StopsPastTheLimits) {
  // With the message itself these make 5001 parts.
  std::vector<std::string> leaves(5000, Leaf("a.xml"));
  const std::string many = Message(Multipart("b", leaves));
  net::MimeShape shape = CountMimeShape(many, 1000);
  // The limit is tested before each line, so the count ends at the first part too many and not at
  // 5001.
  EXPECT_EQ(shape.parts, 1001);
  EXPECT_EQ(net::MimeShapeProblem(shape, 1000),
            "it has more than 1000 MIME parts ([Other] MaxMailParts)");
  // A count equal to the limit does not pass it, so the message is read to its end.
  EXPECT_EQ(CountMimeShape(many, 5001).parts, 5001);
  EXPECT_EQ(net::ParseMail(many).attachments.size(), 5000u);

  std::string deep = "\r\ntext\r\n";
  // Each round wraps the text so far in a multipart with a boundary of its own, d39 outermost.
  for (int i = 0; i < 40; ++i) deep = Multipart("d" + std::to_string(i), {deep});
  shape = CountMimeShape(Message(deep), 1000);
  // Levels are entered one at a time, so the count stops exactly one past the limit. Only some 33
  // parts are seen by then, which leaves depth as the reason given.
  EXPECT_EQ(shape.depth, net::kMaxMimeDepth + 1);
  EXPECT_EQ(net::MimeShapeProblem(shape, 1000), "its MIME parts are nested more than 32 deep");
  EXPECT_EQ(CountMimeShape(Message(deep), 1000, 50).depth, 40);
}

}  // namespace
