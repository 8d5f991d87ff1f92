#include "kelpin/src/App/start/start.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common-ui/secrets/secrets.h"

namespace kelpin {

namespace {

// The descriptor number KELPIN_PASSWORD_FD gives; -1 when it is no number.
int DescriptorNumber(const std::string &text)
{
    if (text.empty() || text.size() > 9)
        return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool WriteAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Why descriptor `fd` cannot give the password; empty when it can be read.
// Standard output and standard error are refused whatever their mode: a
// terminal is open for reading too, and the program would wait for typing
// that nobody is asked for, then close the descriptor.
std::string RefusalOf(int fd)
{
    if (fd == STDOUT_FILENO)
        return "names standard output";
    if (fd == STDERR_FILENO)
        return "names standard error";
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return "names descriptor " + std::to_string(fd) + ", which is not open";
    if ((flags & O_ACCMODE) == O_WRONLY || (flags & O_PATH) != 0)
        return "names descriptor " + std::to_string(fd) + ", which is not open for reading";
    return std::string();
}

// This program's own folder with a trailing '/'; empty when unknown.
std::string OwnFolder()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::string();
    const std::string self(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

} // namespace

std::optional<std::string> TakePassword(int &argc, char **argv)
{
    // The password is made in the answer itself: no copy of it is left
    // behind on the way out.
    std::optional<std::string> answer(std::in_place);
    std::string &password = *answer;
    if (argc >= 6 && argv != nullptr && argv[5] != nullptr) {
        commonui::KeepSecretsOutOfCoreDumps();
        password.assign(argv[5]);
        commonui::HideFromCommandLine(argc, argv, {5});
        explicit_bzero(argv[5], strlen(argv[5]));
        for (int i = 5; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        argv[argc - 1] = nullptr;
        --argc;
        return answer;
    }
    const char *variable = std::getenv(kPasswordDescriptorVariable);
    if (variable == nullptr)
        return answer;
    const std::string named(variable);
    unsetenv(kPasswordDescriptorVariable);
    const int fd = DescriptorNumber(named);
    if (fd < 0) {
        std::fprintf(stderr, "Kelpin: %s does not name a descriptor; no password was read.\n",
                     kPasswordDescriptorVariable);
        return answer;
    }
    const std::string refusal = RefusalOf(fd);
    if (!refusal.empty()) {
        std::fprintf(stderr,
                     "Kelpin: %s=%d %s; the password is read from standard input (0) or another "
                     "descriptor open for reading. Kelpin does not start.\n",
                     kPasswordDescriptorVariable, fd, refusal.c_str());
        return std::nullopt;
    }
    commonui::KeepSecretsOutOfCoreDumps();
    if (!commonui::ReadSecretFromDescriptor(fd, kMaxPasswordBytes, password))
        std::fprintf(stderr,
                     "Kelpin: no password could be read from descriptor %d (at most %zu bytes).\n",
                     fd, kMaxPasswordBytes);
    close(fd);
    if (fd == 0) {
        // Standard input stays open, on nothing.
        const int nothing = open("/dev/null", O_RDONLY);
        if (nothing > 0) {
            dup2(nothing, 0);
            close(nothing);
        }
    }
    return answer;
}

int StartVerificationProgram(int argc, char **argv, const char *programFile)
{
    std::optional<std::string> taken = TakePassword(argc, argv);
    if (!taken)
        return kRefusedDescriptorStatus;
    std::string &password = *taken;
    const std::string folder = OwnFolder();
    const std::string program = folder + programFile;
    if (folder.empty()) {
        commonui::WipeSecret(password);
        std::fprintf(stderr, "Kelpin: the program's own folder is unknown.\n");
        return 127;
    }
    unsetenv(kPasswordDescriptorVariable);
    if (!password.empty()) {
        // An in-memory file without a name, inherited by the program: the
        // password never touches a folder or a command line.
        int fd = memfd_create("kelpin-password", 0);
        if (fd >= 0 && fd <= STDERR_FILENO) {
            // Started with standard output or standard error closed: the
            // program refuses those numbers, so the file moves above them.
            const int moved = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
            close(fd);
            fd = moved;
        }
        const bool handed = fd >= 0 && WriteAll(fd, password) && lseek(fd, 0, SEEK_SET) == 0;
        commonui::WipeSecret(password);
        if (!handed) {
            std::fprintf(stderr, "Kelpin: the password cannot be handed on: %s\n", strerror(errno));
            return 127;
        }
        setenv(kPasswordDescriptorVariable, std::to_string(fd).c_str(), 1);
    }
    std::vector<char *> arguments;
    for (int i = 0; i < argc && i < 5; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    execv(program.c_str(), arguments.data());
    std::fprintf(stderr, "Kelpin: %s cannot be started: %s\n", program.c_str(), strerror(errno));
    return 127;
}

} // namespace kelpin
