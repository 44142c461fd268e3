/*
 * Moves a word list between its text file and memory. Loading reads the whole file and cuts it
 * into entries; saving joins the entries into one string and hands that over in a single write.
 * Both report failure by raising an error that names the path.
 */
#include "engine/WordList.h"

#include "engine/EngineErrors.h"
#include "platform/FileIo.h"

namespace {

std::vector<std::string> splitEntries(std::string_view text)
{
    // Old files end their text at a NUL byte.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::vector<std::string> entries;
    size_t start = 0;
    // A line break ends an entry rather than starting one: "a\r\n\r\nb\r\n" gives "a", "" and "b",
    // with no empty entry after the last break.
    while (start < text.size()) {
        size_t stop = text.find_first_of("\r\n", start);
        if (stop == std::string_view::npos) {
            entries.emplace_back(text.substr(start));
            break;
        }
        entries.emplace_back(text.substr(start, stop - start));
        start = stop + 1;
        if (text[stop] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return entries;
}

} // namespace

void WordList::load(const std::string& path)
{
    const auto content = readWholeFile(path);
    if (!content)
        throw EFOpenError(formatMessage(kCannotOpenFile, path));
    m_entries = splitEntries(*content);
}

void WordList::save(const std::string& path) const
{
    size_t size = 0;
    for (const auto& entry : m_entries)
        size += entry.size() + 2;
    std::string out;
    out.reserve(size);
    for (const auto& entry : m_entries) {
        out += entry;
        out += "\r\n";
    }
    if (writeFileAtomically(path, out) != 0)
        throw EFCreateError(formatMessage(kCannotCreateFile, path));
}

const std::string& WordList::at(int index) const
{
    // Tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= count())
        throw EListError(kListIndexOutOfBounds);
    return m_entries[static_cast<size_t>(index)];
}
