#pragma once

#include "engine/Composer.h"
#include "engine/Random.h"
#include "lock/PasswordLock.h"
#include "lock/TENCRYPT.h"
#include "platform/Clock.h"
#include "platform/Timer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestClocks.h"

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class TPagesDlg;

// A temporary word folder with small lists and a temporary settings folder, a composer over them,
// the pop-up timer as start-up leaves it (off, 1000 ms) and an error recorder.
class OptionsFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the window (running its creation handler); show() also runs FormShow.
    TPagesDlg& window();
    TPagesDlg& shownWindow();

    std::string wordPath(const std::string& file) const { return m_words + file; }
    void writeLines(const std::string& file, const std::vector<std::string>& lines) const;
    std::vector<std::string> readLines(const std::string& file) const;
    std::string setting(const std::string& section, const std::string& key) const;
    bool hasSetting(const std::string& section, const std::string& key) const;
    void writeSetting(const std::string& section, const std::string& key, const std::string& value) const;

    QTemporaryDir m_dir;
    std::string m_words;
    std::filesystem::path m_settings;
    SteppingClock m_clock{kTestNoon + 1};
    Random m_random;
    std::unique_ptr<Composer> m_composer;
    std::unique_ptr<TTimer> m_timer;
    TENCRYPT m_cipher;
    std::unique_ptr<PasswordLock> m_lock;
    std::unique_ptr<TPagesDlg> m_window;
    std::vector<std::string> m_errors;
};
