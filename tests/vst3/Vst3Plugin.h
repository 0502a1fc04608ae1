#pragma once

// The built VANTOR.vst3 loaded and driven through the VST3 interfaces alone, in the order hosts use
// them: the module's entry point and factory, the component and its edit controller created from the
// factory, initialised with the host's context and connected to each other, then bus arrangements,
// processing set-up, activation and process() calls.
#include "tests/vst3/Vst3HostObjects.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <functional>
#include <string>
#include <vector>

namespace Vst3Test
{
// The module, loaded once for the whole program as a host keeps it loaded.
class LoadedModule
{
public:
    static LoadedModule& get();

    Steinberg::IPluginFactory* factory() const { return pluginFactory; }
    const std::string& error() const { return loadError; }

private:
    LoadedModule();

    void* handle = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    std::string loadError;
};

// Interleaving-free audio buffers for one process call, one or two channels each way.
struct ProcessBuffers
{
    static constexpr int maxChannels = 2;

    ProcessBuffers (int channels, int maxBlock);

    int numChannels;
    std::vector<std::vector<float>> input, output;
    float* inputPointers[maxChannels] {};
    float* outputPointers[maxChannels] {};
    Steinberg::Vst::AudioBusBuffers inputBus {}, outputBus {};
};

class Vst3Plugin
{
public:
    // Creates, initialises and connects the component and the controller; failures go to error().
    Vst3Plugin();
    ~Vst3Plugin();

    Vst3Plugin (const Vst3Plugin&) = delete;
    Vst3Plugin& operator= (const Vst3Plugin&) = delete;

    bool ok() const { return error.empty(); }
    std::string error;

    // The parameter with this title, or kNoParamId.
    Steinberg::Vst::ParamID parameterId (const std::string& title) const;
    Steinberg::Vst::ParamID bypassId() const;

    // Deactivated: sets the bus arrangement (1 = mono, 2 = stereo) and the processing set-up.
    bool configure (int channels, double rate, int maxBlock);
    bool activate();   // setActive (true), setProcessing (true)
    bool deactivate(); // setProcessing (false), setActive (false)

    // One process() call over the buffers' first `samples` samples, with the given input changes;
    // `playing` sets the transport state of the process context.
    Steinberg::tresult process (ProcessBuffers& buffers, int samples, ParameterChangeList* changes, bool playing);

    std::vector<char> componentState();
    bool setComponentState (const std::vector<char>& bytes); // component, then controller, as hosts do

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    ComponentHandler handler;
    ParameterChangeList outputChanges;

private:
    Steinberg::Vst::ParamID
    findParameter (const std::function<bool (const Steinberg::Vst::ParameterInfo&)>& matches) const;
    bool createController();
    void connect();

    HostApplication host;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    Steinberg::Vst::ProcessContext context {};
    double sampleRate = 48000.0;
};
} // namespace Vst3Test
