// The print server's start of the verification program for a job, with the
// password on an inherited pipe.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/Ambrel/ambrelcontrol.h"

extern char **environ;

namespace ambrel
{

namespace
{

constexpr char kPasswordVariable[] = "KELPIN_PASSWORD_FD";
constexpr int kPasswordDescriptor = 3;
constexpr std::size_t kMaxPasswordBytes = 4096;

} // namespace

int StartVerifier(const std::string &program, const std::string &jobId,
                  const std::string &language, const std::string &server,
                  const std::string &user, const std::string &password,
                  const std::map<std::string, std::string> &environment)
{
    if (password.size() > kMaxPasswordBytes)
        return -1;
    // The whole password fits the pipe's buffer: it is written and the
    // writing end closed before the program starts.
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    std::size_t done = 0;
    bool written = true;
    while (written && done < password.size()) {
        const ssize_t n = write(pipeEnds[1], password.data() + done, password.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (written)
            done += static_cast<std::size_t>(n);
    }
    close(pipeEnds[1]);
    if (!written) {
        close(pipeEnds[0]);
        return -1;
    }

    std::map<std::string, std::string> variables;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto &[name, value] : environment)
        variables[name] = value;
    variables[kPasswordVariable] = std::to_string(kPasswordDescriptor);
    std::vector<std::string> texts;
    for (const auto &[name, value] : variables)
        texts.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (std::string &text : texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> arguments = {program, jobId, language, server, user};
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The pipe's reading end becomes descriptor 3 of the program (dup2
    // clears close-on-exec, also when it already is descriptor 3).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], kPasswordDescriptor);
    pid_t child = -1;
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[0]);
    return failed == 0 ? static_cast<int>(child) : -1;
}

} // namespace ambrel
