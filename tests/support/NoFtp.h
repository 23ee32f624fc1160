#pragma once

#include "FtpSession.h"

// A transport with no server behind it, for windows that never connect:
// every log-in fails at once.
class NoFtp final : public FtpConnector
{
    class Client final : public FtpClient
    {
    public:
        void setAbortFlag(const std::atomic<bool> *) override { }
        void setTrustFiles(const FtpTrustFiles &) override { }
        void setPrivateKeyFile(const QString &) override { }
        std::unique_ptr<FtpSession> connect(const FtpEndpoint &, const QString &, const QString &,
                                            FtpResult &result) override
        {
            result = FtpResult::failure(QStringLiteral("No server in this test."));
            return nullptr;
        }
    };

public:
    std::unique_ptr<FtpClient> newClient() override { return std::make_unique<Client>(); }
};
