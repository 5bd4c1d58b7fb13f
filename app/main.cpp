#include "Launch.h"
#include "WindowModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace {

// The window lives in a module of its own, loaded only when the window is wanted, so that a
// count, --help and --version start without the widget and display libraries (more than half
// of their start was the loading of those). The module lies at a fixed place relative to the
// executable, in the build tree as in the installed program.
int startWindow(const klw::CommandLine& line, int argc, char** argv)
{
    // Never a path relative to the current folder, which may hold anything.
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    QString failure;
    klw::WindowStart start = nullptr;
    if (length <= 0 || length >= ssize_t(sizeof self)) {
        failure = QStringLiteral("/proc/self/exe nennt das Programm nicht");
    } else {
        QByteArray path(self, length);
        path.truncate(path.lastIndexOf('/') + 1);
        path += KLW_WINDOW_MODULE;
        void* module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (module)
            start = reinterpret_cast<klw::WindowStart>(::dlsym(module, klw::kWindowStartSymbol));
        if (!start)
            failure = QString::fromLocal8Bit(::dlerror());
    }
    if (!start) {
        klw::printText(stderr,
                       QStringLiteral("klangwaage: Das Programmfenster ließ sich nicht laden: %1\n")
                           .arg(failure));
        return 1;
    }
    return start(line, argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    return klw::runProgram(argc, argv, startWindow);
}
