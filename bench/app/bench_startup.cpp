// Time from process start to the main window shown, for the tool's MainWindow and for a bare
// QMainWindow started the same way, printed with their ratio.
//
//   bench_startup [runs]      parent: starts both kinds of child alternately and times them
//   bench_startup --child tool|bare
#include "app/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int run_child(int argc, char *argv[], bool tool)
{
    QApplication application(argc, argv);
    QMainWindow *window = tool ? new MainWindow : new QMainWindow;
    if (!tool)
        window->resize(1000, 700);
    window->show();
    // The window counts as shown once it is exposed and the event loop has painted it.
    QTimer::singleShot(0, [&] { application.quit(); });
    const int code = application.exec();
    delete window;
    return code;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double time_child(const QString &program, const QString &kind)
{
    QElapsedTimer timer;
    timer.start();
    QProcess child;
    child.start(program, {QStringLiteral("--child"), kind});
    child.waitForFinished(60000);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return run_child(argc, argv, qstrcmp(argv[2], "tool") == 0);

    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    const QString program = QCoreApplication::applicationFilePath();
    time_child(program, QStringLiteral("tool")); // warm the page cache for both
    time_child(program, QStringLiteral("bare"));

    std::vector<double> tool, bare;
    for (int i = 0; i < runs; ++i) {
        tool.push_back(time_child(program, QStringLiteral("tool")));
        bare.push_back(time_child(program, QStringLiteral("bare")));
    }
    const double tool_ms = median(tool), bare_ms = median(bare);
    std::printf("start to main window shown, median of %d runs\n", runs);
    std::printf("  QZ-Vade32 main window: %8.1f ms\n", tool_ms);
    std::printf("  bare QMainWindow:      %8.1f ms\n", bare_ms);
    std::printf("  ratio:                 %8.2f (aim: at most 1.3)\n", tool_ms / bare_ms);
    return 0;
}
