// The shipped VST3 module, driven through IAudioProcessor::process as a host drives it, must neither
// allocate, free nor lock on the audio thread. The module binds to this program's allocator and lock
// calls (AudioThreadGuard.cpp, exported from the executable), so the counts include the JUCE wrapper's
// own work around processBlock: the buffer remapping, parameter changes arriving in the call, bypass,
// and what the processor does after a state load or a layout change between blocks.
//
// One kind of lock remains, in blocks that carry parameter changes only: JUCE hands each changed value
// to the parameter's listeners under the parameter's listener lock, and the parameter tree's adapter
// calls its own listener list under another. Those blocks may take at most these two locks per changed
// parameter and nothing else; every other block takes none.
#include "tests/realtime/AudioThreadGuard.h"
#include "tests/vst3/Vst3Plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using AudioThreadGuard::Counts;
using AudioThreadGuard::RealtimeScope;
using namespace Vst3Test;

namespace
{
// Low rate: what is counted does not depend on it, and preparing is cheaper.
constexpr double sampleRate = 22050.0;
constexpr int maxBlock = 256;

// The normalised values of the three oversampling choices (1x, 2x, 4x).
const double oversamplingChoices[] = { 0.0, 0.5, 1.0 };

// One block as a host sends it: its length, the parameter changes it carries, the transport state.
struct Block
{
    int samples = maxBlock;
    std::function<void (ParameterChangeList&)> changes;
    bool playing = true;
};

std::string describe (const Counts& counts)
{
    std::ostringstream text;
    text << counts.allocations << " allocations, " << counts.releases << " releases, " << counts.locks << " locks";
    return text.str();
}

// JUCE's locks for one parameter change arriving in process(): the parameter's listener lock and the
// parameter tree adapter's listener list.
constexpr std::uint64_t locksPerParameterChange = 2;

struct Result
{
    Counts quiet;     // blocks without parameter changes
    Counts automated; // blocks with parameter changes
    std::uint64_t automatedLockBound = 0;
    bool processedOk = true;
    bool outputFinite = true;
    double outputEnergy = 0.0;
};

void add (Counts& sum, const Counts& counts)
{
    sum.allocations += counts.allocations;
    sum.releases += counts.releases;
    sum.locks += counts.locks;
}

void fillGuitarLike (ProcessBuffers& buffers, int samples, long& position)
{
    for (int n = 0; n < samples; ++n, ++position)
    {
        const double t = static_cast<double> (position) / sampleRate;
        const float x =
            static_cast<float> (0.4 * std::sin (2.0 * M_PI * 110.0 * t) * std::exp (-3.0 * std::fmod (t, 0.5)));
        for (int c = 0; c < buffers.numChannels; ++c)
            buffers.input[static_cast<std::size_t> (c)][static_cast<std::size_t> (n)] = x;
    }
}

void checkOutput (const ProcessBuffers& buffers, int samples, Result& result)
{
    for (const auto& channel : buffers.output)
        for (int n = 0; n < samples; ++n)
        {
            const float y = channel[static_cast<std::size_t> (n)];
            result.outputFinite = result.outputFinite && std::isfinite (y);
            result.outputEnergy += static_cast<double> (y) * y;
        }
}

// Processes the blocks on a thread of its own, as a host's audio thread does; only the process()
// calls themselves are inside the counting scope.
Result processOnAudioThread (Vst3Plugin& plugin, ProcessBuffers& buffers, const std::vector<Block>& blocks)
{
    Result result;
    std::thread audio ([&] {
        ParameterChangeList changes;
        long position = 0;
        for (const auto& block : blocks)
        {
            changes.clear();
            if (block.changes)
                block.changes (changes);
            fillGuitarLike (buffers, block.samples, position);
            Counts counts;
            Steinberg::tresult status;
            {
                RealtimeScope scope;
                status = plugin.process (buffers, block.samples, &changes, block.playing);
                counts = scope.counts();
            }
            const auto changed = static_cast<std::uint64_t> (changes.getParameterCount());
            add (changed > 0 ? result.automated : result.quiet, counts);
            result.automatedLockBound += locksPerParameterChange * changed;
            result.processedOk = result.processedOk && status == Steinberg::kResultTrue;
            checkOutput (buffers, block.samples, result);
        }
    });
    audio.join();
    return result;
}

// The assertions every run of blocks must pass.
void expectRealtimeSafe (const Result& result, const std::string& when)
{
    EXPECT_TRUE (result.quiet.clean()) << when << ", blocks without parameter changes: " << describe (result.quiet);
    EXPECT_EQ (result.automated.allocations, 0u)
        << when << ", blocks with parameter changes: " << describe (result.automated);
    EXPECT_EQ (result.automated.releases, 0u)
        << when << ", blocks with parameter changes: " << describe (result.automated);
    EXPECT_LE (result.automated.locks, result.automatedLockBound) << when << ", blocks with parameter changes";
    std::printf ("%s: blocks without parameter changes: %s; with: %s (at most %llu locks)\n", when.c_str(),
                 describe (result.quiet).c_str(), describe (result.automated).c_str(),
                 static_cast<unsigned long long> (result.automatedLockBound));
    EXPECT_TRUE (result.processedOk) << when;
    EXPECT_TRUE (result.outputFinite) << when;
}

class Vst3AudioThread : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = std::make_unique<Vst3Plugin>();
        ASSERT_TRUE (plugin->ok()) << plugin->error;
        oversampling = plugin->parameterId ("Oversampling");
        bypass = plugin->bypassId();
        drive = plugin->parameterId ("Drive");
        tone = plugin->parameterId ("Tone");
        rectifier = plugin->parameterId ("Rectifier");
        ASSERT_NE (oversampling, Steinberg::Vst::kNoParamId);
        ASSERT_NE (bypass, Steinberg::Vst::kNoParamId);
        ASSERT_NE (drive, Steinberg::Vst::kNoParamId);
        ASSERT_NE (tone, Steinberg::Vst::kNoParamId);
        ASSERT_NE (rectifier, Steinberg::Vst::kNoParamId);
    }

    void TearDown() override
    {
        if (plugin != nullptr && active)
            plugin->deactivate();
        plugin.reset();
    }

    void start (int channels)
    {
        ASSERT_TRUE (plugin->configure (channels, sampleRate, maxBlock)) << channels << " channels";
        ASSERT_TRUE (plugin->activate());
        active = true;
    }

    void stop()
    {
        ASSERT_TRUE (plugin->deactivate());
        active = false;
    }

    // Every oversampling mode, bypassed and not, switched by changes arriving in the process call,
    // with automation ramps on a continuous and a choice parameter, blocks of several lengths and
    // blocks without changes in between.
    std::vector<Block> automatedBlocks() const
    {
        std::vector<Block> blocks;
        for (double mode : oversamplingChoices)
            for (double bypassed : { 0.0, 1.0, 0.0 })
            {
                blocks.push_back ({ maxBlock, [=] (ParameterChangeList& c) {
                                       c.add (oversampling, 0, mode);
                                       c.add (bypass, 0, bypassed);
                                       c.add (drive, 0, 0.2);
                                       c.add (drive, 100, 0.9);
                                       c.add (rectifier, 50, bypassed);
                                   } });
                for (int samples : { maxBlock, 1, 37, 0, maxBlock })
                    blocks.push_back (
                        { samples, [=] (ParameterChangeList& c) { c.add (tone, 0, 0.1 + 0.003 * samples); } });
                for (int samples : { maxBlock, 64, 0, maxBlock })
                    blocks.push_back ({ samples, {} });
            }
        // Transport stopped, and a parameter flush with no audio.
        blocks.push_back ({ maxBlock, {}, false });
        blocks.push_back ({ 0, [=] (ParameterChangeList& c) { c.add (drive, 0, 0.5); }, false });
        return blocks;
    }

    std::unique_ptr<Vst3Plugin> plugin;
    bool active = false;
    Steinberg::Vst::ParamID oversampling = 0, bypass = 0, drive = 0, tone = 0, rectifier = 0;
};
} // namespace

TEST_F (Vst3AudioThread, TheModuleAllocatesThroughTheCountingAllocator)
{
    // Creating a second instance allocates inside the module: seen here, the counts below are the
    // module's own and not only this program's.
    Counts counts;
    {
        RealtimeScope scope;
        Vst3Plugin other;
        EXPECT_TRUE (other.ok()) << other.error;
        counts = scope.counts();
    }
    EXPECT_GT (counts.allocations, 100u);
    EXPECT_GT (counts.releases, 0u);
}

TEST_F (Vst3AudioThread, MonoAndStereoBlocksAllocateNothingAndLockOnlyForParameterChanges)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (std::to_string (channels) + " channels");
        start (channels);
        ProcessBuffers buffers (channels, maxBlock);
        const auto result = processOnAudioThread (*plugin, buffers, automatedBlocks());
        expectRealtimeSafe (result, "automated");
        EXPECT_GT (result.outputEnergy, 1e-3);
        stop();
    }
}

TEST_F (Vst3AudioThread, BlocksAfterStateLoadsAndLayoutChangesAllocateNothingAndLockOnlyForParameterChanges)
{
    // Two states of the plug-in itself, taken after automating it differently.
    start (2);
    ProcessBuffers stereo (2, maxBlock);
    std::vector<std::vector<char>> states;
    for (double value : { 1.0, 0.0 })
    {
        processOnAudioThread (*plugin, stereo, { { maxBlock, [=] (ParameterChangeList& c) {
                                                      c.add (oversampling, 0, value);
                                                      c.add (rectifier, 0, value);
                                                      c.add (drive, 0, value);
                                                  } } });
        states.push_back (plugin->componentState());
        ASSERT_GT (states.back().size(), 8u);
    }

    // A state loaded between blocks while active, as a host loads a preset during playback.
    for (const auto& state : states)
    {
        ASSERT_TRUE (plugin->setComponentState (state));
        const auto result = processOnAudioThread (*plugin, stereo, { {}, {}, {}, {} });
        expectRealtimeSafe (result, "after a state load while active");
    }

    // Layout changes between blocks: stereo to mono and back, with a state load while inactive.
    stop();
    for (int channels : { 1, 2, 1 })
    {
        SCOPED_TRACE (std::to_string (channels) + " channels");
        ASSERT_TRUE (plugin->setComponentState (states[static_cast<std::size_t> (channels - 1)]));
        start (channels);
        ProcessBuffers buffers (channels, maxBlock);
        const auto result = processOnAudioThread (*plugin, buffers, automatedBlocks());
        expectRealtimeSafe (result, "after a layout change");
        stop();
    }
}
