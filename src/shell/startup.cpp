/*
 * Turns the command line into one action and carries it out: printing a text, running a diagnosis
 * on the terminal, or opening the window. ParseCommandLine checks the arguments and hands back a
 * CommandLine; VemoCheckerMain switches on its action and returns the exit status. The console and
 * window runs share one pattern: InterruptSignals is made before the Qt application object, then a
 * StartupSequence runs a front end while a signal handler that refers to that sequence is in
 * force. They differ in how a signal ends them: the console handler exits the process at once, the
 * window handler has the windows closed and lets Run return.
 */
#include "shell/startup.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/app_state.h"
#include "console/console_app.h"
#include "console/console_targets.h"
#include "console/console_terminal.h"
#include "platform/interrupt_signals.h"
#include "platform/version_info.h"
#include "shell/display_probe.h"
#include "shell/shell_resources.h"
#include "console/support_bundle.h"
#include "shell/window_front_end.h"
#include "ui/message_box.h"
#include "ui/queued_call.h"
#include "ui/vemochecker_view.h"

namespace {

// A null or empty argv0 gives the fixed name. A path keeps what follows its last slash:
// "/opt/bin/vemochecker" becomes "vemochecker".
std::string ProgramName(const char* argv0) {
    std::string name = argv0 != nullptr && argv0[0] != '\0' ? argv0 : "vemochecker";
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The running program's file as the kernel knows it, since argv[0] may be a bare name found
// through PATH. readlink adds no terminating zero, so the string is built from the returned
// length; a failure gives an empty string.
std::string SelfPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A variable that is set but empty counts as not set.
bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

// Works in three steps: Qt splits the arguments, a chain of checks refuses combinations that do
// not go together, and only then are the fields filled. The first check that fails decides the
// message, so their order matters. With no option at all the action keeps its default.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    // Reads "-json" as "--json"; by default Qt would take it as the four short options j, s, o and
    // n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"v", "version"});
    const QCommandLineOption console(QStringLiteral("console"));
    const QCommandLineOption remoteAccess(QStringLiteral("remote-access"));
    const QCommandLineOption acceptTerms(QStringLiteral("accept-terms"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption targets(QStringLiteral("targets"));
    // The value name makes Qt take the next argument as this option's value. Without it, FILE
    // would be left over as a positional argument and refused below.
    const QCommandLineOption bundle(QStringLiteral("bundle"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption force(QStringLiteral("force"));
    // A new option has to join this list: it is both what gets registered with the parser and what
    // the check for repeats walks through.
    const QList<QCommandLineOption> options{help, version, console, remoteAccess, acceptTerms,
                                            json, targets, bundle,  force};
    parser.addOptions(options);
    // Qt takes the first entry for the program name and skips it; without this entry the first
    // real argument would be lost.
    QStringList list{QStringLiteral("vemochecker")};
    for (const std::string& arg : args) {
        list << QString::fromLocal8Bit(arg.c_str());
    }
    CommandLine result;
    auto usageError = [&result](std::string error) {
        result.action = CommandLine::kUsageError;
        result.error = std::move(error);
        return result;
    };
    // parse() reports an unknown option or a missing value by returning false, where process()
    // would print the error and end the process itself.
    if (!parser.parse(list)) {
        return usageError(parser.errorText().toStdString());
    }
    if (!parser.positionalArguments().isEmpty()) {
        return usageError("unexpected argument '" +
                          parser.positionalArguments().first().toStdString() + "'");
    }
    // Each option once, whichever of its names was used.
    for (const QCommandLineOption& option : options) {
        // optionNames() holds the names as typed, repeats included: "-h --help" gives h and help,
        // both names of one option, so count reaches 2. Past this loop an option occurs at most
        // once, and the checks below can take optionNames().size() as the number of different
        // options.
        qsizetype count = 0;
        for (const QString& name : parser.optionNames()) {
            count += option.names().contains(name) ? 1 : 0;
        }
        if (count > 1) {
            return usageError("an option was given more than once");
        }
    }
    // --json belongs to two modes, so it calls for --console only when --targets is absent.
    const bool consoleOnly = parser.isSet(remoteAccess) || parser.isSet(acceptTerms) ||
                             parser.isSet(bundle) || parser.isSet(force) ||
                             (parser.isSet(json) && !parser.isSet(targets));
    // Comes before the next check, which would also catch this pair but name only --help.
    if (parser.isSet(help) && parser.isSet(version)) {
        return usageError("--help and --version exclude each other");
    }
    if ((parser.isSet(help) || parser.isSet(version)) && parser.optionNames().size() > 1) {
        return usageError(std::string(parser.isSet(help) ? "--help" : "--version") +
                          " takes no other option");
    }
    // The allowed size counts --targets itself: 1 alone, 2 with --json. "--targets --console" has
    // size 2 without --json and is refused.
    if (parser.isSet(targets) && parser.optionNames().size() > (parser.isSet(json) ? 2 : 1)) {
        return usageError("--targets takes no other option but --json");
    }
    if (consoleOnly && !parser.isSet(console)) {
        return usageError("--remote-access, --accept-terms, --json and --bundle need --console");
    }
    if (parser.isSet(force) && !parser.isSet(bundle)) {
        return usageError("--force goes with --bundle");
    }
    // "--bundle=" gets this far with an empty value. It has to stop here, because VemoCheckerMain
    // takes an empty bundle to mean that none was asked for.
    if (parser.isSet(bundle) && parser.value(bundle).isEmpty()) {
        return usageError("--bundle needs the path of the file to write");
    }
    // The checks above leave at most one of these four modes set, so the order of the branches
    // decides nothing.
    if (parser.isSet(help)) {
        result.action = CommandLine::kHelp;
    } else if (parser.isSet(version)) {
        result.action = CommandLine::kVersion;
    } else if (parser.isSet(targets)) {
        result.action = CommandLine::kTargets;
        result.json = parser.isSet(json);
    } else if (parser.isSet(console)) {
        result.action = CommandLine::kConsole;
        result.remoteAccess = parser.isSet(remoteAccess);
        result.acceptTerms = parser.isSet(acceptTerms);
        result.json = parser.isSet(json);
        result.bundle = parser.value(bundle).toLocal8Bit().toStdString();
        result.force = parser.isSet(force);
    }
    return result;
}

// The run of program.size() spaces keeps [--bundle in line with the options above it, however long
// the program's name is.
std::string UsageText(const std::string& program) {
    return "Usage: " + program + " [--help | --version]\n" + "       " + program +
           " --console [--remote-access] [--accept-terms] [--json]\n" + "       " +
           std::string(program.size(), ' ') + "           [--bundle FILE [--force]]\n" + "       " +
           program + " --targets [--json]\n";
}

// The text restates rules kept elsewhere, such as the option checks in ParseCommandLine and the
// 128+n status made in VemoCheckerMain, so a change to those has to be repeated here by hand.
std::string HelpText(const std::string& program) {
    return UsageText(program) +
           "\n"
           "Checks whether this network lets the traffic of the vemo/tavi service through.\n"
           "Started without arguments, it asks you to accept its terms of use and opens\n"
           "its window. The log of each diagnosis is written to $TMPDIR/vemochecker.log,\n"
           "or, when TMPDIR is not set, to /tmp/vemochecker-<uid>/vemochecker.log (a\n"
           "directory of your own, <uid> your user id; the program makes it, readable by\n"
           "you alone, and does not start if it belongs to another user).\n"
           "\n"
           "Options:\n"
           "  -h, --help       show this help and exit\n"
           "  -v, --version    show the version and exit\n"
           "  --console        no window: ask for consent on the terminal, run one\n"
           "                   diagnosis and print the lines of its result box on\n"
           "                   standard output, one per line (progress and messages go\n"
           "                   to standard error)\n"
           "  --remote-access  with --console: check only the remote access, as the\n"
           "                   window's option menu does\n"
           "  --accept-terms   with --console: accept the terms of use without asking\n"
           "  --json           with --console: print one JSON object with the whole\n"
           "                   result at the end instead of the lines\n"
           "  --bundle FILE    with --console: after the run, write a support bundle to\n"
           "                   FILE (.tar.gz, mode 0600): the log, the JSON report, the\n"
           "                   targets, the version, the OS release, the network\n"
           "                   interfaces, routes, resolver and proxy settings (without\n"
           "                   user names and passwords). An existing FILE is refused\n"
           "                   before the run (status 1), a symbolic link always\n"
           "  --force          with --bundle: replace an existing FILE\n"
           "  --targets        list every server and port the checks reach, one a line\n"
           "                   (what a firewall must let through); with --json as one\n"
           "                   JSON object. Runs no check and needs no consent\n"
           "\n"
           "Exit status:\n"
           "  0  the window was closed, or the console run reached a verdict and every\n"
           "     check it made passed (or the service is installed)\n"
           "  1  the program did not start: terms refused, another instance running, no\n"
           "     display (or none that answers), a bundle FILE that exists, or a failure\n"
           "     (said on standard error or in a message box)\n"
           "  2  usage error\n"
           "  3  the console run ended without a verdict\n"
           "  4  the console run's verdict names something blocked or failed\n"
           "  5  standard output (a full disk, a closed pipe) or the bundle could not\n"
           "     be written; said in one line on standard error\n"
           "  128+n  ended by signal n: 130 for SIGINT (Ctrl-C), 143 for SIGTERM, 129 for\n"
           "     SIGHUP; the log's last entry says so\n";
}

// Tells only that a display is named, not that it answers; ProbeDisplay is asked about that
// afterwards. QT_QPA_PLATFORM counts because it can choose a Qt platform that needs no display
// server, such as offscreen.
bool HasDisplay() {
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") || EnvSet("QT_QPA_PLATFORM");
}

namespace {

// The window on a signal: every open window closes as its close box would
// close it (the consent dialog refuses, a message box is answered, the
// main window ends the program). The GUI thread.
void CloseEveryWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // topLevelWidgets() lists hidden windows too; those are left alone.
        if (window->isVisible()) {
            window->close();
        }
    }
}

}  // namespace

// The arguments are parsed before any Qt application object exists, so Qt's own options, such as
// -platform, are not taken out first and end as usage errors.
int VemoCheckerMain(int argc, char* argv[]) {
    const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
    // With argc 0 there is no program name to skip, and the range from argv to argv is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine commandLine = ParseCommandLine(args);
    if (commandLine.action != CommandLine::kOpenWindow) {
        // A reader gone is a write error to report, not a silent end.
        signal(SIGPIPE, SIG_IGN);
    }
    // Text for standard output; 5 when it cannot be written.
    auto print = [&program](const std::string& text) {
        ConsoleTerminal::Get().Out(text);
        return SayOutputFailure(program) ? kExitOutputFailed : 0;
    };
    // Each case but kOpenWindow returns, so what follows the switch is the window's path alone.
    switch (commandLine.action) {
        case CommandLine::kUsageError:
            std::fprintf(stderr, "%s: %s\n%s", program.c_str(), commandLine.error.c_str(),
                         UsageText(program).c_str());
            return kExitUsage;
        // Help, targets and version are printed without a Qt application object or a display.
        case CommandLine::kHelp:
            return print(HelpText(program));
        case CommandLine::kTargets: {
            const std::vector<CheckTarget> targets = CheckTargets();
            return print(commandLine.json ? TargetsJson(targets) : TargetsText(targets));
        }
        case CommandLine::kVersion:
            return print(AppState().appName + " " + ReadProductVersion(SelfPath()) + "\n");
        case CommandLine::kConsole: {
            // A bundle that could not be written is refused before anything
            // else happens, the consent included.
            if (!commandLine.bundle.empty()) {
                const std::string refusal = BundleRefusal(commandLine.bundle, commandLine.force);
                if (!refusal.empty()) {
                    std::fprintf(stderr, "%s: %s\n", program.c_str(), refusal.c_str());
                    return kExitStartFailed;
                }
            }
            // Before any thread exists, so that none of them gets the signals.
            InterruptSignals interrupts;
            // No display needed: nothing of the console run is a widget.
            QCoreApplication qtApp(argc, argv);
            QCoreApplication::setApplicationName(QString::fromStdString(AppState().appName));
            ConsoleOptions options;
            options.remoteAccess = commandLine.remoteAccess;
            options.acceptTerms = commandLine.acceptTerms;
            options.json = commandLine.json;
            options.bundle = commandLine.bundle;
            options.force = commandLine.force;
            ConsoleFrontEnd frontEnd(options);
            StartupSequence sequence;
            // The run may be deep in a wait: end here, with the log told
            // why and the claim given up; nothing more is printed.
            interrupts.Start([&sequence](int signo) {
                sequence.OnInterrupt(signo);
                ConsoleTerminal::Get().Progress("");
                // Not fflush(nullptr): it would wait for standard input,
                // which the question may be reading.
                std::fflush(stdout);
                std::fflush(stderr);
                // _Exit runs no destructors and no exit handlers, since Run may still be using
                // sequence and frontEnd. It does not flush stdio either, hence the two calls
                // above. SIGINT, signal 2, gives 130.
                std::_Exit(128 + signo);
            });
            const int status = sequence.Run(frontEnd);
            // The handler refers to sequence, so it is stopped before sequence goes out of scope.
            interrupts.Stop();
            return status;
        }
        case CommandLine::kOpenWindow:
            break;
    }
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "%s: no display: neither DISPLAY nor WAYLAND_DISPLAY is set "
                     "(nor QT_QPA_PLATFORM)\n",
                     program.c_str());
        return kExitStartFailed;
    }
    // Qt aborts on a display that does not answer: say so as for none.
    const std::string deadDisplay = ProbeDisplay();
    // An empty string means there is nothing to report; otherwise it holds the reason to print.
    if (!deadDisplay.empty()) {
        std::fprintf(stderr, "%s: no display: %s\n", program.c_str(), deadDisplay.c_str());
        return kExitStartFailed;
    }

    InterruptSignals interrupts;  // before Qt starts any thread
    // Widgets, the consent dialog included, can only be made once this object exists.
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(AppState().appName));
    QApplication::setDesktopFileName(QStringLiteral("vemochecker"));
    QApplication::setWindowIcon(AppIcon());
    InstallQtTranslation();
    InstallQtMessageBox();

    int status;
    {
        // frontEnd is declared after sequence and so destroyed first: a frame it still owns is
        // deleted while sequence and qtApp are alive.
        StartupSequence sequence;
        WindowFrontEnd frontEnd;
        // Unlike the console's handler, this one does not end the process. Widgets may be touched
        // only in the GUI thread, so the closing is queued there, and Run comes back once the
        // event loop has ended.
        interrupts.Start([&sequence, gui = &qtApp](int signo) {
            sequence.OnInterrupt(signo);
            PostQueuedCall(gui, &CloseEveryWindow);
        });
        status = sequence.Run(frontEnd);
        interrupts.Stop();
        // To the front end, windows closed by a signal look like an ordinary close, so its status
        // is replaced here: SIGTERM, signal 15, gives 143.
        if (sequence.interruptSignal() != 0) {
            status = 128 + sequence.interruptSignal();
        }
        if (CVemoCheckerView::RunningWorkers() > 0) {
            // The window was closed during a run: the process ends with the
            // worker, without tearing down what it still uses. The claim
            // goes first, so a new start need not wait for the kernel.
            sequence.ReleaseClaim();
            // _Exit leaves stdio buffers unwritten, so they are flushed first. It also skips the
            // destructors of frontEnd, sequence and qtApp, which a plain return would run under
            // the worker.
            std::fflush(nullptr);
            std::_Exit(status);
        }
    }
    return status;
}
