#pragma once

#include "FtpSession.h"

#include <memory>

// A connection attempt of a test: the root, the session when it logged in,
// and the result of the login.
struct Connected
{
    std::unique_ptr<FtpInternet> internet;
    std::unique_ptr<FtpSession> session;
    FtpResult result;
};
