#include "engine/WordFolder.h"

#include "engine/WordFiles.h"
#include "platform/Error.h"
#include "platform/FileIo.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifndef SCOFFLER_SHIPPED_WORDS
#define SCOFFLER_SHIPPED_WORDS "../share/scoffler/words"
#endif

namespace {

constexpr std::array kWordLists = {kMaleList, kFemaleList, kHermaList, kSmartList, kStupidList,
                                   kFatList,  kSkinnyList, kGoodList,  kUglyList};

std::string withSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool absoluteValue(const char* name, std::string& value)
{
    const char* text = std::getenv(name);
    if (!text || text[0] != '/')
        return false; // the XDG rules ignore a relative path
    value = text;
    return true;
}

// The pattern with each "%s" replaced by the next argument, in order.
std::string format(const char* pattern, std::initializer_list<std::string> arguments)
{
    std::string text = pattern;
    size_t at = 0;
    for (const std::string& argument : arguments) {
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, argument);
        at += argument.size();
    }
    return text;
}

} // namespace

std::string WordFolderFromCurrentDirectory()
{
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    if (ec || folder.empty())
        return "./"; // the current directory is gone; relative names still reach it, if anything does
    return withSlash(std::move(folder));
}

bool holdsWordLists(const std::filesystem::path& folder)
{
    std::error_code ec;
    for (const char* name : kWordLists)
        if (std::filesystem::is_regular_file(folder / name, ec))
            return true;
    return false;
}

std::string userWordFolder()
{
    std::string data;
    if (!absoluteValue("XDG_DATA_HOME", data)) {
        std::string home;
        data = (absoluteValue("HOME", home) ? home : std::string()) + "/.local/share";
    }
    return withSlash(data) + "scoffler/";
}

std::filesystem::path shippedWordFolder(const std::filesystem::path& program)
{
    return (program.parent_path() / SCOFFLER_SHIPPED_WORDS).lexically_normal();
}

std::filesystem::path runningProgram()
{
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : program;
}

std::string chooseWordFolder(const std::string& current, const std::string& user, const std::filesystem::path& shipped)
{
    if (holdsWordLists(current))
        return current;
    if (holdsWordLists(user))
        return user;
    if (!holdsWordLists(shipped))
        throw Error(format(kNoWordLists, {current, user, shipped.string()}));
    std::error_code ec;
    std::filesystem::create_directories(user, ec);
    if (ec)
        throw Error(format(kCannotMakeWordFolder, {user, ec.message()}));
    // Only the lists go over; each arrives whole or not at all.
    for (const char* name : kWordLists) {
        const auto bytes = readWholeFile(shipped / name);
        if (!bytes)
            continue;
        if (const int error = writeFileAtomically(std::filesystem::path(user) / name, *bytes); error != 0)
            throw Error(format(kCannotMakeWordFolder, {user, std::strerror(error)}));
    }
    return user;
}
