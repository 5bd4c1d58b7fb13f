#include "Program.h"

#include "Application.h"
#include "ClientFrame.h"
#include "CommandLine.h"
#include "CountCommand.h"
#include "ErrorTexts.h"
#include "Exceptions.h"
#include "FolderReader.h"
#include "MessageBox.h"
#include "PlatformChoice.h"
#include "StartFolder.h"
#include "StartReading.h"
#include "Unit1.h"

#include <link.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

int firstObject(dl_phdr_info* info, size_t, void* data)
{
    *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
    return 1; // the executable comes first
}

// Where the error was raised, relative to the executable's load address.
std::uintptr_t imageOffset(const void* address)
{
    std::uintptr_t base = 0;
    dl_iterate_phdr(firstObject, &base);
    return reinterpret_cast<std::uintptr_t>(address) - base;
}

// The last-chance box for an error that escaped the building of the window.
void showLastChance(const QString& className, const void* raiseAddress, const QString& message,
                    const QString& moduleName)
{
    klw::showStopBox({nullptr, QStringLiteral("Anwendungsfehler"),
                      klw::lastChanceText(className, moduleName, imageOffset(raiseAddress),
                                          message)});
}

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int runKlangwaage(int argc, char** argv)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const klw::CommandLine line = klw::parseCommandLine(arguments);
    switch (line.action) {
    case klw::CommandLine::Action::Help:
        print(stdout, klw::usageText());
        return 0;
    case klw::CommandLine::Action::Version:
        print(stdout, QStringLiteral("Klangwaage %1\n").arg(QLatin1String(KLW_VERSION)));
        return 0;
    case klw::CommandLine::Action::Count:
        return klw::runCountCommand(line.count);
    case klw::CommandLine::Action::Refused:
        print(stderr, QStringLiteral("klangwaage: %1\n").arg(line.error) + klw::usageText());
        return 2;
    case klw::CommandLine::Action::Window:
        break;
    }

    // The start folder is the current directory when the window is made.
    try {
        if (line.folder.isNull())
            klw::leaveDeletedStartFolder(klw::kFolderReadLimit);
        else
            klw::enterStartFolder(line.folder, klw::kFolderReadLimit);
    } catch (const klw::EInOutError& error) {
        print(stderr,
              klw::folderNotEnteredText(QString::fromLocal8Bit(line.folder), error.message()) +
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
    const QString moduleName = exe.mid(exe.lastIndexOf(QLatin1Char('/')) + 1);

    // The window is on screen before its lists read the start folder.
    klw::setStartReading(klw::StartReading::WhenShown);
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (const klw::Exception& error) {
        showLastChance(QString::fromLatin1(error.className()), error.raiseAddress(),
                       error.message(), moduleName);
        return 1;
    } catch (const std::exception& error) {
        showLastChance(QStringLiteral("Exception"), nullptr, QString::fromUtf8(error.what()),
                       moduleName);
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
