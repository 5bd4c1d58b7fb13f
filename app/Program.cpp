#include "Program.h"

#include "Application.h"
#include "ErrorTexts.h"
#include "Exceptions.h"
#include "MessageBox.h"
#include "Unit1.h"

#include <link.h>

#include <memory>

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

} // namespace

int runKlangwaage(int argc, char** argv)
{
    klw::TApplication application(argc, argv);
    const QString exe = QString::fromLocal8Bit(argc > 0 ? argv[0] : "");
    const QString moduleName = exe.mid(exe.lastIndexOf(QLatin1Char('/')) + 1);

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

    form->show();
    form->activateWindow();
    form->DirectoryListBox1->setFocus();
    return application.run();
}
