#pragma once

#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it at the end,
// read-only parts included.
class TempFolder final {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The folder as a word folder: with a trailing "/".
    std::string slashed() const { return m_path.string() + "/"; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    // A file of the folder, as a path in text.
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// The whole file as it stands; raises std::runtime_error when it cannot be written.
void writeBytes(const std::filesystem::path& path, const std::string& bytes);
// The whole file, or nothing when it cannot be read.
std::string readBytes(const std::filesystem::path& path);
