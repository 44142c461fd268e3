#pragma once

#include <string>

class Composer;
class WordList;

// Removes every entry that has no characters at all; entries of blanks stay. Returns whether
// anything was removed.
bool removeEmptyEntries(WordList& list);

// Cleans the eight editable word lists of empty entries: the composer's six trait lists (each
// saved to its file and read back when it had any) and the two gender lists male.isl and
// female.isl (saved when they had any). Both gender files are read first, so a missing one
// (EFOpenError) changes nothing; one that is no text is left as it is. A file that cannot be
// written raises EFCreateError and stops the cleaning there.
void verifyWordLists(Composer& composer);
