#include "platform/Profile.h"

#include "platform/FileIo.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The value buffer of the profile functions holds 1024 bytes, the last for the terminator.
constexpr size_t kMaxValueLength = 1023;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// One line of the file: its text and the line end that followed it, kept byte for byte so that
// a write reproduces every line it does not touch.
struct Line {
    std::string text;
    std::string end;
};

std::vector<Line> splitLines(const std::string& content)
{
    std::vector<Line> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t stop = content.find_first_of("\r\n", start);
        if (stop == std::string::npos) {
            lines.push_back({content.substr(start), ""});
            break;
        }
        size_t next = stop + 1;
        if (content[stop] == '\r' && next < content.size() && content[next] == '\n')
            ++next;
        lines.push_back({content.substr(start, stop - start), content.substr(stop, next - stop)});
        start = next;
    }
    return lines;
}

// The section a "[name]" line opens, or nothing for any other line.
std::optional<std::string_view> sectionName(std::string_view line)
{
    line = trimmed(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    if (auto close = line.find(']'); close != std::string_view::npos)
        line = line.substr(0, close);
    return trimmed(line);
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> keyLine(std::string_view line)
{
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    const auto key = trimmed(line.substr(0, equals));
    if (key.empty() || key.front() == ';')
        return std::nullopt;
    return KeyLine{key, trimmed(line.substr(equals + 1))};
}

// Where a key lives in the file: the section's header line and the key's line, when present.
struct Location {
    std::optional<size_t> section;
    std::optional<size_t> key;
    size_t lastEntryOfSection = 0;
};

Location locate(const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Location where;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = sectionName(lines[i].text)) {
            if (where.section)
                break; // the first matching section wins; the next section ends it
            if (equalsIgnoringCase(*name, section)) {
                where.section = i;
                where.lastEntryOfSection = i;
            }
            continue;
        }
        if (!where.section)
            continue;
        if (!trimmed(lines[i].text).empty())
            where.lastEntryOfSection = i;
        if (auto entry = keyLine(lines[i].text); entry && equalsIgnoringCase(entry->key, key)) {
            where.key = i;
            break;
        }
    }
    return where;
}

std::string limited(std::string_view value)
{
    // The value is handed back as C text: it ends at a NUL and at the buffer's size.
    if (auto nul = value.find('\0'); nul != std::string_view::npos)
        value = value.substr(0, nul);
    return std::string(value.substr(0, kMaxValueLength));
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return ".";
}

} // namespace

fs::path defaultSettingsFolder()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return fs::path(config) / "scoffler";
    return fs::path(homeFolder()) / ".config" / "scoffler";
}

fs::path resolveProfilePath(const std::string& fileName, const fs::path& settingsFolder)
{
    if (fileName.find('/') != std::string::npos)
        return fs::path(fileName);
    const fs::path exact = settingsFolder / fileName;
    std::error_code ec;
    if (fs::exists(exact, ec))
        return exact;
    // Names are case-insensitive, as on the platform the program was designed for; the first
    // match in name order is taken so that the choice never depends on the directory's order.
    std::optional<fs::path> match;
    for (fs::directory_iterator it(settingsFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path candidate = it->path();
        if (equalsIgnoringCase(candidate.filename().string(), fileName) && (!match || candidate < *match))
            match = candidate;
    }
    return match ? *match : exact;
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    const std::string& fileName, const fs::path& settingsFolder)
{
    const auto content = readWholeFile(resolveProfilePath(fileName, settingsFolder));
    if (!content)
        return limited(defaultValue);
    const auto lines = splitLines(*content);
    const auto where = locate(lines, section, key);
    if (!where.key)
        return limited(defaultValue);
    std::string_view value = keyLine(lines[*where.key].text)->value;
    // A value in matching quotes comes back without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return limited(value);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& fileName, const fs::path& settingsFolder)
{
    const fs::path path = resolveProfilePath(fileName, settingsFolder);
    std::error_code ec;
    if (fs::exists(path, ec) && !fs::is_regular_file(path, ec))
        return false;
    std::string content;
    if (fs::exists(path, ec)) {
        auto old = readWholeFile(path);
        if (!old)
            return false; // never replace a file we could not read: its lines would be lost
        content = std::move(*old);
    }

    // A line end inside the value would start a line of its own and could set another key.
    std::string safeValue = value;
    for (char& c : safeValue)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';

    auto lines = splitLines(content);
    std::string lineEnd = "\r\n";
    for (const auto& line : lines)
        if (!line.end.empty()) {
            lineEnd = line.end;
            break;
        }
    const std::string entry = key + "=" + safeValue;
    const auto where = locate(lines, section, key);
    if (where.key) {
        lines[*where.key].text = entry;
    } else if (where.section) {
        auto& before = lines[where.lastEntryOfSection];
        if (before.end.empty())
            before.end = lineEnd;
        const auto at = lines.begin() + static_cast<std::ptrdiff_t>(where.lastEntryOfSection) + 1;
        // A lone CR before an empty line that ends in LF would read back as one CR LF, and the
        // empty line would be lost.
        const bool joinsNext = lineEnd == "\r" && at != lines.end() && at->text.empty() && at->end.starts_with('\n');
        lines.insert(at, {entry, joinsNext ? "\r\n" : lineEnd});
    } else {
        if (!lines.empty() && lines.back().end.empty())
            lines.back().end = lineEnd;
        lines.push_back({"[" + section + "]", lineEnd});
        lines.push_back({entry, lineEnd});
    }

    std::string out;
    out.reserve(content.size() + entry.size() + section.size() + 8);
    for (const auto& line : lines)
        out += line.text + line.end;
    // The settings hold secrets of the lock and the mail account: for the user's eyes only.
    return writeFileAtomically(path, out, FileAccess::Private) == 0;
}
