// The SMTP dialogue's core, fed replies directly: what it writes and reports for each.
#include "mail/SmtpDialogue.h"
#include "mail/EnvelopeCheck.h"
#include "mail/Sasl.h"
#include "tests/mail/SessionSupport.h"

#include <gtest/gtest.h>

namespace {

// Drives SmtpDialogue with scripted server lines and compares what it asks for, in order, with an
// expected transcript; no socket takes part. play() feeds a script through receive(), tlsUp() and
// messageSent(), and render() turns each returned action into one line of text. The Core cases run
// this over a table of dialogues. The single tests check what a transcript does not show: the
// state of a kept connection, the parsing of a reply, and a SCRAM login whose script depends on
// the client's nonce. A dialogue needs begin() and then connected() before its first reply.
std::string render(const SmtpAction& action)
{
    switch (action.kind) {
    case SmtpAction::Kind::Write:
        return "> " + action.text;
    case SmtpAction::Kind::WriteSecret:
        // The transcript takes the form meant for display, not the bytes for the wire. A test that
        // needs those reads action.text itself, as scramUntilServerFinal() does.
        return "> " + action.shown;
    case SmtpAction::Kind::StartTls:
        return action.verify ? "starttls verified" : "starttls opportunistic";
    case SmtpAction::Kind::SendMessage:
        return "message";
    case SmtpAction::Kind::Report:
        return std::string(infoName(action.info)) + (action.text.empty() ? "" : " " + action.text);
    case SmtpAction::Kind::Rest:
        return "rest";
    case SmtpAction::Kind::Linger:
        return "linger";
    case SmtpAction::Kind::Fail:
        // The prefix makes the local flag part of the comparison: a case fails when the error is
        // right but is attributed to the wrong side.
        return std::string(action.local ? "local " : "") + errorName(action.error) + " " + action.text;
    }
    // The switch has no default, so a kind added without a case here ends up as "?", which no
    // expected transcript contains.
    return "?";
}

// Plays the server's side: each entry is one reply (lines split at "\n"), or "!tls" / "!tls
// unverified" for a finished handshake, "!sent" for the message written. Every line of the
// server shows as "< line", every action as render() gives it.
std::vector<std::string> play(SmtpDialogue& dialogue, const std::vector<std::string>& server)
{
    std::vector<std::string> transcript;
    auto take = [&](const SmtpActions& actions) {
        for (const SmtpAction& action : actions)
            transcript.push_back(render(action));
    };
    for (const std::string& entry : server) {
        if (entry == "!tls" || entry == "!tls unverified") {
            // Only the exact entry "!tls" passes true. The entry itself leaves no line in the
            // transcript, just the actions that follow from the handshake.
            take(dialogue.tlsUp(entry == "!tls"));
            continue;
        }
        if (entry == "!sent") {
            // Adds nothing to the transcript. The effect shows at the next reply: "250 2.0.0
            // queued" after "!sent" gives "accepted".
            dialogue.messageSent(true);
            continue;
        }
        size_t start = 0;
        // The body runs at least once, so the entry "" still feeds one empty line, which the
        // EmptyLine case relies on. Nothing stops at a Fail action either; further entries would
        // still be fed and would show in the transcript.
        for (;;) {
            const size_t end = entry.find('\n', start);
            // For the last line end is npos, and substr() cuts the huge count down to what is
            // left. With "550-5.1.1 no\n550 5.1.1 such user" the first pass takes 12 characters
            // from 0, the second everything from 13.
            const std::string line = entry.substr(start, end - start);
            // Recorded before receive(), so the actions a line causes stand right below it. For a
            // reply of several lines this also shows that the dialogue waits for the last one
            // before it acts.
            transcript.push_back("< " + line);
            take(dialogue.receive(line));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return transcript;
}

// Filled as an aggregate, so the order of the members is the order of the values in each row. The
// last two have defaults that suit most rows; a row that sets size has to spell out recipients as
// well, as TooLargeForTheServer does.
struct CoreCase {
    const char* name;
    SmtpDialogue::Settings settings;
    std::vector<std::string> server;
    std::vector<std::string> expected;
    std::vector<std::string> recipients = {"you@there.test"};
    uint64_t size = 100;
};

// googletest finds this overload by argument type and prints the name for a failing case instead
// of the raw bytes of the struct.
void PrintTo(const CoreCase& c, std::ostream* out)
{
    *out << c.name;
}

// What the dialogue does with the four replies of kServerUpToData. The two constants belong
// together: a change to one needs the matching change here. No extension is offered in them, so
// each command waits for the reply to the one before.
const std::vector<std::string> kUpToData = {"< 220 ready",
                                            "> EHLO [10.0.0.1]\r\n",
                                            "< 250 hello",
                                            "> MAIL FROM:<me@here.test>\r\n",
                                            "< 250 ok",
                                            "> RCPT TO:<you@there.test>\r\n",
                                            "recipient you@there.test",
                                            "< 250 ok",
                                            "> DATA\r\n"};

// Used together with serverUpToData(), so that a row lists only what differs after DATA.
std::vector<std::string> upToData(std::vector<std::string> rest)
{
    std::vector<std::string> all = kUpToData;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// Answers to the connection, EHLO, MAIL FROM and RCPT TO, in that order. The first entry appended
// by serverUpToData() is therefore the answer to DATA.
const std::vector<std::string> kServerUpToData = {"220 ready", "250 hello", "250 ok", "250 ok"};

std::vector<std::string> serverUpToData(std::vector<std::string> rest)
{
    std::vector<std::string> all = kServerUpToData;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// Takes the line as the error shows it, which need not be the line as sent: NulShownEscaped passes
// the four characters \x00 where the server sent one NUL byte.
std::string unexpected(const std::string& line)
{
    return std::string("seUnexpectedResponse ") + kTextUnexpectedResponse + line;
}

// An empty user stands for a session without login and leaves the password empty too. Fields not
// set here keep the defaults of Settings.
SmtpDialogue::Settings settings(SmtpSecurity security, std::string user = {}, bool keepOpen = false)
{
    SmtpDialogue::Settings result;
    result.security = security;
    // Has to come before user is moved from on the next line: after the move its content is
    // unspecified, and the test for empty would mean nothing.
    result.password = user.empty() ? "" : "pencil";
    result.user = std::move(user);
    result.keepConnectionOpen = keepOpen;
    return result;
}

const SmtpDialogue::Settings kPlain = settings(SmtpSecurity::None);
const SmtpDialogue::Settings kOpportunistic = settings(SmtpSecurity::Opportunistic);
const SmtpDialogue::Settings kOpportunisticLogin = settings(SmtpSecurity::Opportunistic, "user");
const SmtpDialogue::Settings kRequired = settings(SmtpSecurity::StartTls);

// Each row states the whole transcript, so an extra action fails a case just as a missing one
// does. Worked values: 48500 bytes against SIZE 48000 read as "about 49 kB" and "48 kB", so the
// texts count in thousands and round. The NUL case gives its lengths, 10 and 12, because a plain
// literal would end at the NUL.
std::vector<CoreCase> coreCases()
{
    // Neighbouring rows mark the limits of a rule. 251 answers RCPT TO but not MAIL FROM; 550 to a
    // recipient gives "bad" and the dialogue goes on, 421 at the same place ends it. With
    // PIPELINING offered, one write carries MAIL, two RCPT and DATA, and the four replies are then
    // matched in that order. After TLS is up EHLO is sent again, and a STARTTLS offered a second
    // time is not taken.
    return {
        {"WellBehaved", kPlain, serverUpToData({"354 go ahead", "!sent", "250 2.0.0 queued", "221 bye"}),
         upToData(
             {"< 354 go ahead", "message", "< 250 2.0.0 queued", "accepted", "> QUIT\r\n", "< 221 bye", "linger"})},
        // Each step takes its own codes only; a positive reply of another step is no answer.
        {"GreetingWith554", kPlain, {"554 go away"}, {"< 554 go away", unexpected("554 go away")}},
        {"GreetingWith250", kPlain, {"250 hi"}, {"< 250 hi", unexpected("250 hi")}},
        {"EhloWith220",
         kPlain,
         {"220 ready", "220 again"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 220 again", unexpected("220 again")}},
        {"MailFromWith251",
         kPlain,
         {"220 ready", "250 hello", "251 moved"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250 hello", "> MAIL FROM:<me@here.test>\r\n", "< 251 moved",
          unexpected("251 moved")}},
        {"RcptWith354",
         kPlain,
         {"220 ready", "250 hello", "250 ok", "354 what"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250 hello", "> MAIL FROM:<me@here.test>\r\n", "< 250 ok",
          "> RCPT TO:<you@there.test>\r\n", "recipient you@there.test", "< 354 what", unexpected("354 what")}},
        {"DataWith250", kPlain, serverUpToData({"250 ok"}), upToData({"< 250 ok", unexpected("250 ok")})},
        {"EndOfDataWith354", kPlain, serverUpToData({"354 go", "!sent", "354 go"}),
         upToData({"< 354 go", "message", "< 354 go", unexpected("354 go")})},
        {"EndOfDataRefused", kPlain, serverUpToData({"354 go", "!sent", "554 5.7.1 spam"}),
         upToData({"< 354 go", "message", "< 554 5.7.1 spam", unexpected("554 5.7.1 spam")})},
        // Lines that are no reply at all.
        {"Http",
         kPlain,
         {"HTTP/1.1 400 Bad Request"},
         {"< HTTP/1.1 400 Bad Request", unexpected("HTTP/1.1 400 Bad Request")}},
        {"Pop3", kPlain, {"+OK ready"}, {"< +OK ready", unexpected("+OK ready")}},
        {"TwoDigits", kPlain, {"22"}, {"< 22", unexpected("22")}},
        {"FourDigits", kPlain, {"2200 x"}, {"< 2200 x", unexpected("2200 x")}},
        {"LetterAfterTheCode", kPlain, {"220x"}, {"< 220x", unexpected("220x")}},
        {"EmptyLine", kPlain, {""}, {"< ", unexpected("")}},
        {"CodeOneHundred", kPlain, {"199 hi"}, {"< 199 hi", unexpected("199 hi")}},
        {"NulShownEscaped",
         kPlain,
         {std::string("554 no\0way", 10)},
         {std::string("< 554 no\0way", 12), unexpected("554 no\\x00way")}},
        {"CodeAlone",
         kPlain,
         {"220", "250"},
         {"< 220", "> EHLO [10.0.0.1]\r\n", "< 250", "> MAIL FROM:<me@here.test>\r\n"}},
        {"MalformedContinuation",
         kPlain,
         {"220-first\n220x second"},
         {"< 220-first", "< 220x second", unexpected("220x second")}},
        // After QUIT nothing the server says matters.
        {"AnythingAfterQuit", kPlain,
         serverUpToData({"354 go", "!sent", "250 queued", "500 what QUIT", "HTTP/1.1 200 OK"}),
         upToData({"< 354 go", "message", "< 250 queued", "accepted", "> QUIT\r\n", "< 500 what QUIT", "linger",
                   "< HTTP/1.1 200 OK", "linger"})},
        {"EhloRefusedFallsBackToHelo",
         kPlain,
         {"220 ready", "502 no EHLO", "250 hello"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 502 no EHLO", "> HELO [10.0.0.1]\r\n", "< 250 hello",
          "> MAIL FROM:<me@here.test>\r\n"}},
        {"RefusedRecipientsGoOn",
         kPlain,
         {"220 ready", "250 hello", "250 ok", "550-5.1.1 no\n550 5.1.1 such user", "251 forwarded", "354 go"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250 hello", "> MAIL FROM:<me@here.test>\r\n", "< 250 ok",
          "> RCPT TO:<a@x.test>\r\n", "recipient a@x.test", "< 550-5.1.1 no", "< 550 5.1.1 such user", "bad a@x.test",
          "> RCPT TO:<b@x.test>\r\n", "recipient b@x.test", "< 251 forwarded", "> DATA\r\n", "< 354 go", "message"},
         {"a@x.test", "b@x.test"}},
        {"ClosingIsNoRefusal",
         kPlain,
         {"220 ready", "250 hello", "250 ok", "421 4.3.2 bye"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250 hello", "> MAIL FROM:<me@here.test>\r\n", "< 250 ok",
          "> RCPT TO:<you@there.test>\r\n", "recipient you@there.test", "< 421 4.3.2 bye",
          unexpected("421 4.3.2 bye")}},
        {"Pipelined",
         kPlain,
         {"220 ready", "250-hello\n250 PIPELINING", "250 ok", "250 ok", "550 no", "354 go"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250-hello", "< 250 PIPELINING",
          "> MAIL FROM:<me@here.test>\r\nRCPT TO:<a@x.test>\r\nRCPT TO:<b@x.test>\r\nDATA\r\n", "< 250 ok",
          "recipient a@x.test", "< 250 ok", "recipient b@x.test", "< 550 no", "bad b@x.test", "< 354 go", "message"},
         {"a@x.test", "b@x.test"}},
        // Refusals of our own: QUIT goes out before the end.
        {"TooLargeForTheServer",
         kPlain,
         {"220 ready", "250-hello\n250 SIZE 48000"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250-hello", "< 250 SIZE 48000", "> QUIT\r\n",
          "local seMessageTooLarge The message (about 49 kB) is larger than the server accepts (48 kB)"},
         {"you@there.test"},
         48500},
        {"NonAsciiWithoutSmtpUtf8",
         kPlain,
         {"220 ready", "250 hello"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250 hello", "> QUIT\r\n",
          std::string("local seInvalidAddress ") + kTextAddressNotAscii + "j\xc3\xbcrgen@there.test"},
         {"j\xc3\xbcrgen@there.test"}},
        {"StartTlsMissingWhereRequired",
         kRequired,
         {"220 ready", "250 hello"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250 hello", "> QUIT\r\n",
          std::string("local seTlsError ") + kTextNoStartTls}},
        // Opportunistic STARTTLS: encrypted even unverified, never worse than clear.
        {"OpportunisticUnverified",
         kOpportunistic,
         {"220 ready", "250-hello\n250 STARTTLS", "220 go ahead", "!tls unverified", "250-hello again\n250 STARTTLS",
          "250 ok"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250-hello", "< 250 STARTTLS", "> STARTTLS\r\n", "< 220 go ahead",
          "starttls opportunistic", "> EHLO [10.0.0.1]\r\n", "< 250-hello again", "< 250 STARTTLS",
          "> MAIL FROM:<me@here.test>\r\n", "< 250 ok", "> RCPT TO:<you@there.test>\r\n", "recipient you@there.test"}},
        {"OpportunisticRefusedGoesOnInClear",
         kOpportunistic,
         {"220 ready", "250-hello\n250 STARTTLS", "454 4.7.0 TLS not available"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250-hello", "< 250 STARTTLS", "> STARTTLS\r\n",
          "< 454 4.7.0 TLS not available", "> MAIL FROM:<me@here.test>\r\n"}},
        {"OpportunisticWithoutOffer",
         kOpportunistic,
         {"220 ready", "250 hello"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250 hello", "> MAIL FROM:<me@here.test>\r\n"}},
        {"OpportunisticWithALoginNeedsAVerifiedCertificate",
         kOpportunisticLogin,
         {"220 ready", "250-hello\n250 STARTTLS", "220 go ahead"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250-hello", "< 250 STARTTLS", "> STARTTLS\r\n", "< 220 go ahead",
          "starttls verified"}},
        {"RequiredRefused",
         kRequired,
         {"220 ready", "250-hello\n250 STARTTLS", "454 4.7.0 not now"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250-hello", "< 250 STARTTLS", "> STARTTLS\r\n",
          "< 454 4.7.0 not now", std::string("seTlsError ") + kTextStartTlsRefused + "454 4.7.0 not now"}},
        {"StartTlsWith250",
         kRequired,
         {"220 ready", "250-hello\n250 STARTTLS", "250 sure"},
         {"< 220 ready", "> EHLO [10.0.0.1]\r\n", "< 250-hello", "< 250 STARTTLS", "> STARTTLS\r\n", "< 250 sure",
          unexpected("250 sure")}},
        {"KeptConnectionRests", settings(SmtpSecurity::None, {}, true),
         serverUpToData({"354 go", "!sent", "250 queued", "250 stray"}),
         upToData({"< 354 go", "message", "< 250 queued", "accepted", "rest", "< 250 stray"})},
    };
}

// The table's cases register under "Cases/Core", apart from the plain TEST(Core, ...) tests, which
// do not use this class.
class Core : public testing::TestWithParam<CoreCase> {};

TEST_P(Core, AnswersEachReplyAsItsStepAllows)
{
    const CoreCase& c = GetParam();
    SmtpDialogue dialogue;
    // The size goes in as a function that holds its own copy of c.size, so it does not depend on
    // c. Tests for which the size plays no part pass {} instead.
    dialogue.begin(c.settings, {"me@here.test", c.recipients, [size = c.size] { return size; }});
    dialogue.connected("[10.0.0.1]", "192.0.2.7");
    EXPECT_EQ(play(dialogue, c.server), c.expected);
}

// googletest wants these names unique and made of letters, digits and underscores only, which
// limits what CoreCase::name may hold.
INSTANTIATE_TEST_SUITE_P(Cases, Core, testing::ValuesIn(coreCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Core, AKeptConnectionBeginsTheNextMessageWithItsEnvelope)
{
    SmtpDialogue dialogue;
    dialogue.begin(settings(SmtpSecurity::None, {}, true), {"me@here.test", {"a@x.test"}, {}});
    dialogue.connected("[10.0.0.1]", "192.0.2.7");
    // The transcript is dropped, since KeptConnectionRests already compares these lines. Here only
    // the state they leave behind matters.
    play(dialogue, {"220 ready", "250 hello", "250 ok", "250 ok", "354 go", "!sent", "250 queued"});
    // The step does not move on when the message is accepted: a resting dialogue still stands at
    // EndOfDataReply, and it takes the flags below to see that the reply has come.
    EXPECT_EQ(dialogue.step(), DialogueStep::EndOfDataReply);
    EXPECT_TRUE(dialogue.accepted());
    EXPECT_TRUE(dialogue.endLineSent());
    EXPECT_TRUE(dialogue.finalReply());
    // Replaces the settings along with the envelope. The defaults do not keep the connection open,
    // which is why the second message ends in QUIT and not in "rest".
    dialogue.begin({}, {"me@here.test", {"b@x.test"}, {}});
    std::vector<std::string> next;
    for (const SmtpAction& action : dialogue.nextMessage())
        next.push_back(render(action));
    EXPECT_EQ(next, std::vector<std::string>{"> MAIL FROM:<me@here.test>\r\n"});
    // The first message's acceptance must be gone by now; otherwise a failure of the second could
    // pass for a success.
    EXPECT_FALSE(dialogue.accepted());
    // The script has no greeting and no EHLO reply: nextMessage() goes in at MAIL FROM, so the
    // first "250 ok" answers that.
    EXPECT_EQ(play(dialogue, {"250 ok", "250 ok", "354 go", "!sent", "250 again"}),
              (std::vector<std::string>{"< 250 ok", "> RCPT TO:<b@x.test>\r\n", "recipient b@x.test", "< 250 ok",
                                        "> DATA\r\n", "< 354 go", "message", "< 250 again", "accepted", "> QUIT\r\n"}));
}

TEST(Core, ReadsTheEnhancedCodeOfTheLastLine)
{
    // Only a full triple after the reply code counts, and its parts may have several digits. "5.1"
    // lacks the third number and gives an empty string, the same as no code at all.
    EXPECT_EQ(SmtpReply::of({"250-first", "250 2.1.5 ok"}).enhanced, "2.1.5");
    EXPECT_EQ(SmtpReply::of({"550 5.1.10 unknown"}).enhanced, "5.1.10");
    EXPECT_EQ(SmtpReply::of({"550 5.1 no"}).enhanced, "");
    EXPECT_EQ(SmtpReply::of({"250 ok"}).enhanced, "");
    const SmtpReply reply = SmtpReply::of({"250-a", "250-b", "250 c"});
    EXPECT_EQ(reply.code, 250);
    EXPECT_EQ(reply.lines.size(), 3u);
}

// A SCRAM exchange against a server that answers with the client's own nonce: the test plays
// the server, and the last message carries a signature it cannot know.
std::vector<std::string> scramUntilServerFinal(SmtpDialogue& dialogue, std::string& clientFirst)
{
    dialogue.begin(settings(SmtpSecurity::None, "user"), {"me@here.test", {"you@there.test"}, {}});
    dialogue.connected("[127.0.0.1]", "127.0.0.1");
    play(dialogue, {"220 ready"});
    // A continuation line completes no reply, so its actions are overwritten unread. The AUTH
    // command comes with the last line and must be the only action.
    SmtpActions actions = dialogue.receive("250-hello");
    actions = dialogue.receive("250 AUTH SCRAM-SHA-256");
    EXPECT_EQ(actions.size(), 1u);
    // EXPECT_EQ does not stop the test, and an ASSERT cannot be used in a function that returns a
    // value. The empty result guards the index below and makes the caller's ASSERT_FALSE end the
    // test.
    if (actions.empty())
        return {};
    const std::string& wire = actions[0].text; // "AUTH SCRAM-SHA-256 <base64>\r\n"
    clientFirst = *base64Decode(wire.substr(wire.rfind(' ') + 1));
    // The nonce is the last field of the client's first message, so the rest of the string is the
    // nonce: "n,,n=user,r=abc" gives "abc".
    const std::string nonce = clientFirst.substr(clientFirst.find("r=") + 2);
    // SCRAM requires the server's nonce to begin with the client's, or the client gives up before
    // the step under test. For "abc" this makes "r=abcserver", then the salt in base64 and the
    // iteration count.
    const std::string serverFirst = "r=" + nonce + "server,s=" + base64EncodeText("salt") + ",i=4096";
    return {"334 " + base64EncodeText(serverFirst)};
}

TEST(Core, AServerThatCannotProveItKnowsThePasswordIsNoRefusedLogin)
{
    // Two ways to fail the proof: a signature that does not match, and a success reply that skips
    // the signature altogether.
    for (const bool withSignature : {true, false}) {
        SCOPED_TRACE(withSignature);
        SmtpDialogue dialogue;
        std::string clientFirst;
        const std::vector<std::string> serverFirst = scramUntilServerFinal(dialogue, clientFirst);
        ASSERT_FALSE(serverFirst.empty());
        std::vector<std::string> server = serverFirst;
        // Encoded twice on purpose: the signature is base64 inside the SCRAM message, and the
        // message as a whole is base64 in the 334 reply.
        server.push_back(withSignature ? "334 " + base64EncodeText("v=" + base64EncodeText("forged signature!"))
                                       : "235 2.7.0 ok");
        const std::vector<std::string> transcript = play(dialogue, server);
        // The error has to be local even after "235 2.7.0 ok": the server reports success, and it
        // is the client that refuses to go on.
        EXPECT_EQ(transcript.back(), std::string("local seServerNotVerified ") + kTextServerUnproven);
    }
}

} // namespace
