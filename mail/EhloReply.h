#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a server announces in its reply to EHLO (RFC 5321 4.1.1.1): the service extensions the
// session may use. Keywords match case-insensitively; unknown keywords and lines that are not
// "250" lines are ignored, so a garbled reply gives fewer capabilities, never an error.
struct EhloReply {
    bool starttls = false;                   // RFC 3207
    bool auth = false;                       // RFC 4954, also the old "AUTH=" form
    std::vector<std::string> authMechanisms; // upper case, each once, in the server's order
    bool size = false;                       // RFC 1870
    uint64_t sizeLimit = 0;                  // bytes; 0 when the server gives no limit (or a bad one)
    bool pipelining = false;                 // RFC 2920
    bool eightBitMime = false;               // RFC 6152
    bool smtpUtf8 = false;                   // RFC 6531
    bool enhancedStatusCodes = false;        // RFC 2034

    // Reads one reply line as it came from the server, code included, without CR LF
    // ("250-AUTH PLAIN LOGIN", "250 SIZE 35882577"). The first line read is the greeting
    // ("250-mail.example.org Hello") and names no keyword.
    void readLine(std::string_view line);

    // The capabilities of a whole reply, its lines in order.
    static EhloReply parse(const std::vector<std::string>& lines);

    // True when the server offers the SASL mechanism (case-insensitive).
    bool offersMechanism(std::string_view name) const;

    // True when the message of about messageBytes bytes is larger than the announced limit.
    bool tooLarge(uint64_t messageBytes) const { return size && sizeLimit != 0 && messageBytes > sizeLimit; }

private:
    int m_lines = 0;
};
