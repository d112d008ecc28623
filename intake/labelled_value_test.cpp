#include "intake/labelled_value.h"

#include <gtest/gtest.h>

namespace {

using intake::LabelledValue;

struct ValueCase {
  const char* what;
  const char* text;
  const char* label;
  const char* next;  // "" for the end of the text
  int gap;
  const char* value;
};

// "Project ID: P7", an empty line, "Station: S", lines ended by CR LF.
const char* const kP7 = "Project ID: P7\r\n\r\nStation: S\r\n";

TEST(LabelledValue, FollowsTheSubstringRule) {
  const ValueCase cases[] = {
      {"gap of a blank line", kP7, "Project ID", "Station", 4, "P7"},
      {"one more gap cuts the value", kP7, "Project ID", "Station", 5, "P"},
      {"one less gap keeps the CR", kP7, "Project ID", "Station", 3, "P7\r"},
      {"next label missing", kP7, "Project ID", "Borehole ID", 4, ""},
      {"next label before the label", kP7, "Station", "Project ID", 4, ""},
      {"to the end of the text", kP7, "Station", "", 2, "S"},
      {"to the end, no gap", kP7, "Station", "", 0, "S\r\n"},
      // A missing label counts as position 0: the value starts right after
      // where "label: " would have been at the very start.
      {"label missing", kP7, "Sample", "Station", 4, " ID: P7"},
      {"label at the end of the text", "Station", "Station", "", 0, ""},
      {"empty text", "", "Project ID", "Station", 4, ""},
      {"first occurrences only", "Station: A\r\n\r\nStation: B\r\n\r\nEnd", "Station", "Station", 4,
       ""},
      {"case-sensitive labels", "project id: p\r\n\r\nProject ID: Q\r\n\r\nEnd", "Project ID",
       "End", 4, "Q"},
      {"nothing is trimmed", "Project ID:  P 7 \r\n\r\nStation: S", "Project ID", "Station", 4,
       " P 7 "},
  };
  for (const ValueCase& c : cases)
    EXPECT_EQ(LabelledValue(c.text, c.label, c.next, c.gap), c.value) << c.what;
}

// Positions and gaps count characters (code points), so a cut never falls
// inside one. "\xC3\xA9" is é, "\xC2\xA0" a no-break space, "\xE2\x82\xAC" €.
TEST(LabelledValue, CountsCharactersNotBytes) {
  const ValueCase cases[] = {
      {"gap one too large drops the whole é", "Project ID: P\xC3\xA9\r\n\r\nStation: S",
       "Project ID", "Station", 5, "P"},
      {"value ending in é", "Project ID: P\xC3\xA9\r\n\r\nStation: S", "Project ID", "Station", 4,
       "P\xC3\xA9"},
      {"no-break space after the colon", "Project ID:\xC2\xA0P7\r\n\r\nStation: S", "Project ID",
       "Station", 4, "P7"},
      {"no-break space as indentation", "Project ID: P7\r\n\r\n\xC2\xA0Station: S", "Project ID",
       "Station", 5, "P7"},
      {"characters before the label",
       "\xE2\x82\xAC\xE2\x82\xAC Project ID: P\xC3\xA9\r\n\r\nStation: S", "Project ID", "Station",
       4, "P\xC3\xA9"},
      {"label missing, text starting with seven é",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xyz\r\n\r\nStation: S", "Sample",
       "Station", 4, "xyz"},
      {"to the end of the text", "Station: S\xE2\x82\xAC\r\n", "Station", "", 2, "S\xE2\x82\xAC"},
      {"a Windows-1252 byte counts as one", "Project ID: P\xE9\r\n\r\nStation: S", "Project ID",
       "Station", 5, "P"},
      {"a cut-short sequence counts byte by byte", "Project ID: P\xE2\x82\r\n\r\nStation: S",
       "Project ID", "Station", 5, "P\xE2"},
  };
  for (const ValueCase& c : cases)
    EXPECT_EQ(LabelledValue(c.text, c.label, c.next, c.gap), c.value) << c.what;
}

TEST(ValueFrom, StartsAtACharacter) {
  // "Laboratory:" and one blank are 12 characters.
  const std::string text =
      "Laboratory: \xC3\x89"
      "cole\r\n\r\nContact Name: X";
  EXPECT_EQ(intake::ValueFrom(text, intake::CharPos("Laboratory:", text) + 12, "Contact Name", 4),
            "\xC3\x89"
            "cole");
  EXPECT_EQ(intake::CharPos("Contact", "\xC3\x89\xC3\x89 Contact"), 4);
  EXPECT_EQ(intake::CharPos("Contact", "\xE9\xE9 Contact"), 4);
  EXPECT_EQ(intake::CharPos("Missing", "\xC3\x89"), 0);
}

// Each use of the rule with the layout its gap expects: `sep` stands
// between the value and the next label.
struct UseCase {
  const char* use;
  const char* label;
  const char* next;
  int gap;
};

TEST(LabelledValue, TakesWholeValuesWithTheGapsOfEveryUse) {
  const UseCase uses[] = {
      {"sample project ID", "Project ID", "Station", 4},
      {"sample station", "Station", "Sample Number", 4},
      {"sample number", "Sample Number", "Sample Media", 4},
      {"borehole project ID", "Project ID", "Borehole ID", 5},
      {"borehole ID", "Borehole ID", "Borehole Name", 5},
      {"lab project ID", "Project ID", "Sample Number", 5},
      {"lab sample number", "Sample Number", "Lab Reference ID", 5},
      {"lab reference ID", "Lab Reference ID", "Parameters", 5},
      {"sample history media", "Sample Media", "Collected: Yes", 4},
      {"sample history date collected", "Date Collected", "This message", 4},
      {"station history name", "Station Name", "Station Type", 4},
      {"station history type", "Station Type", "Date Created", 4},
      {"station history created", "Date Created", "This message", 4},
      {"borehole history name", "Borehole Name", "This message", 3},
      {"project history project ID", "Project ID", "This message", 4},
      {"lab history reference", "Lab Reference ID", "Parameters", 4},
      {"lab history event date", "Date Received", "Laboratory:", 4},
  };
  // A gap of 3 is CR LF and one blank of indentation, 4 a blank line,
  // 5 a blank line and one blank of indentation.
  const char* const separators[] = {"", "", "", "\r\n ", "\r\n\r\n", "\r\n\r\n "};
  for (const UseCase& u : uses) {
    const std::string text = std::string("Header line\r\n") + u.label + ": VALUE-1" +
                             separators[u.gap] + u.next + ": after\r\n";
    EXPECT_EQ(LabelledValue(text, u.label, u.next, u.gap), "VALUE-1") << u.use;
  }
}

// File names count bytes (their keys are cut at ASCII markers anyway).
TEST(SubText, KeepsWithinTheText) {
  struct Case {
    long start, count;
    const char* value;
  } cases[] = {
      {1, 3, "abc"}, {2, 2, "bc"}, {4, 9, "def"}, {6, 1, "f"},    {7, 1, ""},
      {3, 0, ""},    {3, -2, ""},  {0, 2, "ab"},  {-5, 3, "abc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(intake::SubText("abcdef", c.start, c.count), c.value) << c.start << "," << c.count;
}

TEST(Pos, IsOneBasedAndZeroWhenMissing) {
  EXPECT_EQ(intake::Pos("ab", "xxabab"), 3);
  EXPECT_EQ(intake::Pos("AB", "xxabab"), 0);
  EXPECT_EQ(intake::Pos("", "xxabab"), 0);
}

}  // namespace
