#pragma once

// The host's side of the VST3 interfaces, as a host hands them to a plug-in: the host application,
// a component handler that records the edits the plug-in reports, parameter change lists for the
// process call and a memory stream for states. Every object here is owned by the test and lives
// longer than the plug-in's use of it, so reference counting is a no-op. The change lists have a
// fixed capacity and never allocate, so a plug-in writing into them inside process() allocates
// nothing on the host's behalf.
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace Vst3Test
{
// FUnknown for objects the test owns: queryInterface answers for the listed interfaces only.
#define VANTOR_TEST_OWNED_FUNKNOWN                                                                                     \
    Steinberg::uint32 PLUGIN_API addRef() override                                                                     \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }                                                                                                                  \
    Steinberg::uint32 PLUGIN_API release() override                                                                    \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }

class HostApplication final : public Steinberg::Vst::IHostApplication
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    VANTOR_TEST_OWNED_FUNKNOWN

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;
};

// One edit the plug-in reported to the host through IComponentHandler.
struct ReportedEdit
{
    enum class Kind
    {
        begin,
        perform,
        end,
        restart
    };
    Kind kind;
    Steinberg::Vst::ParamID id;
    Steinberg::Vst::ParamValue value;
};

class ComponentHandler final : public Steinberg::Vst::IComponentHandler
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    VANTOR_TEST_OWNED_FUNKNOWN

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id,
                                               Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    // The edits reported so far (begin, perform and end; restarts are not edits).
    std::vector<ReportedEdit> edits() const;
    void clear();

private:
    mutable std::mutex mutex;
    std::vector<ReportedEdit> reported;
};

// The points of one parameter within one block.
class ParameterQueue final : public Steinberg::Vst::IParamValueQueue
{
public:
    static constexpr int capacity = 16;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    VANTOR_TEST_OWNED_FUNKNOWN

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return count; }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                            Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                            Steinberg::int32& index) override;

    void reset (Steinberg::Vst::ParamID newId);

private:
    Steinberg::Vst::ParamID id = 0;
    Steinberg::int32 count = 0;
    std::array<Steinberg::int32, capacity> offsets {};
    std::array<Steinberg::Vst::ParamValue, capacity> values {};
};

// The parameter changes of one block, in either direction.
class ParameterChangeList final : public Steinberg::Vst::IParameterChanges
{
public:
    static constexpr int capacity = 64;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    VANTOR_TEST_OWNED_FUNKNOWN

    Steinberg::int32 PLUGIN_API getParameterCount() override { return count; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

    // Adds one point for the parameter (a host's automation or a control moved during playback).
    void add (Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value);
    void clear() { count = 0; }

private:
    Steinberg::int32 count = 0;
    std::array<ParameterQueue, capacity> queues;
};

// A growable memory stream for the plug-in's state.
class MemoryStream final : public Steinberg::IBStream
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    VANTOR_TEST_OWNED_FUNKNOWN

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                         Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    const std::vector<char>& bytes() const { return data; }
    void rewind() { position = 0; }

private:
    std::vector<char> data;
    std::size_t position = 0;
};

std::string toAscii (const Steinberg::Vst::String128 text);
} // namespace Vst3Test
