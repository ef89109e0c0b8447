#include "shell/startup.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include "platform/app_state.h"
#include "platform/version_info.h"
#include "shell/shell_resources.h"
#include "shell/vemochecker_app.h"
#include "ui/message_box.h"
#include "ui/vemochecker_view.h"

namespace {

std::string ProgramName(const char* argv0) {
    std::string name = argv0 != nullptr && argv0[0] != '\0' ? argv0 : "vemochecker";
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string SelfPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"v", "version"});
    parser.addOption(help);
    parser.addOption(version);
    QStringList list{QStringLiteral("vemochecker")};
    for (const std::string& arg : args) {
        list << QString::fromLocal8Bit(arg.c_str());
    }
    CommandLine result;
    if (!parser.parse(list)) {
        result.action = CommandLine::kUsageError;
        result.error = parser.errorText().toStdString();
    } else if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::kUsageError;
        result.error =
            "unexpected argument '" + parser.positionalArguments().first().toStdString() + "'";
    } else if (parser.isSet(help) && parser.isSet(version)) {
        result.action = CommandLine::kUsageError;
        result.error = "--help and --version exclude each other";
    } else if (parser.optionNames().size() > 1) {
        result.action = CommandLine::kUsageError;
        result.error = "an option was given more than once";
    } else if (parser.isSet(help)) {
        result.action = CommandLine::kHelp;
    } else if (parser.isSet(version)) {
        result.action = CommandLine::kVersion;
    }
    return result;
}

std::string UsageText(const std::string& program) {
    return "Usage: " + program + " [--help | --version]\n";
}

std::string HelpText(const std::string& program) {
    return UsageText(program) +
           "\n"
           "Checks whether this network lets the traffic of the vemo/tavi service through.\n"
           "Started without arguments, it asks you to accept its terms of use and opens\n"
           "its window; the log of each diagnosis is written to $TMPDIR/vemochecker.log\n"
           "(/tmp/vemochecker.log when TMPDIR is not set).\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "  -v, --version  show the version and exit\n";
}

bool HasDisplay() {
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") || EnvSet("QT_QPA_PLATFORM");
}

int VemoCheckerMain(int argc, char* argv[]) {
    const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine commandLine = ParseCommandLine(args);
    switch (commandLine.action) {
        case CommandLine::kUsageError:
            std::fprintf(stderr, "%s: %s\n%s", program.c_str(), commandLine.error.c_str(),
                         UsageText(program).c_str());
            return 2;
        case CommandLine::kHelp:
            std::fputs(HelpText(program).c_str(), stdout);
            return 0;
        case CommandLine::kVersion: {
            std::string version = ReadProductVersion(SelfPath());
            std::printf("%s %s\n", AppState().appName.c_str(), version.c_str());
            return 0;
        }
        case CommandLine::kOpenWindow:
            break;
    }
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "%s: no display: neither DISPLAY nor WAYLAND_DISPLAY is set "
                     "(nor QT_QPA_PLATFORM)\n",
                     program.c_str());
        return 1;
    }

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(AppState().appName));
    QApplication::setDesktopFileName(QStringLiteral("vemochecker"));
    QApplication::setWindowIcon(AppIcon());
    InstallQtMessageBox();

    int status;
    {
        CVemoCheckerApp app;
        status = app.Run();
        if (CVemoCheckerView::RunningWorkers() > 0) {
            // The window was closed during a run: the process ends with the
            // worker, without tearing down what it still uses. The kernel
            // drops the single-instance lock with the process.
            std::fflush(nullptr);
            std::_Exit(status);
        }
    }
    return status;
}
