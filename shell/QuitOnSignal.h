#pragma once

// Ends the message loop, as "&Close" does, when the process is asked to stop (SIGINT from Ctrl+C
// on a terminal, SIGTERM from a logout or `kill`): the icon is removed and the status is 0.
// Call once, after the application object exists.
void quitOnStopSignals();
