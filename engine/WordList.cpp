#include "engine/WordList.h"

#include "engine/EngineErrors.h"
#include "platform/ErrorSink.h"
#include "platform/FileIo.h"
#include "platform/Utf16.h"

#include <cerrno>
#include <optional>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

std::vector<std::string> splitEntries(std::string_view text)
{
    std::vector<std::string> entries;
    size_t start = 0;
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

// The text without the NUL bytes that old files end with; nothing when a NUL is followed by
// anything else, which no text file holds.
std::optional<std::string_view> withoutTrailingNuls(std::string_view text)
{
    const size_t nul = text.find('\0');
    if (nul == std::string_view::npos)
        return text;
    if (text.find_first_not_of('\0', nul) != std::string_view::npos)
        return std::nullopt;
    return text.substr(0, nul);
}

// The line end a UTF-16 file uses: its first one, CR LF when it has none.
std::string firstLineEnd(std::string_view text)
{
    const size_t stop = text.find_first_of("\r\n");
    if (stop == std::string_view::npos)
        return "\r\n";
    if (text[stop] == '\r')
        return stop + 1 < text.size() && text[stop + 1] == '\n' ? "\r\n" : "\r";
    return "\n";
}

} // namespace

void WordList::load(const std::string& path)
{
    const auto content = readWholeFile(path);
    if (!content)
        throw EFOpenError(formatMessage(kCannotOpenFile, path));
    loadBytes(*content, path);
}

void WordList::loadBytes(std::string_view bytes, const std::string& path)
{
    TextForm form;
    std::optional<std::string> decoded;
    std::string_view text = bytes;
    if (bytes.starts_with(kUtf16LeBom) || bytes.starts_with(kUtf16BeBom)) {
        const bool little = bytes.starts_with(kUtf16LeBom);
        form.encoding = little ? TextEncoding::Utf16LittleEndian : TextEncoding::Utf16BigEndian;
        decoded = utf16ToUtf8(bytes.substr(2), little ? ByteOrder::LittleEndian : ByteOrder::BigEndian);
        if (!decoded)
            throw ENotTextError(formatMessage(kNotText, path));
        text = *decoded;
    } else if (bytes.starts_with(kUtf8Bom)) {
        form.encoding = TextEncoding::Utf8WithBom;
        text.remove_prefix(kUtf8Bom.size());
    }
    const auto clean = withoutTrailingNuls(text);
    if (!clean)
        throw ENotTextError(formatMessage(kNotText, path));
    if (decoded) {
        form.lineEnd = firstLineEnd(*clean);
        form.lastLineEnded = clean->empty() || clean->back() == '\r' || clean->back() == '\n';
    }
    m_entries = splitEntries(*clean);
    m_form = std::move(form);
}

std::string WordList::fileBytes() const
{
    size_t size = 0;
    for (const auto& entry : m_entries)
        size += entry.size() + m_form.lineEnd.size();
    std::string text;
    text.reserve(size);
    for (const auto& entry : m_entries) {
        text += entry;
        text += m_form.lineEnd;
    }
    if (!m_form.lastLineEnded && !m_entries.empty())
        text.resize(text.size() - m_form.lineEnd.size());

    std::string out;
    switch (m_form.encoding) {
    case TextEncoding::Bytes:
        out = std::move(text);
        break;
    case TextEncoding::Utf8WithBom:
        out = std::string(kUtf8Bom) + text;
        break;
    case TextEncoding::Utf16LittleEndian:
        out = std::string(kUtf16LeBom) + utf8ToUtf16(text, ByteOrder::LittleEndian);
        break;
    case TextEncoding::Utf16BigEndian:
        out = std::string(kUtf16BeBom) + utf8ToUtf16(text, ByteOrder::BigEndian);
        break;
    }
    return out;
}

void WordList::save(const std::string& path) const
{
    const std::string out = fileBytes();
    const SaveOutcome outcome = saveFileAtomically(path, out);
    if (outcome.error != 0) {
        std::string message = formatMessage(kCannotCreateFile, path);
        // A missing folder keeps the bare message; any other failure gives the system's reason.
        if (outcome.error != ENOENT)
            message += ": " + fileErrorText(outcome.error);
        throw EFCreateError(message);
    }
    if (outcome.warning != 0)
        reportError(EInOutError(formatMessage(kSavedButNotClosed, path) + ": " + fileErrorText(outcome.warning)));
}

const std::string& WordList::at(int index) const
{
    // Tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= count())
        throw EListError(kListIndexOutOfBounds);
    return m_entries[static_cast<size_t>(index)];
}
