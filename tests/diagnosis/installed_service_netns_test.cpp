// Runs in a network namespace of its own (see tests/support/netns-run): its
// /etc/hosts is a private file, so the built-in appliance name can be
// pointed at a loopback peer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/production_run.h"
#include "diagnosis/installed_service.h"
#include "platform/endpoints.h"
#include "support/http_peer.h"
#include "support/netns_env.h"
#include "support/recorders.h"
#include "support/timing.h"
#include "support/tiny_proxy.h"

namespace {

class InstalledServiceNetnsTest : public NamespaceTest {
protected:
    ProxyEnvironment env_;
};

TEST_F(InstalledServiceNetnsTest, AsksTheApplianceOnPort8080) {
    WriteHostsFile({std::string("127.0.0.1\t") + VEMO_BOX_HOST});
    HttpPeer peer({HttpPeer::Send("HTTP/1.1 200 OK\r\nX-Vemo-Box: 1\r\n\r\n")}, 8080);
    // Through the engine's binding, as a run calls it.
    EXPECT_TRUE(ProductionProbes().checkInstalledService(RunLog()).installed);
    EXPECT_EQ(peer.Request(), std::string("GET / HTTP/1.1\r\n") + "Host: " + VEMO_BOX_HOST +
                                  ":8080\r\n"
                                  "User-Agent: vemo-checker\r\n"
                                  "Cache-Control: no-cache\r\n"
                                  "Pragma: no-cache\r\n"
                                  "\r\n");
}

TEST_F(InstalledServiceNetnsTest, NameThatDoesNotResolveIsNotInstalled) {
    WriteHostsFile({});
    EXPECT_FALSE(CheckInstalledService(RunLog(), TestTimeouts()).installed);
}

}  // namespace
