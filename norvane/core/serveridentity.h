// The identity with which the matching program logs in to a print server
// for profile work (device links, server default profiles): client name,
// product, version, time-out and retries, passed to KVTM_connectUTF8 as
// user, client name, credential, time-out and retries.
//
// The values come from the group "Server" of the suite's settings file
// (ServerClientSettingsPath(), norvane/core/serverclient.h) under the keys
// "IdentityClient", "IdentityProduct", "IdentityVersion", "IdentityTimeout"
// and "IdentityRetries"; a missing or empty value, a number below 1, and a
// file that group or others may read give the defaults. The version
// travels where a login carries its credential and is never logged.
#pragma once

#include <string>

namespace norvane {

struct ServerIdentity
{
    std::string client = "Halvo Merisol";
    std::string product = "LMR3.0";
    std::string version = "3.0.0.0";
    int timeout = 15;
    int retries = 1;

    bool operator==(const ServerIdentity &) const = default;
};

// The identity from the suite's settings, with the defaults above.
ServerIdentity ReadServerIdentity();

} // namespace norvane
