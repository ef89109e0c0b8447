// What tests running under netns-run need: a check that they really run in
// the private namespace (so nothing reaches the machine's network or DNS),
// the private hosts file, and a name server on 127.0.0.1:53 that answers
// from a table.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ras_test_server.h"

// True only inside netns-run: private hosts file, no outside name server.
// `why` tells what is missing.
bool InPrivateNetworkNamespace(std::string* why = nullptr);

// Replaces the namespace's private /etc/hosts (a line "127.0.0.1 localhost"
// is always kept first).
void WriteHostsFile(const std::vector<std::string>& lines);
// Replaces one of the namespace's private files "/etc/<name>" (hosts,
// resolv.conf, nsswitch.conf). Both refuse, by throwing, outside the
// private namespace.
void WritePrivateEtcFile(const std::string& name, const std::string& text);

// Puts the namespace back as it was when this was made: the loopback's
// IPv4 addresses and routes, the SYN retry count and the private /etc
// files. A fixture that changes any of them holds one, so its tests pass
// in any order within one process.
class NamespaceRestorer {
public:
    NamespaceRestorer();
    ~NamespaceRestorer();
    NamespaceRestorer(const NamespaceRestorer&) = delete;
    NamespaceRestorer& operator=(const NamespaceRestorer&) = delete;

private:
    std::vector<std::string> loopback_;  // "address/prefix"
    std::vector<std::string> routes_;    // destinations routed to lo
    std::string synRetries_;
    std::map<std::string, std::string> files_;
};

// The fixture of tests that change the namespace: each fails at once
// outside netns-run, and leaves the namespace as it found it. A fixture
// that sets up more calls SetUp() first, through ASSERT_NO_FATAL_FAILURE.
class NamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(InPrivateNetworkNamespace(&why)) << why;
        restorer_.emplace();
    }
    void TearDown() override { restorer_.reset(); }

private:
    std::optional<NamespaceRestorer> restorer_;
};

// A name server on 127.0.0.1:53 inside the namespace. Names it does not
// know get no answer at all (the resolver then gives up after its time-out).
class ScriptedNameServer {
public:
    // Each answer is the response code it gives.
    enum class Answer {
        kNoData = 0,      // the name exists, no record of the type asked for
        kServerFail = 2,  // SERVFAIL
        kNoSuchName = 3,  // NXDOMAIN
        kRefused = 5,     // REFUSED
    };
    explicit ScriptedNameServer(std::map<std::string, Answer> answers);
    // The names asked for, in order.
    std::vector<std::string> queries() const;

private:
    std::unique_ptr<ScriptedPeer> peer_;
};
