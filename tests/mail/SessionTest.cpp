// The SMTP dialogue against a scripted loopback peer: exact transcripts, events and end states.
#include "tests/mail/SessionSupport.h"
#include "tests/peers/ScriptedPeer.h"
#include "tests/support/LookupSeams.h"

#include "platform/WinSock.h"

#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Servers that refuse EHLO get the HELO dialogue, byte for byte as before EHLO existed.
const std::string kRefuseEhlo = "L|S:502 5.5.1 EHLO not here|";
// The pieces end in "|", so they can be put one after another to build a script. This one runs up
// to the reply to MAIL FROM. It must stay below kRefuseEhlo, because constants in one file are
// initialised from top to bottom.
const std::string kGreeting = "S:220 peer ready|" + kRefuseEhlo + "L|S:250 hello|L|S:250 sender ok|";
// One step pair per recipient: a script repeats it for as many RCPT commands as its message
// causes, and a case puts its own refusal in place of one of them.
const std::string kRcpt = "L|S:250 rcpt ok|";
// This piece ends a script and so has no closing "|". A script that goes on after it has to add
// the bar itself, as the "|A|" between two kStandard dialogues does.
const std::string kData = "L|S:354 go ahead|D|S:250 queued|L|S:221 bye|C";
const std::string kStandard = kGreeting + kRcpt + kData;

// The text as the peer receives it, with the arguments of the first two lines already replaced by
// "*". It compares equal only after normalizeHelo has run over the real transcript.
const std::string kStandardTranscript = "EHLO *\r\n"
                                        "HELO *\r\n"
                                        "MAIL FROM:<me@here.test>\r\n"
                                        "RCPT TO:<you@there.test>\r\n"
                                        "DATA\r\n"
                                        "Subject: hi\r\n\r\nHello\r\n.\r\n"
                                        "QUIT\r\n";

// "accepted" stands before "< 221 bye": the mail counts as accepted on the reply to the end line,
// whatever becomes of QUIT afterwards. CloseRightAfterQuit depends on that order.
const std::vector<std::string> kStandardEnd = {"< 354 go ahead", "< 250 queued", "accepted",
                                               "< 221 bye",      "disconnected", "done"};

// Takes the first list by value, since that copy is the one extended and returned; the shared
// constants stay as they are. The order of the arguments is the order of the events, so nested
// calls read from first to last.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Stops after the "recipient" event, which is reported before the reply to its RCPT command. The
// reply is left out so that a case can follow with a 250, a 550 or a lost connection.
const std::vector<std::string> kStandardStart = {"connected 127.0.0.1", "< 220 peer ready", "< 502 5.5.1 EHLO not here",
                                                 "< 250 hello",         "< 250 sender ok",  "recipient you@there.test"};

// A writer that writes a lot, so that the dialogue is still writing when something happens.
void writeMuch(MessageOutput& output, const MailMessage&)
{
    // 998 characters and the CRLF make 1000 bytes a line, so the whole loop hands over 20,000,000
    // bytes. CountsTheBytesWrittenAndThoseThatLeftTheSendQueue checks against that product, so
    // change both together.
    const std::string line(998, 'a');
    // Without the look at Cancelled() the loop would go on producing lines for a dialogue that has
    // already ended.
    for (int i = 0; i < 20000 && !output.Cancelled(); ++i)
        output.SendText(line + "\r\n");
}

// A writer that writes the header's recipients as the message writer is given them.
void writeRecipients(MessageOutput& output, const MailMessage& message)
{
    for (const MailRecipient& r : message.ListTo)
        output.SendLine("To: " + r.name + " <" + r.address + ">");
    // TO_Address reaches the writer as an entry of ListTo, with TO_Name as its name; copies stay
    // in their own list and are written after it.
    for (const MailRecipient& r : message.Listcc)
        output.SendLine("cc: " + r.name + " <" + r.address + ">");
}

// Lines of 0 to 40 "x" after a ".", then longer ones that leave stretches without a dot, with the
// "." doubled as the dialogue sends it, or as written.
std::string dottedLines(bool stuffed)
{
    // Input and expected output come from the same list of lengths, so the two cannot drift apart:
    // for k = 2 the plain form is ".xx" and the stuffed form "..xx", each with its CRLF.
    std::string text;
    // The lengths cluster around multiples of 16 (15 to 17, 31 to 33, 63 to 66, 127 to 129), where
    // a block search goes from one step to the next. The final 0 makes the last line a lone ".",
    // which must go out as ".." so that it does not end the message early.
    for (size_t k : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,  14,  15,  16,  17,  18, 19,
                     20, 21, 24, 28, 31, 32, 33, 40, 62, 63, 64, 65, 66, 100, 127, 128, 129, 200, 1,  0})
        text += (stuffed ? ".." : ".") + std::string(k, 'x') + "\r\n";
    return text;
}

// The text already ends in CRLF, so the end line follows as ".\r\n" with no extra line break
// before it. A blank line at this place would be a difference in the message.
const std::string kDottedTranscript = "EHLO *\r\nHELO *\r\nMAIL FROM:<me@here.test>\r\nRCPT TO:<you@there.test>\r\n"
                                      "DATA\r\n" +
                                      dottedLines(true) + ".\r\nQUIT\r\n";

// One row of the table behind the Dialogue test: what the peer plays, how the message differs from
// the default one, and what must be seen on the wire, in the events and in the SendMail object
// afterwards.
struct DialogueCase {
    const char* name;
    std::string script;
    // Runs after the default message is filled in and just before the send, so it can override any
    // of those fields. It also gets the recorder, for a case that has to react in the middle of
    // the dialogue.
    std::function<void(SendMail&, MailRecorder&)> setup;
    // A plain pointer, so it must point to a literal or to a constant that lives as long as the
    // program, such as kStandardTranscript. A pointer into a temporary string would dangle by the
    // time the test runs.
    const char* transcript; // nullptr: not compared
    // Compared as a whole: an extra, missing or swapped event fails the case. NUL bytes count too,
    // which is why two rows build an event with an explicit length: "< 220 peer\0ready" is 16
    // bytes.
    std::vector<std::string> events;
    bool accepted;
    // TO_Address is counted here as well: with two more entries set by the case,
    // ThreeRecipientsWithA550 expects 3, and the refused one stays in the list. CopiesOnly clears
    // TO_Address and expects 0.
    size_t listToAfter; // entries left in ListTo after the send
};

// GoogleTest finds this overload through the type's namespace and shows the case name in its
// messages instead of a dump of the object's bytes.
void PrintTo(const DialogueCase& c, std::ostream* out)
{
    *out << c.name;
}

// The greeting's argument depends on the machine: EHLO and HELO lines say "*" in its place.
std::string normalizeHelo(std::string transcript)
{
    // Only the lines at the very start are rewritten. The loop stops at the first line that is
    // neither EHLO nor HELO, so message text that happens to contain such a word is left alone.
    size_t start = 0;
    // Covers both openings: EHLO alone, and EHLO followed by HELO when the server refused the
    // first. An empty transcript fails both comparisons and is returned as it is.
    while (transcript.compare(start, 5, "EHLO ") == 0 || transcript.compare(start, 5, "HELO ") == 0) {
        const size_t end = transcript.find("\r\n", start);
        const std::string argument = transcript.substr(start + 5, end - start - 5);
        // The argument is replaced but not ignored: it must be the loopback address in brackets or
        // a name containing a dot. The search for the dot comes first, so argument[0] is read only
        // from a string that is not empty.
        EXPECT_TRUE(argument == "[127.0.0.1]" || (argument.find('.') != std::string::npos && argument[0] != '['))
            << argument;
        transcript.replace(start + 5, end - start - 5, "*");
        // After the replacement the line has a fixed length: 5 for the command and its space, 1
        // for "*", 2 for CRLF. Adding 8 therefore lands on the first character of the next line,
        // however long the argument was.
        start += 8;
    }
    return transcript;
}

// The rows build scripts and events from the shared pieces and spell out what differs. An empty
// script marks a send that must fail before it connects; its events therefore contain no
// "connected" line and its transcript is "".
std::vector<DialogueCase> dialogueCases()
{
    // For rows that send the default message unchanged, where the server's behaviour alone makes
    // the case.
    const auto none = [](SendMail&, MailRecorder&) {};
    return {
        {"Standard", kStandard, none, kStandardTranscript.c_str(),
         join(kStandardStart, join({"< 250 rcpt ok"}, kStandardEnd)), true, 1},
        // The server answers nothing before DATA has come: the envelope went out in one write.
        {"EhloWithPipelining",
         "S:220 peer ready|L|S:250-peer hello|S:250 PIPELINING|W:DATA\\r\\n|S:250 sender ok|S:250 rcpt ok|"
         "S:354 go ahead|D|S:250 queued|L|S:221 bye|C",
         none,
         "EHLO *\r\nMAIL FROM:<me@here.test>\r\nRCPT TO:<you@there.test>\r\nDATA\r\nSubject: "
         "hi\r\n\r\nHello\r\n.\r\nQUIT\r\n",
         join({"connected 127.0.0.1", "< 220 peer ready", "< 250-peer hello", "< 250 PIPELINING", "< 250 sender ok",
               "recipient you@there.test", "< 250 rcpt ok"},
              kStandardEnd),
         true, 1},
        {"BusyTwice", kStandard, [](SendMail& m, MailRecorder&) { m.setAction(TMailAction::Send_Mail); },
         kStandardTranscript.c_str(), join({"busy"}, join(kStandardStart, join({"< 250 rcpt ok"}, kStandardEnd))), true,
         1},
        {"NoDestination",
         "",
         [](SendMail& m, MailRecorder&) { m.TO_Address.clear(); },
         "",
         {"error seNoDestination Mail Destination Error", "done"},
         false,
         0},
        {"ThreeRecipientsWithA550", kGreeting + kRcpt + "L|S:550 no such user|" + kRcpt + kData,
         [](SendMail& m, MailRecorder&) {
             // TO_Address keeps its default, so the envelope has three recipients in the order
             // you, b, c. The 550 goes to the middle one, to show that a refusal is reported as
             // "bad" and the dialogue still goes on to c and to DATA.
             m.ListTo = {"b@x.test", "c@x.test"};
         },
         "EHLO *\r\nHELO *\r\nMAIL FROM:<me@here.test>\r\nRCPT TO:<you@there.test>\r\nRCPT TO:<b@x.test>\r\n"
         "RCPT TO:<c@x.test>\r\nDATA\r\nSubject: hi\r\n\r\nHello\r\n.\r\nQUIT\r\n",
         join(kStandardStart, join({"< 250 rcpt ok", "recipient b@x.test", "< 550 no such user", "bad b@x.test",
                                    "recipient c@x.test", "< 250 rcpt ok"},
                                   kStandardEnd)),
         true, 3},
        {"CopiesOnly",
         kGreeting + kRcpt + kRcpt + kData,
         [](SendMail& m, MailRecorder&) {
             // Without this the default recipient would be sent to as well. Unlike NoDestination,
             // the message still has recipients through its copies, so the send must go ahead
             // although ListTo is empty.
             m.TO_Address.clear();
             m.Listcc = {"c1@x.test", "c2@x.test"};
         },
         "EHLO *\r\nHELO *\r\nMAIL FROM:<me@here.test>\r\nRCPT TO:<c1@x.test>\r\nRCPT TO:<c2@x.test>\r\nDATA\r\n"
         "Subject: hi\r\n\r\nHello\r\n.\r\nQUIT\r\n",
         {"connected 127.0.0.1", "< 220 peer ready", "< 502 5.5.1 EHLO not here", "< 250 hello", "< 250 sender ok",
          "recipient c1@x.test", "< 250 rcpt ok", "recipient c2@x.test", "< 250 rcpt ok", "< 354 go ahead",
          "< 250 queued", "accepted", "< 221 bye", "disconnected", "done"},
         true,
         0},
        {"GreetingInThreeLines",
         "S:220-first|S:220-second|S:220 third|" + kRefuseEhlo + "L|S:250 hello|L|S:250 sender ok|" + kRcpt + kData,
         none, kStandardTranscript.c_str(),
         join({"connected 127.0.0.1", "< 220-first", "< 220-second", "< 220 third", "< 502 5.5.1 EHLO not here",
               "< 250 hello", "< 250 sender ok", "recipient you@there.test", "< 250 rcpt ok"},
              kStandardEnd),
         true, 1},
        {"Greeting421",
         "S:421 too busy",
         none,
         "",
         {"connected 127.0.0.1", "< 421 too busy", "error seUnexpectedResponse Unexpected response: 421 too busy",
          "done"},
         false,
         0},
        {"GreetingThatSteersATerminal",
         "S:554 \x1b]0;owned\x07\x1b[2J go away",
         none,
         "",
         {"connected 127.0.0.1", "< 554 \x1b]0;owned\x07\x1b[2J go away",
          "error seUnexpectedResponse Unexpected response: 554 \\x1b]0;owned\\x07\\x1b[2J go away", "done"},
         false,
         0},
        {"ReplySplitOverTwoReads",
         "R:22|P:60|R:0 peer ready\\r\\n|" + kRefuseEhlo + "L|S:250 hello|L|S:250 sender ok|" + kRcpt + kData, none,
         kStandardTranscript.c_str(), join(kStandardStart, join({"< 250 rcpt ok"}, kStandardEnd)), true, 1},
        {"CloseRightAfterQuit", kGreeting + kRcpt + "L|S:354 go ahead|D|S:250 queued|L|C", none,
         kStandardTranscript.c_str(),
         join(kStandardStart, {"< 250 rcpt ok", "< 354 go ahead", "< 250 queued", "accepted", "disconnected", "done"}),
         true, 1},
        {"ServerLingersAfterQuit", kGreeting + kRcpt + "L|S:354 go ahead|D|S:250 queued|L|S:221 bye|P:3000|C", none,
         kStandardTranscript.c_str(),
         join(kStandardStart, {"< 250 rcpt ok", "< 354 go ahead", "< 250 queued", "accepted", "< 221 bye", "done"}),
         true, 1},
        {"CloseMidData", kGreeting + kRcpt + "L|S:354 go ahead|D|C", none,
         "EHLO *\r\nHELO *\r\nMAIL FROM:<me@here.test>\r\nRCPT TO:<you@there.test>\r\nDATA\r\n"
         "Subject: hi\r\n\r\nHello\r\n.\r\n",
         join(kStandardStart, {"< 250 rcpt ok", "< 354 go ahead", "disconnected",
                               "error sePrematureDisconnect Prematurely Disconnected", "done"}),
         false, 1},
        {"CloseWhileWriting", kGreeting + kRcpt + "L|S:354 go ahead|W:aaaa|C",
         [](SendMail& m, MailRecorder&) { m.setMessageWriter(writeMuch); }, nullptr,
         join(kStandardStart, {"< 250 rcpt ok", "< 354 go ahead", "disconnected",
                               "error sePrematureDisconnect Prematurely Disconnected", "done"}),
         false, 1},
        {"ResetByPeer",
         "S:220 peer ready|L|X",
         none,
         nullptr,
         {"connected 127.0.0.1", "< 220 peer ready", "error seConnectionReset Connection reset by remote side", "done"},
         false,
         0},
        {"CancelMidWrite", kGreeting + kRcpt + "L|S:354 go ahead|W:aaaa",
         [](SendMail& m, MailRecorder& r) {
             // The dialogue must still be in the middle of the text when the cancel comes; the
             // short default message would be over too soon.
             m.setMessageWriter(writeMuch);
             // The cancel is asked for from inside an event callback, while the writer is running.
             // The expected events then end in a bare "done", with neither "accepted" nor an
             // error.
             r.onInfo = [&m, &r](SendMailInfo, const std::string&) {
                 // 3000 is well short of the 20000 lines writeMuch has to write. Equality makes
                 // the condition false again once the trace has grown further.
                 if (r.traceOut.size() == 3000)
                     m.setAction(TMailAction::Cancel_SendMail);
             };
         },
         nullptr, join(kStandardStart, {"< 250 rcpt ok", "< 354 go ahead", "done"}), false, 0},
        {"ServerNeverEndsALine",
         "S:220 peer ready|L|R:" + std::string(70000, 'x'),
         none,
         nullptr,
         {"connected 127.0.0.1", "< 220 peer ready", "error seUnexpectedResponse Reply line from the server too long",
          "done"},
         false,
         0},
        {"DotStuffing", kStandard,
         [](SendMail& m, MailRecorder&) {
             // Dots are doubled by their place in the whole stream, not in one call, so the calls
             // below deliberately end and begin in the middle of lines.
             m.setMessageWriter([](MessageOutput& out, const MailMessage&) {
                 // The text is a lone dot, the very line that ends the data. It has to arrive as
                 // "..".
                 out.SendLine(".");
                 out.SendText(".a\r\n");
                 // The 7 bytes are "b", CRLF, ".c", CRLF. The dot comes after a line break inside
                 // the block, so it is doubled: "b\r\n..c\r\n".
                 out.SendBlock("b\r\n.c\r\n", 7);
                 // The block before ended its line, so the first dot is doubled to "..d"; the one
                 // in "not.e" is inside a line and stays single. The block ends without a line
                 // break, which matters to the next call.
                 out.SendBlock(".d\r\nnot.e", 9);
                 // This block starts with a dot but continues the line "not.e", so the result is
                 // "not.e.f" with nothing doubled. The bare LF does start a new line: ".g" becomes
                 // "..g". As the text ends without a line break, a CRLF is expected before the end
                 // line.
                 out.SendBlock(".f\n.g", 5);
             });
         },
         "EHLO *\r\nHELO *\r\nMAIL FROM:<me@here.test>\r\nRCPT TO:<you@there.test>\r\nDATA\r\n"
         "..\r\n..a\r\nb\r\n..c\r\n..d\r\nnot.e.f\n..g\r\n.\r\nQUIT\r\n",
         join(kStandardStart, join({"< 250 rcpt ok"}, kStandardEnd)), true, 1},
        // Lines of every length, so an LF and its "." fall at every place of the 16-byte steps and
        // across their edges.
        {"DotStuffingInLongBlocks", kStandard,
         [](SendMail& m, MailRecorder&) {
             m.setMessageWriter([](MessageOutput& out, const MailMessage&) {
                 // Handed over as one block, so that the search for line starts runs over its full
                 // length instead of starting afresh with each line.
                 const std::string block = dottedLines(false);
                 out.SendBlock(block.data(), block.size());
             });
         },
         kDottedTranscript.c_str(), join(kStandardStart, join({"< 250 rcpt ok"}, kStandardEnd)), true, 1},
        {"RejectedData", kGreeting + "L|S:550 no|L|S:554 no valid recipients", none, nullptr,
         join(kStandardStart, {"< 550 no", "bad you@there.test", "< 554 no valid recipients",
                               "error seUnexpectedResponse Unexpected response: 554 no valid recipients", "done"}),
         false, 0},
        {"LineBreakInAddress",
         "",
         [](SendMail& m, MailRecorder&) { m.ListTo = {"x@y.test>\r\nRSET"}; },
         "",
         {"error seInvalidAddress Line break in address: x@y.test>\\r\\nRSET", "done"},
         false,
         0},
        {"ParameterInjectedThroughTheSender",
         "",
         [](SendMail& m, MailRecorder&) { m.FROM_Address = "me@here.test> RET=HDRS"; },
         "",
         {std::string("error seInvalidAddress ") + kTextAddressCharacter + "me@here.test> RET=HDRS", "done"},
         false,
         0},
        {"ParameterInjectedThroughABlindCopy",
         "",
         [](SendMail& m, MailRecorder&) { m.ListBcc = {"b@x.test NOTIFY=SUCCESS"}; },
         "",
         {std::string("error seInvalidAddress ") + kTextAddressCharacter + "b@x.test NOTIFY=SUCCESS", "done"},
         false,
         0},
        // Refused once the server is known not to offer SMTPUTF8, before the envelope.
        {"NonAsciiRecipientWithoutSmtpUtf8",
         "S:220 peer ready|" + kRefuseEhlo + "L|S:250 hello",
         [](SendMail& m, MailRecorder&) { m.TO_Address = "j\xc3\xbcrgen@there.test"; },
         "EHLO *\r\nHELO *\r\nQUIT\r\n",
         {"connected 127.0.0.1", "< 220 peer ready", "< 502 5.5.1 EHLO not here", "< 250 hello",
          std::string("error seInvalidAddress ") + kTextAddressNotAscii + "j\xc3\xbcrgen@there.test", "done"},
         false,
         0},
        // Peers that speak no SMTP: their first line is no reply, so nothing is sent to them.
        {"HttpServerRefusing",
         "S:HTTP/1.1 400 Bad Request|C",
         none,
         "",
         {"connected 127.0.0.1", "< HTTP/1.1 400 Bad Request",
          "error seUnexpectedResponse Unexpected response: HTTP/1.1 400 Bad Request", "done"},
         false,
         0},
        {"HttpServerAnswering",
         "S:HTTP/1.0 200 OK|C",
         none,
         "",
         {"connected 127.0.0.1", "< HTTP/1.0 200 OK", "error seUnexpectedResponse Unexpected response: HTTP/1.0 200 OK",
          "done"},
         false,
         0},
        {"Pop3Server",
         "S:+OK POP3 server ready|C",
         none,
         "",
         {"connected 127.0.0.1", "< +OK POP3 server ready",
          "error seUnexpectedResponse Unexpected response: +OK POP3 server ready", "done"},
         false,
         0},
        {"FourDigitCode",
         "S:2200 peer ready",
         none,
         "",
         {"connected 127.0.0.1", "< 2200 peer ready", "error seUnexpectedResponse Unexpected response: 2200 peer ready",
          "done"},
         false,
         0},
        // A 250 to DATA is no go-ahead: the text must not go out as commands.
        {"DataAnsweredWith250", kGreeting + kRcpt + "L|S:250 ok", none,
         "EHLO *\r\nHELO *\r\nMAIL FROM:<me@here.test>\r\nRCPT TO:<you@there.test>\r\nDATA\r\n",
         join(kStandardStart,
              {"< 250 rcpt ok", "< 250 ok", "error seUnexpectedResponse Unexpected response: 250 ok", "done"}),
         false, 0},
        {"EndOfDataAnsweredWith354", kGreeting + kRcpt + "L|S:354 go ahead|D|S:354 go ahead", none,
         "EHLO *\r\nHELO *\r\nMAIL FROM:<me@here.test>\r\nRCPT TO:<you@there.test>\r\nDATA\r\n"
         "Subject: hi\r\n\r\nHello\r\n.\r\n",
         join(kStandardStart, {"< 250 rcpt ok", "< 354 go ahead", "< 354 go ahead",
                               "error seUnexpectedResponse Unexpected response: 354 go ahead", "done"}),
         false, 0},
        {"MailFromAnsweredWith354",
         kGreeting.substr(0, kGreeting.rfind("S:")) + "S:354 what",
         none,
         "EHLO *\r\nHELO *\r\nMAIL FROM:<me@here.test>\r\n",
         {"connected 127.0.0.1", "< 220 peer ready", "< 502 5.5.1 EHLO not here", "< 250 hello", "< 354 what",
          "error seUnexpectedResponse Unexpected response: 354 what", "done"},
         false,
         0},
        // The bytes after a NUL are the reply's like any other; shown escaped in an error.
        {"NulInsideAReply",
         "R:220 peer\\0ready\\r\\n|" + kRefuseEhlo + "L|S:250 hello|L|S:250 sender ok|" + kRcpt + kData, none,
         kStandardTranscript.c_str(),
         join({"connected 127.0.0.1", std::string("< 220 peer\0ready", 16), "< 502 5.5.1 EHLO not here", "< 250 hello",
               "< 250 sender ok", "recipient you@there.test", "< 250 rcpt ok"},
              kStandardEnd),
         true, 1},
        {"NulInsideARefusal",
         "R:554 no\\0way\\r\\n",
         none,
         "",
         {"connected 127.0.0.1", std::string("< 554 no\0way", 12),
          "error seUnexpectedResponse Unexpected response: 554 no\\x00way", "done"},
         false,
         0},
        // "|" is part of an address: nothing is cut there, nobody is dropped or renamed.
        {"BarInAnAddressIsKeptWhole",
         kGreeting + kRcpt + kRcpt + kData,
         [](SendMail& m, MailRecorder&) {
             // The bar stands in the local part, where it belongs to the address.
             // TwoAddressesInOneEntry has it in the domain, and there it is refused.
             m.TO_Address = "a|b@there.test";
             m.TO_Name = "Ay Bee";
             m.Listcc = {"c|d@x.test"};
             m.setMessageWriter(writeRecipients);
         },
         "EHLO *\r\nHELO *\r\nMAIL FROM:<me@here.test>\r\nRCPT TO:<a|b@there.test>\r\nRCPT TO:<c|d@x.test>\r\n"
         "DATA\r\nTo: Ay Bee <a|b@there.test>\r\ncc:  <c|d@x.test>\r\n.\r\nQUIT\r\n",
         {"connected 127.0.0.1", "< 220 peer ready", "< 502 5.5.1 EHLO not here", "< 250 hello", "< 250 sender ok",
          "recipient a|b@there.test", "< 250 rcpt ok", "recipient c|d@x.test", "< 250 rcpt ok", "< 354 go ahead",
          "< 250 queued", "accepted", "< 221 bye", "disconnected", "done"},
         true,
         1},
        // Whatever filled the lists, a recipient is one mailbox and never empty: refused before
        // connecting, named, not sent as RCPT TO:<> nor cut into a header list.
        {"EmptyEntryInACopyList",
         "",
         [](SendMail& m, MailRecorder&) {
             // The valid entry in front does not save the send: one empty entry refuses the whole
             // message, and no "connected" event is expected.
             m.Listcc = {"c@x.test", ""};
         },
         "",
         {std::string("error seInvalidAddress ") + kTextAddressEmpty, "done"},
         false,
         0},
        {"EmptyFirstEntryIsNoMissingDestination",
         "",
         [](SendMail& m, MailRecorder&) {
             // TO_Address has to be out of the way, so that the empty string really is the first
             // recipient.
             m.TO_Address.clear();
             // An empty first entry must not be mistaken for an empty list. The expected error is
             // seInvalidAddress, where NoDestination, with no entries at all, gets
             // seNoDestination.
             m.ListTo = {"", "b@x.test"};
         },
         "",
         {std::string("error seInvalidAddress ") + kTextAddressEmpty, "done"},
         false,
         0},
        {"TwoAddressesInOneEntry",
         "",
         [](SendMail& m, MailRecorder&) { m.ListTo = {"you@example.com|x@example.com"}; },
         "",
         {std::string("error seInvalidAddress ") + kTextAddressSyntax +
              "\"|\" in the domain): you@example.com|x@example.com",
          "done"},
         false,
         0},
        {"ListInABlindCopy",
         "",
         [](SendMail& m, MailRecorder&) { m.ListBcc = {"x@y.test,boss@corp.test"}; },
         "",
         {std::string("error seInvalidAddress ") + kTextAddressSyntax + "\",\" in the domain): x@y.test,boss@corp.test",
          "done"},
         false,
         0},
        {"MissingAttachmentStopsBeforeConnecting",
         "",
         [](SendMail& m, MailRecorder&) { m.Attachments = {"/nonexistent/notes.txt"}; },
         "",
         {"badattachment /nonexistent/notes.txt",
          "error seBadAttachment Cannot attach /nonexistent/notes.txt: No such file or directory", "done"},
         false,
         0},
        {"MissingTextFileStopsBeforeConnecting",
         "",
         [](SendMail& m, MailRecorder&) { m.MailTextFile = "/nonexistent/text.txt"; },
         "",
         {"badattachment /nonexistent/text.txt",
          "error seBadAttachment Cannot read the text /nonexistent/text.txt: No such file or directory", "done"},
         false,
         0},
        {"AddressPastTheCommandLimit",
         "",
         [](SendMail& m, MailRecorder&) { m.FROM_Address = std::string(500, 'f') + "@x.test"; },
         "",
         {"error seInvalidAddress Address too long for the SMTP command: " + std::string(500, 'f') + "@x.test", "done"},
         false,
         0},
    };
}

class Dialogue : public testing::TestWithParam<DialogueCase> {};

// Fills in a default message, lets the row change it, sends it to the scripted peer, and then
// checks the events, the object's end state and the bytes on the wire. Checks common to the rows
// belong here, so that a new row gets them without asking.
TEST_P(Dialogue, PlaysOut)
{
    const DialogueCase& c = GetParam();
    // Comes before the mail is set up because its port is needed below. With an empty script it is
    // still created, and its transcript proves that nothing was sent.
    ScriptedPeer peer(c.script);
    SendMail mail;
    MailRecorder recorder(mail);
    mail.setSMTP_Server("127.0.0.1");
    mail.SMTP_Port = peer.port();
    mail.FROM_Address = "me@here.test";
    mail.TO_Address = "you@there.test";
    mail.Subject = "hi";
    mail.MailText = {"Hello"};
    mail.setMessageWriter(writeTextOnly);
    // Has to come after the defaults, or they would overwrite the row's changes. BusyTwice already
    // starts its send here, so the send below is the second one and yields the leading "busy"
    // event.
    c.setup(mail, recorder);

    mail.setAction(TMailAction::Send_Mail);
    // An ASSERT rather than an EXPECT: without a finished send, the checks that follow would
    // describe a dialogue still under way.
    ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; }));
    settle();
    // Checked after settle() and not straight after the wait, which already ends at the first
    // "done". A second one arriving late would make this 2.
    EXPECT_EQ(recorder.done, 1);
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_FALSE(mail.Busy());
    EXPECT_EQ(mail.Accepted(), c.accepted);
    EXPECT_EQ(mail.ListTo.size(), c.listToAfter);
    EXPECT_FALSE(mail.Connected);
    // Together with Connected this shows that the socket was given up in failed sends too,
    // including those that had not opened one.
    EXPECT_EQ(mail.SocketHandle, -1);
    // What the caller reads after OnDone: the reported error's text, or the cancel.
    const auto error =
        std::find_if(c.events.begin(), c.events.end(), [](const std::string& e) { return e.rfind("error ", 0) == 0; });
    // The text starts after the second space. In "error seNoDestination Mail Destination Error"
    // the search from index 6, just past "error ", finds the space at 21, so the text compared is
    // "Mail Destination Error".
    if (error != c.events.end()) {
        EXPECT_EQ(error->substr(error->find(' ', 6) + 1), mail.LastErrorText());
    } else if (!c.accepted) {
        // A row that is not accepted and lists no error event can only be a cancel, so such a row
        // needs no field of its own.
        EXPECT_EQ(mail.LastMailError(), seCancelled);
    } else {
        EXPECT_EQ(mail.LastMailError(), seNone);
    }
    // With an empty script no connection is expected, so there is no played dialogue to wait for.
    if (!c.script.empty()) {
        EXPECT_TRUE(peer.finish());
    }
    const std::string transcript = peer.transcript();
    // Rows with nullptr stop at an unpredictable point of a long text or leave the bytes out of
    // their claim. They still go through the checks on the end line below.
    if (c.transcript) {
        EXPECT_EQ(normalizeHelo(transcript), c.transcript);
    }
    // Nothing may follow a cancel or a lost connection: no end line, no QUIT.
    if (!c.accepted) {
        // Holds for the two rows exempted below as well: their end line did go out, but no QUIT
        // followed it.
        EXPECT_EQ(transcript.find("\r\n.\r\nQUIT"), std::string::npos);
        // These two fail after the complete text was sent, so their transcripts rightly contain
        // the end line. In the other failures it would make the server take a cut-off message for
        // a whole one. The std::string is needed because comparing two char pointers would compare
        // addresses.
        if (std::string(c.name) != "CloseMidData" && std::string(c.name) != "EndOfDataAnsweredWith354") {
            EXPECT_EQ(transcript.find("\r\n.\r\n"), std::string::npos);
        }
    }
}

// The row's name becomes the last part of the test's name, so it must be unique in the table and
// made of letters, digits and underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Cases, Dialogue, testing::ValuesIn(dialogueCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct RecipientsCase {
    const char* name;
    std::string rcptReplies; // the replies to the three RCPT commands, and what follows
    // NotSent, PartlyAccepted and Accepted follow from definite replies. Unknown is for a
    // connection lost after the end line, when the server may or may not have taken the mail.
    DeliveryOutcome outcome;
    // In the order of the RCPT commands. Of a reply in several lines the last one is kept:
    // 550-5.1.1 one, 550-5.1.1 two, 550 5.1.1 unknown is recorded as "550 5.1.1 unknown".
    std::vector<RefusedRecipient> refused;
    // Runs parallel to refused, one flag per entry: true for the 4xx replies (450, 452), false for
    // 550.
    std::vector<bool> temporary;
};

void PrintTo(const RecipientsCase& c, std::ostream* out)
{
    *out << c.name;
}

class Recipients : public testing::TestWithParam<RecipientsCase> {};

// Looks at the result a caller reads afterwards, not at the events: the overall outcome, the list
// of refused recipients, and whether a later attempt could succeed for each of them.
TEST_P(Recipients, EachRefusalIsKeptOnceWithItsReply)
{
    const RecipientsCase& c = GetParam();
    ScriptedPeer peer(kGreeting + c.rcptReplies);
    SendMail mail;
    MailRecorder recorder(mail);
    mail.setSMTP_Server("127.0.0.1");
    mail.SMTP_Port = peer.port();
    mail.FROM_Address = "me@here.test";
    mail.TO_Address = "a@x.test";
    // With TO_Address this makes three recipients, so a row that lets the envelope run to its end
    // has to script three RCPT replies before the one to DATA.
    mail.Listcc = {"b@x.test", "c@x.test"};
    mail.MailText = {"Hello"};
    mail.setMessageWriter(writeTextOnly);
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; }));
    EXPECT_EQ(mail.Outcome(), c.outcome);
    EXPECT_EQ(mail.RefusedRecipients(), c.refused);
    // Collected into a list of its own so that one comparison covers both the flags and their
    // number.
    std::vector<bool> temporary;
    for (const auto& refused : mail.RefusedRecipients())
        temporary.push_back(refused.temporary());
    EXPECT_EQ(temporary, c.temporary);
    EXPECT_TRUE(peer.finish());
}

// Begins with the reply to DATA, so it must follow the last RCPT reply directly. It is defined
// above the table because the table's initialisation reads it.
const std::string kAfterRcpt = "L|S:354 go ahead|D|S:250 queued|L|S:221 bye|C";

// DataTakenAfterEveryRefusal has a server that accepts the text after refusing the three
// recipients; its 250 must not turn the outcome into Accepted. In ClosingIsNoRefusal the 421 to
// the second RCPT announces the end of the connection and says nothing about the address, so the
// refused list stays empty.
const RecipientsCase kRecipientsCases[] = {
    {"AllAccepted", "L|S:250 a|L|S:250 b|L|S:250 c|" + kAfterRcpt, DeliveryOutcome::Accepted, {}, {}},
    {"TemporaryAndMultiLineRefusals",
     "L|S:250 a|L|S:452 4.5.3 Too many recipients|L|S:550-5.1.1 one|S:550-5.1.1 two|S:550 5.1.1 unknown|" + kAfterRcpt,
     DeliveryOutcome::PartlyAccepted,
     {{"b@x.test", "452 4.5.3 Too many recipients"}, {"c@x.test", "550 5.1.1 unknown"}},
     {true, false}},
    {"NoneAccepted",
     "L|S:450 4.2.0 greylisted|L|S:550 no|L|S:550 no|L|S:554 no valid recipients",
     DeliveryOutcome::NotSent,
     {{"a@x.test", "450 4.2.0 greylisted"}, {"b@x.test", "550 no"}, {"c@x.test", "550 no"}},
     {true, false, false}},
    {"DataTakenAfterEveryRefusal",
     "L|S:550 no|L|S:550 no|L|S:550 no|" + kAfterRcpt,
     DeliveryOutcome::NotSent,
     {{"a@x.test", "550 no"}, {"b@x.test", "550 no"}, {"c@x.test", "550 no"}},
     {false, false, false}},
    {"ClosedAfterTheEndLine", "L|S:250 a|L|S:250 b|L|S:250 c|L|S:354 go ahead|D|C", DeliveryOutcome::Unknown, {}, {}},
    {"RejectedAfterTheEndLine",
     "L|S:250 a|L|S:250 b|L|S:250 c|L|S:354 go ahead|D|S:554 no|C",
     DeliveryOutcome::NotSent,
     {},
     {}},
    {"EndOfDataAnsweredWith354",
     "L|S:250 a|L|S:250 b|L|S:250 c|L|S:354 go ahead|D|S:354 go ahead",
     DeliveryOutcome::NotSent,
     {},
     {}},
    {"ClosingIsNoRefusal", "L|S:250 a|L|S:421 4.3.2 shutting down|C", DeliveryOutcome::NotSent, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Recipients, testing::ValuesIn(kRecipientsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Leaves the server to the caller, since one test uses a host name instead of 127.0.0.1.
// Everything set here can be changed again before the send.
void prepare(SendMail& mail, uint16_t port)
{
    mail.SMTP_Port = port;
    mail.FROM_Address = "me@here.test";
    mail.TO_Address = "you@there.test";
    mail.Subject = "hi";
    mail.MailText = {"Hello"};
    mail.setMessageWriter(writeTextOnly);
}

// The second message must start with MAIL FROM on the open connection, with no new greeting and no
// EHLO; the script has no replies for them.
TEST(Session, KeepConnectionOpenChainsMessagesOverOneConnection)
{
    ScriptedPeer peer(kGreeting + kRcpt + "L|S:354 go ahead|D|S:250 first queued|" + "L|S:250 sender ok|" + kRcpt +
                      "L|S:354 go ahead|D|S:250 second queued|L|S:221 bye|C");
    SendMail mail;
    MailRecorder recorder(mail);
    mail.setSMTP_Server("127.0.0.1");
    prepare(mail, peer.port());
    mail.KeepConnectionOpen = true;
    // The next send is started from within the done callback of the first, so the object must
    // already be ready for a new action when it reports "done".
    recorder.onDone = [&] {
        // The callback also runs for the second message. Without this return it would start a
        // third send, which the script does not answer.
        if (recorder.done != 1)
            return;
        EXPECT_TRUE(mail.Accepted());
        // The state promised at "done" with a kept connection: still connected, but no longer
        // busy. The setAction below relies on the second part.
        EXPECT_TRUE(mail.Connected);
        EXPECT_FALSE(mail.Busy());
        // Switched off for the last message, so that it ends with QUIT and the peer's closing 221
        // and disconnect are seen.
        mail.KeepConnectionOpen = false;
        mail.TO_Address = "second@there.test";
        // The first recipient is still in ListTo after the send and would get the second message
        // too.
        mail.ListTo.clear();
        mail.MailText = {"Again"};
        mail.setAction(TMailAction::Send_Mail);
    };
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done == 2; }));
    settle();
    EXPECT_EQ(recorder.done, 2);
    EXPECT_TRUE(peer.finish());
    // The transcript alone could also come from two connections; this count shows that there was
    // one.
    EXPECT_EQ(peer.accepted(), 1);
    EXPECT_EQ(normalizeHelo(peer.transcript()),
              "EHLO *\r\nHELO *\r\nMAIL FROM:<me@here.test>\r\nRCPT TO:<you@there.test>\r\nDATA\r\n"
              "Subject: hi\r\n\r\nHello\r\n.\r\n"
              "MAIL FROM:<me@here.test>\r\nRCPT TO:<second@there.test>\r\nDATA\r\n"
              "Subject: hi\r\n\r\nAgain\r\n.\r\nQUIT\r\n");
    // Between the first "done" and "< 250 sender ok" there is neither a goodbye nor another
    // "connected": the second dialogue goes on where the first one stopped.
    EXPECT_EQ(recorder.events,
              join(kStandardStart, {"< 250 rcpt ok", "< 354 go ahead", "< 250 first queued", "accepted", "done",
                                    "< 250 sender ok", "recipient second@there.test", "< 250 rcpt ok", "< 354 go ahead",
                                    "< 250 second queued", "accepted", "< 221 bye", "disconnected", "done"}));
}

// What the watchdogs look at while a write is blocked: bytes handed over, and those that have
// left the send queue, so a slow link can be told from a dead one.
TEST(Session, CountsTheBytesWrittenAndThoseThatLeftTheSendQueue)
{
    // The pause of 1000 ms comes after the go-ahead and before the peer reads the text, so the 20
    // MB from writeMuch cannot all leave at once.
    ScriptedPeer peer(kGreeting + kRcpt + "L|S:354 go ahead|P:1000|D|S:250 queued|L|S:221 bye|C");
    SendMail mail;
    MailRecorder recorder(mail);
    mail.setSMTP_Server("127.0.0.1");
    prepare(mail, peer.port());
    mail.setMessageWriter(writeMuch);
    uint64_t mostQueued = 0;
    QTimer sample;
    // The lambda refers to mail and mostQueued. Both are declared before the timer and so outlive
    // it.
    QObject::connect(&sample, &QTimer::timeout, [&] {
        // Both counters are read in the same callback, and the largest gap is kept, because the
        // queue has drained again by the end of the send. The subtraction is unsigned, so it has a
        // meaning only while delivered does not exceed written, as the next line checks.
        mostQueued = std::max<uint64_t>(mostQueued, mail.BytesWritten() - mail.BytesDelivered());
        EXPECT_LE(mail.BytesDelivered(), mail.BytesWritten());
    });
    // Sampling every 20 ms gives some fifty chances within the one-second pause.
    sample.start(20);
    mail.setAction(TMailAction::Send_Mail);
    // The longer limit allows for the pause and the 20 MB of text.
    ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; }, 30000));
    EXPECT_TRUE(mail.Accepted());
    EXPECT_GT(mostQueued, 0u); // the peer did not read for a second: bytes waited in the queue
    // The text alone is 20000 lines of 1000 bytes. The comparison is strict because the commands
    // around it are counted as well.
    EXPECT_GT(mail.BytesWritten(), uint64_t(20000) * 1000);
    EXPECT_TRUE(peer.finish());
}

// The first send leaves a refused recipient behind; the second fails before it connects, so no
// reply could overwrite that record. It has to be cleared at the start of the send.
TEST(Session, ASendRefusedBeforeConnectingKeepsNothingOfTheLastOne)
{
    ScriptedPeer peer(kGreeting + "L|S:550 no|L|S:554 no valid recipients");
    SendMail mail;
    MailRecorder recorder(mail);
    mail.setSMTP_Server("127.0.0.1");
    prepare(mail, peer.port());
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done == 1; }));
    EXPECT_EQ(mail.RefusedRecipients().size(), 1u);
    mail.setAction(TMailAction::Send_Mail); // the abort cleared the recipients
    ASSERT_TRUE(waitUntil([&] { return recorder.done == 2; }));
    EXPECT_EQ(mail.LastMailError(), seNoDestination);
    EXPECT_TRUE(mail.RefusedRecipients().empty());
    EXPECT_EQ(mail.Outcome(), DeliveryOutcome::NotSent);
    EXPECT_TRUE(peer.finish());
}

// Opportunistic STARTTLS whose handshake fails: the mail goes as to a server without STARTTLS.
TEST(Session, AFailedOpportunisticHandshakeSendsAgainInClearText)
{
    // The same peer is played against both settings: one may fall back to clear text, the other
    // demands encryption and must give up.
    for (const SmtpSecurity security : {SmtpSecurity::Opportunistic, SmtpSecurity::StartTls}) {
        SCOPED_TRACE(int(security));
        // The peer agrees to STARTTLS and then closes without a handshake. The steps after "A"
        // serve a second connection, which offers STARTTLS again, so that the test can see the
        // offer being passed over.
        ScriptedPeer peer("S:220 peer ready|L|S:250-hello|S:250 STARTTLS|W:STARTTLS\\r\\n|S:220 go ahead|P:100|C|A|"
                          "S:220 again|L|S:250-hello|S:250 STARTTLS|L|S:250 sender ok|" +
                          kRcpt + kData);
        SendMail mail;
        MailRecorder recorder(mail);
        mail.setSMTP_Server("127.0.0.1");
        prepare(mail, peer.port());
        mail.Security = security;
        mail.setAction(TMailAction::Send_Mail);
        ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; }));
        const bool opportunistic = security == SmtpSecurity::Opportunistic;
        EXPECT_EQ(mail.Accepted(), opportunistic);
        const auto fallback = std::find_if(recorder.events.begin(), recorder.events.end(),
                                           [](const std::string& e) { return e.rfind("tlsfallback ", 0) == 0; });
        EXPECT_EQ(fallback != recorder.events.end(), opportunistic);
        if (opportunistic) {
            // Looks at the four events right after the fallback: a fresh connection with its own
            // greeting and EHLO reply, not a continuation of the failed one.
            EXPECT_EQ(
                std::vector<std::string>(fallback + 1, fallback + 5),
                (std::vector<std::string>{"connected 127.0.0.1", "< 220 again", "< 250-hello", "< 250 STARTTLS"}));
            EXPECT_TRUE(peer.finish());
            const std::string transcript = peer.transcript();
            // The transcript runs over both connections. The last "EHLO " is where the second
            // dialogue begins, since that server accepts EHLO and no HELO follows.
            const std::string second = transcript.substr(transcript.rfind("EHLO "));
            // Must look at the second part only: the first connection did send STARTTLS, and
            // another try would fail in the same way.
            EXPECT_EQ(second.find("STARTTLS"), std::string::npos);
            EXPECT_NE(second.find("MAIL FROM:<me@here.test>\r\nRCPT TO:<you@there.test>\r\nDATA\r\n"),
                      std::string::npos);
        } else {
            // With StartTls required, the failed handshake ends the send, and the count of one
            // connection shows that nothing was retried in clear text. finish() is not asked here,
            // because the script's second half is left unplayed.
            EXPECT_EQ(mail.LastMailError(), seTlsError);
            EXPECT_EQ(peer.accepted(), 1);
        }
    }
}

// After the first "done" the connection is idle but open. A cancel then has no message to stop,
// yet it must close the socket and report its own end once.
TEST(Session, CancelClosesAKeptConnectionAndEndsOnce)
{
    ScriptedPeer peer(kGreeting + kRcpt + "L|S:354 go ahead|D|S:250 queued");
    SendMail mail;
    MailRecorder recorder(mail);
    mail.setSMTP_Server("127.0.0.1");
    prepare(mail, peer.port());
    mail.KeepConnectionOpen = true;
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done == 1; }));
    EXPECT_TRUE(mail.Connected);
    mail.setAction(TMailAction::Cancel_SendMail);
    // Checked before waiting: the connection is gone when setAction returns, while the second
    // "done" is waited for afterwards.
    EXPECT_FALSE(mail.Connected);
    ASSERT_TRUE(waitUntil([&] { return recorder.done == 2; }));
    settle();
    EXPECT_EQ(recorder.done, 2);
    // The cancel concerns the connection and not the mail, which the server had already taken; the
    // result of that send must stay.
    EXPECT_TRUE(mail.Accepted());
    EXPECT_TRUE(peer.finish());
    // A cancel closes without a goodbye, unlike the normal end of a dialogue.
    EXPECT_EQ(peer.transcript().find("QUIT"), std::string::npos);
}

TEST(Session, AResolvedNameIsLookedUpAgainByTheNextSend)
{
    // Atomic, so that the count is right whichever thread the lookup runs on. Declared before the
    // seam whose lambda refers to it, and so destroyed after it.
    std::atomic<int> lookups{0};
    // Stands in for the name lookup while the object lives: 0 with the addresses filled in means
    // found, another value is the error code. A wrong name gets "host not found", so a lookup of
    // something else would show up as a failed send.
    const LookupSeam seam([&](const std::string& name, std::vector<uint32_t>& addresses) {
        ++lookups;
        if (name != "mail.scoffler.test")
            return winsock::WSAHOST_NOT_FOUND;
        addresses.push_back(htonl(INADDR_LOOPBACK));
        return 0;
    });
    // The "A" step lets the peer take a second connection, since the first dialogue ends with a
    // close.
    ScriptedPeer peer(kStandard + "|A|" + kStandard);
    SendMail mail;
    MailRecorder recorder(mail);
    mail.setSMTP_Server("mail.scoffler.test");
    prepare(mail, peer.port());
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done == 1; }));
    // Not kept: a second send to a name with several addresses may try each of them again.
    EXPECT_EQ(mail.ServerAddress, "");
    EXPECT_EQ(std::vector<std::string>(recorder.events.begin(), recorder.events.begin() + 3),
              (std::vector<std::string>{"resolving mail.scoffler.test", "resolved 127.0.0.1", "connected 127.0.0.1"}));
    // Emptied so that the second send's events can be compared on their own; the done counter is
    // separate and goes on to 2.
    recorder.events.clear();
    // Drops the entry left by the first send. TO_Address is still set and supplies the recipient
    // again.
    mail.ListTo.clear();
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done == 2; }));
    // One lookup per send. A result kept from the first would leave this at 1 and drop the
    // "resolving" event below.
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(recorder.events, join({"resolving mail.scoffler.test", "resolved 127.0.0.1"},
                                    join(kStandardStart, join({"< 250 rcpt ok"}, kStandardEnd))));
    EXPECT_TRUE(peer.finish());
    EXPECT_EQ(peer.accepted(), 2);
}

// The server's whole side of a short dialogue in two writes, cut at every byte.
TEST(Session, RepliesCutAtEveryOffsetGiveTheSameDialogue)
{
    // Seven replies of 7 bytes each, 49 in total, each with its own letter so that the events show
    // which reply was matched to which command.
    const std::string replies = "220 a\r\n250 b\r\n250 c\r\n250 d\r\n354 e\r\n250 f\r\n221 g\r\n";
    // The peer's raw steps take line breaks in escaped form, so a real CR becomes the two
    // characters \\r in the script and an LF becomes \\n.
    auto escape = [](const std::string& text) {
        std::string result;
        for (char c : text)
            result += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
        return result;
    };
    // Runs from 1 to 48, so neither write is empty. A cut at 6 separates CR from LF, one at 7
    // falls between two replies, and one at 8 leaves the lone "2" of "250 b" at the end of the
    // first write.
    for (size_t cut = 1; cut < replies.size(); ++cut) {
        // Adds the offset to a failure message; otherwise the 48 rounds could not be told apart.
        SCOPED_TRACE(cut);
        // The replies arrive long before their commands are sent, so the dialogue has to keep the
        // surplus and use one reply at a time. The 5 ms pause separates the two writes, and the
        // peer waits for QUIT before it closes, or the client could lose the connection halfway.
        ScriptedPeer peer("R:" + escape(replies.substr(0, cut)) + "|P:5|R:" + escape(replies.substr(cut)) +
                          "|W:QUIT\\r\\n|C");
        SendMail mail;
        MailRecorder recorder(mail);
        mail.setSMTP_Server("127.0.0.1");
        prepare(mail, peer.port());
        mail.setAction(TMailAction::Send_Mail);
        ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; }));
        EXPECT_TRUE(mail.Accepted());
        EXPECT_TRUE(peer.finish());
        // "250 b" answers EHLO, with no extension.
        EXPECT_EQ(normalizeHelo(peer.transcript()), "EHLO *\r\n" + kStandardTranscript.substr(16));
        // The same list for each cut, and compared in full: a reply split in two must not show up
        // as two events, nor two replies as one.
        EXPECT_EQ(recorder.events,
                  (std::vector<std::string>{"connected 127.0.0.1", "< 220 a", "< 250 b", "< 250 c",
                                            "recipient you@there.test", "< 250 d", "< 354 e", "< 250 f", "accepted",
                                            "< 221 g", "disconnected", "done"}));
    }
}

} // namespace
