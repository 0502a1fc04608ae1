/*
 * Implements the host-side VST3 objects that a test hands to a plug-in. Every queryInterface goes
 * through answerFor, which hands back the object itself without counting a reference.
 * ComponentHandler appends each begin, perform and end edit to a list under a mutex, so another
 * thread can read or clear the list. ParameterChangeList holds a fixed array of ParameterQueue
 * objects, each a fixed array of points, and reuses them after clear(). MemoryStream keeps its
 * bytes in a vector with one position that read, write, seek and tell all share.
 */
#include "tests/vst3/Vst3HostObjects.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace Vst3Test
{
namespace
{
// Hands out the object itself for its own interface id or for FUnknown's id. Nothing is counted,
// because addRef and release are no-ops for these objects.
template <typename Interface>
tresult answerFor (Interface* self, const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
} // namespace

// Reads at most 128 characters and stops at the first zero. Any character at 128 or above becomes
// '?', so a title with one accented letter compares equal only to the same string with '?' in that
// place.
std::string toAscii (const Vst::String128 text)
{
    std::string result;
    for (int i = 0; i < 128 && text[i] != 0; ++i)
        result.push_back (text[i] < 128 ? static_cast<char> (text[i]) : '?');
    return result;
}

tresult PLUGIN_API HostApplication::queryInterface (const TUID queried, void** obj)
{
    return answerFor<Vst::IHostApplication> (this, queried, obj);
}

tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    const char* text = "VANTOR test host";
    std::size_t i = 0;
    // The text is short and ASCII, so widening each byte is enough and stays well inside the 128
    // characters of String128.
    for (; text[i] != 0; ++i)
        name[i] = static_cast<Vst::TChar> (text[i]);
    name[i] = 0;
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance (TUID, TUID, void** obj)
{
    // No host-side messages or attribute lists: the plug-in's component and controller find each
    // other through their connection points.
    *obj = nullptr;
    return kNotImplemented;
}

tresult PLUGIN_API ComponentHandler::queryInterface (const TUID queried, void** obj)
{
    return answerFor<Vst::IComponentHandler> (this, queried, obj);
}

tresult PLUGIN_API ComponentHandler::beginEdit (Vst::ParamID id)
{
    // The lock lets edits() and clear() run on the test's thread while the plug-in reports from
    // its own.
    const std::lock_guard<std::mutex> lock (mutex);
    reported.push_back ({ ReportedEdit::Kind::begin, id, 0.0 });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    const std::lock_guard<std::mutex> lock (mutex);
    reported.push_back ({ ReportedEdit::Kind::perform, id, valueNormalized });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit (Vst::ParamID id)
{
    const std::lock_guard<std::mutex> lock (mutex);
    reported.push_back ({ ReportedEdit::Kind::end, id, 0.0 });
    return kResultOk;
}

// Accepts every flag and records nothing, so edits() holds only begin, perform and end entries.
tresult PLUGIN_API ComponentHandler::restartComponent (int32)
{
    return kResultOk;
}

std::vector<ReportedEdit> ComponentHandler::edits() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Returns a copy, so the caller can inspect it after the lock is released.
    return reported;
}

void ComponentHandler::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    reported.clear();
}

tresult PLUGIN_API ParameterQueue::queryInterface (const TUID queried, void** obj)
{
    return answerFor<Vst::IParamValueQueue> (this, queried, obj);
}

tresult PLUGIN_API ParameterQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    // Points are read by index in the order they were added, with no sorting by sample offset.
    if (index < 0 || index >= count)
        return kInvalidArgument;
    sampleOffset = offsets[static_cast<std::size_t> (index)];
    value = values[static_cast<std::size_t> (index)];
    return kResultTrue;
}

tresult PLUGIN_API ParameterQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // When all 16 slots are full, the point is dropped and index is left untouched.
    if (count >= capacity)
        return kResultFalse;
    index = count++;
    offsets[static_cast<std::size_t> (index)] = sampleOffset;
    values[static_cast<std::size_t> (index)] = value;
    return kResultTrue;
}

// Reuses the queue for another parameter. Old points are not cleared, but count 0 hides them.
void ParameterQueue::reset (Vst::ParamID newId)
{
    id = newId;
    count = 0;
}

tresult PLUGIN_API ParameterChangeList::queryInterface (const TUID queried, void** obj)
{
    return answerFor<Vst::IParameterChanges> (this, queried, obj);
}

Vst::IParamValueQueue* PLUGIN_API ParameterChangeList::getParameterData (int32 index)
{
    if (index < 0 || index >= count)
        return nullptr;
    return &queues[static_cast<std::size_t> (index)];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChangeList::addParameterData (const Vst::ParamID& id, int32& index)
{
    // A second change to the same parameter joins the existing queue. For example, two drive
    // points at offsets 0 and 100 give one queue holding two points, not two queues.
    for (int32 i = 0; i < count; ++i)
        if (queues[static_cast<std::size_t> (i)].getParameterId() == id)
        {
            index = i;
            return &queues[static_cast<std::size_t> (i)];
        }
    // At 64 parameters, further new ids get null, and add() then drops the point.
    if (count >= capacity)
        return nullptr;
    index = count++;
    queues[static_cast<std::size_t> (index)].reset (id);
    return &queues[static_cast<std::size_t> (index)];
}

void ParameterChangeList::add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value)
{
    int32 index = 0;
    // add() ignores failures: if the list or the queue is full, the point is simply lost.
    if (auto* queue = addParameterData (id, index))
        queue->addPoint (sampleOffset, value, index);
}

tresult PLUGIN_API MemoryStream::queryInterface (const TUID queried, void** obj)
{
    return answerFor<IBStream> (this, queried, obj);
}

tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // A position past the end, which seek allows, leaves 0 bytes available instead of wrapping the
    // unsigned subtraction.
    const auto available = data.size() - std::min (position, data.size());
    const auto count = std::min (available, static_cast<std::size_t> (std::max (numBytes, 0)));
    if (count > 0)
        std::memcpy (buffer, data.data() + position, count);
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32> (count);
    // A short or empty read still returns kResultOk. The caller learns the amount only through
    // numBytesRead.
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;
    const auto count = static_cast<std::size_t> (numBytes);
    // Writing past the end grows the vector and zero-fills any gap. For example, at position 10 in
    // a 4-byte stream, writing 2 bytes gives 12 bytes, with bytes 4 to 9 set to zero.
    if (data.size() < position + count)
        data.resize (position + count);
    if (count > 0)
        std::memcpy (data.data() + position, buffer, count);
    position += count;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    // Any mode other than kIBSeekCur and kIBSeekEnd counts from the start.
    int64 base = 0;
    if (mode == kIBSeekCur)
        base = static_cast<int64> (position);
    else if (mode == kIBSeekEnd)
        base = static_cast<int64> (data.size());
    const int64 target = base + pos;
    // Only negative targets fail; targets past the end are kept, and later reads see nothing
    // there.
    if (target < 0)
        return kInvalidArgument;
    position = static_cast<std::size_t> (target);
    if (result != nullptr)
        *result = target;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = static_cast<int64> (position);
    return kResultOk;
}
} // namespace Vst3Test
