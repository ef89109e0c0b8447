// The command line. OBSERVABLE: the usage, help and error lines are what
// users and scripts read (and the manual page repeats); keep them as they
// are.
#include "program/startup.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/app_state.h"
#include "console/console_app.h"
#include "console/console_proxy.h"
#include "console/console_targets.h"
#include "console/console_terminal.h"
#include "console/support_bundle.h"
#include "platform/interrupt_signals.h"
#include "program/window_loader.h"
#include "resources/product_version.h"

namespace {

// Takes what follows the last slash, so "/usr/bin/vemochecker" gives "vemochecker". A null or
// empty argv[0], which the caller of exec may pass, falls back to the fixed name.
std::string ProgramName(const char* argv0) {
    std::string name = argv0 != nullptr && argv0[0] != '\0' ? argv0 : "vemochecker";
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A variable that is set but empty counts as not set.
bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// The options, each under its names ("-h" and "--help" alike; a single dash
// works for the long names too).
enum Option {
    kOptHelp,
    kOptVersion,
    kOptConsole,
    kOptRemoteAccess,
    kOptAcceptTerms,
    kOptJson,
    kOptTargets,
    kOptBundle,
    kOptForce,
    // Must stay last: it sizes the count array in ParseCommandLine, which the other values index
    // from 0.
    kOptionCount
};

struct OptionName {
    const char* name;
    Option option;
};

// Names stand without dashes, as the parser strips them before the lookup. Keep the array size
// equal to the number of rows: a spare slot would hold a null name, which FindOption would then
// compare with.
constexpr std::array<OptionName, 11> kOptionNames{{
    {"h", kOptHelp},
    {"help", kOptHelp},
    {"v", kOptVersion},
    {"version", kOptVersion},
    {"console", kOptConsole},
    {"remote-access", kOptRemoteAccess},
    {"accept-terms", kOptAcceptTerms},
    {"json", kOptJson},
    {"targets", kOptTargets},
    {"bundle", kOptBundle},
    {"force", kOptForce},
}};

// Only whole names match; an abbreviation such as "vers" is unknown.
std::optional<Option> FindOption(const std::string& name) {
    for (const OptionName& entry : kOptionNames) {
        if (name == entry.name) {
            return entry.option;
        }
    }
    return std::nullopt;
}

}  // namespace

// Works in three steps: the scan counts the options and keeps the bundle path, the checks refuse
// bad combinations, and the end fills in the action and its fields. The first error found is the
// one reported. Without options the result keeps the action it was constructed with.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    // Records the error in result and returns a copy of it, so that each check can leave with a
    // single return statement.
    auto usageError = [&result](std::string error) {
        result.action = CommandLine::kUsageError;
        result.error = std::move(error);
        return result;
    };
    std::array<int, kOptionCount> count{};
    std::string bundlePath;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "--" ends the options; nothing may follow it.
        if (arg == "--") {
            if (i + 1 < args.size()) {
                return usageError("unexpected argument '" + args[i + 1] + "'");
            }
            break;
        }
        // The length test also catches an empty argument and a lone "-", and makes reading arg[1]
        // below valid.
        if (arg.size() < 2 || arg[0] != '-') {
            return usageError("unexpected argument '" + arg + "'");
        }
        // Both "--json" and "-json" become "json". Short options cannot be joined: "-hv" is looked
        // up as "hv" and refused as unknown.
        std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        std::optional<std::string> value;
        // Splits at the first '=', so "--bundle=a=b" has the value "a=b". In "--bundle=" the value
        // is present but empty, which differs from no value at all: the next argument is not taken
        // in its place.
        if (size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const std::optional<Option> option = FindOption(name);
        if (!option) {
            return usageError("unknown option '" + name + "'");
        }
        if (*option == kOptBundle) {
            if (!value) {
                if (i + 1 == args.size()) {
                    return usageError("missing value after '" + arg + "'");
                }
                // The next argument is taken whatever it looks like: "--bundle --force" names a
                // file called "--force". Advancing i keeps the loop from reading it again as an
                // option.
                value = args[++i];
            }
            bundlePath = *value;
        } else if (value) {
            return usageError("unexpected value in '" + arg + "'");
        }
        ++count[*option];
    }
    // Each option once, whichever of its names was used.
    int given = 0;
    // Counts go by option, not by spelling, so "-h --help" makes 2 and is refused. Once the loop
    // is through, each count is 0 or 1 and given is the number of different options.
    for (int n : count) {
        if (n > 1) {
            return usageError("an option was given more than once");
        }
        given += n;
    }
    auto isSet = [&count](Option option) { return count[option] != 0; };
    // --json belongs to two actions, so it calls for --console only when --targets is absent.
    const bool consoleOnly = isSet(kOptRemoteAccess) || isSet(kOptAcceptTerms) ||
                             isSet(kOptBundle) || isSet(kOptForce) ||
                             (isSet(kOptJson) && !isSet(kOptTargets));
    // Has to come before the next check, which would also catch this pair but with a message that
    // names only --help.
    if (isSet(kOptHelp) && isSet(kOptVersion)) {
        return usageError("--help and --version exclude each other");
    }
    if ((isSet(kOptHelp) || isSet(kOptVersion)) && given > 1) {
        return usageError(std::string(isSet(kOptHelp) ? "--help" : "--version") +
                          " takes no other option");
    }
    // "--targets --json" gives 2 and passes; adding --console makes 3 and is refused, as is
    // "--targets --console" with 2 against a limit of 1.
    if (isSet(kOptTargets) && given > (isSet(kOptJson) ? 2 : 1)) {
        return usageError("--targets takes no other option but --json");
    }
    if (consoleOnly && !isSet(kOptConsole)) {
        return usageError("--remote-access, --accept-terms, --json and --bundle need --console");
    }
    // Reached only with --console present, since --force on its own is already refused by the
    // check above.
    if (isSet(kOptForce) && !isSet(kOptBundle)) {
        return usageError("--force goes with --bundle");
    }
    // An empty path must stop here: in the result, an empty bundle means that no bundle was asked
    // for, and the run would go ahead without writing one.
    if (isSet(kOptBundle) && bundlePath.empty()) {
        return usageError("--bundle needs the path of the file to write");
    }
    // After the checks at most one of these four actions can be set, so the order of the branches
    // does not matter.
    if (isSet(kOptHelp)) {
        result.action = CommandLine::kHelp;
    } else if (isSet(kOptVersion)) {
        result.action = CommandLine::kVersion;
    } else if (isSet(kOptTargets)) {
        result.action = CommandLine::kTargets;
        result.json = isSet(kOptJson);
    } else if (isSet(kOptConsole)) {
        result.action = CommandLine::kConsole;
        result.remoteAccess = isSet(kOptRemoteAccess);
        result.acceptTerms = isSet(kOptAcceptTerms);
        result.json = isSet(kOptJson);
        result.bundle = bundlePath;
        result.force = isSet(kOptForce);
    }
    return result;
}

// The continuation line is padded by the length of the program's name, so that --bundle stays
// lined up under the options of the line above whatever the program is called.
std::string UsageText(const std::string& program) {
    return "Usage: " + program + " [--help | --version]\n" + "       " + program +
           " --console [--remote-access] [--accept-terms] [--json]\n" + "       " +
           std::string(program.size(), ' ') + "           [--bundle FILE [--force]]\n" + "       " +
           program + " --targets [--json]\n";
}

// The exit statuses listed here have to agree with what VemoCheckerMain and the console run
// return; the entry for signals, for instance, is the 128 + signo of the interrupt callback.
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

// Looks at the variables only and connects to nothing. QT_QPA_PLATFORM counts as well, because it
// can select a Qt platform that needs neither X11 nor Wayland, such as "offscreen".
bool HasDisplay() {
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") || EnvSet("QT_QPA_PLATFORM");
}

// Every action but opening the window returns from inside the switch; kOpenWindow alone goes on to
// the display check and the window's code. A caller may pass its own window function; with null,
// RunWindowModule is used.
int VemoCheckerMain(int argc, char* argv[], WindowMain window) {
    const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
    // With an argc of 0 there is no program name to skip, and the range is empty.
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
    switch (commandLine.action) {
        case CommandLine::kUsageError:
            // Goes to standard error, so a script that captures standard output gets nothing from
            // a mistyped command line.
            std::fprintf(stderr, "%s: %s\n%s", program.c_str(), commandLine.error.c_str(),
                         UsageText(program).c_str());
            return kExitUsage;
        case CommandLine::kHelp:
            return print(HelpText(program));
        // The proxy text belongs to the plain form alone: the conditional takes the whole sum as
        // its second branch, so the JSON output stays a single object.
        case CommandLine::kTargets: {
            // The text ends with the proxy the two proxied requests would take.
            return print(commandLine.json ? TargetsJson(CheckPlan())
                                          : TargetsText(CheckPlan()) + "\n" + ProxyPlanText());
        }
        case CommandLine::kVersion:
            return print(AppState().appName + " " + kProductVersion + "\n");
        case CommandLine::kConsole: {
            // A bundle that could not be written is refused before anything
            // else happens, the consent included.
            if (!commandLine.bundle.empty()) {
                // An empty answer means that the path is acceptable; otherwise it is the message
                // to show, and the program ends with status 1.
                const std::string refusal = BundleRefusal(commandLine.bundle, commandLine.force);
                if (!refusal.empty()) {
                    std::fprintf(stderr, "%s: %s\n", program.c_str(), refusal.c_str());
                    return kExitStartFailed;
                }
            }
            // Before any thread exists, so that none of them gets the signals.
            InterruptSignals interrupts;
            ConsoleOptions options;
            options.remoteAccess = commandLine.remoteAccess;
            options.acceptTerms = commandLine.acceptTerms;
            options.json = commandLine.json;
            options.bundle = commandLine.bundle;
            options.force = commandLine.force;
            ConsoleFrontEnd frontEnd(options);
            // Created before interrupts.Start, because the callback keeps a reference to it.
            StartupSequence sequence;
            // The run may be deep in a wait: end here, with the log told
            // why and the claim given up; nothing more is printed.
            interrupts.Start([&sequence](int signo) {
                // Comes first because _Exit below runs no destructors: whatever must be recorded
                // or released has to be done by this call.
                sequence.OnInterrupt(signo);
                ConsoleTerminal::Get().Progress("");
                // Not fflush(nullptr): it would wait for standard input,
                // which the question may be reading.
                std::fflush(stdout);
                std::fflush(stderr);
                // _Exit also skips the exit handlers, which could otherwise tear down objects the
                // interrupted run is still using. It need not flush stdio, hence the two flushes
                // by hand. SIGINT, signal 2, gives status 130.
                std::_Exit(128 + signo);
            });
            const int status = sequence.Run(frontEnd);
            // Stops the callback before the return destroys sequence, which it refers to.
            interrupts.Stop();
            return status;
        }
        case CommandLine::kOpenWindow:
            break;
    }
    // Tested before any window code is loaded, so a missing display gives a plain line on standard
    // error and status 1.
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "%s: no display: neither DISPLAY nor WAYLAND_DISPLAY is set "
                     "(nor QT_QPA_PLATFORM)\n",
                     program.c_str());
        return kExitStartFailed;
    }
    // Qt and the window's code are loaded only now: a console run, --help,
    // --version and --targets never map a GUI library.
    return window != nullptr ? window(program.c_str(), argc, argv)
                             : RunWindowModule(program, argc, argv);
}
