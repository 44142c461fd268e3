/*
 * Reads, writes and deletes passwords through QtKeychain jobs and turns their asynchronous answers
 * into plain return values. The three operations each build a job for the service and key, then
 * hand it to run(), which owns it, waits for its end and translates its error. The object holds
 * just the service name and the time-out, so calls share no result state.
 */
#include "mail/SecretStore.h"

#include "mail/Sasl.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

void wipe(QString& text)
{
    text.fill(QChar(0));
    text.clear();
}

// There is no default label: a value not listed here also ends in NoStore.
SecretStore::Status statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return SecretStore::Status::Ok;
    case QKeychain::EntryNotFound:
        return SecretStore::Status::NotFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::CouldNotDeleteEntry:
        return SecretStore::Status::Denied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        // QtKeychain reports a D-Bus failure (no session bus, no Secret Service on it) as
        // OtherError; for the user it is the same as no store at all.
        break;
    }
    return SecretStore::Status::NoStore;
}

// Runs the job to its end or the time-out. A job that does not answer in time is left to
// delete itself when it ends.
SecretStore::Result run(QKeychain::Job* started, std::chrono::milliseconds timeout,
                        QString (*secretOf)(QKeychain::Job&) = nullptr)
{
    std::unique_ptr<QKeychain::Job> job(started);
    // The job must outlive its finished signal, because its error and text are read after the loop
    // ends.
    job->setAutoDelete(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->start();
    // A job that finished inside start() has already called quit(), which does nothing to a loop
    // not yet running; exec() would then wait for the timer.
    if (!finished)
        loop.exec();

    SecretStore::Result result;
    if (!finished) {
        // The lambda refers to locals of this call, so it is cut off before the job is left to
        // outlive them.
        QObject::disconnect(job.get(), nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        job.release();
        result.status = SecretStore::Status::NoStore;
        result.detail = "the secret store did not answer";
        return result;
    }
    result.status = statusOf(job->error());
    if (result.status != SecretStore::Status::Ok)
        result.detail = job->errorString().toStdString();
    else if (secretOf) {
        QString secret = secretOf(*job);
        QByteArray bytes = secret.toUtf8();
        // The explicit size keeps any zero bytes inside the secret.
        result.secret.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        wipe(secret);
        bytes.fill('\0');
    }
    return result;
}

} // namespace

// Declaring a destructor leaves Result without an implicit move, so moving one copies it and each
// copy erases its own secret.
SecretStore::Result::~Result()
{
    eraseSecret(secret);
}

SecretStore::SecretStore(std::string service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{}

std::string SecretStore::smtpKey(const std::string& user, const std::string& host, int port)
{
    std::string lowerHost = host;
    for (char& c : lowerHost)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return "smtp:" + user + "@" + lowerHost + ":" + std::to_string(port);
}

SecretStore::Result SecretStore::read(const std::string& key) const
{
    auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(m_service));
    job->setKey(QString::fromStdString(key));
    // The cast holds because run() passes back the very job created above.
    return run(job, m_timeout,
               [](QKeychain::Job& done) { return static_cast<QKeychain::ReadPasswordJob&>(done).textData(); });
}

SecretStore::Result SecretStore::write(const std::string& key, const std::string& secret) const
{
    auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(m_service));
    job->setKey(QString::fromStdString(key));
    // Decoded as UTF-8 to match the toUtf8() with which run() returns a secret.
    QString text = QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size()));
    job->setTextData(text);
    wipe(text);
    return run(job, m_timeout);
}

SecretStore::Result SecretStore::remove(const std::string& key) const
{
    auto* job = new QKeychain::DeletePasswordJob(QString::fromStdString(m_service));
    job->setKey(QString::fromStdString(key));
    return run(job, m_timeout);
}
