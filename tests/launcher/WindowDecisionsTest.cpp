// The launcher window's decisions without a display: the start-up rule, the
// origins that reach the bridge, the bridge's method and click tables, the
// input filter, navigation and the page test, and the close confirmation.
#include <gtest/gtest.h>

#include <cmath>

#include "RecordingHooks.h"
#include "RecordingView.h"
#include "core/BridgeMessage.h"
#include "core/Environment.h"
#include "core/LauncherDialog.h"
#include "core/StartupRule.h"
#include "core/WebOrigin.h"

using namespace zanth;
using zanth::testing::RecordingHooks;
using zanth::testing::RecordingView;

// The cases require exactly five argv entries whose second entry parses as the expected parent id.
// A leading space still parses. A different id, four or six entries, or text such as "abc" make
// the rule fail.
TEST(StartupRule, FourArgumentsFromTheNamedParent) {
    struct Case {
        std::vector<const char*> argv;
        pid_t parent;
        bool holds;
    };
    const Case cases[] = {
        {{"ZANTH_Launcher", "4242", "0", "-", "x"}, 4242, true},
        {{"ZANTH_Launcher", " 4242", "0", "-", "x"}, 4242, true},
        {{"ZANTH_Launcher", "4242", "0", "-", "x"}, 4243, false},
        {{"ZANTH_Launcher", "4242", "0", "-"}, 4242, false},
        {{"ZANTH_Launcher", "4242", "0", "-", "x", "y"}, 4242, false},
        {{"ZANTH_Launcher", "abc", "0", "-", "x"}, 4242, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.size());
        // argc comes from the vector's size, so each case's count matches its argv.
        EXPECT_EQ(startedByParent(static_cast<int>(c.argv.size()), c.argv.data(), c.parent), c.holds);
    }
}

// sameOrigin compares scheme, host regardless of case, and port, with the scheme's default port
// filled in. So ":443" matches a bare https address, and "08471" reads as 8471. Path, query and
// fragment play no part, and text before '@' is not taken as the host.
TEST(WebOrigin, SchemeHostAndPortDecide) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // about:blank, an out-of-range port and an empty string are expected never to match, not even
    // themselves.
    const Case cases[] = {
        {"https://launcher.example/", "https://LAUNCHER.example:443/news/x.html?q#f", true},
        {"https://launcher.example/", "https://launcher.example:8443/", false},
        {"https://launcher.example/", "http://launcher.example/", false},
        {"https://launcher.example/", "https://launcher.example.evil/", false},
        {"https://launcher.example/", "https://launcher.example@evil.example/", false},
        {"https://launcher.example/", "https://evil.example\\@launcher.example/", false},
        {"https://127.0.0.71:8471/", "https://127.0.0.71:08471/a", true},
        {"https://[::1]:8471/", "https://[::1]:8471/b", true},
        {"zanth-launcher://waiting/index.html", "zanth-launcher://waiting/style.css", true},
        {"about:blank", "about:blank", false},
        {"https://launcher.example:99999/", "https://launcher.example:99999/", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(sameOrigin(c.a, c.b), c.same);
    }
    // originOf lowercases scheme and host and spells out the default port, so two spellings of one
    // origin compare equal as strings.
    EXPECT_EQ(originOf("HTTPS://Host.Example/path"), "https://host.example:443");
    EXPECT_EQ(hostOf("https://Launcher.Example:8471/x"), "launcher.example");
    EXPECT_EQ(hostOf("https://[::1]/"), "[::1]");
    EXPECT_EQ(hostOf("zanth-launcher://waiting/index.html"), "waiting");
    // hostOf keeps IPv6 brackets and works for the custom scheme. It gives an empty string for
    // text it cannot read as an address.
    EXPECT_EQ(hostOf("not an address"), "");
}

// A method message is an object with a string "method" and an "args" array. A click message has a
// string "click" and a boolean "checked".
TEST(BridgeMessage, OnlyWellFormedMessagesAreRead) {
    const std::optional<BridgeMessage> call =
        parseBridgeMessage(R"({"method":"SetData","args":["a\"b\\",7]})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->kind, BridgeMessage::Kind::Method);
    EXPECT_EQ(call->name, "SetData");
    ASSERT_EQ(call->args.size(), 2u);
    // JSON escapes in an argument are decoded, so the escaped quote and backslash come back as
    // plain characters.
    EXPECT_EQ(std::get<std::string>(call->args[0]), "a\"b\\");

    const std::optional<BridgeMessage> click =
        parseBridgeMessage(R"({"click":"cbFullScreenMode","checked":true})");
    ASSERT_TRUE(click);
    EXPECT_EQ(click->kind, BridgeMessage::Kind::Click);
    EXPECT_TRUE(click->checked);

    // Each input here is not an object, lacks a required member, has a member of the wrong type,
    // has an object or array as an argument, has nine arguments, or nests far too deep. Each must
    // give no message.
    for (const std::string& bad : {
             std::string("not json"),
             std::string("[1]"),
             std::string(R"({"method":"SetType"})"),
             std::string(R"({"method":7,"args":[]})"),
             std::string(R"({"method":"SetType","args":[{}]})"),
             std::string(R"({"method":"SetType","args":[[1]]})"),
             std::string(R"({"click":"x"})"),
             std::string(R"({"method":"X","args":[1,2,3,4,5,6,7,8,9]})"),
             std::string(100000, '['),
         }) {
        SCOPED_TRACE(bad.substr(0, 40));
        EXPECT_FALSE(parseBridgeMessage(bad));
    }
}

// Each conversion returns an empty optional unless the value has the right kind and fits exactly.
TEST(BridgeMessage, ArgumentsConvertOnlyWhenTheyFit) {
    EXPECT_EQ(asInt32(BridgeValue(3.0)), 3);
    // -2147483648.0 is INT32_MIN itself and fits, while 2147483648.0 is one above INT32_MAX. A
    // fraction, the string "3", a boolean, null and NaN are all refused.
    EXPECT_EQ(asInt32(BridgeValue(-2147483648.0)), INT32_MIN);
    for (const BridgeValue& v : {BridgeValue(2.5), BridgeValue(2147483648.0), BridgeValue(std::string("3")),
                                 BridgeValue(true), BridgeValue(nullptr), BridgeValue(std::nan(""))})
        EXPECT_FALSE(asInt32(v));
    // asUInt16 takes whole numbers from 0 to 65535, so 65536 and -1 fail.
    EXPECT_EQ(asUInt16(BridgeValue(65535.0)), 65535);
    EXPECT_FALSE(asUInt16(BridgeValue(65536.0)));
    EXPECT_FALSE(asUInt16(BridgeValue(-1.0)));
    // asBool accepts only a JSON boolean; 1.0 is not read as true.
    EXPECT_EQ(asBool(BridgeValue(false)), false);
    EXPECT_FALSE(asBool(BridgeValue(1.0)));
    // asNullableText has two layers: the outer optional says whether the value converted, the
    // inner one whether it held text or null. So null gives a present but empty inner value, and a
    // number fails outright.
    const auto null = asNullableText(BridgeValue(nullptr));
    ASSERT_TRUE(null);
    EXPECT_FALSE(*null);
    const auto text = asNullableText(BridgeValue(std::string("ABC")));
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(**text, "ABC");
    EXPECT_FALSE(asNullableText(BridgeValue(1.0)));
}

// A window's decisions over a recording view and recording hooks.
class Dialog : public ::testing::Test {
protected:
    // Every test here passes the same "-" as initialise's second argument.
    void start(const char* type) { dialog.initialise(type, "-"); }
    // With no origin given, the message comes from the page root's own index page, which the
    // bridge accepts. The result says whether the message was run.
    bool send(const std::string& json, const std::string& from = {}) {
        return dialog.onBridgeMessage(from.empty() ? dialog.pageRoot() + "index.html" : from, json);
    }

    LauncherState state;
    RecordingView view;
    RecordingHooks hooks;
    // The dialog works on state, view and hooks, so they are declared above it and are constructed
    // before it.
    LauncherDialog dialog{state, view, hooks, InputFilter(400, 5)};
};

// Hooks record each call as its name, followed after a colon by its argument: true shows as 1, and
// a null client text as "<null>". LauncherHidden reaches no hook; it minimises the view instead.
TEST_F(Dialog, MethodsRunWithTheirArguments) {
    start("1");
    EXPECT_TRUE(send(R"({"method":"ExecutePatch","args":[true]})"));
    EXPECT_TRUE(send(R"({"method":"CancelPatch","args":[]})"));
    EXPECT_TRUE(send(R"({"method":"ExecuteClient","args":["ABC"]})"));
    EXPECT_TRUE(send(R"({"method":"ExecuteClient","args":[null]})"));
    EXPECT_TRUE(send(R"({"method":"LauncherHidden","args":[]})"));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"executePatch:1", "cancelPatch", "executeClient:ABC",
                                                     "executeClient:<null>"}));
    EXPECT_EQ(view.minimised, 1);

    EXPECT_TRUE(send(R"({"method":"SetData","args":["abc",7]})"));
    EXPECT_EQ(state.dataText, "abc");
    EXPECT_EQ(state.dataNumber, 7);
    EXPECT_TRUE(state.dataSignalled);
    // The flag is cleared so that the next check passes only if the second call sets it again.
    state.dataSignalled = false;
    // A null text is stored as an empty string, and the number is then expected to be 0, not the 9
    // passed.
    EXPECT_TRUE(send(R"({"method":"SetData","args":[null,9]})"));
    EXPECT_EQ(state.dataText, "");
    EXPECT_EQ(state.dataNumber, 0);
    EXPECT_TRUE(state.dataSignalled);
}

// SetType with 1 or 3 gives login type 1; 0, 2 and -5 give 0.
TEST_F(Dialog, SetTypeGivesTheLoginType) {
    start("0");
    for (const auto& [n, loginType] :
         std::vector<std::pair<int, int>>{{3, 1}, {2, 0}, {0, 0}, {-5, 0}, {1, 1}}) {
        SCOPED_TRACE(n);
        // loginType is set to 7 first, so each case proves that SetType wrote it.
        state.loginType = 7;
        EXPECT_TRUE(send(R"({"method":"SetType","args":[)" + std::to_string(n) + "]}"));
        EXPECT_EQ(state.loginType, loginType);
    }
    EXPECT_EQ(typeForPage(2), 2);
    // 2 stays 2, while -1 comes back as 65535, its bit pattern read as a 16-bit unsigned value.
    EXPECT_EQ(typeForPage(-1), 65535);
}

// Each call has a missing or wrongly typed argument, a number out of range, a method the bridge
// does not offer, or an unknown click id. send must report that it did not run.
TEST_F(Dialog, WrongCallsRunNothing) {
    start("0");
    for (const char* json :
         {R"({"method":"ExecutePatch","args":[]})", R"({"method":"ExecutePatch","args":[1]})",
          R"({"method":"ExecuteClient","args":[5]})", R"({"method":"SetType","args":[1.5]})",
          R"({"method":"SetData","args":["a",70000]})", R"({"method":"GetType","args":[]})",
          R"({"method":"eval","args":["x"]})", R"({"click":"btnOther","checked":false})"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(send(json));
    }
    // None of the refused calls may reach a hook or change state, even in part.
    EXPECT_TRUE(hooks.calls.empty());
    EXPECT_EQ(state.loginType, 0);
    EXPECT_FALSE(state.dataSignalled);
}

TEST_F(Dialog, ClicksReachTheirHandlers) {
    start("0");
    // Buttons record only their id, while the check box records its checked state as well.
    for (const std::string& id : ScriptBridge::clickIds())
        EXPECT_TRUE(send(R"({"click":")" + id + R"(","checked":true})"));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"btnGameStart", "btnBackupUISetting", "btnResetConfig",
                                                     "btnCancelResetConfig", "cbFullScreenMode:1"}));
}

// Started with type "0", only the page root's origin and the waiting page may use the bridge. Even
// the root for type 1 is refused.
TEST_F(Dialog, OnlyThePageRootsOriginAndTheWaitingPageReachTheBridge) {
    start("0");
    const std::string root = dialog.pageRoot();
    EXPECT_TRUE(dialog.bridgeAllowedFor(root + "news/list.html"));
    EXPECT_TRUE(dialog.bridgeAllowedFor(kWaitingPageUri));
    EXPECT_FALSE(dialog.bridgeAllowedFor(pageRoot(1)));  // the development server's root
    EXPECT_FALSE(dialog.bridgeAllowedFor("https://evil.example/"));
    // A message from a foreign origin is refused before it runs, so no hook sees it.
    EXPECT_FALSE(send(R"({"method":"ExecutePatch","args":[false]})", "https://evil.example/"));
    EXPECT_TRUE(hooks.calls.empty());
}

// onDocumentComplete returns true only for the page root's own address. The root's text is then
// checked for the game name.
TEST_F(Dialog, PageRootPassesThePageTest) {
    for (const char* type : {"0", "4"}) {
        SCOPED_TRACE(type);
        // Each type gets fresh state, view and hooks, since each pass of the loop needs its own
        // dialog.
        LauncherState s;
        RecordingView v;
        RecordingHooks h;
        LauncherDialog d(s, v, h, InputFilter(400, 5));
        d.initialise(type, "-");
        // This is set before loading, so the same-origin page below gets a checked box.
        s.checkBoxState = 1;
        EXPECT_FALSE(d.onDocumentComplete(d.pageRoot() + "other.html"));  // same origin: check box only
        EXPECT_FALSE(d.onDocumentComplete("https://evil.example/"));
        ASSERT_TRUE(d.onDocumentComplete(d.pageRoot()));
        // The text holds "ZANTH", so the root counts as loaded. Type "4" also starts an unattended
        // patch.
        d.onPageRootText("Welcome to ZANTH");
        const std::vector<std::string> expected =
            std::string(type) == "4" ? std::vector<std::string>{"pageRootLoaded", "startUnattendedPatch"}
                                     : std::vector<std::string>{"pageRootLoaded"};
        EXPECT_EQ(h.calls, expected);
        // Another page of the root's origin gets the check box filled; the root has it from the hooks.
        EXPECT_EQ(v.checkedStates, (std::vector<std::pair<std::string, bool>>{{"cbFullScreenMode", true}}));
        EXPECT_TRUE(v.endedWith.empty());
    }
}

// Root text without "ZANTH" in that exact case shows the web server failure as an error and ends
// the dialog without calling any hook.
TEST_F(Dialog, PageWithoutTheGameNameOrFailedRootCloses) {
    start("0");
    ASSERT_TRUE(dialog.onDocumentComplete(dialog.pageRoot()));
    dialog.onPageRootText("Service unavailable (zanth)");  // the name is compared with its case
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, kWebServerFailureText);
    EXPECT_EQ(view.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(view.endedWith, std::vector<int>{kDialogClosed});
    EXPECT_TRUE(hooks.calls.empty());

    // A second dialog is needed, since the first one has already ended.
    LauncherState s;
    RecordingView v;
    RecordingHooks h;
    LauncherDialog d(s, v, h, InputFilter(400, 5));
    d.initialise("0", "-");
    // A failed load elsewhere is ignored. Only a failed page root closes the dialog, with the same
    // message.
    d.onLoadFailed("https://elsewhere.example/");
    EXPECT_TRUE(v.endedWith.empty());
    d.onLoadFailed(d.pageRoot());
    EXPECT_EQ(v.endedWith, std::vector<int>{kDialogClosed});
    EXPECT_EQ(v.messages.at(0).text, kWebServerFailureText);
}

// The window's close request, F4 with the flag set, and the page's LauncherClose each ask the same
// question. While the answer is no, nothing ends.
TEST_F(Dialog, CloseAsksFirstFromTheWindowAltF4AndThePage) {
    start("0");
    view.answerYes = false;
    dialog.onCloseRequest();
    EXPECT_TRUE(dialog.onKey({Key::F4, true}));
    EXPECT_TRUE(send(R"({"method":"LauncherClose","args":[]})"));
    EXPECT_EQ(view.questions, std::vector<std::string>(3, kCloseQuestionText));
    EXPECT_TRUE(view.endedWith.empty());

    // With the answer yes, a running update is marked stopped and the dialog ends with
    // kDialogClosed.
    view.answerYes = true;
    state.updateRunning = true;
    EXPECT_TRUE(send(R"({"method":"LauncherClose","args":[]})"));
    EXPECT_FALSE(state.updateRunning);
    EXPECT_EQ(view.endedWith, std::vector<int>{kDialogClosed});
    dialog.onCloseRequest();  // closed: not asked again
    // Four questions in all: the three answered no and the one answered yes.
    EXPECT_EQ(view.questions.size(), 4u);
}

// F12 and any key with the flag set are swallowed. The menu key is swallowed and shows an
// information message. A plain other key and a plain F4 pass.
TEST_F(Dialog, KeysOfTheFilter) {
    start("0");
    struct Case {
        KeyPress press;
        bool swallowed;
    };
    const Case cases[] = {
        {{Key::F12, false}, true},    {{Key::Other, true}, true}, {{Key::F12, true}, true},
        {{Key::Other, false}, false}, {{Key::F4, false}, false},  {{Key::Menu, false}, true},
    };
    // The cases run in order on one dialog, so the single message expected is the menu key's.
    for (const Case& c : cases) EXPECT_EQ(dialog.onKey(c.press), c.swallowed);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, kMenuKeyText);
    EXPECT_EQ(view.messages[0].icon, MessageIcon::Information);
}

TEST_F(Dialog, NotificationsReachTheHooksInOrder) {
    start("0");
    // The values are posted out of numeric order, so a sorted delivery would fail the check.
    for (int w : {5, 7, 2, 8}) state.notifications.post(Notification{w, 0, {}});
    dialog.drainNotifications();
    EXPECT_EQ(hooks.notifications, (std::vector<int>{5, 7, 2, 8}));
}

TEST(InputFilter, ButtonsAndTheTopBand) {
    InputFilter filter(400, 5);
    // Every press gets the same three trailing fields: 100, 100 and 1200.
    auto press = [](MouseButton b, std::uint32_t t, int x, int y) {
        return ButtonPress{b, t, x, y, 100, 100, 1200};
    };
    // Right, back and forward presses are swallowed; a middle press passes.
    EXPECT_EQ(filter.onPress(press(MouseButton::Right, 0, 500, 500)), ButtonAction::Swallow);
    EXPECT_EQ(filter.onPress(press(MouseButton::Middle, 0, 500, 500)), ButtonAction::Pass);
    EXPECT_EQ(filter.onPress(press(MouseButton::Back, 0, 500, 500)), ButtonAction::Swallow);
    EXPECT_EQ(filter.onPress(press(MouseButton::Forward, 0, 500, 500)), ButtonAction::Swallow);
    // With those fields, a press at y 136 lies in the top band and drags, while one at y 137 does
    // not.
    EXPECT_EQ(filter.onPress(press(MouseButton::Left, 1000, 500, 136)), ButtonAction::DragThenPass);
    EXPECT_EQ(filter.onPress(press(MouseButton::Left, 5000, 500, 137)), ButtonAction::Pass);
    // The second press of a double click is swallowed; a third starts over.
    EXPECT_EQ(filter.onPress(press(MouseButton::Left, 5300, 503, 140)), ButtonAction::Swallow);
    // 5500 is counted from the swallowed press at 5300, so it is a third press and passes.
    EXPECT_EQ(filter.onPress(press(MouseButton::Left, 5500, 503, 140)), ButtonAction::Pass);
    // Too late, or too far, is a new click.
    EXPECT_EQ(filter.onPress(press(MouseButton::Left, 6000, 503, 140)), ButtonAction::Pass);
    // 6000 is 500 ms after the press at 5500, past the filter's 400. 6100 is only 100 ms later but
    // 17 pixels across, past its 5.
    EXPECT_EQ(filter.onPress(press(MouseButton::Left, 6100, 520, 140)), ButtonAction::Pass);

    // A press in the band drags once the pointer moves past the threshold;
    // a release before that leaves a plain click.
    InputFilter band(400, 5, 8);
    // The third argument, 8, is the band's motion threshold.
    EXPECT_EQ(band.onPress(press(MouseButton::Left, 0, 500, 110)), ButtonAction::DragThenPass);
    // A move of 5 and 3 pixels from the press stays within 8. A move of 9 pixels across passes it
    // and starts the drag.
    EXPECT_FALSE(band.onMotion(505, 113));
    EXPECT_TRUE(band.onMotion(509, 110));
    EXPECT_FALSE(band.onMotion(530, 110));  // once
    // This is a new press in the band; a release before any motion means the later motion starts
    // no drag.
    EXPECT_EQ(band.onPress(press(MouseButton::Left, 5000, 500, 110)), ButtonAction::DragThenPass);
    band.onRelease();
    EXPECT_FALSE(band.onMotion(600, 200));
    // A press at y 300 is outside the band: it passes plainly, and later motion never drags.
    EXPECT_EQ(band.onPress(press(MouseButton::Left, 9000, 500, 300)), ButtonAction::Pass);
    EXPECT_FALSE(band.onMotion(600, 400));

    // A window on a screen left of the first: the left edge counts as positive.
    EXPECT_TRUE(inDragBand(ButtonPress{MouseButton::Left, 0, -500, 10, -1000, 0, 100}));
    EXPECT_FALSE(inDragBand(ButtonPress{MouseButton::Left, 0, 500, 50, 0, 0, 1100}));
}
