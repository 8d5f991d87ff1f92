// The stand-in print server as the verification program's tests set it up:
// the login "operator" / "s3cret", one device, quick attribute requests, job
// numbers from 500 and one customer job "J100" (a PDF, "done ripping").
#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include "platform/Ambrel/ambrelcontrol.h"

namespace kelpintest {

inline constexpr const char *kServer = "press";
inline constexpr const char *kCustomerJob = "J100";

// The server with the customer job carrying `attributes`; `ppd` is its
// English PPD (none when empty).
inline ambrel::ServerState CustomerServer(const std::map<std::string, std::string> &attributes,
                                          const std::string &ppd = std::string())
{
    ambrel::ServerState s;
    ambrel::SetUserPassword(s, "operator", "s3cret");
    s.devices = {"Press1"};
    s.serverName = kServer;
    if (!ppd.empty())
        s.ppds["en_US"] = ppd;
    s.attributeDelayMs = 5;
    s.nextJobNumber = 500;
    ambrel::ServerJob job;
    job.id = kCustomerJob;
    job.name = "customer";
    job.status = "done ripping";
    job.attributes = attributes;
    s.jobs.push_back(job);
    return s;
}

// The job of that id in the state; throws when there is none.
inline ambrel::ServerJob &FindJob(ambrel::ServerState &state, const std::string &id)
{
    for (ambrel::ServerJob &job : state.jobs)
        if (job.id == id)
            return job;
    throw std::logic_error("no job " + id);
}

} // namespace kelpintest
