#include "FtpSession.h"

#include "FtpListing.h"

QString FtpResult::replyText() const
{
    return FtpListing::displayName(reply);
}
