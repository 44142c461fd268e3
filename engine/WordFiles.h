#pragma once

// The files of the word folder, each named once here.

// The gender nouns: one list for each "Gender" of the settings file (0, 1, 2).
inline constexpr const char* kMaleList = "male.isl";
inline constexpr const char* kFemaleList = "female.isl";
inline constexpr const char* kHermaList = "herma.isl";

// The trait words, in pairs of one trait's two ends.
inline constexpr const char* kSmartList = "smart.isl";
inline constexpr const char* kStupidList = "stupid.isl";
inline constexpr const char* kFatList = "fat.isl";
inline constexpr const char* kSkinnyList = "skinny.isl";
inline constexpr const char* kGoodList = "good.isl";
inline constexpr const char* kUglyList = "ugly.isl";

// The archive of every insult composed, appended to by the composer.
inline constexpr const char* kArchiveFileName = "insults.isl";
// The mail page's address history.
inline constexpr const char* kAddressFileName = "address.isl";
// The copy of the last mail text the mail page saves, in the current directory.
inline constexpr const char* kMailCopyFileName = "mail.txt";
