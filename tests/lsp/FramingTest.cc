// The base protocol's reader and the document's positions: the two places
// where a byte or a unit too many would shift every message or every range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/Document.h"
#include "lsp/Framing.h"

namespace kqslsp {
namespace {

// Every event of input, fed in pieces of step bytes, as "B:body" or "F".
std::vector<std::string> Events(const std::string& input, size_t step) {
  CFrameReader reader;
  std::vector<std::string> events;
  std::string out;
  for (size_t i = 0; i < input.size(); i += step) {
    reader.Feed(std::string_view(input).substr(i, step));
    for (CFrameReader::Event e; (e = reader.Next(&out)) != CFrameReader::kNone;) {
      events.push_back(e == CFrameReader::kBody ? "B:" + out : "F");
    }
  }
  return events;
}

TEST(FramingTest, MessagesWhateverPiecesTheyArriveIn) {
  const std::string input = Frame("{\"a\":1}") + "\r\n" + "content-length:  2\r\nContent-Type: x\r\n\r\n[]" +
                            "Content-Type: x\r\n\r\n" + "Content-Length: 1x\r\n\r\n" + Frame("") + Frame("é");
  const std::vector<std::string> expected = {"B:{\"a\":1}", "B:[]", "F", "F", "B:", "B:é"};
  for (size_t step : {input.size(), size_t{1}, size_t{2}, size_t{7}}) {
    EXPECT_EQ(Events(input, step), expected) << "step " << step;
  }
}

// After a bad frame the reader takes up again at the next "Content-Length:",
// wherever it starts: the good frame after it is read whole, however the
// bytes arrive.
TEST(FramingTest, TheFrameAfterABadOneIsRead) {
  const std::string body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x\"}";
  const std::string chinese = "{\"text\":\"中文编辑\"}";  // 12 characters, 20 bytes
  struct Case {
    const char* title;
    std::string bad;
    std::vector<std::string> events;  // of the bad frame, before the good one's
  } cases[] = {
      {"garbage with no line end", "garbage", {"F"}},
      {"length not a number", "Content-Length: abc\r\n\r\n" + body, {"F"}},
      {"no length", "Content-Type: x\r\n\r\n" + body, {"F"}},
      {"length 10 short",
       "Content-Length: " + std::to_string(body.size() - 10) + "\r\n\r\n" + body,
       {"B:" + body.substr(0, body.size() - 10), "F"}},
      {"length in characters", "Content-Length: 12\r\n\r\n" + chinese, {"B:" + chinese.substr(0, 12), "F"}},
      {"bare LF headers", "Content-Length: " + std::to_string(body.size()) + "\n\n" + body, {"B:" + body}},
      {"garbage line before the length", "garbage\r\n" + Frame(body), {"B:" + body}},
      // Cut to 32 bits it would be 100: the 100 bytes after it are no message.
      {"length past 32 bits", "Content-Length: 4294967396\r\n\r\n" + body + std::string(100 - body.size(), ' '), {"F"}},
      {"header too long", std::string(9000, 'x'), {"F"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = c.events;
    expected.push_back("B:ok");
    const std::string input = c.bad + Frame("ok");
    for (size_t step : {input.size(), size_t{1}, size_t{5}}) {
      EXPECT_EQ(Events(input, step), expected) << c.title << ", step " << step;
    }
  }
  // A length 40 long takes the start of the next frame: that one is lost,
  // the one after it is read.
  const std::string input = "Content-Length: " + std::to_string(body.size() + 40) + "\r\n\r\n" + body +
                            Frame(std::string(30, 'z')) + Frame("ok");
  EXPECT_EQ(Events(input, input.size()),
            (std::vector<std::string>{"B:" + body + input.substr(input.find(body) + body.size(), 40), "F", "B:ok"}));
  EXPECT_EQ(Events(input, 1), Events(input, input.size()));
}

TEST(FramingTest, OverlongHeaderAndOversizedBodyArePassedOver) {
  // A header line of 9000 bytes: refused, and the message after it is read.
  std::string input = std::string(9000, 'x') + "\n" + Frame("ok");
  EXPECT_EQ(Events(input, input.size()), (std::vector<std::string>{"F", "B:ok"}));
  EXPECT_EQ(Events(input, 1), Events(input, input.size()));
  // A body over the limit is skipped unread, as it arrives.
  CFrameReader reader;
  std::string out;
  reader.Feed("Content-Length: " + std::to_string(CFrameReader::kMaxBody + 1) + "\r\n\r\n");
  EXPECT_EQ(reader.Next(&out), CFrameReader::kFault);
  const std::string chunk(1 << 20, 'y');
  for (size_t sent = 0; sent <= CFrameReader::kMaxBody; sent += chunk.size()) {
    reader.Feed(std::string_view(chunk).substr(0, std::min(chunk.size(), CFrameReader::kMaxBody + 1 - sent)));
    EXPECT_EQ(reader.Next(&out), CFrameReader::kNone);
    EXPECT_EQ(reader.Pending(), 0u);
  }
  reader.Feed(Frame("next"));
  EXPECT_EQ(reader.Next(&out), CFrameReader::kBody);
  EXPECT_EQ(out, "next");
}

TEST(DocumentTest, PositionsInEachEncoding) {
  // "a", G clef (4 bytes, 2 UTF-16 units), "中" (3 bytes), "b"; then a CRLF line.
  CDocument doc(
      "a\xF0\x9D\x84\x9E\xE4\xB8\xAD"
      "b\r\nxy",
      1);
  struct Case {
    PositionEncoding encoding;
    uint32_t beforeB;  // the character of "b"
  } cases[] = {{PositionEncoding::kUtf16, 4}, {PositionEncoding::kUtf8, 8}, {PositionEncoding::kUtf32, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(doc.Offset({0, c.beforeB}, c.encoding), 8u);
    EXPECT_EQ(doc.PositionOf(8, c.encoding).character, c.beforeB);
    // Past the line's end: the line's end, before its CR.
    EXPECT_EQ(doc.Offset({0, 99}, c.encoding), 9u);
    EXPECT_EQ(doc.Offset({1, 1}, c.encoding), 12u);
    EXPECT_EQ(doc.Offset({7, 0}, c.encoding), doc.Text().size());
  }
  // Inside the G clef's surrogate pair: the character's start.
  EXPECT_EQ(doc.Offset({0, 2}, PositionEncoding::kUtf16), 1u);
  doc.Replace(1, 8, "\n");
  EXPECT_EQ(doc.Text(), "a\nb\r\nxy");
  EXPECT_EQ(doc.LineCount(), 3u);
  EXPECT_EQ(doc.Line(1), "b");
}

TEST(DocumentTest, SweepGivesThePositionsOfCodePointColumns) {
  const std::string text =
      "\xF0\x9D\x84\x9Ez\n\xE4\xB8\xAD"
      "q";
  std::vector<uint32_t> lines;
  IndexLines(text, &lines);
  CPositionSweep utf16(text, lines, PositionEncoding::kUtf16), utf8(text, lines, PositionEncoding::kUtf8);
  EXPECT_EQ(utf16.At(0, 2).character, 2u);
  EXPECT_EQ(utf16.At(1, 2).character, 1u);
  EXPECT_EQ(utf16.At(0, 1).character, 0u);  // behind: counted anew
  EXPECT_EQ(utf8.At(0, 2).character, 4u);
  EXPECT_EQ(utf8.At(1, 9).character, 4u);  // past the end of the text
}

}  // namespace
}  // namespace kqslsp
