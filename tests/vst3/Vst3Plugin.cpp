/*
 * Loads the plug-in module with dlopen and drives it only through the VST3 interfaces.
 * LoadedModule opens the module once, runs its entry point and keeps its factory. Vst3Plugin's
 * constructor picks the factory's audio-effect class, creates and initialises the component,
 * queries its audio processor, then creates the controller, connects the two and copies the
 * component's state into the controller, storing failures in error. Tests then call configure
 * while inactive, activate, process any number of blocks and deactivate. The destructor
 * disconnects, terminates and releases everything in reverse order.
 */
#include "tests/vst3/Vst3Plugin.h"

#include <dlfcn.h>

using namespace Steinberg;

namespace Vst3Test
{
namespace
{
using GetFactoryFunction = IPluginFactory* (*)();
using ModuleEntryFunction = bool (*) (void*);

// A successful queryInterface hands back a counted reference, which the caller must release. The
// destructor does this for the processor and both connection points.
template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}
} // namespace

// The static initialisation runs once, even when first reached from several threads.
LoadedModule& LoadedModule::get()
{
    // Never unloaded: JUCE's module keeps threads and singletons until the process ends.
    static LoadedModule* module = new LoadedModule();
    return *module;
}

LoadedModule::LoadedModule()
{
    const std::string path = std::string (VANTOR_VST3_BUNDLE) + "/Contents/x86_64-linux/VANTOR.so";
    // RTLD_NOW resolves every symbol at load, so a missing one fails here with dlerror's text.
    // RTLD_LOCAL keeps the module's symbols out of the global namespace.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        loadError = dlerror();
        return;
    }
    // ModuleEntry must succeed, given the handle, before the factory is used. If either symbol is
    // missing, neither is called.
    auto moduleEntry = reinterpret_cast<ModuleEntryFunction> (dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactoryFunction> (dlsym (handle, "GetPluginFactory"));
    if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (handle))
    {
        loadError = "the module's entry points failed";
        return;
    }
    // loadError stays empty only on this path, and callers test factory() for null rather than the
    // error text.
    pluginFactory = getFactory();
    if (pluginFactory == nullptr)
        loadError = "GetPluginFactory returned nothing";
}

// channels must not exceed maxChannels, the size of the pointer arrays. Each channel gets maxBlock
// zeroed samples for input and output.
ProcessBuffers::ProcessBuffers (int channels, int maxBlock)
    : numChannels (channels)
    , input (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (maxBlock)))
    , output (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (maxBlock)))
{
    // The buses point into the inner vectors' storage, so those vectors must never be resized
    // after construction.
    for (int c = 0; c < channels; ++c)
    {
        inputPointers[c] = input[static_cast<std::size_t> (c)].data();
        outputPointers[c] = output[static_cast<std::size_t> (c)].data();
    }
    inputBus.numChannels = channels;
    inputBus.channelBuffers32 = inputPointers;
    outputBus.numChannels = channels;
    outputBus.channelBuffers32 = outputPointers;
}

Vst3Plugin::Vst3Plugin()
{
    auto& module = LoadedModule::get();
    if (module.factory() == nullptr)
    {
        error = module.error();
        return;
    }

    PClassInfo info;
    int32 componentIndex = -1;
    // Every class is scanned and the last audio-effect class wins. info is overwritten on each
    // step, which is why the winner's info is fetched again below.
    for (int32 i = 0; i < module.factory()->countClasses(); ++i)
        if (module.factory()->getClassInfo (i, &info) == kResultOk
            && std::string (info.category) == kVstAudioEffectClass)
            componentIndex = i;
    if (componentIndex < 0)
    {
        error = "the factory has no audio module class";
        return;
    }
    module.factory()->getClassInfo (componentIndex, &info);

    void* object = nullptr;
    // The component is created first, because only it can name its controller's class id.
    if (module.factory()->createInstance (info.cid, Vst::IComponent::iid, &object) != kResultOk)
    {
        error = "the factory did not create the component";
        return;
    }
    component = static_cast<Vst::IComponent*> (object);
    if (component->initialize (&host) != kResultOk)
        error = "the component did not initialise";
    processor = queryFrom<Vst::IAudioProcessor> (component);
    if (processor == nullptr)
        error = "the component is no audio processor";
    if (ok() && createController())
        connect();
}

bool Vst3Plugin::createController()
{
    TUID controllerId;
    if (component->getControllerClassId (controllerId) != kResultOk)
    {
        error = "the component names no controller";
        return false;
    }
    void* object = nullptr;
    if (LoadedModule::get().factory()->createInstance (controllerId, Vst::IEditController::iid, &object) != kResultOk)
    {
        error = "the factory did not create the controller";
        return false;
    }
    controller = static_cast<Vst::IEditController*> (object);
    if (controller->initialize (&host) != kResultOk)
    {
        error = "the controller did not initialise";
        return false;
    }
    // From here on, edits the controller reports land in handler.
    controller->setComponentHandler (&handler);
    return true;
}

void Vst3Plugin::connect()
{
    componentConnection = queryFrom<Vst::IConnectionPoint> (component);
    controllerConnection = queryFrom<Vst::IConnectionPoint> (controller);
    if (componentConnection == nullptr || controllerConnection == nullptr)
    {
        error = "component or controller has no connection point";
        return;
    }
    // Both directions are connected, so messages can flow either way between component and
    // controller.
    componentConnection->connect (controllerConnection);
    controllerConnection->connect (componentConnection);

    // As hosts do after creating a plug-in: the controller takes the component's state.
    if (! setComponentState (componentState()))
        error = "the component's first state did not load";
}

Vst3Plugin::~Vst3Plugin()
{
    // Disconnection comes first, while both objects are still alive and initialised.
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }
    if (componentConnection != nullptr)
        componentConnection->release();
    if (controllerConnection != nullptr)
        controllerConnection->release();
    if (controller != nullptr)
    {
        // The handler is detached before terminate, so no edit reaches it during shutdown.
        controller->setComponentHandler (nullptr);
        controller->terminate();
        controller->release();
    }
    // This releases only the reference taken by queryFrom. The component's own reference goes
    // after terminate below.
    if (processor != nullptr)
        processor->release();
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

Vst::ParamID Vst3Plugin::findParameter (const std::function<bool (const Vst::ParameterInfo&)>& matches) const
{
    Vst::ParameterInfo info;
    // The first parameter that matches wins. With no controller, or no match, the result is
    // kNoParamId.
    for (int32 i = 0; controller != nullptr && i < controller->getParameterCount(); ++i)
        if (controller->getParameterInfo (i, info) == kResultOk && matches (info))
            return info.id;
    return Vst::kNoParamId;
}

Vst::ParamID Vst3Plugin::parameterId (const std::string& title) const
{
    // Titles are compared after toAscii, so any non-ASCII character must appear as '?' in title.
    return findParameter ([&] (const Vst::ParameterInfo& info) { return toAscii (info.title) == title; });
}

Vst::ParamID Vst3Plugin::bypassId() const
{
    return findParameter (
        [] (const Vst::ParameterInfo& info) { return (info.flags & Vst::ParameterInfo::kIsBypass) != 0; });
}

bool Vst3Plugin::configure (int channels, double rate, int maxBlock)
{
    // 1 selects mono and any other count selects stereo. The same arrangement is used for the
    // single input bus and the single output bus.
    Vst::SpeakerArrangement arrangement = channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    // The call must return kResultTrue, meaning the plug-in accepted the arrangement as given. The
    // results of the following activateBus calls are not checked.
    if (processor->setBusArrangements (&arrangement, 1, &arrangement, 1) != kResultTrue)
        return false;
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, rate };
    // The rate is kept so that each process call can put it into the context.
    sampleRate = rate;
    return processor->setupProcessing (setup) == kResultOk;
}

bool Vst3Plugin::activate()
{
    // If setActive fails, the && skips setProcessing (true).
    return component->setActive (true) == kResultOk && processor->setProcessing (true) == kResultOk;
}

bool Vst3Plugin::deactivate()
{
    // Both calls run even if the first fails, and the result is true only when both succeed.
    const bool stopped = processor->setProcessing (false) == kResultOk;
    return component->setActive (false) == kResultOk && stopped;
}

tresult Vst3Plugin::process (ProcessBuffers& buffers, int samples, ParameterChangeList* changes, bool playing)
{
    context.sampleRate = sampleRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    // The context always claims a 120 BPM, 4/4 tempo and time signature. Only the playing flag
    // changes between calls.
    context.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid
                    | (playing ? static_cast<Steinberg::uint32> (Vst::ProcessContext::kPlaying) : 0u);

    // Clearing first means outputChanges holds only what this block reported.
    outputChanges.clear();
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = samples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &buffers.inputBus;
    data.outputs = &buffers.outputBus;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = &outputChanges;
    data.processContext = &context;
    const tresult result = processor->process (data);
    // The position advances after the call, so each block sees its own start. Two playing blocks
    // of 256 samples start at 0 and then 256, while stopped blocks leave the position as it is.
    if (playing)
        context.projectTimeSamples += samples;
    return result;
}

std::vector<char> Vst3Plugin::componentState()
{
    MemoryStream stream;
    // A failed getState returns an empty vector, just as a component with no state would.
    if (component->getState (&stream) != kResultOk)
        return {};
    return stream.bytes();
}

bool Vst3Plugin::setComponentState (const std::vector<char>& bytes)
{
    // Each receiver gets its own stream because reading advances the shared position. The
    // component would leave nothing for the controller to read.
    MemoryStream forComponent, forController;
    forComponent.write (const_cast<char*> (bytes.data()), static_cast<int32> (bytes.size()), nullptr);
    forController.write (const_cast<char*> (bytes.data()), static_cast<int32> (bytes.size()), nullptr);
    // write leaves the position at the end. Without a rewind, a 100-byte state would read as 0
    // bytes.
    forComponent.rewind();
    forController.rewind();
    if (component->setState (&forComponent) != kResultOk)
        return false;
    // The SDK's base controller answers kNotImplemented after JUCE's override has taken the values.
    controller->setComponentState (&forController);
    // Only the component's result decides the return value.
    return true;
}
} // namespace Vst3Test
