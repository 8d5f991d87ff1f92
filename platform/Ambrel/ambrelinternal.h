// Shared pieces of the print-server library's implementation.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/Ambrel/ambrelcontrol.h"

namespace ambrel::detail {

// Serialises every state read, write and handle change of the library.
std::recursive_mutex &Lock();

// State of a server as stored in its folder; empty when missing.
std::optional<ServerState> Load(const std::string &server);
// Writes the state back; false when it cannot be written.
bool Save(const std::string &server, const ServerState &state);

// Call-log argument helpers.
std::string Quote(const char *text);
std::string Quote(const std::string &text);
void Log(const std::string &function, const std::string &arguments);

}  // namespace ambrel::detail
