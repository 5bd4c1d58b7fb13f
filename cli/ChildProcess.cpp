#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace klw::cli {

int runInChild(const std::function<int()>& job)
{
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        return job();
    // Nothing buffered is to be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(status[0]);
        ::close(status[1]);
        return job();
    }
    if (child == 0) {
        ::close(status[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        const unsigned char code = static_cast<unsigned char>(job());
        std::fflush(stdout);
        std::fflush(stderr);
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        while (::write(status[1], &code, 1) < 0 && errno == EINTR) {
        }
        // Without the destructors of static objects, which a thread that comes back late from
        // its volume may still be using.
        ::_exit(code);
    }
    ::close(status[1]);
    unsigned char code = 0;
    ssize_t got;
    do {
        got = ::read(status[0], &code, 1);
    } while (got < 0 && errno == EINTR);
    ::close(status[0]);
    if (got == 1)
        return code;
    // The child ended before it had a code: this process ends as it did.
    int how = 0;
    while (::waitpid(child, &how, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(how)) {
        std::signal(WTERMSIG(how), SIG_DFL);
        std::raise(WTERMSIG(how));
    }
    return WIFEXITED(how) ? WEXITSTATUS(how) : 1;
}

} // namespace klw::cli
