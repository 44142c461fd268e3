#include "mail/SecretStore.h"

#include "mail/Sasl.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>
#include <string.h>

namespace {

void wipe(QString& text)
{
    eraseSecret(text);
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

using SecretOf = QString (*)(QKeychain::Job&);

SecretStore::Result resultOf(QKeychain::Job& job, SecretOf secretOf)
{
    SecretStore::Result result;
    result.status = statusOf(job.error());
    if (result.status != SecretStore::Status::Ok) {
        result.detail = job.errorString().toStdString();
    } else if (secretOf) {
        // The job's own buffer: overwritten for the job as well, which is done with it.
        QString secret = secretOf(job);
        QByteArray bytes = secret.toUtf8();
        result.secret.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        wipe(secret);
        bytes.fill('\0');
    }
    return result;
}

// Starts the job; done hears its end or, after the limit, that it gave no answer. The job
// deletes itself when it ends, also after the limit; one that never ends is left behind.
void ask(QKeychain::Job* job, std::chrono::milliseconds limit, QObject* context, SecretStore::Answer done,
         SecretOf secretOf = nullptr)
{
    job->setAutoDelete(true);
    auto answered = std::make_shared<bool>(false);
    auto shared = std::make_shared<SecretStore::Answer>(std::move(done));
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [answered, shared, timer, secretOf](QKeychain::Job* ended) {
                         if (*answered)
                             return;
                         *answered = true;
                         timer->deleteLater();
                         (*shared)(resultOf(*ended, secretOf));
                     });
    QObject::connect(timer, &QTimer::timeout, context, [answered, shared, timer] {
        if (*answered)
            return;
        *answered = true;
        timer->deleteLater();
        SecretStore::Result silent;
        silent.status = SecretStore::Status::NoStore;
        silent.timedOut = true;
        silent.detail = "the secret store did not answer";
        (*shared)(silent);
    });
    timer->start(limit);
    job->start();
}

// Waits in a local event loop for what ask answers.
SecretStore::Result wait(QKeychain::Job* job, std::chrono::milliseconds limit, SecretOf secretOf = nullptr)
{
    SecretStore::Result result;
    bool answered = false;
    QEventLoop loop;
    ask(
        job, limit, &loop,
        [&](const SecretStore::Result& answer) {
            result.status = answer.status;
            result.timedOut = answer.timedOut;
            result.secret = answer.secret;
            result.detail = answer.detail;
            answered = true;
            loop.quit();
        },
        secretOf);
    if (!answered)
        loop.exec();
    return result;
}

QString secretOfRead(QKeychain::Job& done)
{
    return static_cast<QKeychain::ReadPasswordJob&>(done).textData();
}

QKeychain::Job* readJob(const std::string& service, const std::string& key)
{
    auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(service));
    job->setKey(QString::fromStdString(key));
    return job;
}

QKeychain::Job* writeJob(const std::string& service, const std::string& key, const std::string& secret)
{
    auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service));
    job->setKey(QString::fromStdString(key));
    // The job keeps this buffer until it has handed the secret over; it is the only copy.
    job->setTextData(QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size())));
    return job;
}

QKeychain::Job* removeJob(const std::string& service, const std::string& key)
{
    auto* job = new QKeychain::DeletePasswordJob(QString::fromStdString(service));
    job->setKey(QString::fromStdString(key));
    return job;
}

} // namespace

void eraseSecret(QString& text)
{
    // Through constData, which never detaches: the characters go in every holder of the buffer.
    if (!text.isEmpty())
        explicit_bzero(const_cast<QChar*>(text.constData()), static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

// Declaring a destructor leaves Result without an implicit move, so moving one copies it and each
// copy erases its own secret.
SecretStore::Result::~Result()
{
    eraseSecret(secret);
}

SecretStore::SecretStore(std::string service, std::chrono::milliseconds timeout, std::chrono::milliseconds answerLimit)
    : m_service(std::move(service))
    , m_timeout(timeout)
    , m_answerLimit(answerLimit)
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
    return wait(readJob(m_service, key), m_timeout, secretOfRead);
}

SecretStore::Result SecretStore::write(const std::string& key, const std::string& secret) const
{
    return wait(writeJob(m_service, key, secret), m_timeout);
}

SecretStore::Result SecretStore::remove(const std::string& key) const
{
    return wait(removeJob(m_service, key), m_timeout);
}

void SecretStore::readLater(const std::string& key, QObject* context, Answer done) const
{
    ask(readJob(m_service, key), m_answerLimit, context, std::move(done), secretOfRead);
}

void SecretStore::writeLater(const std::string& key, const std::string& secret, QObject* context, Answer done) const
{
    ask(writeJob(m_service, key, secret), m_answerLimit, context, std::move(done));
}

void SecretStore::removeLater(const std::string& key, QObject* context, Answer done) const
{
    ask(removeJob(m_service, key), m_answerLimit, context, std::move(done));
}
