/*
 * Runs the servers that mail tests send to. SmtpSink starts a Python process and reads the
 * messages back as numbered JSON files from a temporary folder. AnsweringPeer works on the Qt
 * event loop, so it answers only while that loop runs; its connections share one line buffer and
 * one DATA state and must talk one after another.
 */
#include "tests/peers/MailPeers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <stdexcept>

SmtpSink::SmtpSink()
{
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments({QStringLiteral(SMTP_SINK_SCRIPT), m_folder.path()});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("cannot start the SMTP sink");
    QByteArray line;
    // The port line may come in pieces; 10 s without output, or the script's exit, ends the loop.
    while (!line.contains('\n') && m_process.waitForReadyRead(10000))
        line += m_process.readAllStandardOutput();
    // toUInt gives 0 for empty or non-numeric text, so the check below covers those too.
    m_port = uint16_t(line.trimmed().toUInt());
    if (m_port == 0)
        throw std::runtime_error("the SMTP sink gave no port");
}

SmtpSink::~SmtpSink()
{
    // The script gets end of file on stdin and 5 s to end before it is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

int SmtpSink::messageCount() const
{
    return int(QDir(m_folder.path()).entryList({QStringLiteral("*.json")}, QDir::Files).size());
}

std::vector<QJsonObject> SmtpSink::waitForMessages(int count, int timeoutMs)
{
    (void)QTest::qWaitFor([&] { return messageCount() >= count; }, timeoutMs);
    std::vector<QJsonObject> messages;
    // After a timeout this returns what is there, perhaps fewer than count.
    for (int i = 0; i < messageCount(); ++i) {
        QFile file(m_folder.filePath(QStringLiteral("%1.json").arg(i)));
        if (file.open(QIODevice::ReadOnly))
            messages.push_back(QJsonDocument::fromJson(file.readAll()).object());
    }
    return messages;
}

AnsweringPeer::AnsweringPeer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &AnsweringPeer::onConnection);
}

void AnsweringPeer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        socket->write("220 scripted peer ready\r\n");
    }
}

void AnsweringPeer::onReadyRead(QTcpSocket* socket)
{
    if (m_inData && stopReadingAtData)
        return; // leave the bytes in the kernel: the client's writes fill its buffers and block
    const QByteArray bytes = socket->readAll();
    m_received += bytes;
    m_pending += bytes;
    int end;
    // An unfinished line stays in m_pending: of "QUIT\r\nMA" only "QUIT" is handled now.
    while ((end = m_pending.indexOf("\r\n")) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 2);
        QByteArray answer;
        if (m_inData) {
            if (line == ".") {
                m_inData = false;
                answer = "250 accepted\r\n";
            }
        } else if (line.toUpper() == "DATA") {
            m_inData = true;
            answer = "354 go ahead\r\n";
        } else if (!refusedRecipient.isEmpty() && line == "RCPT TO:<" + refusedRecipient + ">") {
            answer = refusal + "\r\n";
        } else {
            answer = "250 ok\r\n";
        }
        if (answer.isEmpty())
            continue;
        // With a limit of 2, the answers at m_answers 0 and 1 go out and the third is dropped; the
        // greeting is not counted.
        if (answersBeforeSilence >= 0 && m_answers >= answersBeforeSilence)
            continue;
        ++m_answers;
        socket->write(answer);
        if (m_inData && stopReadingAtData) {
            // Without a limit Qt would keep draining the kernel into its own buffer.
            socket->setReadBufferSize(4096);
            return;
        }
    }
}
