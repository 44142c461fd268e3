/*
 * Creates a uniquely named folder and clears it away again, and moves whole files in and out as
 * raw bytes. Cleanup collects its errors in an error_code, because a destructor must not throw.
 */
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
    // mkdtemp replaces the six X's in place, so the name has to be a writable string.
    std::string name = (fs::temp_directory_path() / "scoffler-test-XXXXXX").string();
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = name;
}

TempFolder::~TempFolder()
{
    // Tests make folders read-only on purpose; open them up so that everything goes.
    std::error_code ec;
    // The root comes first, since the iterator cannot list it without owner access. Each subfolder
    // is likewise opened before increment() descends into it.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::recursive_directory_iterator it(m_path, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
