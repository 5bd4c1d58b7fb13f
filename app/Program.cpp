#include "Program.h"

#include "Application.h"
#include "ClientFrame.h"
#include "ErrorTexts.h"
#include "Exceptions.h"
#include "FolderReader.h"
#include "Launch.h"
#include "MessageBox.h"
#include "PlatformChoice.h"
#include "StartFolder.h"
#include "StartReading.h"
#include "Unit1.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

int firstObject(dl_phdr_info* info, size_t, void* data)
{
    *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
    return 1; // the executable comes first
}

// Where the error was raised: the module that holds the address, named as its file is, or the
// executable, named as the program was started; and the address relative to where that module
// was loaded.
struct RaisePlace
{
    QString moduleName;
    std::uintptr_t offset = 0;
};

RaisePlace raisePlace(const void* address, const QString& programName)
{
    std::uintptr_t executable = 0;
    dl_iterate_phdr(firstObject, &executable);
    Dl_info where{};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (address && dladdr(address, &where) && where.dli_fname &&
        reinterpret_cast<std::uintptr_t>(where.dli_fbase) != executable) {
        const QString file = QString::fromLocal8Bit(where.dli_fname);
        return {file.mid(file.lastIndexOf(QLatin1Char('/')) + 1),
                at - reinterpret_cast<std::uintptr_t>(where.dli_fbase)};
    }
    return {programName, at - executable};
}

// The last-chance box for an error that escaped the building of the window.
void showLastChance(const QString& className, const void* raiseAddress, const QString& message,
                    const QString& programName)
{
    const RaisePlace place = raisePlace(raiseAddress, programName);
    klw::showStopBox({nullptr, QStringLiteral("Anwendungsfehler"),
                      klw::lastChanceText(className, place.moduleName, place.offset, message)});
}

} // namespace

int runWindow(const klw::CommandLine& line, int argc, char** argv)
{
    // The start folder is the current directory when the window is made.
    try {
        if (line.folder.isNull())
            klw::leaveDeletedStartFolder(klw::kFolderReadLimit);
        else
            klw::enterStartFolder(line.folder, klw::kFolderReadLimit);
    } catch (const klw::EInOutError& error) {
        klw::printText(stderr, klw::folderNotEnteredText(QString::fromLocal8Bit(line.folder),
                                                         error.message()) +
                                   QLatin1Char('\n'));
        return 1;
    }

    // Qt is handed the program's name and its own options only: a folder is never taken for
    // one of them.
    QList<QByteArray> qtArguments{QByteArray(argc > 0 ? argv[0] : "klangwaage")};
    qtArguments << line.qtOptions;
    std::vector<const char*> given;
    for (const QByteArray& argument : qtArguments)
        given.push_back(argument.constData());
    const QByteArray platform =
        klw::preferredPlatform(klw::DisplayEnvironment::current(int(given.size()), given.data()));
    if (!platform.isEmpty())
        qtArguments << "-platform" << platform;
    std::vector<char*> qtArgv;
    for (QByteArray& argument : qtArguments)
        qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    int qtArgc = int(qtArguments.size());
    klw::TApplication application(qtArgc, qtArgv.data());
    const QString exe = QString::fromLocal8Bit(argc > 0 ? argv[0] : "");
    const QString programName = exe.mid(exe.lastIndexOf(QLatin1Char('/')) + 1);

    // The window is on screen before its lists read the start folder.
    klw::setStartReading(klw::StartReading::WhenShown);
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (const klw::Exception& error) {
        showLastChance(QString::fromLatin1(error.className()), error.raiseAddress(),
                       error.message(), programName);
        return 1;
    } catch (const std::exception& error) {
        showLastChance(QStringLiteral("Exception"), nullptr, QString::fromUtf8(error.what()),
                       programName);
        return 1;
    }

    // Under Wayland the window keeps its settings only in a frame of its own.
    std::unique_ptr<klw::ClientFrame> frame;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        frame = std::make_unique<klw::ClientFrame>(*form);
    QWidget& window = frame ? static_cast<QWidget&>(*frame) : *form;
    window.show();
    window.activateWindow();
    form->DirectoryListBox1->setFocus();
    return application.run();
}

int runKlangwaage(int argc, char** argv)
{
    return klw::runProgram(argc, argv, runWindow);
}
