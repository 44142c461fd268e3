#include "platform/Profile.h"

#include "platform/FileIo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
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

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Text holds no NUL and no control byte but tab, line feed, vertical tab, form feed and carriage
// return; bytes from 0x80 up are the user's 8-bit text in whatever encoding.
bool isText(std::string_view bytes)
{
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && (byte < '\t' || byte > '\r'))
            return false;
    }
    return true;
}

// One line of the file: its text and the line end that followed it, kept byte for byte so that
// a write reproduces every line it does not touch.
struct Line {
    std::string text;
    std::string end;
};

std::vector<Line> splitLines(std::string_view content)
{
    std::vector<Line> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t stop = content.find_first_of("\r\n", start);
        if (stop == std::string::npos) {
            lines.push_back({std::string(content.substr(start)), ""});
            break;
        }
        size_t next = stop + 1;
        if (content[stop] == '\r' && next < content.size() && content[next] == '\n')
            ++next;
        lines.push_back(
            {std::string(content.substr(start, stop - start)), std::string(content.substr(stop, next - stop))});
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

// A profile text split into lines; a UTF-8 byte-order mark before the first line is kept apart,
// so that it neither hides the first section nor is lost by a write.
struct Document {
    std::string_view mark;
    std::vector<Line> lines;

    explicit Document(std::string_view text)
    {
        if (text.starts_with(kUtf8ByteOrderMark)) {
            mark = kUtf8ByteOrderMark;
            text.remove_prefix(kUtf8ByteOrderMark.size());
        }
        lines = splitLines(text);
    }

    std::string text() const
    {
        size_t size = mark.size();
        for (const auto& line : lines)
            size += line.text.size() + line.end.size();
        std::string out;
        out.reserve(size);
        out += mark;
        for (const auto& line : lines)
            out += line.text + line.end;
        return out;
    }
};

// The value of a key line as a read gives it, before the buffer's limit: without blanks and
// without matching quotes.
std::string_view readValue(std::string_view stored)
{
    stored = trimmed(stored);
    if (stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') && stored.back() == stored.front())
        stored = stored.substr(1, stored.size() - 2);
    return stored;
}

// Sets one key; false when the value a read gives stays the same, and then the line is left as
// the user wrote it.
bool setEntry(Document& document, const ProfileEntry& entry)
{
    auto& lines = document.lines;
    const auto where = locate(lines, entry.section, entry.key);
    // A line end inside the value would start a line of its own and could set another key.
    std::string safeValue = entry.value;
    for (char& c : safeValue)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    if (where.key) {
        const std::string_view stored = readValue(keyLine(lines[*where.key].text)->value);
        const std::string_view wanted = readValue(safeValue);
        // A value longer than a read gives, written back as it was read, is no change either.
        if (stored == safeValue || stored == wanted || (stored.size() > kMaxValueLength && limited(stored) == wanted))
            return false;
    }
    std::string lineEnd = "\r\n";
    for (const auto& line : lines)
        if (!line.end.empty()) {
            lineEnd = line.end;
            break;
        }
    std::string text = entry.key + "=" + safeValue;
    if (where.key) {
        lines[*where.key].text = std::move(text);
    } else if (where.section) {
        auto& before = lines[where.lastEntryOfSection];
        if (before.end.empty())
            before.end = lineEnd;
        const auto at = lines.begin() + static_cast<std::ptrdiff_t>(where.lastEntryOfSection) + 1;
        // A lone CR before an empty line that ends in LF would read back as one CR LF, and the
        // empty line would be lost.
        const bool joinsNext = lineEnd == "\r" && at != lines.end() && at->text.empty() && at->end.starts_with('\n');
        lines.insert(at, {std::move(text), joinsNext ? "\r\n" : lineEnd});
    } else {
        if (!lines.empty() && lines.back().end.empty())
            lines.back().end = lineEnd;
        lines.push_back({"[" + entry.section + "]", lineEnd});
        lines.push_back({std::move(text), lineEnd});
    }
    return true;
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

ProfileFile readProfileFile(const fs::path& path)
{
    ProfileFile file;
    auto unreadable = [&file](std::string reason) {
        file.state = ProfileFile::State::Unreadable;
        file.text.clear();
        file.reason = std::move(reason);
        return file;
    };
    // Without O_NONBLOCK the open of a FIFO would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A link that leads nowhere, dangling or in a loop, holds no settings: a write meets it
        // as it meets a missing file.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            return file;
        return unreadable(std::strerror(errno));
    }
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return unreadable(std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        return unreadable(std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode))
        return unreadable("not a regular file");
    file.text.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unreadable(std::strerror(errno));
        if (n == 0)
            break;
        file.text.append(buffer, static_cast<size_t>(n));
    }
    if (!isText(file.text))
        return unreadable("not a text file");
    file.state = ProfileFile::State::Text;
    return file;
}

std::string profileValue(const std::string& text, const std::string& section, const std::string& key,
                         const std::string& defaultValue)
{
    const Document document(text);
    const auto where = locate(document.lines, section, key);
    if (!where.key)
        return limited(defaultValue);
    return limited(readValue(keyLine(document.lines[*where.key].text)->value));
}

bool applyProfileEntries(std::string& text, const std::vector<ProfileEntry>& entries)
{
    Document document(text);
    bool changed = false;
    for (const auto& entry : entries)
        changed = setEntry(document, entry) || changed;
    if (changed)
        text = document.text();
    return changed;
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    const std::string& fileName, const fs::path& settingsFolder)
{
    const ProfileFile file = readProfileFile(resolveProfilePath(fileName, settingsFolder));
    if (file.state != ProfileFile::State::Text)
        return limited(defaultValue);
    return profileValue(file.text, section, key, defaultValue);
}

ProfileWriteResult WritePrivateProfileEntries(const std::vector<ProfileEntry>& entries, const std::string& fileName,
                                              const fs::path& settingsFolder)
{
    const fs::path path = resolveProfilePath(fileName, settingsFolder);
    ProfileFile file = readProfileFile(path);
    // Never replace a file we could not read: its lines would be lost.
    if (file.state == ProfileFile::State::Unreadable)
        return ProfileWriteResult::Unreadable;
    if (!applyProfileEntries(file.text, entries))
        return ProfileWriteResult::Unchanged;
    // The settings hold secrets of the lock and the mail account: for the user's eyes only.
    return writeFileAtomically(path, file.text, FileAccess::Private) == 0 ? ProfileWriteResult::Written
                                                                          : ProfileWriteResult::Failed;
}

bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& fileName, const fs::path& settingsFolder)
{
    const ProfileWriteResult result = WritePrivateProfileEntries({{section, key, value}}, fileName, settingsFolder);
    return result == ProfileWriteResult::Written || result == ProfileWriteResult::Unchanged;
}
