// The injected script: the embedded source with this launch's values passed
// as one JSON argument.
#include "lib/bridge/bridge_script.h"

#include "lib/bridge/call_limits.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvane::bridge {
namespace {

// The argument the script's function is called with.
nlohmann::json settings_of(std::string const& script)
{
    auto open = script.rfind(")({");
    EXPECT_NE(open, std::string::npos);
    EXPECT_TRUE(script.ends_with("});"));
    return nlohmann::json::parse(script.substr(open + 2, script.size() - open - 4), nullptr, false);
}

TEST(BridgeScript, IsOneFunctionExpressionCalledWithTheLaunchsValues)
{
    auto script = bridge_script("0123abcd");
    EXPECT_TRUE(script.starts_with("("));
    EXPECT_NE(script.find("function installBridge(settings)"), std::string::npos);
    EXPECT_EQ(script.find("export "), std::string::npos);
    // The nonce is nowhere but in the argument, out of the page's globals.
    EXPECT_EQ(script.find("0123abcd"), script.rfind("0123abcd"));

    auto settings = settings_of(script);
    EXPECT_EQ(settings["nonce"], "0123abcd");
    EXPECT_EQ(settings["limit"], script_message_limit);
    EXPECT_EQ(settings["maxCall"], max_call_bytes);
    EXPECT_EQ(settings["pieceBytes"], piece_bytes);
    EXPECT_EQ(settings["heldAnswer"], held_answer_message);
    EXPECT_EQ(settings["headers"]["nonce"], nonce_header);
    EXPECT_EQ(settings["headers"]["parts"], parts_header);
    EXPECT_EQ(settings["headers"]["offset"], offset_header);
    EXPECT_EQ(settings["headers"]["staged"], staged_header);
    EXPECT_EQ(settings["paths"]["invoke"], invoke_path);
    EXPECT_EQ(settings["paths"]["stage"], stage_path);
    EXPECT_EQ(settings["paths"]["piece"], piece_path);
    // The page fills in the command's name.
    EXPECT_EQ(settings["tooLarge"], call_too_large_failure("{name}"));
}

TEST(BridgeScript, AValueThatLooksLikeScriptStaysAString)
{
    std::string const hostile = "\"});alert(1);({\u2028</script>";
    auto script = bridge_script(hostile);
    EXPECT_EQ(script.find(hostile), std::string::npos);
    // A line separator would end a line of script in older engines.
    EXPECT_EQ(script.find("\u2028"), std::string::npos);
    EXPECT_EQ(settings_of(script)["nonce"], hostile);
}

} // namespace
} // namespace korvane::bridge
