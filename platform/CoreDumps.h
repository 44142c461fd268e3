#pragma once

// Turns core dumps off for this process and what it starts: no core file, and no other process
// of the user may read its memory through /proc or ptrace. A core would hold the mail password in
// clear. Call it first thing in main(); failures are ignored, as there is nothing better to do.
void disableCoreDumps();
