// Environment table, start-up choice, the endpoint override and the
// unattended variant.
#include <gtest/gtest.h>

#include "core/Deployment.h"
#include "core/DebugTrace.h"
#include "core/EndpointOverride.h"
#include "core/EnvironmentState.h"
#include "core/UnattendedVariant.h"

using namespace zanth;
namespace dep = zanth::deployment;

namespace {

// All five override members given as strings, the only form that yields a complete override.
const char kAllFive[] = R"({"LOBBY_HOST":"l.example","LOBBY_PORT":"1234","GMSERVER_HOST":"g.example",)"
                        R"("GAME_VERSION_CHECK_SERVER":"127.0.0.9","REPOSITORY":"repo"})";

}  // namespace

// Type 7 has no row of its own and gets the live row, the same as type 0. The variant changes the
// row for types 0 and 2 but not for type 1. Every row has port 54994 and the same repository.
TEST(Environment, TableRowsByTypeAndVariant) {
    struct Case {
        int type;
        bool variant;
        const char* lobby;
        const char* gm;
        const char* check;
        const char* download;
        const char* game;
    };
    const Case cases[] = {
        {0, false, dep::kLiveLobbyHost, dep::kLiveGmHost, dep::kLiveVersionCheckHost, "pomble_download",
         "game"},
        {0, true, dep::kLive2LobbyHost, dep::kLive2GmHost, dep::kLive2VersionCheckHost, "brevani_download",
         "game"},
        {7, false, dep::kLiveLobbyHost, dep::kLiveGmHost, dep::kLiveVersionCheckHost, "pomble_download",
         "game"},
        {1, true, dep::kCoreLobbyHost, dep::kCoreGmHost, dep::kCoreVersionCheckHost, "core_download", "game"},
        {2, false, dep::kHTypeLobbyAddress, dep::kHTypeGmAddress, dep::kHTypeVersionCheckAddress,
         "htype_download", "game_h_type"},
        {2, true, dep::kHDashLobbyAddress, dep::kCoreGmHost, dep::kHDashVersionCheckAddress,
         "hdash_type_download", "game_hdash_type"},
    };
    for (const Case& c : cases) {
        const EnvironmentRow& row = environmentRow(c.type, c.variant);
        const Endpoints e = endpointsOf(row);
        // Endpoints are compared as a whole, so the port and repository must match as well as the
        // three hosts.
        EXPECT_EQ(e, (Endpoints{c.lobby, "54994", c.gm, c.check, "brinq_release_ko_game"})) << c.type;
        EXPECT_STREQ(row.downloadFolder, c.download);
        EXPECT_STREQ(row.gameFolder, c.game);
    }
}

// The type argument is read like an integer with leading spaces and a sign, ignoring trailing
// text: "  +1x" gives 1, and "abc" gives 0. Any nonzero type turns tracing on. Only types 1 and 2
// add a title suffix, and only 1 to 3 use the development page root. With "-" as the second
// argument, the endpoints come from the non-variant row.
TEST(Environment, StartUpChoiceByTypeArgument) {
    struct Case {
        const char* argument;
        int type;
        const char* titleSuffix;
        const char* page;
        bool trace;
    };
    const Case cases[] = {
        {"1", 1, " [CORE-SYSTEM]", dep::kDevelopmentWebRoot, true},
        {"2", 2, " [H TYPE]", dep::kDevelopmentWebRoot, true},
        {"3", 3, "", dep::kDevelopmentWebRoot, true},
        {"4", 4, "", dep::kLauncherWebRoot, true},
        {"abc", 0, "", dep::kLauncherWebRoot, false},
        {"  +1x", 1, " [CORE-SYSTEM]", dep::kDevelopmentWebRoot, true},
        {"-1", -1, "", dep::kLauncherWebRoot, true},
        {"0", 0, "", dep::kLauncherWebRoot, false},
    };
    for (const Case& c : cases) {
        EnvironmentState env;
        env.chooseAtStart(c.argument, "-");
        EXPECT_EQ(env.type(), c.type) << c.argument;
        EXPECT_EQ(env.title(), std::string("ZANTH - KOREA LAUNCHER 2016.01.28.0000.0001") + c.titleSuffix);
        EXPECT_EQ(env.pageRoot(), c.page) << c.argument;
        EXPECT_EQ(traceEnabled(), c.trace) << c.argument;
        EXPECT_EQ(env.endpoints(), endpointsOf(environmentRow(c.type, false)));
    }
    // Tracing is a global switch, so it is turned off again before the next test.
    setTraceEnabled(false);
}

// selectEndpoints(true) moves a table-chosen state to the variant row. For the hdash row, the GM
// host is the core one.
TEST(Environment, VariantSelectsRowUnlessEndpointsCameComplete) {
    EnvironmentState table;
    table.chooseAtStart("2", "-");
    table.selectEndpoints(true);
    EXPECT_STREQ(table.row().downloadFolder, "hdash_type_download");
    EXPECT_EQ(table.endpoints().gmServerHost, dep::kCoreGmHost);

    EnvironmentState custom;
    // Text after the JSON does not stop the five values from being taken, and a complete override
    // is kept when the variant is selected.
    custom.chooseAtStart("2", (std::string(kAllFive) + " trailing junk").c_str());
    custom.selectEndpoints(true);
    EXPECT_EQ(custom.endpoints(), (Endpoints{"l.example", "1234", "g.example", "127.0.0.9", "repo"}));
    EXPECT_STREQ(custom.row().gameFolder, "game_hdash_type");  // folders still follow the variant
    setTraceEnabled(false);
}

// Only string members at the top level of a root object are read. A numeric port is skipped while
// the other members are still taken. The argument is cut after its last closing brace, so "} junk
// }" leaves unparsable text and nothing is read. Names are case-sensitive, and null does not count
// as a string.
TEST(EndpointOverride, OnlyStringMembersOfARootObjectAreRead) {
    const Endpoints unset;
    struct Case {
        std::string argument;
        Endpoints expected;
    };
    const Case cases[] = {
        {std::string(kAllFive) + "xyz", {"l.example", "1234", "g.example", "127.0.0.9", "repo"}},
        {R"({"LOBBY_HOST":"h","LOBBY_PORT":54994,"REPOSITORY":"r"})", {"h", "", "", "", "r"}},
        {R"({"LOBBY_HOST":"h")", unset},                        // no closing brace: nothing is read
        {R"({"LOBBY_HOST":"h"} junk })", unset},                // cut after the last brace: parse error
        {R"(["LOBBY_HOST"] {"a":1})", unset},                   // root is not an object
        {R"({"lobby_host":"h","GMSERVER_HOST":null})", unset},  // names are case-sensitive, null is no string
        {R"({"inner":{"LOBBY_HOST":"h"}})", unset},             // top-level members only
        {"", unset},
    };
    for (const Case& c : cases) {
        Endpoints e;
        readEndpointOverride(c.argument, e);
        EXPECT_EQ(e, c.expected) << c.argument;
    }
}

TEST(EndpointOverride, NumericPortMakesTheTableSupplyAllFive) {
    std::string argument = kAllFive;
    // Replaces the quoted "1234" (6 characters) with a bare number, so the port member is no
    // longer a string.
    argument.replace(argument.find(R"("1234")"), 6, "54994");
    EnvironmentState env;
    env.chooseAtStart("1", argument.c_str());
    // With one member missing, the override is not complete and all five values come from the
    // table row for type 1.
    EXPECT_EQ(env.endpoints(), endpointsOf(environmentRow(1, false)));
    setTraceEnabled(false);
}

// The prefix of 15 characters plus 4095 letters already reaches the cut, so the closing brace is
// lost. A thousand 3-byte Korean characters are about 1017 characters in total, so they fit even
// though they exceed 4095 bytes.
TEST(EndpointOverride, ArgumentIsCutTo4095Characters) {
    // The closing brace lies beyond the cut, so nothing is read.
    std::string longValue(4095, 'a');
    Endpoints e;
    readEndpointOverride(R"({"LOBBY_HOST":")" + longValue + R"("})", e);
    EXPECT_EQ(e, Endpoints{});
    // Multi-byte characters count as one each.
    std::string korean;
    for (int i = 0; i < 1000; ++i) korean += "가";
    readEndpointOverride(R"({"LOBBY_HOST":")" + korean + R"("})", e);
    EXPECT_EQ(e.lobbyHost, korean);
}

TEST(UnattendedVariant, ParityOfTheLastDigit) {
    // The last digit decides: 4 and the 0 of 30 are even and give the variant, 7 is odd and does
    // not, and an empty address gives false.
    EXPECT_TRUE(variantFromAddress("10.1.2.4"));
    EXPECT_TRUE(variantFromAddress("10.1.2.30"));
    EXPECT_FALSE(variantFromAddress("10.1.2.7"));
    EXPECT_FALSE(variantFromAddress(""));
}
