#pragma once

#include <cstdint>

// The keys of sections "Config" and "Mail" of the settings file, each named once here with the
// value an unset key gives beside it. Section "Bork" belongs to the lock (lock/LockSettings.h).
// Where two readers give one key two defaults on purpose, both are named.

inline constexpr const char* kConfigSection = "Config";

// The victim's traits: radio-group indexes of the Options window.
inline constexpr const char* kGenderKey = "Gender"; // 0 male, 1 female, 2 both
inline constexpr int32_t kDefaultGender = 0;
inline constexpr const char* kIntelligenceKey = "Intelligence";
inline constexpr int32_t kDefaultIntelligence = 2;
inline constexpr const char* kWeightKey = "Weight";
inline constexpr int32_t kDefaultWeight = 0;
inline constexpr const char* kLooksKey = "Looks";
inline constexpr int32_t kDefaultLooks = 2;

// The sentence's subject: 0 "You are ", 1 "He is ", 2 "She is ", 3 the given name.
inline constexpr const char* kSubjectKey = "Subject";
inline constexpr int32_t kDefaultSubject = 0;
inline constexpr const char* kSubjectOptionKey = "SubjectOption";
// The composer says "You is " for an unset name, while the Options window offers "George".
inline constexpr const char* kComposerSubjectOption = "You";
inline constexpr const char* kWindowSubjectOption = "George";

// How many insults the Archive page generates, read both as a number and as the custom count's text.
inline constexpr const char* kGenerateKey = "Generate";
inline constexpr int32_t kDefaultGenerate = 10;
inline constexpr const char* kDefaultGenerateText = "10";

// The pop-up timer: 1 on, 2 off.
inline constexpr const char* kPopupsKey = "Popups";
inline constexpr int32_t kPopupsOn = 1;
inline constexpr int32_t kPopupsOff = 2;
inline constexpr int32_t kDefaultPopups = kPopupsOff;

inline constexpr const char* kMailSection = "Mail";

// The mail page's server and sender; empty when unset.
inline constexpr const char* kServerKey = "Server";
inline constexpr const char* kNameKey = "Name";
inline constexpr const char* kEmailKey = "Email";
inline constexpr const char* kDefaultMailField = "";

// The account of the mail page's sends.
inline constexpr const char* kPortKey = "Port";
inline constexpr int32_t kDefaultPort = 25;
inline constexpr const char* kSecurityKey = "Security";
inline constexpr const char* kDefaultSecurity = "none";
inline constexpr const char* kUserKey = "User";
inline constexpr const char* kDefaultUser = "";
