#pragma once

#include "engine/SettingsFile.h"
#include "mail/SecretStore.h"
#include "options/AccountDialog.h"

#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>

// A temporary settings folder and an Account dialog over it and the given store.
class AccountFixture : public testing::Test {
protected:
    static constexpr const char* kHost = "mail.example.org";

    SettingsFile settings() const { return SettingsFile(kSettingsFileName, m_dir.path().toStdString()); }
    // Reads the raw bytes, so a test can search for text that must not be there; a missing file
    // gives an empty string.
    std::string settingsText() const
    {
        std::ifstream in(m_dir.filePath(kSettingsFileName).toStdString(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A second call destroys the first dialog, so references to it become invalid.
    AccountDialog& dialog(const SecretStore& store)
    {
        m_dialog = std::make_unique<AccountDialog>(m_dir.path().toStdString(), store);
        return *m_dialog;
    }

    // Waits until the store has answered what the dialog asked it.
    static bool settled(const AccountDialog& d)
    {
        return QTest::qWaitFor([&] { return !d.askingStore(); }, 40000);
    }

    // Types into a field as a user would.
    static void type(QWidget* field, const QString& text)
    {
        field->setFocus();
        // Selects and deletes the old content first, because keyClicks would otherwise add to it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    // Declared before m_dialog, so the dialog is destroyed while its folder still exists.
    QTemporaryDir m_dir;
    std::unique_ptr<AccountDialog> m_dialog;
};
