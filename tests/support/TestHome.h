#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// A home of the test program's own. Made first thing in main(), before anything can read a setting
// or a word list: XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR, HOME and the current folder all
// point into one fresh temporary folder, so no test ever reaches the user's own files, whatever it
// forgets to pass. The folder goes at the end of the run with everything in it.
class TestHome final {
public:
    TestHome()
        : m_owner(::getpid())
    {
        namespace fs = std::filesystem;
        std::string name = (fs::temp_directory_path() / "scoffler-tests-XXXXXX").string();
        if (!::mkdtemp(name.data())) {
            std::perror("cannot create the tests' home folder");
            std::exit(1);
        }
        m_root = name;
        for (const char* folder : {"config", "data", "home", "runtime", "work"})
            fs::create_directory(m_root / folder);
        fs::permissions(m_root / "runtime", fs::perms::owner_all); // Qt accepts no other
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_root / "runtime").c_str(), 1);
        ::setenv("HOME", (m_root / "home").c_str(), 1);
        // The cache and state folders follow HOME.
        ::unsetenv("XDG_CACHE_HOME");
        ::unsetenv("XDG_STATE_HOME");
        fs::current_path(m_root / "work");
    }

    ~TestHome()
    {
        // A forked child that returns through main() must not take the parent's folder with it.
        if (::getpid() != m_owner)
            return;
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(ec), ec);
        // Tests leave read-only folders behind on purpose; open them up so that everything goes.
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
        for (fs::recursive_directory_iterator it(m_root, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
    }

    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::filesystem::path& root() const { return m_root; }

private:
    std::filesystem::path m_root;
    pid_t m_owner;
};
