/*
 * Loads a plug-in module, reads what its factory says about itself and each of its classes, and
 * then unloads it. moduleFileIn turns a bundle path into the shared object's path. ModuleHandle
 * opens that object and calls ModuleEntry in its constructor, then calls ModuleExit and dlclose in
 * its destructor. readFactoryInfo declares the handle before it gets the factory, so the factory
 * interfaces are released before the module goes away. Each failing step returns nullopt with
 * `error` set.
 */
#include "TestHost.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

namespace qv::testhost
{
namespace
{
// A path that is already a file is used as it is. A directory is treated as a bundle, so
// "/x/Foo.vst3" becomes "/x/Foo.vst3/Contents/x86_64-linux/Foo.so"; replace_extension strips only
// the last extension.
std::string moduleFileIn (const std::string& bundlePath)
{
    namespace fs = std::filesystem;
    const fs::path bundle (bundlePath);
    if (fs::is_regular_file (bundle))
        return bundle.string();
    const auto name = bundle.filename().replace_extension ("").string() + ".so";
    return (bundle / "Contents" / "x86_64-linux" / name).string();
}

// Writes the 16 bytes in index order as two uppercase hex digits each, giving 32 characters. The
// cast to unsigned char keeps a negative char from sign-extending, so -1 gives "FF". `byte` holds
// the two digits and the terminator.
std::string cidToHex (const Steinberg::TUID cid)
{
    std::string out;
    char byte[3];
    for (int i = 0; i < 16; ++i)
    {
        std::snprintf (byte, sizeof (byte), "%02X", static_cast<unsigned char> (cid[i]));
        out += byte;
    }
    return out;
}

// Loads the module for the duration of one read and balances ModuleEntry with ModuleExit.
class ModuleHandle
{
public:
    // RTLD_NOW resolves every symbol at load time, so unresolved references fail here instead of
    // on a later call. ModuleEntry receives the dlopen handle, and `entered` stays false when that
    // symbol is absent.
    explicit ModuleHandle (const std::string& file) : handle (dlopen (file.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            return;
        using EntryFn = bool (*) (void*);
        if (auto* entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry")))
            entered = entry (handle);
    }

    // ModuleExit is called only when ModuleEntry returned true, while dlclose runs whenever dlopen
    // succeeded.
    ~ModuleHandle()
    {
        if (handle == nullptr)
            return;
        using ExitFn = bool (*)();
        if (entered)
            if (auto* exitFn = reinterpret_cast<ExitFn> (dlsym (handle, "ModuleExit")))
                exitFn();
        dlclose (handle);
    }

    void* symbol (const char* name) const { return handle != nullptr ? dlsym (handle, name) : nullptr; }
    bool isOpen() const { return handle != nullptr; }
    bool hasEntered() const { return entered; }

private:
    void* handle = nullptr;
    bool entered = false;
};
} // namespace

std::optional<FactoryInfo> readFactoryInfo (const std::string& bundlePath, std::string& error)
{
    const auto file = moduleFileIn (bundlePath);
    ModuleHandle module (file);
    if (! module.isOpen())
    {
        // dlerror is read straight after the failed dlopen so that its text describes that
        // failure; it may be null.
        const char* why = dlerror();
        error = "cannot load " + file + (why != nullptr ? std::string (": ") + why : std::string());
        return std::nullopt;
    }
    // Both a missing ModuleEntry and one that returned false end up here.
    if (! module.hasEntered())
    {
        error = "ModuleEntry missing or failed in " + file;
        return std::nullopt;
    }
    using FactoryFn = Steinberg::IPluginFactory* (*) ();
    auto* getFactory = reinterpret_cast<FactoryFn> (module.symbol ("GetPluginFactory"));
    if (getFactory == nullptr)
    {
        error = "GetPluginFactory missing in " + file;
        return std::nullopt;
    }
    auto* factory = getFactory();
    if (factory == nullptr)
    {
        error = "GetPluginFactory returned no factory";
        return std::nullopt;
    }

    FactoryInfo info;
    Steinberg::PFactoryInfo factoryInfo;
    // When getFactoryInfo fails, vendor, url and email keep FactoryInfo's defaults.
    if (factory->getFactoryInfo (&factoryInfo) == Steinberg::kResultOk)
    {
        info.vendor = factoryInfo.vendor;
        info.url = factoryInfo.url;
        info.email = factoryInfo.email;
    }

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // Only the pointer is tested afterwards. A non-null factory2 holds a reference that is
    // released after the loop.
    factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        ClassInfo c;
        Steinberg::PClassInfo2 info2;
        // The extended info is preferred for each class. A class whose extended read fails falls
        // back to the basic fields, and a class failing both reads is skipped, so `classes` may
        // hold fewer entries than countClasses.
        if (factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == Steinberg::kResultOk)
        {
            c.name = info2.name;
            c.category = info2.category;
            c.vendor = info2.vendor;
            c.version = info2.version;
            c.subCategories = info2.subCategories;
            c.sdkVersion = info2.sdkVersion;
            c.cid = cidToHex (info2.cid);
        }
        else
        {
            Steinberg::PClassInfo info1;
            if (factory->getClassInfo (i, &info1) != Steinberg::kResultOk)
                continue;
            c.name = info1.name;
            c.category = info1.category;
            c.cid = cidToHex (info1.cid);
        }
        info.classes.push_back (c);
    }
    if (factory2 != nullptr)
        factory2->release();
    factory->release();
    return info;
}
} // namespace qv::testhost
