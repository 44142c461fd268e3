#include "shell/SingleInstance.h"

#include "platform/LocalLineServer.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kApplicationInterface = "org.freedesktop.Application";
constexpr const char* kOptionsAction = "options";
constexpr int kHandOverMs = 10000;

// A request on the socket is one short line; the claimant answers "ok".
std::string line(SingleInstance::Request request)
{
    return request == SingleInstance::Request::Options ? "options" : "start";
}

// The folder is ours alone: a real folder (no link), owned by this user, shut to everyone else.
bool privateFolder(const std::string& folder)
{
    struct stat info = {};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

} // namespace

// org.freedesktop.Application, the interface desktops use to hand a running program a start.
class InstanceAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit InstanceAdaptor(SingleInstance& instance)
        : QDBusAbstractAdaptor(&instance)
        , m_instance(instance)
    {}

public slots:
    void Activate(const QVariantMap&) { m_instance.receive(SingleInstance::Request::Start); }
    void ActivateAction(const QString& action, const QVariantList&, const QVariantMap&)
    {
        m_instance.receive(action == QLatin1String(kOptionsAction) ? SingleInstance::Request::Options
                                                                   : SingleInstance::Request::Start);
    }
    void Open(const QStringList&, const QVariantMap&) { m_instance.receive(SingleInstance::Request::Start); }

private:
    SingleInstance& m_instance;
};

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance()
{
    if (m_lockFd >= 0)
        close(m_lockFd);
}

void SingleInstance::setHandler(std::function<void(Request)> handler)
{
    m_handler = std::move(handler);
    const std::vector<Request> pending = std::exchange(m_pending, {});
    for (Request request : pending)
        m_handler(request);
}

void SingleInstance::receive(Request request)
{
    // After the answer has gone back: what the request opens may run a loop of its own (the
    // unlock window), and the later start must not wait for that.
    QTimer::singleShot(0, this, [this, request] {
        if (m_handler)
            m_handler(request);
        else
            m_pending.push_back(request);
    });
}

SingleInstance::Outcome SingleInstance::claimOrHandOver(Request request)
{
    if (QDBusConnection::sessionBus().isConnected())
        return claimOnBus(request);
    return claimWithSocket(request);
}

SingleInstance::Outcome SingleInstance::claimOnBus(Request request)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is there before the name, so a start that finds the name finds the object too.
    new InstanceAdaptor(*this);
    if (!bus.registerObject(QString::fromLatin1(kInstancePath), this, QDBusConnection::ExportAdaptors)) {
        m_why = "cannot put the program's object on the session bus";
        return Outcome::Failed;
    }
    const QString service = QString::fromLatin1(kInstanceService);
    // A claimant that ends just as we ask leaves the name free again: then we try once more.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto claimed = bus.interface()->registerService(service, QDBusConnectionInterface::DontQueueService,
                                                              QDBusConnectionInterface::DontAllowReplacement);
        if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered)
            return Outcome::Claimed;
        QDBusMessage call = request == Request::Options
                                ? QDBusMessage::createMethodCall(service, QString::fromLatin1(kInstancePath),
                                                                 QString::fromLatin1(kApplicationInterface),
                                                                 QStringLiteral("ActivateAction"))
                                : QDBusMessage::createMethodCall(service, QString::fromLatin1(kInstancePath),
                                                                 QString::fromLatin1(kApplicationInterface),
                                                                 QStringLiteral("Activate"));
        if (request == Request::Options)
            call << QString::fromLatin1(kOptionsAction) << QVariantList();
        call << QVariantMap();
        const QDBusMessage reply = bus.call(call, QDBus::Block, kHandOverMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return Outcome::HandedOver;
        m_why = "the running Scoffler did not answer: " + reply.errorMessage().toStdString();
        // Only a name that went away is worth another try; a program that holds it and is stuck
        // still holds the session.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
            reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return Outcome::Unanswered;
    }
    return Outcome::Unanswered;
}

std::string SingleInstance::runtimeFolder(std::string& why)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return runtime;
    // No runtime folder: one of our own under /tmp, as Qt and others make, refused when someone
    // else made it first.
    const std::string folder = "/tmp/scoffler-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot make " + folder + ": " + std::strerror(errno);
        return {};
    }
    if (!privateFolder(folder)) {
        why = folder + " is not a private folder of this user";
        return {};
    }
    return folder;
}

SingleInstance::Outcome SingleInstance::claimWithSocket(Request request)
{
    const std::string folder = runtimeFolder(m_why);
    if (folder.empty())
        return Outcome::Failed;
    const std::string lockPath = folder + "/scoffler.lock";
    const std::string socketPath = folder + "/scoffler.socket";
    const QDeadlineTimer deadline(kHandOverMs);
    while (true) {
        if (m_lockFd < 0)
            m_lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lockFd < 0) {
            m_why = "cannot open " + lockPath + ": " + std::strerror(errno);
            return Outcome::Failed;
        }
        if (flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) {
            // Ours now; a socket left by a crash is stale, and listen takes its place.
            m_server = new LocalLineServer(
                [this](const std::string& request) -> std::string {
                    if (request != "options" && request != "start")
                        return {};
                    receive(request == "options" ? Request::Options : Request::Start);
                    return "ok";
                },
                this);
            if (!m_server->listen(socketPath, m_why))
                return Outcome::Failed;
            return Outcome::Claimed;
        }
        if (errno != EWOULDBLOCK) {
            m_why = "cannot lock " + lockPath + ": " + std::strerror(errno);
            return Outcome::Failed;
        }
        // The claimant may still be starting, before its socket listens.
        if (handOverBySocket(socketPath, request))
            return Outcome::HandedOver;
        if (deadline.hasExpired()) {
            m_why = "the running Scoffler did not answer on " + socketPath;
            return Outcome::Unanswered;
        }
        QThread::msleep(100);
    }
}

bool SingleInstance::handOverBySocket(const std::string& socketPath, Request request)
{
    return askLocalLineServer(socketPath, line(request), kHandOverMs) == std::optional<std::string>("ok");
}

#include "SingleInstance.moc"
