// The HTTPS probe with a host name that does not resolve, inside a private
// network namespace whose scripted name server gives the answers.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probes.h"
#include "support/netns_env.h"
#include "support/recorders.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/timing.h"

namespace {

using Answer = ScriptedNameServer::Answer;

// Both cases share one name server and differ only in its reply: a name that does not exist, and
// one that exists without an address. Each must give its own outcome and error text.
TEST(ConnectNocServerHttpsName, NameThatDoesNotResolveConnectsNowhere) {
    std::string why;
    // Stops the test here outside the private namespace, before the hosts file is written.
    ASSERT_TRUE(InPrivateNetworkNamespace(&why)) << why;
    WriteHostsFile({});
    struct Case {
        const char* name;
        Answer answer;
        ProbeOutcome result;
        const char* errorPattern;
    } cases[] = {
        {"missing.vemo.test", Answer::kNoSuchName, ProbeOutcome::kNotResolved,
         R"(Host not found\. \(vmsocket:\d+\)\n\[Error Detail\]\n[^\n]+\n)"},
        {"empty.vemo.test", Answer::kNoData, ProbeOutcome::kNoAddressRecord,
         R"(Valid name, no data record of requested type\. \(vmsocket:\d+\)\n)"
         R"(\[Error Detail\]\n[^\n]+\n)"},
    };
    // Entries are picked by index, so a case added to the table needs its answer added here too.
    ScriptedNameServer dns({{cases[0].name, cases[0].answer}, {cases[1].name, cases[1].answer}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempLog log;
        // Counted after the name server and log are set up, so descriptors they already hold don't
        // look like leaks.
        const int before = OpenDescriptorCount();
        const ProbeResult result =
            ConnectNocServerHttps(c.name, 443, "/vmchecker/index.html", RunLog(), TestTimeouts());
        EXPECT_EQ(result.outcome, c.result);
        EXPECT_EQ(OpenDescriptorCount(), before);
        // regex_match must cover the whole text, including the final line break.
        EXPECT_TRUE(std::regex_match(result.errorText, std::regex(c.errorPattern)))
            << result.errorText;
        EXPECT_TRUE(log.entries().empty()) << "nothing is logged for a name";
    }
}

}  // namespace
