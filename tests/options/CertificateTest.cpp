// A private mail server's certificate in the Account dialog, against the TLS test peer: a CA file
// to trust, or exactly the refused certificate trusted for the server by its fingerprint (shown
// with subject and issuer), and a certificate that changed since is refused again.
#include "OptionsFixture.h"

#include "engine/SettingsFile.h"
#include "options/AccountDialog.h"
#include "options/MailAccount.h"
#include "options/MailPage.h"
#include "options/OptionsPage.h"
#include "options/TPagesDlg.h"
#include "tests/support/TempFolder.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// Holds the certificates, keys and inboxes for the whole suite, from SetUpTestSuite() to
// TearDownTestSuite(). certPath() dereferences it unchecked, so it may be called only between the
// two.
std::unique_ptr<TempFolder> g_certs;

std::string certPath(const std::string& name)
{
    return (g_certs->path() / name).string();
}

// The fingerprint as openssl prints it, a tool we did not write.
QString opensslFingerprint(const std::string& cert)
{
    QProcess openssl;
    openssl.start("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in",
                              QString::fromStdString(certPath(cert + ".pem"))});
    openssl.waitForFinished(10000);
    // What follows the first '=' is the fingerprint. If there is none, indexOf() gives -1 and
    // mid(0) returns the line as it is: when openssl printed nothing, an empty string.
    const QString line = QString::fromUtf8(openssl.readAllStandardOutput()).trimmed();
    return line.mid(line.indexOf(u'=') + 1);
}

// aiosmtpd with TLS from the first byte, showing the given certificate.
class TlsSmtpPeer {
public:
    // Starts the script and reads the first line it prints as its port. If nothing comes within
    // ten seconds the port stays 0, which is why the tests check port() before using it. The inbox
    // is named after the certificate, so two peers in one test do not share a folder.
    explicit TlsSmtpPeer(const std::string& cert)
    {
        const QString inbox = QString::fromStdString(certPath("inbox-" + cert));
        QDir().mkpath(inbox);
        m_process.start("/usr/bin/python3", {TLS_PEER_SCRIPT, "smtp", QString::fromStdString(certPath(cert + ".pem")),
                                             QString::fromStdString(certPath(cert + ".key")), inbox});
        if (m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~TlsSmtpPeer()
    {
        // Closing the script's standard input and waiting gives it five seconds to end by itself
        // before it is killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

class CertificateTest : public OptionsFixture {
protected:
    static void SetUpTestSuite()
    {
        // The folder must exist before the script runs in its "certs" mode, which fills it with
        // the .pem and .key files that the tests name. A failing script stops the set-up here.
        g_certs = std::make_unique<TempFolder>();
        const std::string command =
            std::string("/usr/bin/python3 ") + TLS_PEER_SCRIPT + " certs " + g_certs->path().string();
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { g_certs.reset(); }

    // The dialog for "localhost" on the peer's port with TLS, its password store answered.
    AccountDialog& accountFor(TPagesDlg& dlg, int port)
    {
        AccountDialog& d = dlg.accountDialog();
        d.Show("localhost");
        // The store is given time to answer before the fields are touched. Security and port are
        // set after Show(), so they replace whatever it filled in.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.askingStore(); }, 15000));
        d.SecurityBox->setCurrentIndex(static_cast<int>(MailSecurity::Tls));
        d.PortEdit->setValue(port);
        return d;
    }
    static QString test(AccountDialog& d)
    {
        // The button is disabled while a connection test runs, so its being enabled again marks
        // the end, and only then is the outcome read.
        QTest::mouseClick(d.TestButton, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return d.TestButton->isEnabled(); }, 20000));
        return d.OutcomeLabel->text();
    }
    std::string pinOf(int port) const
    {
        // Opens the settings file anew at each call, so it sees what the dialog has just stored.
        // An empty result means that no certificate is trusted for that port.
        return trustedCertificate(SettingsFile(kSettingsFileName, m_settings), "localhost", port);
    }
};

TEST_F(CertificateTest, TrustsExactlyTheCertificateShownAndRefusesAChangedOne)
{
    TlsSmtpPeer peer("self");
    ASSERT_GT(peer.port(), 0);
    TPagesDlg& dlg = shownWindow();
    AccountDialog& d = accountFor(dlg, peer.port());
    EXPECT_FALSE(d.TrustButton->isVisible());
    EXPECT_EQ(test(d), AccountDialog::kNotTrusted);
    const QString fingerprint = opensslFingerprint("self");
    // A SHA-256 fingerprint has 32 bytes: 64 hex digits and 31 colons make 95 characters. This
    // also catches an openssl that printed nothing.
    ASSERT_EQ(fingerprint.size(), 95);
    EXPECT_TRUE(d.TrustButton->isVisible());
    EXPECT_EQ(d.CertificateLabel->text(),
              "Subject: CN=localhost\nIssuer: CN=localhost\nSHA-256 fingerprint: " + fingerprint);
    // Showing the certificate stores nothing; that takes the click on TrustButton.
    EXPECT_EQ(pinOf(peer.port()), "");

    // Trusted for this server and port, and tested again at once.
    QTest::mouseClick(d.TrustButton, Qt::LeftButton);
    // The fingerprint is in the settings as soon as the click returns, before OK is pressed.
    EXPECT_EQ(pinOf(peer.port()), fingerprint.toStdString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.TestButton->isEnabled(); }, 20000));
    EXPECT_TRUE(d.OutcomeLabel->text().startsWith("Connected, no login asked for; TLS established"))
        << d.OutcomeLabel->text().toStdString();
    EXPECT_FALSE(d.TrustButton->isVisible());
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);

    // The mail page's sends trust it too.
    dlg.optionsPage().Edit4->setText(QStringLiteral("localhost:%1").arg(peer.port()));
    dlg.optionsPage().Edit6->setText("kelverin@example.org");
    dlg.mailPage().ComboBox3->setEditText("victim@example.org");
    // The current folder belongs to the whole process, so it is put back straight after the click,
    // while the sending itself is waited for further down.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.path().toStdString()); // for mail.txt
    QTest::mouseClick(dlg.mailPage().Button6, Qt::LeftButton);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.mailPage().Label10->text() == "Message sent."; }, 20000))
        << dlg.mailPage().Label10->text().toStdString();

    // The server's certificate changed since: refused again, with what it shows now.
    TlsSmtpPeer renewed("renewed");
    ASSERT_GT(renewed.port(), 0);
    {
        // The new peer has a port of its own, for which nothing is stored yet. Putting the first
        // certificate's fingerprint there makes it look like a server that was trusted and has
        // changed its certificate since. The block ends this SettingsFile before the dialog is
        // opened again.
        SettingsFile settings(kSettingsFileName, m_settings);
        trustCertificate(settings, "localhost", renewed.port(), fingerprint.toStdString());
    }
    AccountDialog& again = accountFor(dlg, renewed.port());
    EXPECT_EQ(test(again), AccountDialog::kNotTrusted);
    EXPECT_TRUE(again.CertificateLabel->text().endsWith(opensslFingerprint("renewed")))
        << again.CertificateLabel->text().toStdString();
    EXPECT_TRUE(again.TrustButton->isVisible());
    again.reject();
}

TEST_F(CertificateTest, TrustsAServerSignedByTheCaFile)
{
    TlsSmtpPeer peer("server");
    ASSERT_GT(peer.port(), 0);
    TPagesDlg& dlg = shownWindow();
    AccountDialog& d = accountFor(dlg, peer.port());
    EXPECT_EQ(test(d), AccountDialog::kNotTrusted);
    EXPECT_TRUE(d.CertificateLabel->text().contains("Issuer: CN=Scoffler Test CA"))
        << d.CertificateLabel->text().toStdString();

    // The CA file is the one thing that differs between the two connection tests, so the change
    // from refused to connected is due to it.
    d.CaFileEdit->setText(QString::fromStdString(certPath("ca.pem")));
    EXPECT_TRUE(test(d).startsWith("Connected, no login asked for; TLS established"))
        << d.OutcomeLabel->text().toStdString();
    EXPECT_FALSE(d.TrustButton->isVisible());
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    EXPECT_EQ(MailAccount::load(SettingsFile(kSettingsFileName, m_settings)).caFile, certPath("ca.pem"));
    // Trust through a CA file leaves no fingerprint behind; what is kept on OK is the path of the
    // file.
    EXPECT_EQ(pinOf(peer.port()), "");
}

} // namespace
