// The VST3 module's own entry points and factory, read directly through the VST3 interfaces.
#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>
#include <string>

namespace
{
using GetFactoryFunction = Steinberg::IPluginFactory* (*)();
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();

// Builds the path of the x86_64 Linux shared library inside the bundle directory that the build
// passes in as a macro; the test expects that bundle layout on disk.
std::string modulePath()
{
    return std::string (VANTOR_VST3_BUNDLE) + "/Contents/x86_64-linux/VANTOR.so";
}
} // namespace

TEST (Vst3Module, ExportsItsEntryPointsAndDescribesItsClasses)
{
    // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here with
    // dlerror's message instead of partway through the test; RTLD_LOCAL keeps the module's symbols
    // out of the program's global namespace.
    void* handle = dlopen (modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    auto moduleEntry = reinterpret_cast<ModuleEntryFunction> (dlsym (handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<ModuleExitFunction> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryFunction> (dlsym (handle, "GetPluginFactory"));
    ASSERT_NE (moduleEntry, nullptr);
    ASSERT_NE (moduleExit, nullptr);
    ASSERT_NE (getFactory, nullptr);
    // Only the Linux entry-point names are expected; an InitDll export must be absent.
    EXPECT_EQ (dlsym (handle, "InitDll"), nullptr); // the Windows names

    // ModuleEntry receives the module's own dlopen handle and must succeed before GetPluginFactory
    // is called.
    ASSERT_TRUE (moduleEntry (handle));
    Steinberg::IPluginFactory* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Hollin Audio");

    // IPluginFactory2, for the sub-categories, versions and SDK version.
    static const Steinberg::TUID factory2Iid = INLINE_UID (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    Steinberg::IPluginFactory2* factory2 = nullptr;
    // A successful queryInterface fills factory2 and gives the caller a reference, which is why
    // factory2 is released on its own at the end.
    ASSERT_EQ (factory->queryInterface (factory2Iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);
    ASSERT_NE (factory2, nullptr);

    // JUCE 7.0.5's client registers the component and the controller; it has no compatibility class.
    const auto numClasses = factory->countClasses();
    ASSERT_EQ (numClasses, 2);

    const char* const categories[] = { "Audio Module Class", "Component Controller Class" };
    // The classes are expected in a fixed order: index 0 is the audio component and index 1 the
    // controller, matching the entries of categories.
    for (Steinberg::int32 i = 0; i < numClasses; ++i)
    {
        Steinberg::PClassInfo2 classInfo;
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ (classInfo.name, "VANTOR") << i;
        EXPECT_STREQ (classInfo.category, categories[i]) << i;
        EXPECT_STREQ (classInfo.subCategories, "Fx|Distortion") << i;
        EXPECT_STREQ (classInfo.vendor, "Hollin Audio") << i;
        EXPECT_STREQ (classInfo.version, "0.1.3") << i;
        EXPECT_STREQ (classInfo.sdkVersion, "VST 3.7.2") << i;
    }

    // References are released in reverse order, then ModuleExit runs before dlclose, while the
    // module's code is still mapped.
    factory2->release();
    factory->release();
    EXPECT_TRUE (moduleExit());
    dlclose (handle);
}
