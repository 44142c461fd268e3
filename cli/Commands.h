#pragma once

#include <string>
#include <vector>

// scoffle [COUNT]: composes COUNT insults as the tray program does, one a line on stdout.
int composeCommand(const std::vector<std::string>& args);
// scoffle send [options] [FILE]: sends a text by mail through the program's own SMTP client.
int sendCommand(const std::vector<std::string>& args);
