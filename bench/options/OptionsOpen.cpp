// Opens the Options window once over the word folder that is the current directory and prints
// how long the opening took and what it cost in resident memory:
//   options-open [archive]      ("archive": the Archive page is the page shown)
// One line on stdout: "<milliseconds> <resident KiB before> <resident KiB after> <resident KiB
// once the whole archive is read>".
//   options-open generate COUNT
// runs Generate for COUNT insults on the Archive page and prints "<milliseconds> <longest
// milliseconds the event loop waited>": how live the window stays meanwhile.
#include "engine/Composer.h"
#include "engine/Random.h"
#include "lock/PasswordLock.h"
#include "lock/TENCRYPT.h"
#include "options/ArchivePage.h"
#include "options/OptionsPage.h"
#include "options/RadioGroup.h"
#include "options/TPagesDlg.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Timer.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Long enough to read a 1,000,000-line archive in the background many times over.
constexpr qint64 kSettleTime = 1500; // ms

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool generate = argc > 2 && std::strcmp(argv[1], "generate") == 0;
    const bool archivePage = generate || (argc > 1 && std::strcmp(argv[1], "archive") == 0);
    Application app(argc, argv);
    std::string folder(4096, '\0');
    if (!::getcwd(folder.data(), folder.size()))
        return 1;
    folder.resize(std::strlen(folder.c_str()));
    folder += '/';

    SystemClock clock;
    Random random;
    random.seed(clock);
    Composer composer(folder, clock, random);
    composer.loadTraitLists();
    TTimer timer(nullptr, false, 1000);
    TENCRYPT cipher;
    PasswordLock lock(cipher);
    TPagesDlg dlg(composer, timer, lock);
    if (archivePage) {
        const QSignalBlocker quiet(dlg.PageControl1);
        dlg.PageControl1->setCurrentIndex(TPagesDlg::ArchiveTab);
    }
    QCoreApplication::processEvents();
    const long before = residentKiB();

    QElapsedTimer opening;
    opening.start();
    dlg.Show();
    // Until the window is on the screen, without the test library's pauses between looks.
    while (!dlg.windowHandle() || !dlg.windowHandle()->isExposed()) {
        if (opening.elapsed() > 60000)
            return 1;
        QCoreApplication::processEvents();
    }
    // Painted once, as a user sees it.
    dlg.grab();
    QCoreApplication::processEvents();
    const double ms = static_cast<double>(opening.nsecsElapsed()) / 1e6;
    if (generate) {
        dlg.optionsPage().RadioGroup6->setItemIndex(OptionsPage::kCustomItem);
        dlg.optionsPage().Edit3->setText(QString::fromLatin1(argv[2]));
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.restart());
            // A paint of the window, as the user's screen would ask for one.
            dlg.repaint();
        });
        QElapsedTimer run;
        run.start();
        sinceTick.start();
        tick.start(10);
        dlg.Button4Click(dlg.archivePage().Button2);
        // What the handler did after its last pass through the event loop counts too.
        longest = std::max(longest, sinceTick.elapsed());
        tick.stop();
        std::printf("%lld %lld\n", static_cast<long long>(run.elapsed()), static_cast<long long>(longest));
        return 0;
    }
    const long opened = residentKiB();
    // And once the whole archive is read and shown.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < kSettleTime)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    dlg.grab();
    std::printf("%.1f %ld %ld %ld\n", ms, before, opened, residentKiB());
    return 0;
}
