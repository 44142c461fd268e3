#pragma once

#include "mail/SendMail.h"

#include <functional>
#include <string>
#include <vector>

// Runs the event loop until the predicate holds or the time is up; returns the predicate.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 10000);
// Runs the event loop for a while, to catch what should not come.
void settle(int ms = 100);

const char* infoName(SendMailInfo info);
const char* errorName(SendMailError error);

// Records what a SendMail reports: "< line" for each reply line, "name addinfo" for every other
// status except the output trace, "error name text", and "done".
struct MailRecorder {
    explicit MailRecorder(SendMail& mail);
    std::vector<std::string> events;
    std::vector<std::string> traceOut;
    int done = 0;
    std::function<void(SendMailInfo, const std::string&)> onInfo; // runs after recording
    std::function<void()> onDone;
};

// A writer for the dialogue tests: a Subject line, an empty line and the text lines.
void writeTextOnly(MessageOutput& output, const MailMessage& message);
