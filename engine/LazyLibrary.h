#pragma once
// A C library that only some jobs need (libcups for a cups:// port, libpq for a catalogue on a
// server) is loaded the first time it is used rather than when the program starts: every library
// linked at start, with the libraries it pulls in, costs each run of tagsmith-batch a few
// milliseconds, a three-label job to a file included.
//
// An API is a struct of function pointers typed from the library's own header, listed once:
//   #define LIBFOO_FUNCTIONS(X) X(fooOpen) X(fooClose)
//   struct LibFoo {
//       static constexpr const char* kSoname = "libfoo.so.1";
//       LIBFOO_FUNCTIONS(TAGSMITH_LAZY_POINTER)
//       std::string bind(void* library) { std::string missing; LIBFOO_FUNCTIONS(TAGSMITH_LAZY_BIND) return
//       missing; }
//   };
//   std::string error; const LibFoo* foo = lazyLibrary<LibFoo>(error);

#include <string>
#include <utility>

#include <dlfcn.h>

namespace tagsmith {

#define TAGSMITH_LAZY_POINTER(function) decltype(&::function) function = nullptr;
#define TAGSMITH_LAZY_BIND(function)                                                                         \
    if (missing.empty())                                                                                     \
        ::tagsmith::lazyBind(library, #function, function, missing);

template <typename Function>
void lazyBind(void* library, const char* name, Function& function, std::string& missing)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function)
        missing = std::string("it has no function ") + name;
}

// The library's API, loaded once for the whole program (and never unloaded); nullptr with
// `error` naming the library and the reason when it cannot be loaded. Safe from any thread.
template <typename Api> const Api* lazyLibrary(std::string& error)
{
    static const std::pair<Api, std::string> loaded = [] {
        std::pair<Api, std::string> result;
        void* library = ::dlopen(Api::kSoname, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            result.second = ::dlerror();
        else
            result.second = result.first.bind(library);
        return result;
    }();
    if (!loaded.second.empty()) {
        error = std::string("Cannot load the library ") + Api::kSoname + ": " + loaded.second;
        return nullptr;
    }
    return &loaded.first;
}

} // namespace tagsmith
