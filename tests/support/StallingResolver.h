#pragma once

// Include in one source file of a test: the program's getaddrinfo, which
// libcurl's resolver thread calls in place of the C library's, holds a name
// under "stall.invalid" for StallingResolver::seconds before it answers that
// the name is unknown, as a name server that does not answer would. Every
// other name goes to the C library.

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <thread>

namespace StallingResolver {

inline constexpr char kHost[] = "stall.invalid";
inline std::atomic<int> seconds { 30 };
inline std::atomic<int> waiting { 0 }; // lookups held at this moment

} // namespace StallingResolver

extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **result)
{
    if (node && std::strstr(node, StallingResolver::kHost)) {
        ++StallingResolver::waiting;
        std::this_thread::sleep_for(std::chrono::seconds(StallingResolver::seconds.load()));
        --StallingResolver::waiting;
        return EAI_NONAME;
    }
    using Lookup = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(node, service, hints, result);
}
