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
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    QByteArray path;
    if (length > 0 && length < ssize_t(sizeof self)) {
        path = QByteArray(self, length);
        path.truncate(path.lastIndexOf('/') + 1);
    }
    path += KLW_WINDOW_MODULE;
    void* module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    const auto start =
        module ? reinterpret_cast<klw::WindowStart>(::dlsym(module, klw::kWindowStartSymbol))
               : nullptr;
    if (!start) {
        klw::printText(stderr, QStringLiteral("klangwaage: Das Programmfenster ließ sich nicht "
                                              "laden: %1\n")
                                   .arg(QString::fromLocal8Bit(::dlerror())));
        return 1;
    }
    return start(line, argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    return klw::runProgram(argc, argv, startWindow);
}
