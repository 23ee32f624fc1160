#pragma once

#include <curl/curl.h>
#include <mutex>

// libcurl's process-wide set-up, done once before the first handle, whichever
// part of the program (FTP or the page check) comes first.
inline void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
