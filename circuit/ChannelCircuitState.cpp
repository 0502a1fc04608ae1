#include "circuit/ChannelCircuitState.h"

namespace vantor
{

void initChannelStates(ChannelCircuitState* first, std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i)
        resetChannelState(first[i]);
}

void resetChannelState(ChannelCircuitState& state)
{
    // The member initialisers hold the cold operating point.
    state = ChannelCircuitState {};
}

} // namespace vantor
