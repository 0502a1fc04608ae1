// What a host sets through the edit controller must reach the processor, and so the saved state,
// whatever the controller's own copy of the value holds. Values that arrive through process() reach
// the processor without passing the controller, so the controller's copy can be stale; a host that
// later sets the parameter back to that stale value (after the plug-in was switched off, say) must
// still be heard. Driven through IComponent, IEditController and IAudioProcessor as a host does.
#include "tests/vst3/Vst3Plugin.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace Vst3Test;
using Steinberg::Vst::ParamID;

namespace
{
constexpr double sampleRate = 22050.0;
constexpr int maxBlock = 128;

struct LostUpdateCase
{
    const char* title;     // a continuous and a choice parameter
    bool transportPlaying; // the transport state of the process calls before the plug-in is switched off
};

// The value the saved state holds for the parameter, read back as a host reads it after reopening a
// session: a new instance takes the state, and its controller reports the value.
double valueInSavedState (const std::vector<char>& state, const std::string& title)
{
    Vst3Plugin reopened;
    EXPECT_TRUE (reopened.ok()) << reopened.error;
    EXPECT_TRUE (reopened.setComponentState (state));
    return reopened.controller->getParamNormalized (reopened.parameterId (title));
}

void PrintTo (const LostUpdateCase& testCase, std::ostream* out)
{
    *out << testCase.title << (testCase.transportPlaying ? ", transport playing" : ", transport stopped");
}

class Vst3HostParameters : public ::testing::TestWithParam<LostUpdateCase>
{};
} // namespace

TEST_P (Vst3HostParameters, TheValueTheHostSetLastIsSaved)
{
    const auto& testCase = GetParam();
    Vst3Plugin plugin;
    ASSERT_TRUE (plugin.ok()) << plugin.error;
    const ParamID id = plugin.parameterId (testCase.title);
    ASSERT_NE (id, Steinberg::Vst::kNoParamId);

    // The host sets 1 through the controller; both the controller and the processor hold 1.
    ASSERT_EQ (plugin.controller->setParamNormalized (id, 1.0), Steinberg::kResultOk);
    ASSERT_DOUBLE_EQ (valueInSavedState (plugin.componentState(), testCase.title), 1.0);

    // Playing, the host's automation moves it to 0 through the process call.
    ASSERT_TRUE (plugin.configure (2, sampleRate, maxBlock));
    ASSERT_TRUE (plugin.activate());
    ProcessBuffers buffers (2, maxBlock);
    ParameterChangeList changes;
    changes.add (id, 0, 0.0);
    ASSERT_EQ (plugin.process (buffers, maxBlock, &changes, testCase.transportPlaying), Steinberg::kResultTrue);
    for (int block = 0; block < 4; ++block)
        ASSERT_EQ (plugin.process (buffers, maxBlock, nullptr, testCase.transportPlaying), Steinberg::kResultTrue);
    ASSERT_DOUBLE_EQ (valueInSavedState (plugin.componentState(), testCase.title), 0.0);

    // Switched off, the host sets 1 again and saves.
    ASSERT_TRUE (plugin.deactivate());
    plugin.handler.clear();
    ASSERT_EQ (plugin.controller->setParamNormalized (id, 1.0), Steinberg::kResultOk);
    EXPECT_DOUBLE_EQ (plugin.controller->getParamNormalized (id), 1.0);
    EXPECT_DOUBLE_EQ (valueInSavedState (plugin.componentState(), testCase.title), 1.0)
        << "the host's last value is lost from the saved state";

    // The host's own change is not reported back to it as an edit.
    for (const auto& edit : plugin.handler.edits())
        EXPECT_NE (edit.id, id) << "kind " << static_cast<int> (edit.kind) << ", value " << edit.value;
}

INSTANTIATE_TEST_SUITE_P (ContinuousAndChoice, Vst3HostParameters,
                          ::testing::Values (LostUpdateCase { "Tone", false }, LostUpdateCase { "Rectifier", false },
                                             LostUpdateCase { "Tone", true }, LostUpdateCase { "Rectifier", true }),
                          [] (const ::testing::TestParamInfo<LostUpdateCase>& paramInfo) {
                              return std::string (paramInfo.param.title)
                                     + (paramInfo.param.transportPlaying ? "AfterPlaying" : "AfterStoppedTransport");
                          });
