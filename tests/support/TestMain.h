#pragma once

#include <functional>
#include <string>

// The main() of every test program: a home of the program's own (TestHome) before anything is
// built, then every test. Each test program's main.cpp calls one of these.

// Tests without an event loop.
int runTests(int argc, char** argv);

// Tests of Qt Core parts (timers, sockets, posted messages): a QCoreApplication for the run.
int runEventTests(int argc, char** argv);

// Widget tests: offscreen unless QT_QPA_PLATFORM says otherwise, the program's own Application
// for the run, the offscreen platform's notices about what it cannot do kept quiet. A recorder
// given takes the place of the error box for the whole run.
using ErrorRecorder = std::function<void(const std::string& message)>;
int runWidgetTests(int argc, char** argv, ErrorRecorder recorder = {});
