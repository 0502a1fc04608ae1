// The meter timer's tick allocates nothing from the heap, also when every read-out changes and asks to be
// drawn again (the editor is visible but on no window, so JUCE records no repaint of its own).
#include "EditorTestSupport.h"
#include "tests/realtime/AudioThreadGuard.h"

using AudioThreadGuard::RealtimeScope;
using namespace editortest;

TEST (MeterTimer, TickAllocatesNothing)
{
    EditorFixture f;
    auto& editor = *f.editor;
    f.clickDetailsButton();
    editor.setVisible (true);

    const struct
    {
        float level, volts, amperes;
    } rows[] = {
        { 0.5f, 418.0f, 0.0953f },
        { 1.5f, 0.0f, 0.0f },
        { 0.0f, 391.6f, 0.12f },
        { 1.0f, 452.5f, 0.0f },
    };

    int changedTicks = 0;
    for (const auto& row : rows)
    {
        f.processor.outputLevel.store (row.level);
        f.processor.supplyVoltage.store (row.volts);
        f.processor.outputPairCurrent.store (row.amperes);

        for (int tick = 0; tick < 30; ++tick)
        {
            const auto drawnBefore = editor.getDrawnReadings();
            AudioThreadGuard::Counts counts;
            {
                RealtimeScope scope;
                editor.timerCallback();
                counts = scope.counts();
            }
            EXPECT_EQ (counts.allocations, 0u) << row.level << ", tick " << tick;
            EXPECT_EQ (counts.releases, 0u) << row.level << ", tick " << tick;

            const auto drawn = editor.getDrawnReadings();
            if (drawn.outputLevel != drawnBefore.outputLevel || drawn.clipping != drawnBefore.clipping
                || readouts::supplyTextKey (drawn.supplyVoltage) != readouts::supplyTextKey (drawnBefore.supplyVoltage)
                || readouts::currentTextKey (drawn.outputPairCurrent)
                       != readouts::currentTextKey (drawnBefore.outputPairCurrent))
                ++changedTicks;
        }
    }

    // The ticks did change what the faceplate shows.
    EXPECT_GT (changedTicks, 40);
}
