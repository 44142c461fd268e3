// How `scoffle send` reads its arguments: the usage errors, and what the good ones give.
#include "cli/SendOptions.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word == "''" ? std::string() : word);
    return result;
}

struct ParseCase {
    const char* name;
    std::string args; // split at blanks; '' is an empty argument
    std::string error;
};

void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParseError : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseError, IsTheOneLineOfTheUsageError)
{
    SendOptions options;
    EXPECT_EQ(parseSendOptions(words(GetParam().args), options), GetParam().error);
}

const ParseCase kParseCases[] = {
    {"Good", "--server s --from me@x.test --to a@x.test", ""},
    {"NoServer", "--from me@x.test", "--server is required"},
    {"NoFrom", "--server s --to a@x.test", "--from is required"},
    {"EmptyFrom", "--server s --from '' --to a@x.test", "--from is required"},
    {"HeaderWithoutBlank", "--server s --from me@x.test --header X-Tag:value", ""},
    {"HeaderWithoutColon", "--server s --from me@x.test --header X-Tag",
     "bad --header 'X-Tag': no colon after the header name"},
    {"EmptyHeader", "--server s --from me@x.test --header ''", "bad --header '': empty header entry"},
    {"HeaderWithEmptyName", "--server s --from me@x.test --header :value", "bad --header ':value': empty header name"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseError, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SendOptions, ABlankInAHeaderNameIsNamed)
{
    SendOptions options;
    EXPECT_EQ(parseSendOptions({"--server", "s", "--from", "me@x.test", "--header", "X Tag: v"}, options),
              "bad --header 'X Tag: v': blank in the header name");
    EXPECT_EQ(parseSendOptions({"--server", "s", "--from", "me@x.test", "--header", "X-\x1b: v"}, options),
              "bad --header 'X-\\x1b: v': control character in the header name");
}

TEST(SendHelp, SaysWhatIsRequired)
{
    EXPECT_NE(std::string(kSendHelp).find("--server and --from are required"), std::string::npos);
    EXPECT_NE(std::string(kSendUsage).find(" --from ADDR "), std::string::npos);
}

} // namespace
