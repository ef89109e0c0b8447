/*
 * Checks the string-table lookups against the real table: exact UTF-8 bytes for some texts,
 * presence and length for a list of ids, the error for an absent id, and the application name that
 * AppState takes from the same table.
 */
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "platform/error.h"
#include "platform/resource_text.h"
#include "resources/string_table.h"

namespace {

TEST(LoadResourceText, KnownTextsByteForByte) {
    EXPECT_EQ(LoadResourceText(IDS_APP_NAME), "vemochecker");
    EXPECT_EQ(LoadResourceText(IDS_HEADING_BASIC), "基本サービス：");
    EXPECT_EQ(LoadResourceText(IDS_RAS_OPTION_TCP443_SERVER),
              "リモートアクセスに必要な通信がvemo-boxにて許可されていません。 ");
    EXPECT_EQ(LoadResourceText(IDS_RAS_MAPPING), LoadResourceText(IDS_RAS_OPTION_MAPPING));
    const std::string ok = LoadResourceText(IDS_RAS_OPTION_OK);
    EXPECT_NE(ok.find("確認できました。\r\n\r\n下記"), std::string::npos);
    EXPECT_EQ(ok.substr(ok.size() - 3), "%s)");
}

TEST(LoadResourceText, EveryIdTheProgramUsesIsThereAndShort) {
    for (unsigned id : {129u, 130u, 133u, 134u, 135u, 136u, 137u, 140u, 141u, 142u, 143u, 144u,
                        145u, 146u, 147u, 148u, 149u, 150u, 151u, 152u, 153u, 154u, 155u, 57344u}) {
        const char* text = FindResourceText(id);
        // Must stop the test here, since building a std::string from a null pointer below is
        // undefined.
        ASSERT_NE(text, nullptr) << id;
        EXPECT_LE(std::string(text).size(), 1023u) << id;
    }
}

TEST(LoadResourceText, MissingIdRaisesResourceError) {
    try {
        // 131 falls in a gap of the id list above, which goes from 130 to 133.
        LoadResourceText(131);
        ADD_FAILURE() << "no error raised";
    } catch (const MissingTextError& e) {
        EXPECT_EQ(e.id(), 131u);
        // The failed lookup must also leave its cause behind, readable after the throw.
        EXPECT_EQ(CurrentErrorCause().code(), 0x20000101u);
    }
}

TEST(AppState, NameComesFromTheStringTable) {
    EXPECT_EQ(AppState().appName, "vemochecker");
}

}  // namespace
