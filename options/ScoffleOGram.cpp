/*
 * Turns the fields of the mail and options pages into one mail and sends it through a
 * SendMailDialog. scoffleOGramForm copies the widgets into a plain form; send checks it, sets the
 * connection, composes the text, saves a copy and runs the dialog, and sendOutcomeText words the
 * result. Refusals and results alike come back from send as text to show. setUpSendMailDialog1
 * supplies the dialog's look and starting values.
 */
#include "options/ScoffleOGram.h"

#include "engine/Composer.h"
#include "engine/WordList.h"
#include "mail/EnvelopeCheck.h"
#include "options/MailPage.h"
#include "options/OptionsPage.h"
#include "options/RadioGroup.h"
#include "platform/Application.h"
#include "platform/Text.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <utility>

namespace {

// What the send would refuse before connecting: the recipients, the sender, the attachments.
std::string messageProblem(const MailFields& message)
{
    // UTF-8 addresses wait for the server's SMTPUTF8 (the send asks it).
    for (const auto* list : {&message.ListTo, &message.Listcc, &message.ListBcc}) {
        // The first problem found ends the check, so one refusal is reported at a time, recipients
        // before sender before attachments.
        for (const std::string& address : *list) {
            if (std::string problem = recipientProblem(address, true); !problem.empty())
                return problem;
        }
    }
    for (const std::string& address : {message.TO_Address, message.FROM_Address}) {
        if (std::string problem = addressProblem(address, true); !problem.empty())
            return problem;
    }
    for (const std::string& path : message.Attachments) {
        if (std::string problem = attachmentProblem(path); !problem.empty())
            return problem;
    }
    return {};
}

} // namespace

// Fills only what the two pages hold. send also reads port, security, user, password, caFile and
// pinnedCertificate from the form, so those need to be set before the form reaches it.
ScoffleOGramForm scoffleOGramForm(const MailPage& mail, const OptionsPage& options)
{
    ScoffleOGramForm form;
    form.message.ListTo = {fromQString(mail.ComboBox3->currentText())};
    form.message.Subject = fromQString(mail.Edit9->text());
    form.message.FROM_Name = fromQString(options.Edit5->text());
    form.message.FROM_Address = fromQString(options.Edit6->text());
    // With no item chosen ItemIndex is -1, and the clamp makes it 0, the first item.
    form.content = MailContent(std::clamp(mail.RadioGroup7->ItemIndex(), 0, 2));
    form.listedInsult = fromQString(mail.ComboBox2->currentText());
    // The memo's lines as a list of lines holds them: a final line break ends the last line.
    if (!mail.Memo3->document()->isEmpty()) {
        QStringList lines = memoParagraphs(*mail.Memo3);
        // A memo of "a", "b" and a final line break has three paragraphs, and the empty third is
        // dropped. A single paragraph is kept even when empty.
        if (lines.size() > 1 && lines.back().isEmpty())
            lines.removeLast();
        for (const QString& line : lines)
            form.extraText.push_back(fromQString(line));
    }
    form.server = fromQString(options.Edit4->text());
    return form;
}

// Splits "host:587" at the colon, index 4: the digits build 5, 58, 587, giving "host" and 587. A
// field without a valid port, such as "host:0" or "host:70000", comes back whole, which send takes
// as the sign that no port was given.
ServerAndPort splitServerField(const std::string& field)
{
    const auto colon = field.rfind(':');
    // The last colon needs a host before it and one to five characters after it. The limit also
    // bounds the sum below to 99999, so it cannot overflow.
    if (colon == std::string::npos || colon == 0 || colon + 1 == field.size() || field.size() - colon > 6)
        return {field};
    int32_t port = 0;
    for (size_t i = colon + 1; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9')
            return {field};
        port = port * 10 + (field[i] - '0');
    }
    if (port < 1 || port > 65535)
        return {field};
    return {field.substr(0, colon), port};
}

void setUpSendMailDialog1(SendMailDialog& dialog)
{
    using enum SendMailDialogObjects;
    dialog.Caption = kScoffleOGramCaption;
    // A starting value: send replaces it with the port from the server field or the form.
    dialog.SMTP_Port = 25;
    dialog.Status = smServerConnected;
    dialog.Border = TFormBorderStyle::bsDialog;
    dialog.WindowTop = 0;
    dialog.WindowLeft = 0;
    // The desktop's colours stand where the window once named light grey, white and black.
    dialog.Color = clBtnFace;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    dialog.Font = {font, clWindowText};
    dialog.StatusBarColor = 0x808040;
    dialog.StatusBarBackground = clWindow;
    dialog.Options = {StatusText, StatusBar, CancelButton};
    dialog.StatusBarHeight = 18;
    dialog.StatusBarWidth = 200;
    dialog.Position = TSendMailDialogPos::ScreenCenter;
    dialog.LanguageStrings.assign(kDefaultLanguageStrings.begin(), kDefaultLanguageStrings.end());
    dialog.TimeOut = 30000;
    dialog.KeepConnectionOpen = false;
}

std::vector<std::string> scoffleOGramFooter()
{
    return {
        std::string(50, '*'),
        "This message was sent to you using the Scoffler v1.0...",
        std::string("Available at ") + kWebAddress + "...  Please note:",
        "Kelverin is not responsible in any way for this message,",
        "Thank you and have a nice day.",
    };
}

// Joins the content, one empty line, the extra text, three empty lines and the footer. One insult
// with two extra lines gives 1 + 1 + 2 + 3 + 5 = 12 lines; without extra text the four empty lines
// stand together.
std::vector<std::string> scoffleOGramText(const std::vector<std::string>& content,
                                          const std::vector<std::string>& extraText)
{
    std::vector<std::string> text = content;
    text.emplace_back();
    text.insert(text.end(), extraText.begin(), extraText.end());
    text.insert(text.end(), 3, std::string());
    const auto footer = scoffleOGramFooter();
    text.insert(text.end(), footer.begin(), footer.end());
    return text;
}

std::string sendOutcomeText(const SendMailDialog& dialog)
{
    switch (dialog.LastOutcome()) {
    case SendOutcome::Accepted: {
        if (dialog.RefusedRecipients().empty())
            return kMessageSent;
        std::string text = kMessageSentRefused;
        for (const RefusedRecipient& refused : dialog.RefusedRecipients()) {
            // Compares addresses in memory, not values, so a second recipient equal to the first
            // still gets its comma. The result reads like "a (reply, temporary), b (reply)".
            if (&refused != &dialog.RefusedRecipients().front())
                text += ", ";
            text +=
                refused.address + " (" + escapeServerText(refused.reply) + (refused.temporary() ? ", temporary)" : ")");
        }
        return text;
    }
    case SendOutcome::Cancelled:
        return kSendCancelled;
    case SendOutcome::NoAnswer:
        return kNoAnswerFromServer;
    case SendOutcome::Unknown:
        return kOutcomeUnknown;
    case SendOutcome::Failed:
    case SendOutcome::NotRun:
        break;
    }
    // Failed and NotRun end here: the dialog's own error text is preferred, and kMessageNotSent
    // stands in when there is none.
    return dialog.LastErrorText().empty() ? std::string(kMessageNotSent) : dialog.LastErrorText();
}

ScoffleOGram::ScoffleOGram(SendMailDialog& dialog, std::string wordFolder, std::function<std::string()> insultString)
    : m_dialog(dialog)
    , m_wordFolder(std::move(wordFolder))
    , m_insultString(std::move(insultString))
{}

std::string ScoffleOGram::send(const ScoffleOGramForm& form, const std::function<void(const std::string&)>& addAddress)
{
    // The previous mail's recipients and text go first, so a refusal below does not leave them in
    // the dialog.
    m_dialog.ListTo.clear();
    m_dialog.MailText.clear();
    if (form.recipient().empty())
        return kNoAddress;
    if (form.server.empty())
        return kNoServer;
    // What the send would refuse is refused here, before the status window opens.
    if (std::string problem = messageProblem(form.message); !problem.empty())
        return problem;
    const auto [server, port] = splitServerField(form.server);
    m_dialog.SMTP_Server = server;
    // "host:port" in the field wins over the account's port.
    m_dialog.SMTP_Port = server == form.server ? form.port : port;
    m_dialog.Security = form.security;
    m_dialog.User = form.user;
    m_dialog.Password = form.password;
    m_dialog.CaFile = form.caFile;
    m_dialog.PinnedCertificate = form.pinnedCertificate;

    std::vector<std::string> content;
    switch (form.content) {
    case MailContent::SingleRandomInsult:
        content.push_back(m_insultString());
        break;
    case MailContent::InsultArchives: {
        WordList archive;
        // An error while loading the archive leaves send here, before a copy is written or an
        // address handed on.
        archive.load(m_wordFolder + kArchiveFileName);
        content = std::move(archive.entries());
        break;
    }
    case MailContent::SelectFromList:
        content.push_back(form.listedInsult);
        break;
    }

    // The copy is saved before the dialog runs, so it exists even when the sending fails, and a
    // save that throws ends the send before anything goes out.
    WordList copy;
    copy.entries() = scoffleOGramText(content, form.extraText);
    copy.save(mailCopyPath);
    MailFields message = form.message;
    message.MailText = std::move(copy.entries());
    message.MailTextFile.clear(); // the composed text is what goes out, as the copy shows
    // Assigning through the base replaces just the MailFields part of the dialog, and brings in
    // the recipients cleared at the top. The form's own message stays intact, as a copy was
    // changed.
    static_cast<MailFields&>(m_dialog) = std::move(message);

    // The address is handed over before Execute, so this happens whatever the outcome; an empty
    // function skips it.
    if (addAddress)
        addAddress(form.recipient());
    m_dialog.Execute();
    return sendOutcomeText(m_dialog);
}
