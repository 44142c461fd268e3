#pragma once

#include <string>
#include <vector>

// One message as whoever sends it describes it: sender, recipients, subject, extra header lines,
// text and attachments. SendMail and SendMailDialog publish these under these names, and scoffle's
// options and the mail page's form fill one, so a field a message gains is declared here once and
// copied whole.
struct MailFields {
    std::string FROM_Name;
    std::string FROM_Address;
    std::string TO_Name;              // names TO_Address in the To line
    std::string TO_Address;           // the primary recipient; may be empty
    std::vector<std::string> ListTo;  // addresses, each taken whole
    std::vector<std::string> Listcc;  // the same
    std::vector<std::string> ListBcc; // the same; never written into the header
    std::string Subject;
    std::vector<std::string> Headers;  // extra header lines, "Name: value"
    std::vector<std::string> MailText; // one line per entry, without line ends
    // When set, the text is read from this file in blocks instead of MailText (which is then not
    // sent), so a large text is never held; checked like an attachment before connecting.
    std::string MailTextFile;
    std::vector<std::string> Attachments; // file paths

    friend bool operator==(const MailFields&, const MailFields&) = default;
};
