/*
 * Gives tests a private folder on disk and exact byte access to files, with no conversion of line
 * ends. A TempFolder must outlive whatever uses its path, since its destructor deletes the whole
 * tree.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder final {
public:
    TempFolder()
    {
        // mkdtemp overwrites the six X's in place, so it needs a writable string, and that same
        // string then holds the real path.
        std::string name = (std::filesystem::temp_directory_path() / "scoffler-test-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("cannot create a temporary folder");
        m_path = name;
    }
    ~TempFolder()
    {
        // The error_code overloads keep the destructor from throwing. Owner rights are added first
        // so that a test that took them away does not block the removal.
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would delete the folder while the first object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The folder as a word folder: with a trailing "/".
    std::string slashed() const { return m_path.string() + "/"; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

inline std::string readBytes(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, so an empty result does not prove
    // that the file exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
