#ifndef TESTS_SUPPORT_FIFO_WATCHDOG_H
#define TESTS_SUPPORT_FIFO_WATCHDOG_H

// Runs code that must not wait on a named pipe, under a watchdog: a
// regression fails the test instead of hanging it.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Runs `work` on a thread of its own and returns true when it finishes within
// `seconds`. When it does not, the write end of every named pipe in `fifos` is
// opened and closed again, repeatedly, so that a reader blocked on one of them
// sees the end of the data and can finish; the result is still false. Should
// the work never finish, its thread is left behind so that the test can fail
// (and the process end) rather than hang.
inline bool quillarFinishesDespiteFifos(std::function<void()> work,
                                        const std::vector<std::string> &fifos, int seconds = 20)
{
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread([finished, work] {
        work();
        finished->set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready)
        return true;
    for (int attempt = 0; attempt < 400; attempt++) {
        for (const std::string &fifo : fifos) {
            int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
        }
        if (done.wait_for(std::chrono::milliseconds(25)) == std::future_status::ready)
            break;
    }
    return false;
}

#endif
