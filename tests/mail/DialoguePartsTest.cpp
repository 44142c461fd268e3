// The dialogue's small parts: the reply-line reader, the recipient cursor and the step moves.
#include "mail/RecipientCursor.h"
#include "mail/ReplyReader.h"
#include "tests/mail/SessionSupport.h"
#include "tests/peers/ScriptedPeer.h"

#include <gtest/gtest.h>

namespace {

// Takes out every whole line. next returns false when only an unfinished rest is left, and that
// rest stays in the reader for the next append.
std::vector<std::string> linesOf(ReplyReader& reader)
{
    std::vector<std::string> lines;
    for (std::string line; reader.next(line);)
        lines.push_back(line);
    return lines;
}

TEST(ReplyReader, OnlyCrLfEndsALineAndTheRestWaits)
{
    ReplyReader reader;
    // The lone CR after b and the lone LF after c belong to the second line, and "25" is kept
    // until more arrives.
    reader.append("220 a\r\n250-b\rc\nd\r\n25");
    EXPECT_EQ(linesOf(reader), (std::vector<std::string>{"220 a", "250-b\rc\nd"}));
    // The CR at the end of this block must neither end the line nor get lost: the LF that opens
    // the next block completes "250 e", and the CR LF after it gives an empty line.
    reader.append("0 e\r");
    EXPECT_TRUE(linesOf(reader).empty());
    reader.append("\n\r\n");
    EXPECT_EQ(linesOf(reader), (std::vector<std::string>{"250 e", ""}));
    reader.append("x");
    // Without the clear the next line would read "xy".
    reader.clear();
    reader.append("y\r\n");
    EXPECT_EQ(linesOf(reader), std::vector<std::string>{"y"});
}

TEST(ReplyReader, AnEndlessLineIsTooLongOnlyPastTheLimit)
{
    ReplyReader reader;
    // Exactly kMaxPending waiting bytes are still allowed; one more is too many.
    reader.append(std::string(ReplyReader::kMaxPending, 'x'));
    EXPECT_FALSE(reader.tooLong());
    reader.append("x");
    EXPECT_TRUE(reader.tooLong());
    // tooLong judges what is waiting now, so it turns false again once the line has ended and been
    // taken out.
    reader.append("\r\n");
    EXPECT_EQ(linesOf(reader).size(), 1u);
    EXPECT_FALSE(reader.tooLong());
}

struct CursorCase {
    const char* name;
    std::vector<std::string> to, cc, bcc;
    // The number of leading entries to pass over in each list; it may be larger than the list.
    size_t skipTo, skipCc, skipBcc;
    std::vector<std::string> order;
};

void PrintTo(const CursorCase& c, std::ostream* out)
{
    *out << c.name;
}

class Cursor : public testing::TestWithParam<CursorCase> {};

TEST_P(Cursor, VisitsTheListsInOrderPastTheirSkippedEntries)
{
    const CursorCase& c = GetParam();
    RecipientCursor cursor;
    EXPECT_TRUE(cursor.done());
    cursor.start(c.to, c.skipTo, c.cc, c.skipCc, c.bcc, c.skipBcc);
    std::vector<std::string> order;
    while (const std::string* entry = cursor.next())
        order.push_back(*entry);
    EXPECT_EQ(order, c.order);
    EXPECT_TRUE(cursor.done());
    // Asking again after the end must give null again, not start over.
    EXPECT_EQ(cursor.next(), nullptr);
}

// A skip of 1 leaves out the first entry of that list alone: To p, t1, t2 with skips 1, 0, 0 goes
// on with t1, t2, then c1, b1, b2.
const CursorCase kCursorCases[] = {
    {"PrimaryOnly", {"p"}, {}, {}, 1, 0, 0, {}},
    {"AllThreeLists", {"p", "t1", "t2"}, {"c1"}, {"b1", "b2"}, 1, 0, 0, {"t1", "t2", "c1", "b1", "b2"}},
    {"PrimaryFromCopies", {}, {"c1", "c2"}, {"b1"}, 0, 1, 0, {"c2", "b1"}},
    {"EmptyFirstEntryOfToSkipped", {"|nobody", "t1"}, {"c1"}, {}, 1, 1, 0, {"t1"}},
    {"PrimaryFromBlindCopies", {}, {}, {"b1", "b2"}, 0, 0, 1, {"b2"}},
    {"SkipPastAShortList", {}, {}, {}, 1, 1, 1, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Cursor, testing::ValuesIn(kCursorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Helo, NamesAFullyQualifiedHostElseTheAddressLiteral)
{
    struct Case {
        const char* name;
        const char* address;
        const char* helo;
    };
    // A name needs a dot, no underscore and a last label that is not all digits: "host.123" gives
    // way to the address, "123.example.org" does not. Line ends are cut off, and with no name and
    // no address the result is empty, not "[]".
    const Case cases[] = {
        {"mail.example.org", "10.0.0.2", "mail.example.org"},
        {"localhost", "10.0.0.2", "[10.0.0.2]"},
        {"1.2.3.4", "10.0.0.2", "[10.0.0.2]"},
        {"host.123", "10.0.0.2", "[10.0.0.2]"},
        {"123.example.org", "10.0.0.2", "123.example.org"},
        {"bad_name.example.org", "10.0.0.2", "[10.0.0.2]"},
        {"mail.example.org\r\n", "10.0.0.2", "mail.example.org"},
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendMail::HeloName(c.name, c.address), c.helo) << c.name;
}

TEST(DialogueSteps, EveryMovePassesThroughOnePlace)
{
    // The 550 refuses the copy recipient, yet the message is accepted for the primary one and the
    // dialogue goes on to its end.
    ScriptedPeer peer("S:220 a|L|S:250 b|L|S:250 c|L|S:250 d|L|S:550 e|L|S:354 f|D|S:250 g|L|S:221 h|C");
    SendMail mail;
    MailRecorder recorder(mail);
    mail.setSMTP_Server("127.0.0.1");
    mail.SMTP_Port = peer.port();
    mail.FROM_Address = "me@here.test";
    mail.TO_Address = "you@there.test";
    mail.Listcc = {"c@there.test"};
    mail.MailText = {"Hello"};
    mail.setMessageWriter(writeTextOnly);
    std::vector<std::pair<int, int>> moves;
    mail.OnStepMove = [&](DialogueStep from, DialogueStep to) {
        // The step must already be the new one when the handler is called.
        EXPECT_EQ(mail.Step(), int(to));
        moves.emplace_back(int(from), int(to));
    };
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; }));
    EXPECT_TRUE(mail.Accepted());
    // The first move goes from 0 to 0 and must be reported too; step 4 does not occur in this
    // dialogue.
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 5}, {5, 6}, {6, 7}}));
    EXPECT_TRUE(peer.finish());
}

} // namespace
